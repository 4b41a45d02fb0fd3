/*
 * Decodes the MMU, cache and MOVE16 instructions of the 68030, 68040 and 68060 and compares the
 * results with two references. Hand-written tables go through one checking helper that looks at
 * mnemonic, class, length, status, operands and size. The sweeps instead pack generated opcode
 * words into equal slots, run objdump over the whole page and match its lines to ours by byte
 * offset. A "dc.w" mnemonic marks a refusal throughout; the 68040 and 68060 sweep requires objdump
 * to refuse the same word, while the 68030 sweep skips it. All decoding is done without an FPU.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "objdump_oracle.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;

// The sweeps decode each slot at this one address while objdump places it at its offset in the
// page, so an operand computed from the PC would come out differently on the two sides.
constexpr std::uint32_t kAddr = 0x2000;

struct Case {
  std::string_view name;
  std::vector<std::uint8_t> bytes;
  std::string_view mnemonic;
  C cls;
  // The length the encoding calls for, not the number of bytes supplied: the MOVE16 row that is
  // cut short has three bytes and still expects 6.
  int length;
  std::vector<Operand> ops;  // slots 0-3; missing ones are empty
  // 1 for refusals and for instructions whose bytes run out, 0 for complete ones. An instruction
  // cut short inside its address keeps its own mnemonic and class, so status is what tells it from
  // a whole one.
  int status = 0;
};

// A refusal after the 68030 command word: the data word of the opcode, four bytes long.
Case refused(std::string_view name, std::vector<std::uint8_t> bytes, int length = 4) {
  // Read before the bytes are moved into the result below, which would leave nothing to index. At
  // least two bytes are needed; $F0 and $10 give $F010, the one operand a refusal carries even
  // when it is four bytes long.
  const auto opcode = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  return {name, std::move(bytes), "dc.w", C::Illegal, length, {RawWord{opcode}}, 1};
}

void check(const Case& c, M model) {
  SCOPED_TRACE(std::string(c.name));
  const DecodedInstruction r = decode_instruction(c.bytes, c.bytes.size(), kAddr, model, FpuKind::None);
  EXPECT_EQ(r.mnemonic, c.mnemonic);
  EXPECT_EQ(r.mnemonic_class, c.cls) << class_name(r.mnemonic_class);
  EXPECT_EQ(r.length, c.length);
  EXPECT_EQ(r.status, c.status);
  // All four slots are compared, so an operand the decoder adds beyond the expected list fails
  // too.
  for (std::size_t i = 0; i < 4; ++i) {
    const Operand want = i < c.ops.size() ? c.ops[i] : Operand{};
    EXPECT_EQ(r.operands[i], want) << "slot " << i;
  }
  // None of these instructions carries an operation size, and neither do the refusals.
  EXPECT_EQ(r.size, InstructionSize::none());
}

// In the PMOVE rows the expected register number is the top six bits of the command word: $4000
// gives 16, $0800 gives 2, $4C00 gives 19, $6200 gives 24. Bit 9 set means register to memory and
// swaps the operands, so $4200 still names register 16 but puts it first. Bit 8 turns PMOVE into
// PMOVEFD, which exists only towards the register; $4300 sets both bits and is refused.
TEST(Mmu, Mc68030CommandWords) {
  // In a PTEST command word bits 12-10 are the level, bit 9 picks read over write, bit 8 says that
  // an address register follows in bits 7-5, and the low five bits are the function code. $9D08 is
  // therefore level 7, write, A0, function code 8. $9E31 fills the register field with bit 8 clear
  // and is refused. PFLUSH keeps its mask in bits 7-5: $3048 gives mask 2 and function code 8.
  const Case cases[] = {
      {"pmove (a0),tc", {0xF0, 0x10, 0x40, 0x00}, "PMOVE", C::Pmove, 4, {AddrInd{0}, MmuReg{16}}},
      {"pmove tc,(a0)", {0xF0, 0x10, 0x42, 0x00}, "PMOVE", C::Pmove, 4, {MmuReg{16}, AddrInd{0}}},
      {"pmovefd (a0),tc", {0xF0, 0x10, 0x41, 0x00}, "PMOVEFD", C::Pmove, 4, {AddrInd{0}, MmuReg{16}}},
      refused("pmovefd to memory", {0xF0, 0x10, 0x43, 0x00}),
      refused("pmove with a data register", {0xF0, 0x00, 0x40, 0x00}),
      refused("pmove with (a0)+", {0xF0, 0x18, 0x40, 0x00}),
      {"pmove tt0 from d16(a1)", {0xF0, 0x29, 0x08, 0x00, 0x00, 0x10}, "PMOVE", C::Pmove, 6,
       {AddrDisp{1, 16}, MmuReg{2}}},
      {"pmove tt1 to abs.l", {0xF0, 0x39, 0x0E, 0x00, 0x00, 0x01, 0x00, 0x00}, "PMOVE", C::Pmove, 8,
       {MmuReg{3}, AbsLong{0x10000}}},
      {"pmove crp", {0xF0, 0x10, 0x4C, 0x00}, "PMOVE", C::Pmove, 4, {AddrInd{0}, MmuReg{19}}},
      {"pmove srp", {0xF0, 0x10, 0x48, 0x00}, "PMOVE", C::Pmove, 4, {AddrInd{0}, MmuReg{18}}},
      {"pmove mmusr,(a0)", {0xF0, 0x10, 0x62, 0x00}, "PMOVE", C::Pmove, 4, {MmuReg{24}, AddrInd{0}}},
      refused("pmove mmusr with flush disable", {0xF0, 0x10, 0x61, 0x00}),
      refused("pmove of an unknown register", {0xF0, 0x10, 0x44, 0x00}),
      refused("pmove with low bits set", {0xF0, 0x10, 0x40, 0x01}),
      {"ptestr #1,(a0),#7", {0xF0, 0x10, 0x9E, 0x11}, "PTESTR", C::PtestPflush, 4,
       {MmuFc{0x11}, AddrInd{0}, Immediate{7}}},
      {"ptestw d0,(a0),#7,a0", {0xF0, 0x10, 0x9D, 0x08}, "PTESTW", C::PtestPflush, 4,
       {MmuFc{0x08}, AddrInd{0}, Immediate{7}, AddrReg{0}}},
      {"ptestr sfc,abs.l,#0", {0xF0, 0x39, 0x82, 0x00, 0x00, 0x01, 0x00, 0x00}, "PTESTR", C::PtestPflush,
       8, {MmuFc{0}, AbsLong{0x10000}, Immediate{0}}},
      refused("ptest with an address register and level 0", {0xF0, 0x10, 0x81, 0x08}),
      refused("ptest without an address register but a register field", {0xF0, 0x10, 0x9E, 0x31}),
      refused("ptest with function-code bits 11", {0xF0, 0x10, 0x9E, 0x18}),
      refused("ptest with function code 00 010", {0xF0, 0x10, 0x9E, 0x02}),
      {"ptest with dfc", {0xF0, 0x10, 0x9E, 0x01}, "PTESTR", C::PtestPflush, 4,
       {MmuFc{0x01}, AddrInd{0}, Immediate{7}}},
      {"pflusha", {0xF0, 0x00, 0x24, 0x00}, "PFLUSHA", C::PtestPflush, 4, {}},
      refused("pflusha with an address", {0xF0, 0x10, 0x24, 0x00}),
      {"pflush d0,#2", {0xF0, 0x00, 0x30, 0x48}, "PFLUSH", C::PtestPflush, 4, {MmuFc{0x08}, Immediate{2}}},
      refused("pflush fc,mask with an address", {0xF0, 0x10, 0x30, 0x08}),
      {"pflush #5,#7,(a2)", {0xF0, 0x12, 0x38, 0xF5}, "PFLUSH", C::PtestPflush, 4,
       {MmuFc{0x15}, Immediate{7}, AddrInd{2}}},
      refused("pflush fc,mask,ea with reserved fc", {0xF0, 0x12, 0x38, 0xF8}),
      {"ploadr #1,(a0)", {0xF0, 0x10, 0x22, 0x11}, "PLOADR", C::Pmove, 4, {MmuFc{0x11}, AddrInd{0}}},
      {"ploadw sfc,(a0)", {0xF0, 0x10, 0x20, 0x00}, "PLOADW", C::Pmove, 4, {MmuFc{0x00}, AddrInd{0}}},
      refused("pload with a mask field", {0xF0, 0x10, 0x20, 0x20}),
      refused("pload with -(a0)", {0xF0, 0x20, 0x20, 0x00}),
      refused("unknown command group", {0xF0, 0x10, 0xA0, 0x00}),
      refused("command word cut off", {0xF0, 0x10}),
      {"pmove cut short inside its address", {0xF0, 0x39, 0x40, 0x00, 0x00}, "PMOVE", C::Pmove, 8,
       {AbsLong{0}, MmuReg{16}}, 1},
  };
  // The two short rows at the end differ in kind. Without a command word there is nothing to
  // choose an instruction by, so the result is a refusal. Once $4000 has been read the row is a
  // PMOVE of 8 bytes, whose incomplete address reads as 0.
  for (const Case& c : cases) check(c, M::M68030);
}

TEST(Mmu, Mc68030CommandWordsAreF030Only) {
  // The same words are F-line words (data without an FPU) on the other models.
  const std::vector<std::uint8_t> pmove = {0xF0, 0x10, 0x40, 0x00};
  for (const M model : {M::M68020, M::M68040, M::M68060}) {
    SCOPED_TRACE(static_cast<int>(model));
    const DecodedInstruction r = decode_instruction(pmove, kAddr, model, FpuKind::None);
    EXPECT_EQ(r.mnemonic, "dc.w");
    // Only the opcode word becomes data here. On the 68030 a refusal takes four bytes, because
    // there the second word belongs to the instruction.
    EXPECT_EQ(r.length, 2);
  }
}

// For the cache rows bits 7-6 give the cache operand, bit 5 picks push over invalidate, bits 4-3
// the scope and bits 2-0 the address register. $F495 splits into 2, invalidate, page and A5. Scope
// 00, as in $F4E0, is refused.
TEST(Mmu, Mc68040PageCacheAndMove16) {
  // For MOVE16 with an absolute address bits 4-3 choose the direction and whether the register is
  // incremented: $F609 has 01, absolute to (A1)+, and $F61C has 11, absolute to (A4). The register
  // form takes its second register from bits 14-12 of the next word, so $D000 gives A5; the row
  // with $0000 shows that bit 15 may be clear.
  const Case cases[] = {
      {"cpusha bc", {0xF4, 0xF8}, "CPUSHA", C::CacheOp, 2, {CacheSpec{3}}},
      {"cpushl dc,(a0)", {0xF4, 0x68}, "CPUSHL", C::CacheOp, 2, {CacheSpec{1}, AddrInd{0}}},
      {"cinvp ic,(a5)", {0xF4, 0x95}, "CINVP", C::CacheOp, 2, {CacheSpec{2}, AddrInd{5}}},
      {"cinva nc", {0xF4, 0x18}, "CINVA", C::CacheOp, 2, {CacheSpec{0}}},
      {"cpushp dc,(a1)", {0xF4, 0x71}, "CPUSHP", C::CacheOp, 2, {CacheSpec{1}, AddrInd{1}}},
      {"cinvl bc,(a7)", {0xF4, 0xCF}, "CINVL", C::CacheOp, 2, {CacheSpec{3}, AddrInd{7}}},
      refused("cache scope 0", {0xF4, 0xE0}, 2),
      {"ptestw (a0)", {0xF5, 0x48}, "PTESTW", C::PtestPflush, 2, {AddrInd{0}}},
      {"ptestr (a3)", {0xF5, 0x6B}, "PTESTR", C::PtestPflush, 2, {AddrInd{3}}},
      {"pflushn (a1)", {0xF5, 0x01}, "PFLUSHN", C::MmuBuiltin, 2, {AddrInd{1}}},
      {"pflush (a2)", {0xF5, 0x0A}, "PFLUSH", C::PtestPflush, 2, {AddrInd{2}}},
      {"pflushan", {0xF5, 0x10}, "PFLUSHAN", C::MmuBuiltin, 2, {}},
      {"pflusha", {0xF5, 0x18}, "PFLUSHA", C::PtestPflush, 2, {}},
      {"move16 (a0)+,(a0)+", {0xF6, 0x20, 0x00, 0x00}, "MOVE16", C::Move16, 4, {AddrPostInc{0}, AddrPostInc{0}}},
      {"move16 (a3)+,(a5)+", {0xF6, 0x23, 0xD0, 0x00}, "MOVE16", C::Move16, 4, {AddrPostInc{3}, AddrPostInc{5}}},
      {"move16 (a0)+,abs", {0xF6, 0x00, 0x12, 0x34, 0x56, 0x78}, "MOVE16", C::Move16, 6,
       {AddrPostInc{0}, AbsLong{0x12345678}}},
      {"move16 abs,(a1)+", {0xF6, 0x09, 0x00, 0x01, 0x00, 0x00}, "MOVE16", C::Move16, 6,
       {AbsLong{0x10000}, AddrPostInc{1}}},
      {"move16 (a2),abs", {0xF6, 0x12, 0x00, 0x01, 0x00, 0x00}, "MOVE16", C::Move16, 6,
       {AddrInd{2}, AbsLong{0x10000}}},
      {"move16 abs,(a4)", {0xF6, 0x1C, 0x00, 0x01, 0x00, 0x00}, "MOVE16", C::Move16, 6,
       {AbsLong{0x10000}, AddrInd{4}}},
      {"move16 cut short", {0xF6, 0x00, 0x12}, "MOVE16", C::Move16, 6, {AddrPostInc{0}, AbsLong{0}}, 1},
  };
  for (const Case& c : cases) check(c, M::M68040);
}

TEST(Mmu, Mc68060Page) {
  // The refused PTEST expects length 2 because these opcodes have no command word behind them.
  const Case cases[] = {
      {"plpaw (a0)", {0xF5, 0x88}, "PLPAW", C::MmuLpa, 2, {AddrInd{0}}},
      {"plpar (a6)", {0xF5, 0xCE}, "PLPAR", C::MmuLpa, 2, {AddrInd{6}}},
      {"pflush (a2)", {0xF5, 0x0A}, "PFLUSH", C::PtestPflush, 2, {AddrInd{2}}},
      // PTEST is gone on the 68060.
      refused("ptestw", {0xF5, 0x48}, 2),
      {"cpusha bc", {0xF4, 0xF8}, "CPUSHA", C::CacheOp, 2, {CacheSpec{3}}},
  };
  for (const Case& c : cases) check(c, M::M68060);
}

// Our operands joined as objdump writes them; the PTEST level is a bare number there.
std::string mit_operands(const DecodedInstruction& r) {
  std::string out;
  for (std::size_t i = 0; i < r.operands.size(); ++i) {
    // An empty slot is passed over rather than ending the list, so an operand behind a gap would
    // still be printed.
    if (r.operands[i].empty()) continue;
    if (!out.empty()) out += ',';
    const Immediate* level = r.operands[i].get<Immediate>();
    // The level sits in slot 2, after the function code and the address. The masks of PFLUSH are
    // immediates as well, but keep the usual notation because the mnemonic is tested too.
    const bool ptest_level = i == 2 && r.mnemonic.starts_with("PTEST") && level != nullptr;
    out += ptest_level ? std::to_string(level->value) : vq::m68k::testing::mit_operand(r.operands[i]);
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, and plain char may be signed.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Fixed-size slots of one instruction each, padded with NOPs, so that one
// objdump run checks a whole page of opcode words.
constexpr std::size_t kSlot = 12;

// Writes the words high byte first. At most five extension words fit; a sixth would make the slot
// longer than 12 bytes and shift every later offset in the page. Adding the padding in pairs lands
// exactly on 12, since the words before it always have an even byte count.
std::vector<std::uint8_t> slot(std::uint16_t opcode, std::span<const std::uint16_t> ext) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(opcode >> 8), static_cast<std::uint8_t>(opcode)};
  for (std::uint16_t w : ext) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  while (out.size() < kSlot) out.insert(out.end(), {0x4E, 0x71});
  return out;
}

// The length objdump gave the instruction at `at`: up to the next line.
std::size_t oracle_length(const std::map<std::uint32_t, vq::m68k::testing::OracleInsn>& lines, std::uint32_t at) {
  const auto next = lines.upper_bound(at);
  // A next line at 30 after an instruction at 24 gives 6. The last line has no successor and
  // yields 0, so the instruction being measured needs something behind it; in the sweeps the
  // padding of its slot provides that.
  return next == lines.end() ? 0 : next->first - at;
}

TEST(Mmu, Mc040And060PagesAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const std::uint16_t two_words[] = {0x0001, 0x0000};
  // Bits 14-12 are 001, so A1 is the second register of each MOVE16 in the register form.
  const std::uint16_t register_word[] = {0x9000};
  for (const auto& [model, arch] : {std::pair{M::M68040, "m68k:68040"}, std::pair{M::M68060, "m68k:68060"}}) {
    std::vector<std::uint8_t> page;
    // Covers $F400 to $F627, 552 opcode words or 6624 bytes per model. Only the MOVE16 words from
    // $F600 up need extension words: two for an absolute address, one for the second register.
    for (unsigned w = 0xF400; w <= 0xF627; ++w) {
      const bool move16_regs = w >= 0xF620;
      const bool move16_abs = w >= 0xF600 && w < 0xF620;
      const auto s = slot(static_cast<std::uint16_t>(w), move16_regs ? std::span<const std::uint16_t>(register_word)
                                                       : move16_abs ? std::span<const std::uint16_t>(two_words)
                                                                    : std::span<const std::uint16_t>());
      page.insert(page.end(), s.begin(), s.end());
    }
    const auto lines = vq::m68k::testing::objdump_by_offset(page, arch);
    for (std::uint32_t at = 0; at < page.size(); at += kSlot) {
      // The decoder gets just its own slot, so it cannot read on into the next opcode. The opcode
      // in the trace comes back from the offset: 24 / 12 added to $F400 is $F402.
      const DecodedInstruction r =
          decode_instruction(std::span(page).subspan(at, kSlot), kAddr, model, FpuKind::None);
      SCOPED_TRACE(fmt::format("{} {:04X} {}", arch, 0xF400 + at / kSlot, r.mnemonic));
      const auto it = lines.find(at);
      // No line at a slot start means that objdump is out of step with the slots, and nothing
      // after that could be compared.
      ASSERT_NE(it, lines.end());
      // Agreement is required both ways: a word we refuse must be data to objdump, and a word we
      // accept must match in name, operands and length.
      if (r.mnemonic == "dc.w") {
        EXPECT_EQ(it->second.mnemonic, ".short");
        continue;
      }
      EXPECT_EQ(lower(r.mnemonic), it->second.mnemonic);
      EXPECT_EQ(mit_operands(r), it->second.operands);
      EXPECT_EQ(r.length, oracle_length(lines, at));
    }
  }
}

// Every 68030 MMU opcode word with command words of every row: whatever we
// decode as an instruction, objdump decodes the same way. (objdump is more
// lenient than the processor in places, so its extra forms are not checked.)
TEST(Mmu, Mc68030AcceptedFormsAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const std::uint16_t commands[] = {
      0x4000, 0x4200, 0x4100, 0x0800, 0x0A00, 0x0D00, 0x4800, 0x4A00, 0x4C00, 0x4E00, 0x6000, 0x6200,
      0x9E11, 0x9D08, 0x8200, 0x8201, 0x9F1F, 0x2400, 0x3048, 0x38F5, 0x3810, 0x2211, 0x200F, 0x2001,
  };
  std::vector<std::uint8_t> page;
  std::vector<std::uint16_t> opcodes;
  for (std::uint16_t command : commands) {
    // Runs through all 64 mode and register combinations, so the 24 command words make 1536 slots.
    for (unsigned ea = 0; ea < 64; ++ea) {
      // The two words after the command serve as displacement, index word or absolute address
      // $00100020, whichever the mode needs. Words left over decode as instructions of their own,
      // such as ORI.B #$20,(A0) for $0010 $0020, and end inside the slot, so the next slot still
      // starts on a line.
      const std::uint16_t ext[] = {command, 0x0010, 0x0020};
      const auto s = slot(static_cast<std::uint16_t>(0xF000 + ea), ext);
      page.insert(page.end(), s.begin(), s.end());
      opcodes.push_back(static_cast<std::uint16_t>(0xF000 + ea));
    }
  }
  const auto lines = vq::m68k::testing::objdump_by_offset(page, "m68k:68030");
  int decoded = 0;
  for (std::uint32_t at = 0; at < page.size(); at += kSlot) {
    const DecodedInstruction r = decode_instruction(std::span(page).subspan(at, kSlot), kAddr, M::M68030,
                                                    FpuKind::None);
    if (r.mnemonic == "dc.w") continue;
    ++decoded;
    SCOPED_TRACE(fmt::format("{:02X}{:02X} {:02X}{:02X} {} {}", page[at], page[at + 1], page[at + 2], page[at + 3],
                             r.mnemonic, mit_operands(r)));
    const auto it = lines.find(at);
    ASSERT_NE(it, lines.end());
    EXPECT_EQ(lower(r.mnemonic), it->second.mnemonic);
    EXPECT_EQ(mit_operands(r), it->second.operands);
    EXPECT_EQ(r.length, oracle_length(lines, at));
  }
  // 26 of the 64 address fields ((An), d16(An), d8(An,Xn), absolute) for most
  // command words: the sweep must not pass by refusing everything.
  EXPECT_GT(decoded, 400);
}

// Covers the direction that the 68030 sweep skips: picked words that both decoders have to treat
// as data.
TEST(Mmu, RefusalsObjdumpAlsoRefuses) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  // Command words the 68030 does not define: objdump shows the opcode as data too.
  const std::vector<std::vector<std::uint8_t>> words = {
      {0xF0, 0x10, 0x24, 0x00},  // PFLUSHA with an address
      {0xF0, 0x10, 0x43, 0x00},  // PMOVEFD to memory
      {0xF0, 0x10, 0x61, 0x00},  // PMOVE MMUSR with flush disable
      {0xF0, 0x10, 0x60, 0x01},  // PMOVE MMUSR with stray low bits
      {0xF0, 0x10, 0x9E, 0x02},  // PTEST with function code 00 010
      {0xF0, 0x10, 0x9E, 0x31},  // PTEST with a register field but no register
      {0xF0, 0x10, 0x20, 0x20},  // PLOAD with a mask field
  };
  for (const auto& bytes : words) {
    const DecodedInstruction r = decode_instruction(bytes, kAddr, M::M68030, FpuKind::None);
    const auto oracle = vq::m68k::testing::objdump_insns(vq::m68k::testing::with_nops(bytes), "m68k:68030");
    // Stops the test before the first entry is read from an empty list.
    ASSERT_FALSE(oracle.empty());
    EXPECT_EQ(r.mnemonic, "dc.w");
    EXPECT_EQ(oracle[0].mnemonic, ".short") << oracle[0].operands;
  }
}

}  // namespace
