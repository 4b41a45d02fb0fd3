// The minimum-processor walk and the credible-instruction test: hand-made
// code for each rule, and real programs (the corpus and C that GCC builds
// for each processor) with binutils as the judge of what a processor has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "classify/cpu_detect.hpp"
#include "classify/credible_insn.hpp"
#include "classify/min_cpu.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "min_cpu_reference.hpp"
#include "report/cpu_report_json.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kMinCpuBase = 0x10000;

using vq::testing::words;

void put_be32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A GEMDOS header for `text` with nothing else, then the text.
Bytes program_file(const Bytes& text) {
  Bytes out(kTosHeaderSize + text.size(), 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  put_be32(out, 2, static_cast<std::uint32_t>(text.size()));
  out[26] = 0x00;
  out[27] = 0x01;  // no relocation table
  std::copy(text.begin(), text.end(), out.begin() + kTosHeaderSize);
  return out;
}

m::DecodedInstruction decode(const Bytes& bytes, m::CpuModel cpu = m::CpuModel::M68040) {
  return decode_insn_at(bytes, kMinCpuBase, cpu, m::FpuKind::M68882);
}

// --- credible instructions -------------------------------------------------

TEST(CredibleInsn, DecodedShapes) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    bool credible;
  };
  const Case cases[] = {
      {"TST.L #5", words({0x4ABC, 0x0000, 0x0005}), true},
      {"TRAP #1", words({0x4E41}), true},
      {"STOP #$2700", words({0x4E72, 0x2700}), true},
      {"LINK A6,#-8", words({0x4E56, 0xFFF8}), true},
      {"ADD.W A0,D1", words({0xD248}), true},
      {"ADD.B A0,D1", words({0xD208}), false},
      {"AND.W A0,D1", words({0xC248}), false},
      {"MULU.L D1,D2", words({0x4C01, 0x2000}), true},
      {"MULU.L D1,D2 with reserved bit 3", words({0x4C01, 0x2008}), false},
      {"DIVU.L D1,D2:D2 (doubled pair)", words({0x4C41, 0x2402}), false},
      {"MOVEC VBR,D0", words({0x4E7A, 0x0801}), true},
      {"MOVEC $009,D0", words({0x4E7A, 0x0009}), false},
      {"MOVEC cut short", words({0x4E7A}), false},
      {"CHK2.W (A0),D1", words({0x02D0, 0x1800}), true},
      {"CHK2.W (A0),D1 with low extension bits", words({0x02D0, 0x1801}), false},
      {"PACK D0,D1,#0", words({0x8340, 0x0000}), true},
      {"MOVES.L (A0),D1", words({0x0E90, 0x1000}), true},
      {"MOVES.L (A0),D1 with low extension bits", words({0x0E90, 0x1004}), false},
      {"RTS", words({0x4E75}), true},
      // The register mask of a control-register move is a raw word that
      // belongs to the instruction; CAS2's register fields count as data.
      {"FMOVE.L D1,FPCR", words({0xF201, 0x9000}), true},
      {"FMOVEM.L (A7)+,FPCR/FPSR", words({0xF21F, 0x9800}), true},
      {"CAS2.L D0:D1,D2:D3,(A0):(A1)", words({0x0EFC, 0x8080, 0x90C1}), false},
  };
  for (const auto& c : cases) {
    const auto insn = decode(c.bytes);
    EXPECT_EQ(is_credible_insn(insn), c.credible) << c.what << " decoded as " << insn.mnemonic;
  }
}

// Shapes the decoder itself does not produce from any bytes, but which a
// record from another source (or a decoder change) can hold.
TEST(CredibleInsn, OperandRulesOnRecords) {
  const auto with = [](Bytes bytes, std::string_view mnemonic, m::Operand op0, m::Operand op1) {
    auto insn = decode(bytes);
    insn.mnemonic = mnemonic;
    insn.operands[0] = op0;
    insn.operands[1] = op1;
    return insn;
  };
  const auto add_w = words({0xD248});
  // A lone immediate only for the traps, STOP and their kind.
  EXPECT_FALSE(is_credible_insn(with(add_w, "NOT", m::Immediate{5}, {})));
  EXPECT_TRUE(is_credible_insn(with(add_w, "TST", m::Immediate{5}, {})));
  // An immediate destination only for LINK.
  EXPECT_FALSE(is_credible_insn(with(add_w, "ADD", m::DataReg{0}, m::Immediate{5})));
  EXPECT_TRUE(is_credible_insn(with(words({0x4E56, 0xFFF8}), "LINK", m::AddrReg{6},
                                    m::Immediate{0xFFFFFFF8})));
  // Logic operations take no address-register source; ADD does.
  EXPECT_FALSE(is_credible_insn(with(add_w, "AND", m::AddrReg{0}, m::DataReg{1})));
  EXPECT_TRUE(is_credible_insn(with(add_w, "ADD", m::AddrReg{0}, m::DataReg{1})));
  // A shift into an address register.
  EXPECT_FALSE(is_credible_insn(with(words({0xE340}), "ASL", m::Immediate{1}, m::AddrReg{0})));
  // An immediate into an address register only for the forms that have one.
  EXPECT_FALSE(is_credible_insn(with(add_w, "OR", m::Immediate{1}, m::AddrReg{0})));
  EXPECT_TRUE(is_credible_insn(with(add_w, "ADDQ", m::Immediate{1}, m::AddrReg{0})));
  // A raw word anywhere makes the record data.
  EXPECT_FALSE(is_credible_insn(with(add_w, "ADD", m::RawWord{0x1234}, m::DataReg{0})));
  // Unassigned control registers, whichever slot holds them.
  EXPECT_FALSE(is_credible_insn(with(add_w, "MOVEC", m::DataReg{0}, m::CtrlReg{0x809})));
  EXPECT_TRUE(is_credible_insn(with(add_w, "MOVEC", m::DataReg{0}, m::CtrlReg{0x808})));
}

// --- one instruction's processor -------------------------------------------

TEST(CpuRequirementNote, MovecNotesTheFirstProcessorWithIt) {
  struct Case {
    Bytes bytes;
    CpuLevel level;
    std::string_view reason;
    std::string_view note;
  };
  const Case cases[] = {
      {words({0x4E7A, 0x0801}), CpuLevel::M68010, "MOVEC requires 68010+", "MOVEC requires 68010+"},
      {words({0x4E7A, 0x0002}), CpuLevel::M68020, "MOVEC requires 68020+", "MOVEC requires 68010+"},
      {words({0x49C0}), CpuLevel::M68020, "EXTB requires 68020+", "EXTB requires 68020+"},
  };
  for (const auto& c : cases) {
    const auto insn = decode(c.bytes);
    EXPECT_EQ(cpu_requirement_of(insn).level, c.level) << insn.mnemonic;
    EXPECT_EQ(cpu_requirement_of(insn).reason, c.reason);
    EXPECT_EQ(cpu_requirement_note(insn).reason, c.note);
  }
  EXPECT_EQ(cpu_requirement_note(decode(words({0x4E7A, 0x0002}))).level, CpuLevel::M68010);
}

// The level without its reason is the level with it, over every opcode word
// with extension words that make the 68020 forms (scaled and full-format
// indexes, long branches) and plain ones alike.
TEST(CpuLevel, LevelAloneIsTheLevelOfTheRequirement) {
  std::size_t raised = 0;
  for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
    for (const std::uint16_t extension :
         std::initializer_list<std::uint16_t>{0x0000, 0x0A00, 0x0130, 0x1234, 0xFFFE}) {
      const auto insn = decode(words({static_cast<std::uint16_t>(word), extension, 0x0004, 0x0008}));
      const CpuLevel level = cpu_requirement_of(insn).level;
      ASSERT_EQ(cpu_level_of(insn), level) << fmt::format("${:04X} ${:04X}", word, extension);
      if (level != CpuLevel::M68000) ++raised;
    }
  }
  // The sweep reaches the forms that make a reason, not only plain 68000 code.
  EXPECT_GT(raised, 10'000u);
}

TEST(CpuLevel, NamesBackToLevels) {
  EXPECT_EQ(cpu_level("68030"), CpuLevel::M68030);
  EXPECT_EQ(cpu_level("ColdFire"), CpuLevel::ColdFire);
  EXPECT_EQ(cpu_level("68881/2"), CpuLevel::M68000);
  EXPECT_EQ(cpu_level("coldfire"), CpuLevel::M68000);
}

// --- the walk ---------------------------------------------------------------

CpuReport walk(const Bytes& code, m::CpuModel cpu = m::CpuModel::M68030,
               m::FpuKind fpu = m::FpuKind::M68882) {
  return detect_min_cpu_from_base(code, kMinCpuBase, cpu, fpu);
}

TEST(MinCpu, SingleRtsProgram) {
  const Bytes file = program_file(words({0x4E75}));
  const auto program = parse_tos_program(file, kMinCpuBase);
  ASSERT_TRUE(program.has_value());
  const CpuReport r = detect_min_cpu_program(file, *program, m::CpuModel::M68030, m::FpuKind::M68882);
  EXPECT_EQ(r.min_cpu, "68000");
  EXPECT_FALSE(r.requires_fpu);
  EXPECT_EQ(r.total_insns, 1u);
  EXPECT_EQ(r.covered_bytes, 2u);
  EXPECT_EQ(r.section_bytes, 2u);
  EXPECT_EQ(fmt_cpu_coverage(r), "whole section (2 bytes)");
}

TEST(MinCpu, RequirementsWithReasons) {
  struct Case {
    std::string_view what;
    Bytes code;
    std::string_view min_cpu;
    std::string_view reason;
  };
  const Case cases[] = {
      {"EXTB.L D0", words({0x49C0, 0x4E75}), "68020", "EXTB requires 68020+"},
      {"MOVEC VBR,D0", words({0x4E7A, 0x0801, 0x4E75}), "68010", "MOVEC requires 68010+"},
      {"MOVEC CACR,D0", words({0x4E7A, 0x0002, 0x4E75}), "68020", "MOVEC requires 68020+"},
      {"MOVE.L (8,A0,D0.L*4),D1", words({0x2230, 0x0C08, 0x4E75}), "68020",
       "scaled index (*4) requires 68020+"},
      {"MOVE.L (200,A0,D0.W),D1", words({0x2230, 0x0120, 0x00C8, 0x4E75}), "68020",
       "full extension / memory indirect addressing requires 68020+"},
      {"BRA.L", words({0x60FF, 0x0000, 0x0004, 0x4E71, 0x4E75}), "68020",
       "32-bit branch displacement requires 68020+"},
  };
  for (const auto& c : cases) {
    const CpuReport r = walk(c.code);
    EXPECT_EQ(r.min_cpu, c.min_cpu) << c.what;
    ASSERT_EQ(r.non_68000_insns.size(), 1u) << c.what;
    EXPECT_EQ(r.non_68000_count, 1u) << c.what;
    EXPECT_EQ(r.non_68000_insns[0].address, kMinCpuBase) << c.what;
    EXPECT_EQ(r.non_68000_insns[0].min_cpu, c.min_cpu) << c.what;
    EXPECT_EQ(r.non_68000_insns[0].reason, c.reason) << c.what;
  }
}

TEST(MinCpu, FpuInstructionNeedsACoprocessorNotAProcessor) {
  // FMOVE.L D0,FP0; RTS
  const CpuReport r = walk(words({0xF200, 0x4000, 0x4E75}));
  EXPECT_EQ(r.min_cpu, "68000");
  EXPECT_TRUE(r.requires_fpu);
  ASSERT_EQ(r.non_68000_insns.size(), 1u);
  EXPECT_EQ(r.non_68000_insns[0].mnemonic.substr(0, 5), "FMOVE");
  EXPECT_EQ(r.non_68000_insns[0].min_cpu, "68881/2");
  EXPECT_EQ(r.non_68000_insns[0].reason, "FPU instruction (requires 68881/2 coprocessor)");
}

// The single- and double-rounding operations exist only in the 68040's and
// 68060's own unit: they name that processor, not the coprocessor.
TEST(MinCpu, RoundingOperationsNeedA68040) {
  struct Case {
    const char* what;
    Bytes code;
    const char* min_cpu;
    const char* reason;
  };
  const Case cases[] = {
      {"FSADD.X FP1,FP2", words({0xF200, 0x0562, 0x4E75}), "68040", "FSADD requires 68040+"},
      {"FDMUL.D (A0),FP1", words({0xF210, 0x54E7, 0x4E75}), "68040", "FDMUL requires 68040+"},
      {"FDMOVE.D #imm,FP0", words({0xF23C, 0x5444, 0x3FF0, 0, 0, 0, 0x4E75}), "68040", "FDMOVE requires 68040+"},
      // The lowest code of the rounding forms and the highest.
      {"FDSUB.X FP0,FP0", words({0xF200, 0x006C, 0x4E75}), "68040", "FDSUB requires 68040+"},
      {"FSMOVE.L D0,FP0", words({0xF200, 0x4040, 0x4E75}), "68040", "FSMOVE requires 68040+"},
      // Not a rounding form: FMOVECR's low bits are a ROM offset, and a store
      // keeps a k-factor there.
      {"FMOVECR.X #$40,FP0", words({0xF200, 0x5C40, 0x4E75}), "68881/2", "FPU instruction (requires 68881/2 coprocessor)"},
      {"FMOVE.P FP0,(A0){#$40}", words({0xF210, 0x6C40, 0x4E75}), "68881/2",
       "FPU instruction (requires 68881/2 coprocessor)"},
      {"FADD.X FP1,FP2", words({0xF200, 0x0522, 0x4E75}), "68881/2", "FPU instruction (requires 68881/2 coprocessor)"},
  };
  for (const Case& c : cases) {
    const CpuReport r = walk(c.code);
    EXPECT_TRUE(r.requires_fpu) << c.what;
    ASSERT_EQ(r.non_68000_insns.size(), 1u) << c.what;
    EXPECT_EQ(r.non_68000_insns[0].min_cpu, c.min_cpu) << c.what;
    EXPECT_EQ(r.non_68000_insns[0].reason, c.reason) << c.what;
    EXPECT_EQ(r.min_cpu, std::string_view(c.min_cpu) == "68040" ? "68040" : "68000") << c.what;
  }
}

TEST(MinCpu, WalkDecodesBeyondTheRunsProcessor) {
  // The run lists for a 68000 without an FPU; the walk still knows EXTB and
  // FMOVE for what they are.
  const CpuReport r = walk(words({0x49C0, 0xF200, 0x4000, 0x4E75}), m::CpuModel::M68000,
                           m::FpuKind::None);
  EXPECT_EQ(r.min_cpu, "68020");
  EXPECT_TRUE(r.requires_fpu);
  EXPECT_EQ(r.total_insns, 3u);
  // A ColdFire run decodes as ColdFire: MOV3Q exists nowhere else.
  const CpuReport cf = walk(words({0xA340, 0x4E75}), m::CpuModel::ColdFire, m::FpuKind::None);
  EXPECT_EQ(cf.min_cpu, "ColdFire");
  EXPECT_EQ(walk(words({0xA340, 0x4E75})).total_insns, 0u);  // Line-A on a 68040
}

TEST(MinCpu, TerminationCallsEndThePath) {
  struct Case {
    std::string_view what;
    Bytes call;
  };
  const Case cases[] = {
      {"Pterm", words({0x3F3C, 0x004C, 0x4E41})},
      {"Pterm0 by number", words({0x3F3C, 0x0000, 0x4E41})},
      {"Ptermres", words({0x3F3C, 0x0031, 0x4E41})},
      {"Pterm0 by CLR.W -(SP)", words({0x4267, 0x4E41})},
  };
  for (const auto& c : cases) {
    Bytes code = c.call;
    const Bytes after = words({0x49C0, 0x4E75});  // EXTB.L D0; RTS: never reached
    code.insert(code.end(), after.begin(), after.end());
    const CpuReport r = walk(code);
    EXPECT_EQ(r.min_cpu, "68000") << c.what;
    EXPECT_EQ(r.covered_bytes, c.call.size()) << c.what;
    EXPECT_EQ(fmt_cpu_coverage(r),
              fmt::format("reachable code only ({} of {} section bytes)", c.call.size(), code.size()))
        << c.what;
  }
  // Another GEMDOS call returns: the walk goes on.
  EXPECT_EQ(walk(words({0x3F3C, 0x0002, 0x4E41, 0x49C0, 0x4E75})).min_cpu, "68020");
}

TEST(MinCpu, BranchTargetsAndInstalledVectorsAreFollowed) {
  // BSR.S to EXTB; RTS; RTS
  EXPECT_EQ(walk(words({0x6102, 0x4E75, 0x49C0, 0x4E75})).min_cpu, "68020");
  // MOVE.L #handler,$70.W; RTS; handler: EXTB.L D0; RTE
  const Bytes install = words({0x21FC, 0x0001, 0x000A, 0x0070, 0x4E75, 0x49C0, 0x4E73});
  EXPECT_EQ(walk(install).min_cpu, "68020");
  // The same store to an address that is no vector installs nothing.
  const Bytes plain = words({0x21FC, 0x0001, 0x000A, 0x0600, 0x4E75, 0x49C0, 0x4E73});
  EXPECT_EQ(walk(plain).min_cpu, "68000");
}

TEST(MinCpu, WalkFromTheBaseIsDroppedWhenItLeavesTheSection) {
  // BRA.S out of the section: the walk proves nothing.
  const CpuReport r = walk(words({0x49C0, 0x6010}));
  EXPECT_EQ(r.total_insns, 0u);
  EXPECT_EQ(r.min_cpu, "68000");
  // An instruction cut short by the end of the section ends its path like
  // any other that real code would not hold.
  const CpuReport cut = walk(words({0x4E71, 0x4E7A}));
  EXPECT_EQ(cut.total_insns, 1u);
  EXPECT_EQ(fmt_cpu_coverage(cut), "reachable code only (2 of 4 section bytes)");
}

Bytes embedded_header(std::uint32_t text_size) {
  Bytes h(kTosHeaderSize, 0);
  h[0] = 0x60;
  h[1] = 0x1A;
  put_be32(h, 2, text_size);
  return h;
}

TEST(MinCpu, EmbeddedProgramsAreWalkedFromTheirOwnEntry) {
  // RTS, then a program of its own: MOVEQ #1,D0; EXTB.L D0; RTS.
  Bytes text = words({0x4E75});
  const Bytes inner = embedded_header(6);
  text.insert(text.end(), inner.begin(), inner.end());
  const Bytes inner_code = words({0x7001, 0x49C0, 0x4E75});
  text.insert(text.end(), inner_code.begin(), inner_code.end());
  const Bytes file = program_file(text);
  const auto program = parse_tos_program(file, kMinCpuBase);
  ASSERT_TRUE(program.has_value());
  const CpuReport r = detect_min_cpu_program(file, *program, m::CpuModel::M68030, m::FpuKind::M68882);
  EXPECT_EQ(r.min_cpu, "68020");
  EXPECT_EQ(r.total_insns, 4u);
  ASSERT_EQ(r.non_68000_insns.size(), 1u);
  EXPECT_EQ(r.non_68000_insns[0].address, kMinCpuBase + 2 + kTosHeaderSize + 2);

  // BRA.W past a program whose code falls into the RTS the first walk found:
  // not a program of its own, so its EXTB does not count.
  Bytes falls = words({0x6000, 0x0022});  // BRA.W to offset 36
  const Bytes header = embedded_header(6);  // offsets 4 to 32
  falls.insert(falls.end(), header.begin(), header.end());
  const Bytes tail = words({0x7001, 0x49C0, 0x4E75});  // offsets 32, 34, 36
  falls.insert(falls.end(), tail.begin(), tail.end());
  const Bytes file2 = program_file(falls);
  const auto program2 = parse_tos_program(file2, kMinCpuBase);
  ASSERT_TRUE(program2.has_value());
  const CpuReport r2 =
      detect_min_cpu_program(file2, *program2, m::CpuModel::M68030, m::FpuKind::M68882);
  EXPECT_EQ(r2.min_cpu, "68000");
  EXPECT_EQ(r2.total_insns, 2u);
}

TEST(MinCpu, SectionSeedsAreKeptOnlyWhenTheyEndCleanly) {
  // RTS; then at +2: EXTB.L D0; RTS. A seed at +2 whose item ends at +6.
  const Bytes code = words({0x4E75, 0x49C0, 0x4E75, 0x4E71, 0x4E75});
  const auto run = [&](std::vector<CpuSeed> seeds) {
    return detect_min_cpu_section(code, static_cast<std::uint32_t>(code.size()), kMinCpuBase, seeds,
                                  m::CpuModel::M68030, m::FpuKind::M68882);
  };
  EXPECT_EQ(run({{.has_end = 1, .end = kMinCpuBase + 6, .address = kMinCpuBase + 2, .entry = 1}}).min_cpu,
            "68020");
  // An item that ends before its RTS: the walk runs past it.
  EXPECT_EQ(run({{.has_end = 1, .end = kMinCpuBase + 4, .address = kMinCpuBase + 2, .entry = 1}}).min_cpu,
            "68000");
  // EXTB; NOP; RTS from +2 runs into the item that starts at +6 without
  // branching to it.
  const Bytes into = words({0x4E75, 0x49C0, 0x4E71, 0x4E71, 0x4E75});
  const std::vector<CpuSeed> seeds = {{.address = kMinCpuBase + 2, .entry = 1},
                                      {.address = kMinCpuBase + 6, .boundary = 1}};
  const auto r = detect_min_cpu_section(into, static_cast<std::uint32_t>(into.size()), kMinCpuBase,
                                        seeds, m::CpuModel::M68030, m::FpuKind::M68882);
  EXPECT_EQ(r.min_cpu, "68000");
  // A seed outside the section, or odd, is no entry.
  EXPECT_EQ(run({{.address = kMinCpuBase + 3, .entry = 1}, {.address = kMinCpuBase + 0x100, .entry = 1}})
                .total_insns,
            1u);
  // The length given bounds the walk, whatever the buffer holds.
  const auto cut = detect_min_cpu_section(code, 2, kMinCpuBase, {}, m::CpuModel::M68030, m::FpuKind::M68882);
  EXPECT_EQ(cut.section_bytes, 2u);
}

// Sections where every word is an entry of a walk that is dropped: the
// walk must not grow with the square of the section, and must still find
// the routine behind (EXTB needs a 68020), as the plain walk does.
TEST(MinCpu, EntriesOnEveryWordOfDroppedCodeKeepTheAnswer) {
  struct Case {
    std::string_view what;
    std::uint16_t last;     // the word that ends the run
    bool sized;             // every entry's item ends at the next word
    bool items;             // every entry starts an item
  };
  const Case cases[] = {
      {"a run ending in a branch out of the section", 0x6000, false, false},
      {"a run ending in a word no code holds (AND.W A0,D1)", 0xC248, false, false},
      {"a run of items that each run past their end", 0x4E75, true, false},
      {"a run that falls from each item into the next", 0x4E75, false, true},
  };
  constexpr std::size_t kRunWords = 700;
  for (const Case& c : cases) {
    Bytes code = words({0x4E75});
    for (std::size_t i = 0; i < kRunWords; ++i) code.insert(code.end(), {0x4E, 0x71});
    code.push_back(static_cast<std::uint8_t>(c.last >> 8));
    code.push_back(static_cast<std::uint8_t>(c.last));
    if (c.last == 0x6000) code.insert(code.end(), {0x7F, 0xFE});
    const auto routine = static_cast<std::uint32_t>(kMinCpuBase + code.size());
    code.insert(code.end(), {0x49, 0xC0, 0x4E, 0x75});  // EXTB.L D0; RTS
    std::vector<CpuSeed> seeds;
    for (std::uint32_t at = kMinCpuBase + 2; at < routine; at += 2) {
      seeds.push_back({.has_end = c.sized ? 1u : 0u,
                       .end = at + 2,
                       .address = at,
                       .boundary = static_cast<std::uint8_t>(c.items ? 1 : 0),
                       .entry = 1});
    }
    seeds.push_back({.address = routine, .boundary = 1, .entry = 1});
    const auto r = detect_min_cpu_section(code, static_cast<std::uint32_t>(code.size()), kMinCpuBase,
                                          seeds, m::CpuModel::M68000, m::FpuKind::None);
    EXPECT_EQ(r, reference_min_cpu_section(code, kMinCpuBase, seeds)) << c.what;
    EXPECT_EQ(r.min_cpu, "68020") << c.what;
  }

  // A second run that branches back into the first, which ends in a branch
  // out of the section: its entries come later and meet the first run's
  // code on their way.
  Bytes code = words({0x4E75});
  for (int run = 0; run < 2; ++run) {
    for (int i = 0; i < 500; ++i) code.insert(code.end(), {0x4E, 0x71});
    if (run == 0) {
      code.insert(code.end(), {0x60, 0x00, 0x7F, 0xFE});
    } else {
      const auto back = static_cast<std::uint16_t>(2 - static_cast<int>(code.size() + 2));
      code.insert(code.end(), {0x60, 0x00, static_cast<std::uint8_t>(back >> 8), static_cast<std::uint8_t>(back)});
    }
  }
  const auto routine = static_cast<std::uint32_t>(kMinCpuBase + code.size());
  code.insert(code.end(), {0x49, 0xC0, 0x4E, 0x75});
  std::vector<CpuSeed> seeds;
  for (std::uint32_t at = kMinCpuBase + 2; at <= routine; at += 2) seeds.push_back({.address = at, .entry = 1});
  const auto r = detect_min_cpu_section(code, static_cast<std::uint32_t>(code.size()), kMinCpuBase, seeds,
                                        m::CpuModel::M68000, m::FpuKind::None);
  EXPECT_EQ(r, reference_min_cpu_section(code, kMinCpuBase, seeds));
  EXPECT_EQ(r.min_cpu, "68020");
}

// Small sections put together from words that branch, call, end paths,
// end programs, dispatch, need a 68020 or are no code, with entries,
// boundaries and item ends anywhere: the walk agrees with the plain walk.
TEST(MinCpu, SectionWalkAgreesWithThePlainWalk) {
  const std::vector<std::vector<std::uint16_t>> pieces = {
      {0x4E71},                  // NOP
      {0x4E75},                  // RTS
      {0x49C0},                  // EXTB.L D0
      {0x6002},                  // BRA.S +4
      {0x6604},                  // BNE.S +6
      {0x61FA},                  // BSR.S -4
      {0x6000, 0x7FFE},          // BRA.W out of reach
      {0x4EFB, 0x0002},          // JMP (2,PC,D0.W), a table may follow
      {0x3F3C, 0x004C, 0x4E41},  // MOVE.W #$4C,-(SP); TRAP #1
      {0xC248},                  // AND.W A0,D1: no code
      {0x4C01, 0x2000},          // MULU.L D1,D2
      {0xF200, 0x0000},          // FMOVE.X FP0,FP0
      {0x51C8, 0xFFFC},          // DBRA D0,-2
  };
  std::mt19937 random(79);
  std::size_t compared = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes code;
    const std::size_t count = 4 + random() % 60;
    for (std::size_t i = 0; i < count; ++i) {
      for (const std::uint16_t w : pieces[random() % pieces.size()]) {
        code.push_back(static_cast<std::uint8_t>(w >> 8));
        code.push_back(static_cast<std::uint8_t>(w));
      }
    }
    std::vector<CpuSeed> seeds;
    for (std::uint32_t at = 0; at < code.size(); at += 2) {
      const std::uint32_t pick = random() % 8;
      if (pick >= 3) continue;
      seeds.push_back({.has_end = pick == 2 ? 1u : 0u,
                       .end = kMinCpuBase + at + 2 * static_cast<std::uint32_t>(1 + random() % 12),
                       .address = kMinCpuBase + at,
                       .boundary = static_cast<std::uint8_t>(random() % 2),
                       .entry = static_cast<std::uint8_t>(pick != 0)});
    }
    const auto r = detect_min_cpu_section(code, static_cast<std::uint32_t>(code.size()), kMinCpuBase,
                                          seeds, m::CpuModel::M68000, m::FpuKind::None);
    ASSERT_EQ(r, reference_min_cpu_section(code, kMinCpuBase, seeds)) << "round " << round;
    compared += r.total_insns > 1 ? 1 : 0;
  }
  // Most rounds keep more than the first instruction.
  EXPECT_GT(compared, 200u);
}

// The walk keeps a mark per word for the walk under way and a bit per byte
// for the code found; these cases sit at the edges of that: walks that
// meet words an earlier walk went through, found code listed out of the
// order the walks found it, an odd base, words far apart in a large
// section, and the top of the address space.
TEST(MinCpu, WalkMarksAtTheirEdgesAgreeWithThePlainWalk) {
  struct Case {
    std::string_view what;
    std::uint32_t base;
    Bytes code;
    std::vector<CpuSeed> seeds;  // offsets from the base in `address` and `end`
    std::vector<std::uint32_t> needs;  // offsets of the instructions that need more than a 68000
  };
  // `size` bytes of NOPs with the given words at the given offsets.
  using Part = std::pair<std::size_t, std::vector<std::uint16_t>>;
  const auto at = [](std::size_t size, std::initializer_list<Part> parts) {
    Bytes code(size, 0);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      code[i] = 0x4E;
      code[i + 1] = 0x71;  // NOP
    }
    for (const auto& [offset, ws] : parts) {
      for (std::size_t k = 0; k < ws.size(); ++k) {
        code[offset + 2 * k] = static_cast<std::uint8_t>(ws[k] >> 8);
        code[offset + 2 * k + 1] = static_cast<std::uint8_t>(ws[k]);
      }
    }
    return code;
  };
  const Case cases[] = {
      {"a later walk finds code below the code an earlier walk found",
       kMinCpuBase,
       at(0x24, {{0x00, {0x4E75}},
                 {0x08, {0x4C01, 0x2000, 0x4E75}},  // MULU.L D1,D2; RTS
                 {0x10, {0x49C0, 0x4E75}},          // EXTB.L D0; RTS
                 {0x20, {0x61E6, 0x4E75}}}),        // BSR.S to +8; RTS
       {{.address = 0x10, .entry = 1}, {.address = 0x20, .entry = 1}},
       {0x08, 0x10}},
      {"a walk goes again through the words of a walk dropped before it",
       kMinCpuBase,
       at(0x24, {{0x00, {0x4E75}},
                 {0x10, {0x49C0, 0x4E71, 0x4E75}},  // EXTB.L D0; NOP; RTS
                 {0x20, {0x61EE, 0x4E75}}}),        // BSR.S to +$10; RTS
       // The item at +$10 ends before its RTS, so its own walk is dropped.
       {{.has_end = 1, .end = 0x14, .address = 0x10, .entry = 1}, {.address = 0x20, .entry = 1}},
       {0x10}},
      {"the walk from the start is dropped after going through a routine that a seed starts",
       kMinCpuBase,
       at(0x0C, {{0x00, {0x6106, 0x6000, 0x7FFE}},  // BSR.S to +8; BRA.W out of the section
                 {0x08, {0x49C0, 0x4E75}}}),        // EXTB.L D0; RTS
       {{.address = 0x08, .entry = 1}},
       {0x08}},
      {"a section at an odd base, walked from an even seed",
       kMinCpuBase + 1,
       {0x00, 0x49, 0xC0, 0x4E, 0x75},
       {{.address = 1, .entry = 1}},
       {1}},
      {"words far apart in a large section",
       kMinCpuBase,
       at(0x6000, {{0x0000, {0x6000, 0x3FFE}},          // BRA.W to +$4000
                   {0x2000, {0x4C01, 0x2000, 0x4E75}},  // MULU.L D1,D2; RTS
                   {0x4000, {0x49C0, 0x4E75}},          // EXTB.L D0; RTS
                   {0x5000, {0x6100, 0xCFFE, 0x4E75}}}),  // BSR.W to +$2000; RTS
       {{.address = 0x5000, .entry = 1}},
       {0x2000, 0x4000}},
      {"a section that ends at the top of the address space",
       0xFFFFFF00,
       at(0x100, {{0x00, {0x6000, 0x00F8}},         // BRA.W to +$FA
                  {0xFA, {0x49C0, 0x4E75, 0x4E75}}}),  // EXTB.L D0; RTS; an RTS past the top
       {},
       {0xFA}},
  };
  for (const Case& c : cases) {
    std::vector<CpuSeed> seeds = c.seeds;
    for (CpuSeed& seed : seeds) {
      seed.address += c.base;
      seed.end += c.base;
    }
    const auto r = detect_min_cpu_section(c.code, static_cast<std::uint32_t>(c.code.size()), c.base, seeds,
                                          m::CpuModel::M68000, m::FpuKind::None);
    const std::uint64_t room = std::uint64_t{0xFFFFFFFF} - c.base;
    const std::span<const std::uint8_t> addressable(c.code.data(), std::min<std::uint64_t>(c.code.size(), room));
    EXPECT_EQ(r, reference_min_cpu_section(addressable, c.base, seeds)) << c.what;
    std::vector<std::uint32_t> needs;
    for (const CpuRequirement& need : r.non_68000_insns) needs.push_back(need.address - c.base);
    EXPECT_EQ(needs, c.needs) << c.what;
    EXPECT_EQ(r.min_cpu, "68020") << c.what;
    EXPECT_EQ(r.section_bytes, addressable.size()) << c.what;
  }
}

TEST(MinCpu, EmptyCodeGivesTheEmptyReport) {
  const CpuReport r = walk({});
  EXPECT_EQ(r, CpuReport{});
  EXPECT_EQ(r.min_cpu, "68000");
  EXPECT_EQ(fmt_cpu_coverage(r), "whole section (0 bytes)");
  // A program of kind Elf has no text for this walk.
  TosProgram elf;
  elf.kind = InputKind::Elf;
  elf.text_size = 2;
  EXPECT_EQ(detect_min_cpu_program(program_file(words({0x4E75})), elf, m::CpuModel::M68030,
                                   m::FpuKind::M68882),
            CpuReport{});
}

TEST(MinCpu, RawImageTextStartsBehindItsHeaderWhenItHasOne) {
  const Bytes code = words({0x49C0, 0x4E75});
  TosProgram raw = raw_image_program(kMinCpuBase, static_cast<std::uint32_t>(code.size()));
  raw.kind = InputKind::Raw;
  Bytes padded(kTosHeaderSize, 0);
  padded.insert(padded.end(), code.begin(), code.end());
  EXPECT_EQ(detect_min_cpu_program(padded, raw, m::CpuModel::M68030, m::FpuKind::M68882).min_cpu,
            "68020");
  EXPECT_EQ(detect_min_cpu_program(code, raw, m::CpuModel::M68030, m::FpuKind::M68882).min_cpu,
            "68020");
}

TEST(MinCpu, MergeKeepsTheHigherProcessorAndSums) {
  CpuReport a;
  a.min_cpu = "68060";
  a.total_insns = 3;
  a.covered_bytes = 6;
  a.section_bytes = 10;
  a.non_68000_insns = {{0x10, "PLPAR", "68060", "PLPAR requires 68060+"}};
  a.non_68000_count = 1;
  CpuReport b;
  b.min_cpu = "ColdFire";
  b.requires_fpu = true;
  b.total_insns = 2;
  b.covered_bytes = 4;
  b.section_bytes = 4;
  b.non_68000_insns = {{0x20, "MOV3Q", "ColdFire", "MOV3Q is ColdFire only"}};
  b.non_68000_count = 1;
  merge_cpu_reports(a, b);
  EXPECT_EQ(a.min_cpu, "ColdFire");
  EXPECT_TRUE(a.requires_fpu);
  EXPECT_EQ(a.total_insns, 5u);
  EXPECT_EQ(a.non_68000_count, 2u);
  EXPECT_EQ(a.covered_bytes, 10u);
  EXPECT_EQ(a.section_bytes, 14u);
  ASSERT_EQ(a.non_68000_insns.size(), 2u);
  EXPECT_EQ(a.non_68000_insns[1].address, 0x20u);

  CpuReport higher;
  higher.min_cpu = "68030";
  CpuReport lower;
  lower.min_cpu = "68020";
  merge_cpu_reports(higher, lower);
  EXPECT_EQ(higher.min_cpu, "68030");
}

TEST(MinCpu, JsonRecord) {
  const CpuReport r = walk(words({0x49C0, 0x4E75}));
  const nlohmann::json j = cpu_report_to_json(r);
  EXPECT_EQ(j, vq::testing::parse_json(R"({
    "min_cpu": "68020", "requires_fpu": false, "total_insns": 2, "non_68000_count": 1,
    "non_68000_insns": [{"address": 65536, "mnemonic": "EXTB", "min_cpu": "68020",
                         "reason": "EXTB requires 68020+"}],
    "covered_bytes": 4, "section_bytes": 4})"));
  EXPECT_EQ(cpu_report_to_json(CpuReport{})["non_68000_insns"], nlohmann::json::array());
}

TEST(LocalLabelName, CompilerAndAssemblerLocals) {
  for (const std::string_view name : {"", ".L12", ".l3", "lbl@4", "$L7", ".anything", "@x", "L",
                                      "L12_3", "l9", "__l", "__l12_0"}) {
    EXPECT_TRUE(is_local_label_name(name)) << name;
  }
  for (const std::string_view name : {"main", "Loop", "L1a", "__lx", "_L1234", "l_b"}) {
    EXPECT_FALSE(is_local_label_name(name)) << name;
  }
}

}  // namespace
}  // namespace zuviz
