// The system, cache and built-in MMU instructions through the CPU fronts, the
// 68000 word builders, and the encoders of this chain against GNU as: on a
// table of lines and on the assembled corpus of the decoder's tests.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "encode_line.hpp"
#include "test_support.hpp"
#include "vq/assembler/system.hpp"
#include "vq/assembler/words68k.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;
using testing::assemble;
using testing::check;
using testing::check_against_gas;
using testing::hex;
using testing::Result;
using Case = testing::EncodeCase;

// The CPU numbers that the fronts take. They run without a gap, so the 68060 is 5, directly after
// the 68040.
constexpr std::uint8_t k68000 = 0;
constexpr std::uint8_t k68010 = 1;
constexpr std::uint8_t k68020 = 2;
constexpr std::uint8_t k68030 = 3;
constexpr std::uint8_t k68040 = 4;
constexpr std::uint8_t k68060 = 5;

// A case is the source line, the CPU, the expected words in hex and the expected messages, with E:
// for an error and W: for a warning. An empty word string means that nothing is emitted. An error
// does not always mean that: some bad operands are reported and still give words.
TEST(SystemInstructions, BreakpointReturnAndMoves) {
  // BKPT keeps the low three bits of its operand, so 9 becomes 1 and gives 4849, and an undefined
  // symbol reads as 0 without a message. In the MOVES extension word the general register sits in
  // the top four bits and 0x0800 marks a store: sp is register 15, so storing it gives F800.
  const std::vector<Case> cases = {
      {"bkpt #9", k68010, "4849", {}},
      {"bkpt #undefined_bkpt", k68010, "4848", {}},
      {"bkpt", k68010, "", {"E:BKPT requires an operand"}},
      {"bkpt d0", k68010, "", {"E:BKPT requires an immediate operand"}},
      {"rtd #8", k68010, "4E74 0008", {}},
      {"rtd #-2", k68010, "4E74 FFFE", {}},
      {"rtd", k68010, "", {"E:RTD requires an operand"}},
      {"rtd (a0)", k68010, "", {"E:RTD requires an immediate operand"}},
      {"moves.l d0,(a1)", k68010, "0E91 0800", {}},
      {"moves (a1),a2", k68010, "0E51 A000", {}},
      {"moves.b sp,-(a0)", k68010, "0E20 F800", {}},
      {"moves.w $10(a0),d3", k68010, "0E68 3000 0010", {}},
      {"moves.l d0", k68010, "", {"E:instruction requires 2 operands"}},
      {"moves.l (a0),(a1)", k68010, "0E90 0000", {"E:MOVES GP operand must be Dn or An"}},
      {"moves.l d0,d1", k68010, "0E81 0800", {"E:EA mode 'Dn' not allowed here"}},
  };
  for (const Case& c : cases) check(c);
  // The wrong size is reported at its category's level and read as .W.
  check({"moves.x d0,(a1)", k68010, "0E51 0800", {}});
  // At level 1 the category warns instead of staying silent, and the line encodes the same way:
  // 0E51 is the word form on (a1).
  check({"moves.x d0,(a1)", k68010, "0E51 0800", {"W:instruction requires .B, .W, or .L size"}},
        testing::levels_with(Cat::NonstandardSize, 1));
}

// The opcode is 4E7A for reading a control register and 4E7B for writing one. The extension word
// holds the general register in its top four bits and the control register number in the low
// twelve, so sp to usp gives F800. Names match in any case, and no CPU check is made on them.
TEST(SystemInstructions, MovecTakesEveryControlRegisterUnderEveryCpu) {
  // An unknown control register is reported and encoded as number 0, and a general operand that is
  // no register is encoded as D0. With no control register at all nothing is emitted, since the
  // direction cannot be told.
  const std::vector<Case> cases = {
      {"movec vbr,a0", k68010, "4E7A 8801", {}},
      {"movec d1,cacr", k68010, "4E7B 1002", {}},
      {"movec sp,usp", k68010, "4E7B F800", {}},
      // A register of the 68060 on a 68010 target, and one the 68060 dropped
      // on a 68060 target.
      {"movec buscr,d2", k68010, "4E7A 2008", {}},
      {"movec d3,CaAr", k68060, "4E7B 3802", {}},
      {"movec pcr,d0", k68000, "4E7A 0808", {}},
      {"movec sr,d0", k68010, "4E7A 0000", {"E:unknown control register 'sr'"}},
      {"movec vbr,(a0)", k68010, "4E7A 0801", {"E:MOVEC GP operand must be Dn or An"}},
      {"movec d0,d1", k68010, "", {"E:MOVEC requires a control register operand"}},
      {"movec vbr", k68010, "", {"E:instruction requires 2 operands"}},
  };
  for (const Case& c : cases) check(c);
}

// The word is F400 plus the cache in bits 7 and 6, 0x20 for a push, the scope in bits 4 and 3 and
// the address register in the low three. CINVL IC,(A3) is thus F400 + 80 + 08 + 3 = F48B. Without
// a scope letter the whole cache is meant, and without a specifier both caches are. A bare address
// register is accepted in place of (An).
TEST(CacheInstructions, SpecifierAndScope) {
  const std::vector<Case> cases = {
      {"cinva dc", k68040, "F458", {}},
      {"cinvl ic,(a3)", k68040, "F48B", {}},
      {"cpushp bc,(a0)", k68040, "F4F0", {}},
      {"cpushl nc,a5", k68040, "F42D", {}},
      {"cpushl dc,sp", k68040, "F46F", {}},
      {"cpusha", k68040, "F4F8", {}},
      {"cinv", k68040, "F4D8", {}},
      {"cpush ic", k68040, "F4B8", {}},
      {"CinvP Dc,(A1)", k68060, "F451", {}},
      {"cinva dc,(a0)", k68040, "", {"E:cinva: takes no address operand"}},
      {"cinvl dc,(a0),(a1)", k68040, "", {"E:cinvl: takes exactly one (An) address operand"}},
      {"cinvl dc", k68040, "", {"E:cinvl: expected an (An) address-register operand"}},
      {"cinvl", k68040, "", {"E:cinvl: expected an (An) address-register operand"}},
      {"cpushp dc,(a0)+", k68040, "", {"E:cpushp: expected an (An) address-register operand"}},
      // A specifier that is no cache is reported and read as both caches.
      {"cinvl xc,(a0)", k68040, "F4C8", {"E:unknown cache specifier 'XC'; expected NC, DC, IC, or BC"}},
      {"cinva #1", k68040, "F4D8", {"E:cache specifier must be NC, DC, IC, or BC"}},
  };
  for (const Case& c : cases) check(c);
}

// A bad specifier has no category of its own: its message follows the level set for unknown
// mnemonics. The level decides only about the message, and the words are those for both caches
// each time.
TEST(CacheInstructions, SpecifierMessagesFollowTheUnknownMnemonicLevel) {
  check({"cinvl xc,(a0)", k68040, "F4C8", {"W:unknown cache specifier 'XC'; expected NC, DC, IC, or BC"}},
        testing::levels_with(Cat::UnknownMnemonic, 1));
  // Level 0 drops the message, yet the line is still encoded.
  check({"cinvl xc,(a0)", k68040, "F4C8", {}}, testing::levels_with(Cat::UnknownMnemonic, 0));
  const Result r = assemble("cinvl xc,(a0)", k68040);
  ASSERT_EQ(r.records.size(), 1u);
  // The record covers just the specifier and not the whole line. The source span keeps the
  // spelling xc, although the message shows it in upper case.
  EXPECT_EQ(r.text.substr(r.records[0].start, r.records[0].end - r.records[0].start), "xc");
}

// With two postincrement operands the second register goes into the extension word: A2 gives
// 0x8000 + 0x2000 = A000. An absolute operand takes a long address even when it is written without
// .l, so both spellings of $1000 give the same words.
TEST(CacheInstructions, Move16) {
  const std::vector<Case> cases = {
      {"move16 (a1)+,(a2)+", k68040, "F621 A000", {}},
      {"move16 (a1)+,$1000.l", k68040, "F601 0000 1000", {}},
      {"move16 (a1)+,$1000", k68060, "F601 0000 1000", {}},
      {"move16 (a1),(a2)+", k68040, "", {"E:unsupported MOVE16 form"}},
      {"move16 (a1)+", k68040, "", {"E:instruction requires 2 operands"}},
  };
  for (const Case& c : cases) check(c);
}

// The operand may be (An) or a bare address register, which lands in the low three bits: F508 + 2
// gives PFLUSH (A2). PFLUSHA ignores an operand without a message. PTESTR is refused on the 68060
// and PLPAR on the 68040, and LPSTOP without an operand takes 0 as its immediate word.
TEST(BuiltinMmu, The68040And68060Forms) {
  const std::vector<Case> cases = {
      {"pflush (a2)", k68040, "F50A", {}},
      {"pflush sp", k68040, "F50F", {}},
      {"pflushn (a1)", k68060, "F501", {}},
      {"pflusha", k68040, "F518", {}},
      {"pflushan", k68060, "F510", {}},
      {"pflusha (a0)", k68040, "F518", {}},
      {"ptestr (a1)", k68040, "F569", {}},
      {"ptestw a3", k68040, "F54B", {}},
      {"ptestr (a1)", k68060, "", {"E:PTESTR: hardware PTEST is not available on the 68060"}},
      {"plpar (a0)", k68060, "F5C8", {}},
      {"plpaw sp", k68060, "F58F", {}},
      {"plpar (a0)", k68040, "", {"E:PLPAR: load-physical-address is a 68060-only instruction"}},
      {"pflush #1,#2", k68040, "", {"E:PFLUSH: expected an (An) address-register indirect operand"}},
      {"pflushn", k68060, "", {"E:PFLUSHN: expected an (An) address-register indirect operand"}},
      {"lpstop #$2700", k68060, "F800 01C0 2700", {}},
      {"lpstop", k68060, "F800 01C0 0000", {}},
  };
  for (const Case& c : cases) check(c);
  // Only the 68060 front knows LPSTOP and PLPAx.
  EXPECT_TRUE(assemble("lpstop #$2700", k68040).words.empty());
}

// The recogniser compares whole names in upper case only. A caller has to convert the mnemonic
// first, since pflush is rejected, and PTEST or PLPA without the final R or W does not count
// either.
TEST(BuiltinMmu, TheRecogniserAndTheDirectEntry) {
  for (const char* name : {"PFLUSHN", "PFLUSH", "PFLUSHAN", "PFLUSHA", "PTESTW", "PTESTR", "PLPAW", "PLPAR"}) {
    EXPECT_TRUE(is_builtin_mmu_mnemonic(name)) << name;
  }
  for (const char* name : {"pflush", "PTEST", "PMOVE", "PLPA", "CINVA", ""}) {
    EXPECT_FALSE(is_builtin_mmu_mnemonic(name)) << name;
  }
  testing::Fresh fresh;
  // The mnemonic zzz on the line plays no part. The encoder goes by the name it is given, which is
  // also the one in the message.
  const testing::Parsed p = testing::parse_line("\tzzz (a0)\n");
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // The return value is true although an error is recorded and the text section stays empty, so
  // true must not be read as words emitted.
  EXPECT_TRUE(encode_builtin_mmu_instruction(p.statements[0], "PVALID", false, fresh.a, sink, "t.s"));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "PVALID: not a built-in-MMU instruction");
  EXPECT_TRUE(fresh.a.text.content.empty());
}

TEST(SystemChains, EachCpuReachesItsFronts) {
  // The 68010 reaches the system encoder through the 68020 front; the 68030
  // keeps its own PFLUSHA; the 68040 and 68060 see the built-in one.
  check({"movec vbr,a0", k68010, "4E7A 8801", {}});
  // One mnemonic has two encodings: the 68030 gives the two-word form F000 2400, the 68040 the
  // single word F518. A change in the order of the fronts would show up here.
  check({"pflusha", k68030, "F000 2400", {}});
  check({"pflusha", k68040, "F518", {}});
  // The 68060 also reaches the bit field encoder. The extension word is D1 as 0x1000 plus offset 4
  // shifted left by six, 0x0100. A width of 32 does not fit the five-bit field and is written as
  // 0.
  check({"bfextu d0{4:32},d1", k68060, "E9C0 1100", {}});
  check({"movec vbr,a0", k68060, "4E7A 8801", {}});
  // The cache instructions begin with the 68040. On the CPUs before it the line falls through
  // every front and ends as one unknown mnemonic error. The number is printed as int because a
  // std::uint8_t would be streamed as a character.
  for (const std::uint8_t cpu : {k68000, k68010, k68020, k68030}) {
    const Result r = assemble("cinva dc", cpu);
    EXPECT_TRUE(r.words.empty()) << int{cpu};
    EXPECT_EQ(r.messages, std::vector<std::string>{"E:unknown mnemonic 'cinva'"}) << int{cpu};
  }
}

// The builders do not reject values that are too large: they cut them to the width of the field,
// and each call appends to the buffer. The clear calls keep the three groups apart.
TEST(WordBuilders, AppendBigEndianWordsWithMaskedFields) {
  const auto words = [](const WordBuffer& b) { return hex(testing::words_of(b)); };
  WordBuffer b;
  emit_moveq(b, -1, 3);
  // Only the low byte of 0x180 goes into the word, giving 7080.
  emit_moveq(b, 0x180, 0);
  emit_moveq(b, 5, 9);  // register 9 is D1
  EXPECT_EQ(words(b), "76FF 7080 7205");
  b.clear();
  // The vector has four bits, so 17 becomes 1 and the word is 4E41.
  emit_trap(b, 17);
  emit_lea_abs_l(b, 0x00011000, 7);
  // The source comes first and the destination second: D1 in the low bits and D2 in bits 11 to 9
  // give D481.
  emit_add_l_dn_dn(b, 1, 2);
  emit_sub_l_dn_dn(b, 3, 4);
  emit_move_l_dn_dn(b, 5, 6);
  emit_move_w_dn_dn(b, 7, 0);
  EXPECT_EQ(words(b), "4E41 4FF9 0001 1000 D481 9883 2C05 3007");
  b.clear();
  emit_jmp_abs_l(b, 0xFEDCBA98);
  emit_jsr_abs_l(b, 0x12);
  // A raw word keeps the low 16 bits, 2345.
  emit_raw_word(b, 0x12345);
  emit_raw_long(b, 0xCAFEF00D);
  EXPECT_EQ(words(b), "4EF9 FEDC BA98 4EB9 0000 0012 2345 CAFE F00D");
  b.clear();
  // A count of zero appends nothing.
  emit_nops(b, 0);
  EXPECT_TRUE(b.empty());
  emit_nops(b, 2);
  emit_nop(b);
  emit_reset(b);
  emit_rte(b);
  emit_rts(b);
  emit_rtr(b);
  emit_illegal(b);
  EXPECT_EQ(words(b), "4E71 4E71 4E71 4E70 4E73 4E75 4E77 4AFC");
}

// Reads the built bytes back through the decoder, so that the builders are also checked against
// code that does not share their tables of expected words.
TEST(WordBuilders, AgreeWithTheDecoder) {
  WordBuffer b;
  emit_moveq(b, -1, 3);
  emit_lea_abs_l(b, 0x00011000, 7);
  emit_add_l_dn_dn(b, 1, 2);
  emit_trap(b, 1);
  const std::vector<std::string> expected = {"MOVEQ", "LEA", "ADD", "TRAP"};
  std::size_t at = 0;
  for (const std::string& mnemonic : expected) {
    ASSERT_LT(at, b.size());
    const auto insn = m68k::decode_instruction(std::span<const std::uint8_t>(b).subspan(at), 0,
                                               m68k::CpuModel::M68000, m68k::FpuKind::None);
    // Only the start of the mnemonic is compared, which lets the decoder's text carry more after
    // the name.
    EXPECT_EQ(std::string(insn.mnemonic).substr(0, mnemonic.size()), mnemonic);
    at += insn.length;
  }
  // The decoded lengths must use up the buffer exactly: 2 + 6 + 2 + 2 = 12 bytes.
  EXPECT_EQ(at, b.size());
}

// Each entry holds the line as written for this assembler, the same line in GNU as syntax, and the
// CPU. Registers such as CAAR, PCR and BUSCR are tried under a CPU that has them, although the
// MOVEC encoder itself would take them under any.
TEST(SystemOracle, WordsAgreeWithGnuAs) {
  check_against_gas({
      {"bkpt #1", "bkpt #1", k68040},
      {"rtd #8", "rtd #8", k68040},
      {"movec vbr,a0", "movec %vbr,%a0", k68040},
      {"movec d1,cacr", "movec %d1,%cacr", k68040},
      {"movec sp,usp", "movec %sp,%usp", k68040},
      {"movec itt0,d2", "movec %itt0,%d2", k68040},
      {"movec d3,dtt1", "movec %d3,%dtt1", k68040},
      {"movec urp,a4", "movec %urp,%a4", k68040},
      {"movec srp,d5", "movec %srp,%d5", k68040},
      {"movec mmusr,d6", "movec %mmusr,%d6", k68040},
      {"movec isp,d7", "movec %isp,%d7", k68040},
      {"movec msp,a1", "movec %msp,%a1", k68040},
      {"movec caar,d0", "movec %caar,%d0", k68020},
      {"movec pcr,d1", "movec %pcr,%d1", k68060},
      {"movec d2,buscr", "movec %d2,%buscr", k68060},
      {"moves.l d0,(a1)", "moves.l %d0,(%a1)", k68040},
      {"moves.w (a1),a2", "moves.w (%a1),%a2", k68040},
      {"cinva dc", "cinva %dc", k68040},
      {"cinvl ic,(a3)", "cinvl %ic,(%a3)", k68040},
      {"cpushp bc,(a0)", "cpushp %bc,(%a0)", k68040},
      {"cpusha bc", "cpusha %bc", k68040},
      {"move16 (a1)+,(a2)+", "move16 (%a1)+,(%a2)+", k68040},
      {"move16 (a1)+,$1000.l", "move16 (%a1)+,0x1000", k68040},
      {"pflush (a2)", "pflush (%a2)", k68040},
      {"pflushn (a3)", "pflushn (%a3)", k68040},
      {"pflusha", "pflusha", k68040},
      {"pflushan", "pflushan", k68040},
      {"ptestr (a1)", "ptestr (%a1)", k68040},
      {"ptestw (a4)", "ptestw (%a4)", k68040},
      {"plpar (a0)", "plpar (%a0)", k68060},
      {"plpaw (a6)", "plpaw (%a6)", k68060},
      {"lpstop #$2700", "lpstop #0x2700", k68060},
  });
}

// The assembled corpus of the decoder's tests: each line that this chain of
// encoders takes must give GNU as's bytes at its place; the other lines are
// stepped over by the decoder's length, as the integer encoder is not built
// yet.
struct CorpusFile {
  // The stem shared by the source file and the binary that belongs to it.
  const char* name;
  // The encoder's CPU number and the decoder's model must name the same processor, because the
  // decoder's length decides where the walk goes on after a skipped line.
  std::uint8_t cpu;
  m68k::CpuModel model;
  m68k::FpuKind fpu;
  // Without this floor a chain that took no line at all would pass.
  std::size_t at_least;  // lines this chain must take
};

// Where the words differ from GNU as's on purpose: the 32-bit MULS.L and
// MULU.L repeat Dl in the unused Dh field, where GNU as writes 0.
struct Deliberate {
  // Compared with the whole corpus line after its leading blank, so spacing and spelling have to
  // match exactly.
  const char* line;
  const char* words;
};
// In 3803 the 3 in bits 14 to 12 is Dl, 0x0800 marks the signed form and the low 3 repeats Dl.
// Replacement words must be as long as GNU as's, because the walk moves on by the length of the
// words emitted: CLR.L and MOVEQ are one word each.
constexpr Deliberate kDeliberate[] = {
    {"muls.l (%a1)+,%d3", "4C19 3803"},
    {"mulu.l #9,%d4", "4C3C 4004 0000 0009"},
    // The encoders' optimisation word is built with CLR.L Dn as MOVEQ #0,Dn
    // switched on, in every dialect; GNU as does not optimise.
    {"clr.l %d1", "7200"},
};

// The forms these encoders refuse with a message: MOVE16 takes (Ax)+ as its
// first operand only.
constexpr const char* kRefused[] = {"move16 0x1000,(%a3)"};

// Walks each source file and its binary side by side. The offset into the binary is not stored
// anywhere, so every instruction line has to move it by exactly its own length, or all later
// comparisons in that file are off.
TEST(SystemOracle, CorpusLinesAgreeWithGnuAs) {
  const CorpusFile files[] = {
      {"m68020", k68020, m68k::CpuModel::M68020, m68k::FpuKind::M68881, 40},
      {"m68030mmu", k68030, m68k::CpuModel::M68030, m68k::FpuKind::M68882, 16},
      {"m68040", k68040, m68k::CpuModel::M68040, m68k::FpuKind::None, 63},
      {"m68060", k68060, m68k::CpuModel::M68060, m68k::FpuKind::None, 38},
  };
  const auto dir = vq::testing::source_dir() / "libs/vq-680x0/tests/corpus";
  std::vector<std::string> refused;
  for (const CorpusFile& f : files) {
    const auto bytes = vq::testing::read_file(dir / fmt::format("{}.bin", f.name));
    ASSERT_TRUE(bytes.has_value()) << f.name;
    std::ifstream in(dir / fmt::format("{}.s", f.name));
    ASSERT_TRUE(in.good()) << f.name;
    std::size_t at = 0;
    std::size_t taken = 0;
    for (std::string line; std::getline(in, line);) {
      // Only lines that begin with a blank are instructions. The others are passed over without
      // moving the offset.
      if (line.empty() || line[0] != ' ') continue;
      ASSERT_LT(at, bytes->size()) << f.name << ": " << line;
      const std::string text = line.substr(1);
      const Result r = assemble(text, f.cpu, kDefaultDiagnosticLevels, AsmDialect::Gas, false);
      const auto insn = m68k::decode_instruction(std::span<const std::uint8_t>(*bytes).subspan(at),
                                                 static_cast<std::uint32_t>(at), f.model, f.fpu);
      // At least one word, so that the walk moves on even where the decoder reports less.
      const std::size_t length = std::max<std::size_t>(insn.length, 2);
      // This chain does not handle the line: step over GNU as's bytes without comparing them or
      // counting the line as taken.
      if (!r.parsed || !r.encoded || r.needs_missing_service) {
        at += length;
        continue;
      }
      // A message without words is a refusal. It is collected here and judged after the last file,
      // so one refusal does not stop the walk.
      if (r.words.empty() && !r.messages.empty()) {
        refused.push_back(text);
        at += length;
        continue;
      }
      // LPSTOP is no instruction to the decoder: a taken line steps by its own
      // length.
      const std::size_t ours = std::min(r.words.size() * 2, bytes->size() - at);
      const std::vector<std::uint8_t> gas(bytes->begin() + static_cast<std::ptrdiff_t>(at),
                                          bytes->begin() + static_cast<std::ptrdiff_t>(at + ours));
      std::string expected = hex(testing::with_byte_immediate_as_written(text, testing::words_of(gas)));
      for (const Deliberate& d : kDeliberate) {
        if (text == d.line) expected = d.words;
      }
      EXPECT_EQ(hex(r.words), expected) << f.name << ": " << line;
      // The streamed text is evaluated only when the check fails, and then there is a message for
      // front() to return.
      EXPECT_TRUE(r.messages.empty()) << f.name << ": " << line << ": " << r.messages.front();
      at += ours;
      ++taken;
    }
    // Ending exactly at the last byte shows that no step along the way had a wrong length that
    // went unnoticed.
    EXPECT_EQ(at, bytes->size()) << f.name;
    EXPECT_GE(taken, f.at_least) << f.name;
  }
  // The comparison covers all files together and is exact in number and order, so a new refusal
  // fails the test just as a vanished one does.
  EXPECT_EQ(refused, std::vector<std::string>(std::begin(kRefused), std::end(kRefused)));
}

}  // namespace
}  // namespace vq::assembler
