/*
 * Checks the decoding of ColdFire instructions in two ways. Hand-written byte sequences are
 * decoded by check_all and compared field by field with the expected record, including sequences
 * that must be refused or are cut short. The other way lays generated opcodes out in slots of
 * equal size, decodes each slot and compares the accepted ones with objdump's reading of the same
 * bytes. That comparison runs in one direction: a form we refuse is skipped, so refusals are
 * covered by the hand-written cases.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "objdump_oracle.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace {

using namespace vq::m68k;
using C = MnemonicClass;
using M = CpuModel;
using S = InstructionSize;

// Address of the hand-written cases; the objdump pages are decoded at their slot offsets instead.
constexpr std::uint32_t kAddr = 0x4000;

// One byte sequence and the record it must decode to. `name` and `mnemonic` are views that own no
// text, so they have to point at something that outlives the table, such as a literal. `status`
// stays 0 for a complete instruction, and rows that expect a refused or cut-off one give 1.
struct Case {
  std::string_view name;
  std::vector<std::uint8_t> bytes;
  std::string_view mnemonic;
  C cls;
  int length;
  S size;
  Operand op0;
  Operand op1;
  int status = 0;
};

// Builds the record expected for bytes that are no instruction: a "dc.w" holding the opcode as a
// raw word, with status 1. `length` is the length the decoder reports, not the number of bytes
// given: STLDSR cut off after its opcode still reports 4.
Case refused(std::string_view name, std::vector<std::uint8_t> bytes, int length) {
  // Read before `bytes` is moved from in the next statement. At least two bytes are needed; 0x40,
  // 0xE7 give 0x40E7.
  const auto opcode = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  return {name, std::move(bytes), "dc.w", C::Illegal, length, S::none(), RawWord{opcode}, {}, 1};
}

void check_all(std::span<const Case> cases) {
  for (const Case& c : cases) {
    // Puts the row's name into each failure below, since the checks do not say which case they
    // belong to.
    SCOPED_TRACE(std::string(c.name));
    const DecodedInstruction r = decode_instruction(c.bytes, c.bytes.size(), kAddr, M::ColdFire, FpuKind::None);
    EXPECT_EQ(r.mnemonic, c.mnemonic);
    EXPECT_EQ(r.mnemonic_class, c.cls) << class_name(r.mnemonic_class);
    EXPECT_EQ(r.length, c.length);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.size, c.size) << int(r.size.kind) << "/" << int(r.size.code);
    EXPECT_EQ(r.operands[0], c.op0);
    EXPECT_EQ(r.operands[1], c.op1);
    // A Case has room for two operands, so anything in the last two places is an error.
    EXPECT_TRUE(r.operands[2].empty());
    EXPECT_TRUE(r.operands[3].empty());
  }
}

TEST(ColdFire, OnlyInstructions) {
  // MOV3Q keeps its number in bits 11 to 9, where 0 stands for -1: 0xA140 gives 0xFFFFFFFF,
  // widened to 32 bits, and 0xAF52 gives 7. A byte immediate still takes a whole extension word,
  // so mvz.b is 4 bytes long. The cut-off tpf.l keeps its class and full length of 6, with 0 as
  // its immediate and status 1.
  const Case cases[] = {
      {"stldsr #$2700", {0x40, 0xE7, 0x46, 0xFC, 0x27, 0x00}, "STLDSR", C::Stldsr, 6, S::none(), Immediate{0x2700}, {}},
      refused("stldsr with a wrong second word", {0x40, 0xE7, 0x46, 0xFD}, 4),
      refused("stldsr cut off after the opcode", {0x40, 0xE7}, 4),
      {"mov3q #-1,d0", {0xA1, 0x40}, "MOV3Q", C::Mov3q, 2, S::none(), Immediate{0xFFFFFFFF}, DataReg{0}},
      {"mov3q #7,(a2)", {0xAF, 0x52}, "MOV3Q", C::Mov3q, 2, S::none(), Immediate{7}, AddrInd{2}},
      {"mov3q #1,abs.l", {0xA3, 0x79, 0x00, 0x01, 0x00, 0x00}, "MOV3Q", C::Mov3q, 6, S::none(), Immediate{1},
       AbsLong{0x10000}},
      {"mvs.w d0,d0", {0x71, 0x40}, "MVS", C::Mvs, 2, S::word(), DataReg{0}, DataReg{0}},
      {"mvs.b (a1),d3", {0x77, 0x11}, "MVS", C::Mvs, 2, S::byte(), AddrInd{1}, DataReg{3}},
      {"mvz.w a0,d0", {0x71, 0xC8}, "MVZ", C::Mvz, 2, S::word(), AddrReg{0}, DataReg{0}},
      {"mvz.b #$12,d1", {0x73, 0xBC, 0x00, 0x12}, "MVZ", C::Mvz, 4, S::byte(), Immediate{0x12}, DataReg{1}},
      {"byterev d3", {0x02, 0xC3}, "BYTEREV", C::Byterev, 2, S::longword(), DataReg{3}, {}},
      {"bitrev d3", {0x00, 0xC3}, "BITREV", C::Bitrev, 2, S::longword(), DataReg{3}, {}},
      {"ff1 d5", {0x04, 0xC5}, "FF1", C::Ff1, 2, S::longword(), DataReg{5}, {}},
      {"sats d3", {0x4C, 0x83}, "SATS", C::Sats, 2, S::longword(), DataReg{3}, {}},
      {"intouch a3", {0xF4, 0x2B}, "INTOUCH", C::Intouch, 2, S::none(), AddrReg{3}, {}},
      {"tpf.w", {0x51, 0xFA, 0x12, 0x34}, "TPF", C::Tpf, 4, S::word(), Immediate{0x1234}, {}},
      {"tpf.l", {0x51, 0xFB, 0x12, 0x34, 0x56, 0x78}, "TPF", C::Tpf, 6, S::longword(), Immediate{0x12345678}, {}},
      {"tpf", {0x51, 0xFC}, "TPF", C::Tpf, 2, S::none(), {}, {}},
      {"tpf.l cut short", {0x51, 0xFB, 0x12}, "TPF", C::Tpf, 6, S::longword(), Immediate{0}, {}, 1},
      {"wdebug (a0)", {0xFB, 0xD0, 0x00, 0x03}, "WDEBUG", C::Wdebug, 4, S::none(), AddrInd{0}, {}},
      {"wdebug d16(a1)", {0xFB, 0xE9, 0x00, 0x03, 0x00, 0x08}, "WDEBUG", C::Wdebug, 6, S::none(),
       AddrDisp{1, 8}, {}},
      refused("wdebug with a wrong second word", {0xFB, 0xD0, 0x00, 0x04}, 4),
      {"wddata.b (a0)", {0xFB, 0x10}, "WDDATA", C::Wddata, 2, S::byte(), AddrInd{0}, {}},
      {"wddata.w (a0)", {0xFB, 0x50}, "WDDATA", C::Wddata, 2, S::word(), AddrInd{0}, {}},
      {"wddata.l (a0)", {0xFB, 0x90}, "WDDATA", C::Wddata, 2, S::longword(), AddrInd{0}, {}},
      {"halt", {0x4A, 0xC8}, "HALT", C::Halt, 2, S::none(), {}, {}},
      {"pulse", {0x4A, 0xCC}, "PULSE", C::Pulse, 2, S::none(), {}, {}},
  };
  check_all(cases);
}

TEST(Mac, MultiplyAccumulate) {
  // Shortens the operand for one half of a register: its number, whether it is an address
  // register, and whether the upper half is meant.
  const auto half = [](std::uint8_t reg, bool an, bool upper) { return Operand{MacRegHalf{reg, an, upper}}; };
  // In the extension word 0x0800 selects long operands, 0x0100 turns MAC into MSAC, and 0x0040 and
  // 0x0080 pick the upper half of the first and second register. The forms with a load take both
  // registers from this word too: 0x7145 has 5 in its lowest digit and 7 in its highest, giving
  // the upper half of d5 and the lower half of d7. In 0xBA0A the digits A and B have the address
  // bit set, giving a2 and a3.
  const Case cases[] = {
      {"mac.l d1,a1", {0xA2, 0x41, 0x0A, 0x00}, "MAC", C::Mac, 4, S::longword(), DataReg{1}, AddrReg{1}},
      {"msac.w d1l,a1l", {0xA2, 0x41, 0x01, 0x00}, "MSAC", C::Msac, 4, S::word(), half(1, false, false),
       half(1, true, false)},
      {"msac.w d1u,a1u", {0xA2, 0x41, 0x01, 0xC0}, "MSAC", C::Msac, 4, S::word(), half(1, false, true),
       half(1, true, true)},
      {"mac.w d1u,a1l", {0xA2, 0x41, 0x00, 0x40}, "MAC", C::Mac, 4, S::word(), half(1, false, true),
       half(1, true, false)},
      {"mac.l a1,d1 (address Ry, data Rx)", {0xA2, 0x09, 0x08, 0x00}, "MAC", C::Mac, 4, S::longword(),
       AddrReg{1}, DataReg{1}},
      refused("reserved scale factor", {0xA2, 0x41, 0x04, 0x00}, 4),
      refused("word operands with bit 5", {0xA2, 0x41, 0x01, 0x20}, 4),
      refused("long operands with bit 5", {0xA2, 0x41, 0x08, 0x20}, 4),
      refused("long operands with half selectors", {0xA2, 0x41, 0x08, 0x40}, 4),
      refused("register form with a load register", {0xA2, 0x41, 0x1A, 0x00}, 4),
      refused("register form with low bits", {0xA2, 0x41, 0x0A, 0x01}, 4),
      {"mac.l with load (a1)+", {0xA2, 0x59, 0x0A, 0x00}, "MAC", C::Mac, 4, S::longword(), DataReg{0},
       DataReg{0}},
      {"mac.l with load d16(a1), registers from the extension word", {0xA2, 0x69, 0xBA, 0x0A, 0x12, 0x34},
       "MAC", C::Mac, 6, S::longword(), AddrReg{2}, AddrReg{3}},
      {"msac.w with load -(a1)", {0xA2, 0x61, 0x71, 0x45}, "MSAC", C::Msac, 4, S::word(), half(5, false, true),
       half(7, false, false)},
      refused("load form with half selectors on long operands", {0xA2, 0x59, 0x0A, 0x80}, 4),
  };
  check_all(cases);
}

TEST(Mac, RegisterMoves) {
  // Bit 7 gives the direction: 0xA182 moves acc0 to d2 and 0xA102 moves d2 to acc0. Bits 10 and 9
  // number the accumulator, so 0xA704 addresses acc3.
  const Case cases[] = {
      {"move.l acc0,d2", {0xA1, 0x82}, "MOVE", C::MoveAcc, 2, S::longword(), Acc{0}, DataReg{2}},
      {"move.l d2,acc0", {0xA1, 0x02}, "MOVE", C::MoveAcc, 2, S::longword(), DataReg{2}, Acc{0}},
      {"move.l d4,acc3", {0xA7, 0x04}, "MOVE", C::MoveAcc, 2, S::longword(), DataReg{4}, Acc{3}},
      {"move.l accext01,d3", {0xAB, 0x83}, "MOVE", C::MoveAcc, 2, S::longword(), AccExt01{}, DataReg{3}},
      {"move.l d3,accext23", {0xAF, 0x03}, "MOVE", C::MoveAcc, 2, S::longword(), DataReg{3}, AccExt23{}},
      {"move.l d2,macsr", {0xA9, 0x02}, "MOVE", C::MoveMacsr, 2, S::longword(), DataReg{2}, Macsr{}},
      {"move.l macsr,d6", {0xA9, 0x86}, "MOVE", C::MoveMacsr, 2, S::longword(), Macsr{}, DataReg{6}},
      {"move.l mask,d2", {0xAD, 0x82}, "MOVE", C::MoveMask, 2, S::longword(), Mask{}, DataReg{2}},
      {"movclr acc0,d3", {0xA1, 0xC3}, "MOVCLR", C::Movclr, 2, S::longword(), Acc{0}, DataReg{3}},
      {"movclr acc3,d1", {0xA7, 0xC1}, "MOVCLR", C::Movclr, 2, S::longword(), Acc{3}, DataReg{1}},
  };
  check_all(cases);
}

TEST(ColdFire, FamiliesAreColdFireOnly) {
  // On the 680x0 line 10 is the A-line and these words are data.
  const std::vector<std::vector<std::uint8_t>> words = {
      {0xA1, 0x40}, {0xA2, 0x41, 0x0A, 0x00}, {0x71, 0x40}, {0x02, 0xC3}};
  for (const auto& bytes : words) {
    const DecodedInstruction r = decode_instruction(bytes, kAddr, M::M68000, FpuKind::None);
    EXPECT_EQ(r.mnemonic, "dc.w") << int(bytes[0]) << "," << int(bytes[1]);
    // One word is consumed even where more bytes follow, so the MAC's extension word is left to be
    // decoded by itself.
    EXPECT_EQ(r.length, 2);
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, and a plain char can be negative;
  // hence the cast to unsigned char first.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Slots of `slot` bytes, one instruction each: whatever we decode as an
// instruction, objdump decodes with the same mnemonic (objdump may add a size
// letter), the same leading operands and the same length. objdump's extra
// forms are not checked. Returns how many slots we decoded.
int expect_accepted_forms_agree(std::span<const std::uint8_t> page, std::size_t slot) {
  // One objdump run covers the whole page. The result is ordered by offset, which the length check
  // at the end of the loop relies on.
  const auto lines = vq::m68k::testing::objdump_by_offset(page, "m68k:isa-c:emac");
  int decoded = 0;
  // The page must be a whole number of slots, or the last subspan would reach past its end. A slot
  // needs at least four bytes because the trace below prints that many.
  for (std::uint32_t at = 0; at < page.size(); at += static_cast<std::uint32_t>(slot)) {
    // Decoded at its offset, which is the address objdump gives it.
    const DecodedInstruction r = decode_instruction(page.subspan(at, slot), at, M::ColdFire, FpuKind::None);
    // A record with a RawWord operand (a word-sized index here) is data to every consumer.
    if (r.is_data()) continue;
    // Counts accepted slots only, so the caller can tell whether anything was compared at all.
    ++decoded;
    std::string ours;
    for (const Operand& op : r.operands) {
      if (op.empty()) continue;
      if (!ours.empty()) ours += ',';
      ours += vq::m68k::testing::mit_operand(op);
    }
    SCOPED_TRACE(fmt::format("{:02X}{:02X} {:02X}{:02X} {} {}", page[at], page[at + 1], page[at + 2],
                             page[at + 3], r.mnemonic, ours));
    // No entry at the slot's start means objdump took these bytes for part of something else.
    // There is nothing to compare then, so the slot is reported and left.
    const auto it = lines.find(at);
    if (it == lines.end()) {
      ADD_FAILURE() << "objdump has no instruction here";
      continue;
    }
    const std::string stem = lower(r.mnemonic);
    EXPECT_TRUE(it->second.mnemonic.starts_with(stem)) << it->second.mnemonic;
    // Together with the prefix check this allows one extra letter at most: "mac" may be "macl" but
    // not a longer mnemonic.
    EXPECT_LE(it->second.mnemonic.size(), stem.size() + 1) << it->second.mnemonic;
    const std::string& theirs = it->second.operands;
    // objdump writes the MAC's scale factor and accumulator after the two registers.
    EXPECT_TRUE(theirs == ours || theirs.starts_with(ours + ",")) << theirs;
    // The distance to objdump's next entry is the length it gave this instruction. With entries at
    // 20 and 24, the one at 20 is 4 bytes long. The last slot needs an entry after its instruction
    // too, which the filler provides.
    const auto next = lines.upper_bound(at);
    EXPECT_TRUE(next != lines.end() && r.length == next->first - at);
  }
  return decoded;
}

// Appends the opcode and its extension words, high byte first, then fills the slot with NOPs
// (0x4E71). Extension words the opcode does not use are disassembled as code of their own; the
// NOPs give objdump room to be back in step at the next slot. `slot` must be even and large
// enough: an instruction that is too long is not cut, and would shift all slots after it.
void append_slot(std::vector<std::uint8_t>& page, unsigned opcode, std::span<const std::uint16_t> ext,
                 std::size_t slot) {
  const std::size_t start = page.size();
  page.push_back(static_cast<std::uint8_t>(opcode >> 8));
  page.push_back(static_cast<std::uint8_t>(opcode));
  for (std::uint16_t w : ext) {
    page.push_back(static_cast<std::uint8_t>(w >> 8));
    page.push_back(static_cast<std::uint8_t>(w));
  }
  while (page.size() - start < slot) page.insert(page.end(), {0x4E, 0x71});
}

TEST(Mac, AcceptedFormsAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  // Two bytes of opcode, four of extension words and two NOPs.
  constexpr std::size_t kSlot = 10;
  const std::uint16_t extensions[] = {0x0A00, 0x0100, 0x01C0, 0x0040, 0x0E00, 0x0300, 0x8A0F, 0x71C5, 0xF9C8};
  std::vector<std::uint8_t> page;
  for (std::uint16_t x : extensions) {
    // The first word belongs to the MAC itself; the second is there for load addresses that need a
    // displacement or an index word. Opcodes without such an address leave it unused.
    const std::uint16_t ext[] = {x, 0x0010};
    for (unsigned w = 0xA000; w <= 0xAFFF; ++w) append_slot(page, w, ext, kSlot);
  }
  // Without this lower bound a decoder that refused everything would pass, as no slot would be
  // compared.
  EXPECT_GT(expect_accepted_forms_agree(page, kSlot), 1000);
}

TEST(ColdFire, AcceptedFormsAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  // Two bytes of opcode, six of extension words and two NOPs.
  constexpr std::size_t kSlot = 12;
  // The first extension word doubles as WDEBUG's fixed word and as a
  // displacement or absolute address; the second is a long-sized index.
  const std::uint16_t ext[] = {0x0003, 0x0810, 0x0020};
  std::vector<std::uint8_t> page;
  for (unsigned w = 0x7100; w <= 0x7FFF; ++w) {
    // Words with bit 8 clear are MOVEQ and stay out. The eight odd high bytes from 0x71 to 0x7F
    // leave 2,048 words.
    if ((w & 0x0100) != 0) append_slot(page, w, ext, kSlot);  // MVS, MVZ
  }
  // WDDATA and WDEBUG take any address here; objdump only memory ones (and
  // for WDEBUG only (An) and d16(An)), so only those are compared.
  for (unsigned w = 0xFB00; w <= 0xFBBF; ++w) {
    // Bits 5 to 3 are the addressing mode: 0xFB10 has mode 2 and is taken, 0xFB08 has mode 1 and
    // is not. Mode 7 counts only with register 0 or 1, the two absolute addresses.
    const unsigned mode = (w >> 3) & 7u;
    if ((mode >= 2 && mode <= 6) || (w & 0x3Fu) == 0x38 || (w & 0x3Fu) == 0x39) append_slot(page, w, ext, kSlot);
  }
  for (unsigned w = 0xFBD0; w <= 0xFBD7; ++w) append_slot(page, w, ext, kSlot);
  for (unsigned w = 0xFBE8; w <= 0xFBEF; ++w) append_slot(page, w, ext, kSlot);
  for (unsigned w : {0x00C0u, 0x02C0u, 0x04C0u, 0x4C80u}) {  // BITREV, BYTEREV, FF1, SATS
    // The lowest three bits are the data register, so adding r runs through d0 to d7.
    for (unsigned r = 0; r < 8; ++r) append_slot(page, w + r, ext, kSlot);
  }
  for (unsigned w : {0x51FAu, 0x51FBu, 0x51FCu, 0x4AC8u, 0x4ACCu}) append_slot(page, w, ext, kSlot);
  // STLDSR needs its own extension words. With the shared ones its second word would be 0x0003
  // instead of 0x46FC, the decoder would refuse it, and the slot would be skipped without a
  // failure.
  const std::uint16_t stldsr[] = {0x46FC, 0x2700};
  append_slot(page, 0x40E7, stldsr, kSlot);
  EXPECT_GT(expect_accepted_forms_agree(page, kSlot), 1000);
}

}  // namespace
