// Listings assemble back to the bytes they were made from: programs built by
// GNU as from sources of ours, the real programs of the corpus and the
// EmuTOS ROM, each listed, assembled by scripts/gnu-as-roundtrip and
// compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <expected>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <utility>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <vq/m68k/decode.hpp>
#include <vq/testing/hatari.hpp>
#include <vq/testing/support.hpp>
#include <vq/testing/sweep_scope.hpp>
#include <vq/testing/tools.hpp>

#include "../run_harness.hpp"
#include "c_programs.hpp"
#include "dialects.hpp"
#include "reassembly.hpp"

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;
using cli::testing::RunHarness;
using cli::testing::TempFolder;

// The mri dialect reaches the script as written; the gas dialect differs
// from it in its directives alone, which are respelled, and no instruction
// line of either is touched.
TEST(RoundTripPrefilter, GasDirectivesRespelledMriLeftAsWritten) {
  struct Case {
    const char* name;
    const char* listing;
    const char* gas;  // the gas dialect's text for the script
    const char* rule;  // the rule of each respelled line, or nullptr
  };
  const Case cases[] = {
      {"processor and FPU", "    .cpu    68030\n    .fpu    M68882\n", "    OPT\tP=68030\n    OPT\tF=M68882\n",
       "gas-directive"},
      {"sections, exports, equates",
       "    .text\n    .globl  main\nX .equ $10\n    .data\n    .bss\n",
       "    SECTION TEXT\n    XDEF main\nX EQU $10\n    SECTION DATA\n    SECTION BSS\n", "gas-directive"},
      {"origin", "    .text\n    .org     $00FC0000\n", "    SECTION TEXT\n    ORG     $00FC0000\n",
       "gas-directive"},
      {"program flags", "    .prgflags 0x00000007\n", "; prgflags: $00000007\n", "prgflags"},
      {"double quotes", "    dc.b    \"It's\",0,\"a;b\" ; \"x\"\n", "    dc.b    'It''s',0,'a;b' ; \"x\"\n",
       "quotes"},
      {"backslashes leave the quotes", "    dc.b    \"DIR\\\",0,\"\\x\"\n", "    dc.b    'DIR',$5C,0,$5C,'x'\n",
       "quotes"},
      {"doubled quote inside", "    dc.b    \"say \"\"hi\"\"\"\n", "    dc.b    'say \"hi\"'\n", "quotes"},
      // Instructions and the mri dialect's own directives stay as they are.
      {"instructions", "    MOVE.L    #-2,D3\n    LEA       0(A0),A1\n    ABCD.B    -(A0),-(A3)\n",
       "    MOVE.L    #-2,D3\n    LEA       0(A0),A1\n    ABCD.B    -(A0),-(A3)\n", nullptr},
      {"mri directives", "    OPT\tP=68030\n    OPT\tF=M68882\n    SECTION TEXT\n    ORG     $00FC0000\n",
       "    OPT\tP=68030\n    OPT\tF=M68882\n    SECTION TEXT\n    ORG     $00FC0000\n", nullptr},
      {"comment untouched", "    NOP  ; .text and \"quotes\"\n", "    NOP  ; .text and \"quotes\"\n", nullptr},
  };
  for (const auto& c : cases) {
    const auto gas = prefilter_listing(c.listing, ListingDialect::Gas);
    EXPECT_EQ(gas.text, c.gas) << c.name;
    for (const auto& line : gas.explained) EXPECT_TRUE(line.starts_with(c.rule ? c.rule : "-")) << c.name;
    EXPECT_EQ(gas.explained.empty(), c.rule == nullptr) << c.name;
    const auto mri = prefilter_listing(c.listing, ListingDialect::Mri);
    EXPECT_EQ(mri.text, c.listing) << c.name;
    EXPECT_TRUE(mri.explained.empty()) << c.name;
  }
  const auto head = prefilter_listing("    OPT\tP=68030\n    OPT\tF=M68882\n    SECTION TEXT\n    ORG     $00FC0000\n");
  EXPECT_EQ(head.cpu, "68030");
  EXPECT_TRUE(head.fpu);
  EXPECT_EQ(head.origin, 0xFC0000u);
}

// The text of a listing file, for the script.
std::string source_of(std::initializer_list<std::string_view> lines) { return vq::testing::lines(lines); }

// scripts/gnu-as-roundtrip bridges the ORG line and the FPU line, in either
// letter case, and nothing else: each is named with its line number, an
// image comes back from its origin on, and a line GNU as refuses, a second
// origin or one that does not open its section fail the run.
TEST(RoundTripScript, BridgesTheOriginAndFpuLinesAlone) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct Case {
    const char* name;
    std::string listing;
    Bytes image;                       // empty: the run must fail
    std::vector<std::string> bridged;  // "KIND: N: LINE: ..." up to the second colon
    const char* error = "";            // a text of the failure
  };
  const Case cases[] = {
      {"raw image with an FPU line",
       source_of({"; head", "    OPT\tP=68030", "    OPT\tF=M68882", "", "    SECTION TEXT", "    ORG     $00FC0000",
                  "_L0000:", "    LEA       _L0009(PC),A1", "    BRA.S     _L0000", "    FMOVE.X   FP0,FP1",
                  "    dc.b    1,2,3", "_L0009:", "    dc.b    4"}),
       {0x43, 0xFA, 0x00, 0x0B, 0x60, 0xFA, 0xF2, 0x00, 0x00, 0x80, 1, 2, 3, 4},
       {"fpu-line: 3", "origin: 6"}},
      // A 68000 listing with FPU code (the user chose the 68000): GNU as
      // takes it with -m68881 alone.
      {"lower case, a 68000 with FPU code",
       source_of({"    opt\tp=68000", "    opt\tf=m68881", "    section text", "    org     $00000400",
                  "    fmove.x   fp0,fp1", "    rts"}),
       {0xF2, 0x00, 0x00, 0x80, 0x4E, 0x75}, {"fpu-line: 2", "origin: 4"}},
      {"two origins", source_of({"    SECTION TEXT", "    ORG     $00000000", "    NOP", "    ORG     $00000100"}),
       {}, {}, "a second ORG"},
      {"an origin that does not open its section",
       source_of({"    SECTION TEXT", "    NOP", "    ORG     $00000100", "    NOP"}), {}, {},
       "does not open its section"},
      {"a line GNU as refuses", source_of({"    SECTION TEXT", "    ORG     $00000000", "    .prgflags $7"}), {}, {},
       "m68k-linux-gnu-as"},
  };
  for (const auto& c : cases) {
    const AssemblySource source = prefilter_listing(c.listing);
    const auto assembled = assemble_listing(source, source.origin.value_or(0));
    if (c.image.empty()) {
      ASSERT_FALSE(assembled) << c.name;
      EXPECT_NE(assembled.error().find(c.error), std::string::npos) << c.name << ": " << assembled.error();
      continue;
    }
    ASSERT_TRUE(assembled) << c.name << ": " << assembled.error();
    EXPECT_EQ(describe_difference(c.name, c.image, assembled->text), "exact");
    std::vector<std::string> kinds;
    for (const auto& line : assembled->bridged) kinds.push_back(line.substr(0, line.find(':', line.find(':') + 1)));
    EXPECT_EQ(kinds, c.bridged) << c.name;
  }
}

// Without an origin line the script writes a whole GEMDOS program: the
// header with the sizes and the flags of the "; prgflags:" line, TEXT, DATA
// and the relocation table, whose steps over 254 bytes are written as 1s
// (a step of 254 itself is one byte).
TEST(RoundTripScript, ProgramFileWithFlagsAndRelocations) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const std::string listing =
      source_of({"; zu-viz disassembly -- mri compatible m68k source", "; prgflags: $00000007 (fastload)", "",
                 "    OPT\tP=68000", "    SECTION TEXT", "START:", "    LEA       (MSG).L,A0", "    dcb.b   600,0",
                 "    dc.l    MSG", "    dcb.b   250,0", "    dc.l    START", "    RTS", "    SECTION DATA", "MSG:",
                 "    dc.b    'hi',0,0", "    SECTION BSS", "    ds.b    10"});
  const AssemblySource source = prefilter_listing(listing);
  const auto assembled = assemble_listing(source, 0);
  ASSERT_TRUE(assembled) << assembled.error();
  EXPECT_TRUE(assembled->bridged.empty());
  const Bytes& file = assembled->file;
  ASSERT_GE(file.size(), 28u + 866u + 4u);
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 | std::uint32_t{file[at + 2]} << 8 |
           file[at + 3];
  };
  EXPECT_EQ(file[0], 0x60);
  EXPECT_EQ(file[1], 0x1A);
  EXPECT_EQ(be32(2), 866u);  // TEXT: LEA, 600 zeros, a long, 250 zeros, a long, RTS
  EXPECT_EQ(be32(6), 4u);
  EXPECT_EQ(be32(10), 10u);
  EXPECT_EQ(be32(14), 0u);
  EXPECT_EQ(be32(22), 7u);
  // Relocations at 2, 606 and 860: 604 = 254 + 254 + 96, then 254.
  const Bytes table(file.begin() + 28 + 866 + 4, file.end());
  EXPECT_EQ(table, (Bytes{0, 0, 0, 2, 1, 1, 96, 254, 0}));
  const auto relocations = gemdos_relocations(file);
  ASSERT_TRUE(relocations) << relocations.error();
  EXPECT_EQ(*relocations, (Relocations{2, 606, 860}));
  EXPECT_EQ(assembled->bss_size, 10u);
}

struct Listed {
  int status = 0;
  std::string listing;
  std::string errors;
};

Listed list(const fs::path& file, std::vector<std::string> options) {
  RunHarness h;
  options.push_back(file.string());
  Listed out;
  out.status = h.run(options);
  out.listing = h.out();
  out.errors = h.err();
  return out;
}

// One program listed and rebuilt.
struct ProgramTrip {
  std::string verdict;                 // "exact", or what differs in the sections or relocations
  std::vector<std::string> explained;  // the gas dialect's respelled lines
  std::vector<std::string> bridged;    // the lines the script bridged
  std::size_t relocations = 0;         // the original's; all kept when exact
  std::size_t kept = 0;                // of those, the rebuilt program's
  bool file_exact = false;             // the rebuilt program file is the original, header and all
};

ProgramTrip round_trip_program(const fs::path& file, const Bytes& bytes, const Dialect& dialect) {
  ProgramTrip trip;
  const auto expected = gemdos_sections(bytes);
  const auto listed = list(file, dialect.options);
  if (!expected || listed.status != 0) {
    trip.verdict = expected ? fmt::format("zu-viz failed: {}", listed.errors) : "not a GEMDOS program";
    return trip;
  }
  const auto filtered = prefilter_listing(listed.listing, dialect.prefilter);
  trip.explained = filtered.explained;
  const auto assembled = assemble_listing(filtered, 0);
  if (!assembled) {
    trip.verdict = assembled.error();
    return trip;
  }
  trip.bridged = assembled->bridged;
  trip.file_exact = assembled->file == bytes;
  std::string verdict = describe_sections_difference(*expected, *assembled);
  // Equal bytes at one address are not yet the same program: each long the
  // loader relocates must be relocated in the rebuilt program, and no other.
  // The table is the one the script wrote into the file it rebuilt above.
  const auto relocations = compare_program_relocations(bytes, assembled->file);
  if (relocations) {
    trip.relocations = relocations->original;
    trip.kept = relocations->kept;
    verdict += describe_relocation_check(*relocations);
  } else {
    verdict += fmt::format("relocations: {}\n", relocations.error());
  }
  trip.verdict = verdict.empty() ? "exact" : verdict;
  return trip;
}

// With --symbols a program gets a DRI symbol table of the listing's own
// names in the order it defines them: generated labels left out, XDEF'd
// names global, each typed by its section, a name over 8 characters in the
// extended form (a second record of 14 name bytes). A name no DRI record can
// hold and an image (nothing to put a table in) fail the run.
TEST(RoundTripScript, SymbolTableOfTheListingsOwnNames) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const auto record = [](std::string_view name, std::uint16_t type, std::uint32_t value) {
    Bytes out(name.begin(), name.end());
    out.resize(8, 0);
    for (const int shift : {8, 0}) out.push_back(static_cast<std::uint8_t>(type >> shift));
    for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(value >> shift));
    return out;
  };
  Bytes table;
  for (const Bytes& r : {record("start", 0xA200, 0), record("copy", 0x8200, 2), record("message_", 0x8448, 4),
                         Bytes{'t', 'e', 'x', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, record("buffer", 0xA100, 8)}) {
    table.insert(table.end(), r.begin(), r.end());
  }
  struct Case {
    const char* name;
    std::string listing;
    bool ok;
    const char* error = "";
  };
  const Case cases[] = {
      {"a program's names",
       source_of({"    OPT\tP=68000", "    SECTION TEXT", "    XDEF    start", "    XDEF    buffer", "start:",
                  "    NOP", "copy:", "_L0004:", "    BRA.S     _L0004", "    SECTION DATA", "message_text:",
                  "    dc.b    'hi',0,0", "    SECTION BSS", "buffer:", "    ds.b    4"}),
       true},
      {"a name of 23 characters",
       source_of({"    SECTION TEXT", "a_name_of_23_characters:", "    NOP"}), false, "longer than the 22"},
      {"an image", source_of({"    SECTION TEXT", "    ORG     $00000400", "start:", "    NOP"}), false,
       "--symbols is for a program"},
  };
  for (const auto& c : cases) {
    AssemblySource source = prefilter_listing(c.listing);
    source.dri_symbols = true;
    const auto assembled = assemble_listing(source, source.origin.value_or(0));
    if (!c.ok) {
      ASSERT_FALSE(assembled) << c.name;
      EXPECT_NE(assembled.error().find(c.error), std::string::npos) << c.name << ": " << assembled.error();
      continue;
    }
    ASSERT_TRUE(assembled) << c.name << ": " << assembled.error();
    const Bytes& file = assembled->file;
    ASSERT_GE(file.size(), 28u + 8u + table.size());
    EXPECT_EQ((Bytes{file.begin() + 14, file.begin() + 18}), (Bytes{0, 0, 0, static_cast<std::uint8_t>(table.size())}))
        << c.name;
    EXPECT_EQ((Bytes{file.begin() + 28 + 8, file.begin() + 28 + 8 + static_cast<std::ptrdiff_t>(table.size())}), table)
        << c.name;
  }
}

class RoundTripFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripFixture, ProgramsBuiltByGnuAsComeBackByteExact) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const auto source_path =
      vq::testing::source_dir() / "zu-viz/tests/roundtrip/fixtures" / (std::string(GetParam()) + ".s");
  const auto source = vq::testing::read_file(source_path);
  ASSERT_TRUE(source) << source_path;
  const auto program =
      build_gemdos_program(std::string_view(reinterpret_cast<const char*>(source->data()), source->size()));
  ASSERT_TRUE(program) << program.error();
  cli::testing::TempFolder folder;
  const auto file = folder.write(std::string(GetParam()) + ".prg",
                                 std::string(program->begin(), program->end()));
  for (const Dialect* dialect : {&kMri, &kMriLower, &kGas}) {
    const ProgramTrip trip = round_trip_program(file, *program, *dialect);
    EXPECT_EQ(trip.verdict, "exact") << dialect->name;
    // No origin and no FPU: nothing to bridge, and the whole file comes back.
    EXPECT_TRUE(trip.bridged.empty()) << dialect->name << ": " << rule_counts(trip.bridged);
    EXPECT_TRUE(trip.file_exact) << dialect->name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTripFixture, ::testing::Values("modes", "branches", "data"));


// The lines of a listing from its first line that names `from` up to the
// next line that names `to` (section lines, in any dialect's spelling).
std::vector<std::string> lines_between(const std::string& listing, std::string_view from,
                                       std::string_view to) {
  std::vector<std::string> out;
  bool inside = false;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    std::string key = line;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string code = key.substr(0, key.find(';'));
    if (inside && code.find(to) != std::string::npos) break;
    if (inside) out.push_back(line);
    inside = inside || code.find(from) != std::string::npos;
  }
  return out;
}

// Every kind of FPU instruction, as GNU as encodes it for the 68881, and
// the rounding operations of the 68040's own unit, are written as
// instructions (a listing of data words would come back too) and come back
// byte-exact in every dialect with an assembler here, their relocated
// operands named so that the same longs are relocated. Beside the 68030's
// PMOVE, which no processor line of the 68040 assembles, the rounding
// operations alone are data words.
TEST(RoundTripFpu, FpuFormsComeBackAsInstructions) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  struct Fixture {
    const char* name;
    const char* cpu;
    std::size_t relocations;
    std::ptrdiff_t fline_words;  // instructions of the floating-point unit written as data
    const char* kept;            // an instruction of another unit that stays one, or ""
  };
  for (const Fixture& fixture :
       {Fixture{"fpu", "68030", 3, 0, ""}, Fixture{"fpu040", "68040", 0, 0, ""},
        Fixture{"fpu040_mmu030", "68040", 0, 2, "PMOVE"}}) {
    const auto source_path =
        vq::testing::source_dir() / "zu-viz/tests/roundtrip/fixtures" / (std::string(fixture.name) + ".s");
    const auto source = vq::testing::read_file(source_path);
    ASSERT_TRUE(source) << source_path;
    const auto program = build_gemdos_program(
        std::string_view(reinterpret_cast<const char*>(source->data()), source->size()), fixture.cpu,
        SymbolTable::None, true);
    ASSERT_TRUE(program) << program.error();
    cli::testing::TempFolder folder;
    const auto file = folder.write(std::string(fixture.name) + ".prg", std::string(program->begin(), program->end()));
    for (const Dialect* dialect : {&kMri, &kMriLower, &kGas, &kGasLower}) {
      const auto listed = list(file, dialect->options);
      ASSERT_EQ(listed.status, 0) << dialect->name << ": " << listed.errors;
      const auto text = lines_between(listed.listing, "TEXT", "DATA");
      // The F-line words of an instruction written as data.
      const auto words = std::count_if(text.begin(), text.end(), [](std::string line) {
        for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return line.find("DC.W") != std::string::npos &&
               (line.find("$F2") != std::string::npos || line.find("$F3") != std::string::npos);
      });
      EXPECT_EQ(words, fixture.fline_words) << fixture.name << ", " << dialect->name << ":\n" << listed.listing;
      if (*fixture.kept != '\0') {
        const bool kept = std::ranges::any_of(text, [&fixture](std::string line) {
          for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          const std::size_t at = line.find_first_not_of(" \t");
          return at != std::string::npos && line.compare(at, std::strlen(fixture.kept), fixture.kept) == 0;
        });
        EXPECT_TRUE(kept) << fixture.name << ", " << dialect->name << ":\n" << listed.listing;
      }
      const ProgramTrip trip = round_trip_program(file, *program, *dialect);
      EXPECT_EQ(trip.verdict, "exact") << fixture.name << ", " << dialect->name << ":\n" << listed.listing;
      EXPECT_EQ(trip.relocations, fixture.relocations) << fixture.name << ", " << dialect->name;
      EXPECT_EQ(rule_counts(trip.bridged), "fpu-line: 1") << fixture.name << ", " << dialect->name;
    }
  }
}

// A symbol table names what relocated immediates and absolute addresses
// point at: each instruction stays an instruction under the symbol's name,
// and the rebuilt program relocates the same longs.
TEST(RoundTripSymbols, NamedRelocatedOperandsStayInstructions) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const auto source_path = vq::testing::source_dir() / "zu-viz/tests/roundtrip/fixtures/symbols.s";
  const auto source = vq::testing::read_file(source_path);
  ASSERT_TRUE(source) << source_path;
  const auto program = build_gemdos_program(
      std::string_view(reinterpret_cast<const char*>(source->data()), source->size()), "68000",
      SymbolTable::Dri);
  ASSERT_TRUE(program) << program.error();
  cli::testing::TempFolder folder;
  const auto file = folder.write("symbols.prg", std::string(program->begin(), program->end()));
  // (mnemonic, the symbol its operand names), in program order.
  const std::vector<std::pair<std::string, std::string>> named = {
      {"MOVE.L", "bssbuf"}, {"MOVE.L", "table"},  {"LEA", "bssbuf"},  {"LEA", "table"},
      {"PEA", "helper"},    {"MOVE.L", "helper"}, {"CMPA.L", "bssend"}, {"JSR", "helper"},
  };
  for (const Dialect* dialect : {&kMri, &kMriLower, &kGas}) {
    const ProgramTrip trip = round_trip_program(file, *program, *dialect);
    EXPECT_EQ(trip.verdict, "exact") << dialect->name;
    EXPECT_EQ(trip.relocations, 9u) << dialect->name;
    const auto listed = list(file, dialect->options);
    ASSERT_EQ(listed.status, 0) << listed.errors;
    std::vector<std::pair<std::string, std::string>> found;
    for (const std::string& line : lines_between(listed.listing, "TEXT", "DATA")) {
      std::istringstream fields(line.substr(0, line.find(';')));
      std::string mnemonic, operands;
      if (line.empty() || !std::isspace(static_cast<unsigned char>(line[0])) ||
          !(fields >> mnemonic >> operands)) {
        continue;
      }
      for (char& c : mnemonic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_FALSE(mnemonic.starts_with("DC.")) << dialect->name << ": " << line;
      for (const char* name : {"bssbuf", "bssend", "table", "helper"}) {
        if (operands.find(name) != std::string::npos) found.emplace_back(mnemonic, name);
      }
    }
    EXPECT_EQ(found, named) << dialect->name << ":\n" << listed.listing;
  }
}

using vq::testing::SweepScope;
using vq::testing::sweep_scope_name;

// The GEMDOS programs under `root` in path order, those of `scope` alone
// when it names some (by their path under `root`).
std::vector<fs::path> scoped_programs(const fs::path& root, const SweepScope& scope) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!entry.is_regular_file() || (ext != ".prg" && ext != ".tos" && ext != ".ttp")) continue;
    if (!vq::testing::takes(scope.inputs, fs::relative(entry.path(), root).generic_string())) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The corpus's hatari-tests hold 18 GEMDOS programs; a run that finds fewer
// (or fewer than its scope names) has lost its inputs, not passed.
std::size_t expected_programs(const SweepScope& scope) { return vq::testing::rows_expected(scope.inputs, 18); }

class RoundTripCorpusPrograms : public ::testing::TestWithParam<SweepScope> {};

TEST_P(RoundTripCorpusPrograms, ComeBackByteExact) {
  const SweepScope& scope = GetParam();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  if (!fs::exists(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  const std::vector<fs::path> files = scoped_programs(root, scope);
  ASSERT_EQ(files.size(), expected_programs(scope));
  // The mri listing goes to the script as written; the gas dialect's
  // directives are respelled. None of these programs uses the FPU, so the
  // script bridges nothing, and a program without a symbol table comes back
  // as the same file. One with a symbol table comes back whole, table and
  // all, by the README's recipe for it: a listing without smart labels (its
  // only names are the symbols and generated labels) and the script's
  // --symbols.
  struct Program {
    fs::path path;
    Bytes bytes;
    bool symbols;  // the header gives the symbol table a size
  };
  std::vector<Program> programs;
  for (const auto& file : files) {
    auto content = vq::testing::read_file(file);
    ASSERT_TRUE(content);
    const bool symbols = content->size() >= 18 && ((*content)[14] | (*content)[15] | (*content)[16] | (*content)[17]) != 0;
    programs.push_back({file, std::move(*content), symbols});
  }
  std::size_t with_symbols = 0;
  for (const Program& program : programs) {
    if (!program.symbols) continue;
    ++with_symbols;
    const fs::path& file = program.path;
    const Bytes& content = program.bytes;
    const std::string name = fs::relative(file, root).string();
    const auto listed = list(file, {"--dialect", "mri", "--no-smart-labels"});
    ASSERT_EQ(listed.status, 0) << name << ": " << listed.errors;
    AssemblySource source = prefilter_listing(listed.listing);
    source.dri_symbols = true;
    const auto assembled = assemble_listing(source, 0);
    ASSERT_TRUE(assembled) << name << ": " << assembled.error();
    EXPECT_TRUE(assembled->bridged.empty()) << name << ": " << rule_counts(assembled->bridged);
    EXPECT_EQ(assembled->file.size(), content.size()) << name;
    EXPECT_TRUE(assembled->file == content) << name << ": " << describe_difference("file", content, assembled->file);
  }
  // blitemu.ttp and int_test.tos: a run that finds none has lost them.
  EXPECT_EQ(with_symbols, 2u);
  for (const Dialect* dialect : {&kMri, &kMriLower, &kGas, &kGasLower, &kMri68000, &kMriNoSmart}) {
    std::size_t exact = 0, files_exact = 0, bytes = 0, relocations = 0;
    std::vector<std::string> all_explained, all_bridged;
    for (const Program& program : programs) {
      const fs::path& file = program.path;
      const Bytes& content = program.bytes;
      const ProgramTrip trip = round_trip_program(file, content, *dialect);
      const std::string name = fs::relative(file, root).string();
      EXPECT_EQ(trip.verdict, "exact") << dialect->name << ": " << name;
      EXPECT_TRUE(trip.bridged.empty()) << dialect->name << ": " << name << ": " << rule_counts(trip.bridged);
      EXPECT_EQ(trip.file_exact, !program.symbols) << dialect->name << ": " << name;
      if (trip.verdict == "exact") {
        ++exact;
        bytes += content.size();
        relocations += trip.relocations;
        files_exact += trip.file_exact ? 1 : 0;
      }
      all_explained.insert(all_explained.end(), trip.explained.begin(), trip.explained.end());
      all_bridged.insert(all_bridged.end(), trip.bridged.begin(), trip.bridged.end());
    }
    std::cout << fmt::format("[round trip] {}: {} programs, {} exact ({} as the whole file), "
                             "{} bytes, {} relocations kept; bridged lines: {}; respelled lines: {}\n",
                             dialect->name, files.size(), exact, files_exact, bytes, relocations,
                             rule_counts(all_bridged), rule_counts(all_explained));
  }
}

// The address fields of --annotate-offsets go into comments only: the
// annotated listings of the same programs assemble to the same bytes, and
// each holds the field of its first TEXT line.
class RoundTripCorpusOffsetAnnotated : public ::testing::TestWithParam<SweepScope> {};

TEST_P(RoundTripCorpusOffsetAnnotated, ProgramsComeBackByteExact) {
  const SweepScope& scope = GetParam();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  if (!fs::exists(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  const std::vector<fs::path> files = scoped_programs(root, scope);
  ASSERT_EQ(files.size(), expected_programs(scope));
  const Dialect mri{"mri --annotate-offsets", ListingDialect::Mri, {"--dialect", "mri", "--annotate-offsets"}};
  const Dialect gas{"gas --annotate-offsets", ListingDialect::Gas, {"--dialect", "gas", "--annotate-offsets"}};
  for (const Dialect* dialect : {&mri, &gas}) {
    for (const auto& file : files) {
      const auto content = vq::testing::read_file(file);
      ASSERT_TRUE(content);
      const std::string name = fs::relative(file, root).string();
      const auto listed = list(file, dialect->options);
      ASSERT_EQ(listed.status, 0) << dialect->name << ": " << name;
      EXPECT_NE(listed.listing.find("; $00"), std::string::npos) << dialect->name << ": " << name;
      EXPECT_EQ(round_trip_program(file, *content, *dialect).verdict, "exact") << dialect->name << ": " << name;
    }
  }
}

// `Whole` runs once, in the optimised stage; the sanitizer stage runs the
// `Quick` rows (cmake/vq.cmake). The quick programs take in both with a
// symbol table (blitemu.ttp, int_test.tos) and one without; scr_end.prg has
// lines whose own comment the offset field goes in front of.
INSTANTIATE_TEST_SUITE_P(Whole, RoundTripCorpusPrograms,
                         ::testing::Values(SweepScope{"EveryProgramInEveryDialect", {}, {}}), sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Quick, RoundTripCorpusPrograms,
                         ::testing::Values(SweepScope{"SymbolProgramsAndGmdosTestInEveryDialect",
                                                       {"blitter/blitemu.ttp", "cpu/int_test.tos", "gemdos/gmdostst.tos"},
                                                       {}}),
                         sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Whole, RoundTripCorpusOffsetAnnotated,
                         ::testing::Values(SweepScope{"EveryProgram", {}, {}}), sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Quick, RoundTripCorpusOffsetAnnotated,
                         ::testing::Values(SweepScope{"IntTestGmdosTestScrEnd",
                                                      {"cpu/int_test.tos", "gemdos/gmdostst.tos", "mem_end/scr_end.prg"},
                                                      {}}),
                         sweep_scope_name);

// The ROM probes its processor: 68000 code, 68030 MMU moves and 68040
// control registers side by side. Listed for the 68000 and with the
// processor left to the listing, in each dialect with an assembler here, it
// must come back whole every way.
// Compiled C linked into GEMDOS programs comes back as the same program,
// bytes and relocations, in every option set: every address the code or a
// table holds is relocated, those of strings inside a run of strings, of
// places the walk writes no line for and of longs inside an instruction the
// listing's processor lacks (68020 code listed for the 68000) among them.
// The sweep's inputs are the builds by "<program> <processor> <level>".
class RoundTripCProgramBuilds : public ::testing::TestWithParam<SweepScope> {};

TEST_P(RoundTripCProgramBuilds, EveryRelocationComesBackInEveryOptionSet) {
  const SweepScope& scope = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld",
                           "m68k-linux-gnu-objcopy", "m68k-linux-gnu-objdump", "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const fs::path corpus = vq::testing::source_dir() / "bench/corpus-c";
  const std::vector<std::pair<std::string, std::vector<fs::path>>> groups = [&] {
    std::vector<std::pair<std::string, std::vector<fs::path>>> out = {{"corpus-c", c_sources_in(corpus)}};
    for (const auto& source : c_sources_in(vq::testing::source_dir() / "zu-viz/tests/roundtrip/fixtures", "gemdos_")) {
      out.push_back({source.stem().string(), {source}});
    }
    return out;
  }();
  // The corpus and the two programs the run check starts.
  ASSERT_EQ(groups.size(), 3u);
  TempFolder folder;
  struct Built {
    std::string name;
    std::string cpu;
    Bytes bytes;
  };
  std::vector<Built> built;
  for (const auto& [name, sources] : groups) {
    for (const char* level : {"-O1", "-O2", "-Os"}) {
      for (const char* cpu : {"68000", "68020"}) {
        // 68020 code for the corpus alone: the listing for the 68000 writes
        // its scaled and long-displacement forms as words.
        if (std::string_view(cpu) == "68020" && name != "corpus-c") continue;
        const std::string tag = fmt::format("{} {} {}", name, cpu, level);
        if (!vq::testing::takes(scope.inputs, tag)) continue;
        auto bytes = c_program(folder.path(), fmt::format("{}-{}{}", name, cpu, level), sources, cpu, level);
        ASSERT_TRUE(bytes) << tag << ": " << bytes.error();
        built.push_back({tag, cpu, std::move(*bytes)});
      }
    }
  }
  // Three levels of each group, and of the corpus for the 68020 too; a
  // scope's build that no group makes would leave its path unrun.
  ASSERT_EQ(built.size(), vq::testing::rows_expected(scope.inputs, 12));
  for (const Dialect* dialect : {&kMri, &kMri68000, &kMriLower, &kMriNoSmart, &kGas, &kGasLower}) {
    std::size_t exact = 0, relocations = 0, kept = 0;
    for (const Built& program : built) {
      const fs::path file = folder.path() / "program.prg";
      ASSERT_TRUE(vq::testing::write_file(file, program.bytes));
      const ProgramTrip trip = round_trip_program(file, program.bytes, *dialect);
      EXPECT_EQ(trip.verdict, "exact") << dialect->name << ": " << program.name;
      // Without a symbol table the rebuilt file is the original, header,
      // relocation table and all.
      EXPECT_TRUE(trip.file_exact) << dialect->name << ": " << program.name;
      // A program whose strings nothing relocates would show nothing.
      EXPECT_GT(trip.relocations, 5u) << dialect->name << ": " << program.name;
      exact += trip.verdict == "exact" ? 1 : 0;
      relocations += trip.relocations;
      kept += trip.kept;
    }
    std::cout << fmt::format("[round trip] C programs, {}: {} programs, {} exact, relocations kept {} of {}\n",
                             dialect->name, built.size(), exact, kept, relocations);
  }
}

// `Whole` runs once, in the optimised stage; the sanitizer stage runs the
// `Quick` builds (cmake/vq.cmake): each group, processor and level once.
INSTANTIATE_TEST_SUITE_P(Whole, RoundTripCProgramBuilds, ::testing::Values(SweepScope{"EveryBuild", {}, {}}),
                         sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Quick, RoundTripCProgramBuilds,
                         ::testing::Values(SweepScope{"Corpus68020O2DispatchOsMenuO1",
                                                      {"corpus-c 68020 -O2", "gemdos_dispatch 68000 -Os",
                                                       "gemdos_menu 68000 -O1"},
                                                      {}}),
                         sweep_scope_name);

// What a GEMDOS program writes to MIDI when the Hatari emulator runs it
// headless with the corpus's EmuTOS ROM from drive C, until 10 frames after
// it first ends (Pterm0, Pterm) or 600 frames; what went wrong otherwise.
// The emulator's exit status says nothing about the program: its output
// does.
std::expected<std::string, std::string> midi_of_hatari_run(const Bytes& program) {
  TempFolder scratch;
  const fs::path& dir = scratch.path();
  const fs::path drive = dir / "c";
  fs::create_directories(drive);
  fs::create_directories(dir / "home");
  if (!vq::testing::write_file(drive / "PROG.PRG", program) || !vq::testing::write_file(dir / "empty", {}) ||
      !vq::testing::write_hatari_serial_config(dir / "home")) {
    return std::unexpected("cannot write the run's files");
  }
  const auto stop = vq::testing::write_hatari_stop_files(dir, {"0x00", "0x4C"});
  if (!stop) return std::unexpected(stop.error());
  const std::string command = vq::testing::hatari_command({.home = dir / "home",
                                                           .drive = drive,
                                                           .midi_in = dir / "empty",
                                                           .midi_out = dir / "midi.txt",
                                                           .printer = dir / "prn.txt",
                                                           .rs232_out = dir / "aux.txt",
                                                           .parse = stop->ended,
                                                           .run_vbls = 600,
                                                           .log = dir / "hatari.log"});
  static_cast<void>(std::system(command.c_str()));
  const auto midi = vq::testing::read_file(dir / "midi.txt");
  return midi ? std::string(midi->begin(), midi->end()) : std::string();
}

// The rebuilt program runs as the original does: two C programs, one that
// reaches its strings through a table and through loaded addresses, one
// that calls handlers through pointers in DATA and switches through a
// jump table, write the same text to MIDI under the emulator before and
// after their listing went through the assembler. A lost relocation reads
// a string at the wrong place or jumps into the void.
TEST(RoundTripCPrograms, RebuiltProgramsRunAsTheOriginalsDo) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld",
                           "m68k-linux-gnu-objcopy", "m68k-linux-gnu-objdump", "python3", "hatari", "timeout"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  const fs::path fixtures = vq::testing::source_dir() / "zu-viz/tests/roundtrip/fixtures";
  struct Case {
    const char* source;
    const char* level;
    std::string_view says;  // a line the original writes
  };
  const Case cases[] = {
      {"gemdos_menu.c", "-Os", "4. QUIT TO DESKTOP\nPRESS ANY KEY TO CONTINUE\n"},
      {"gemdos_dispatch.c", "-O2", "clear 00000000 zero\n"},
  };
  TempFolder folder;
  struct Run {
    std::string what;
    Bytes original, rebuilt;
    std::string_view says;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    const std::string what = fmt::format("{} {}", c.source, c.level);
    const std::string stem = fs::path(c.source).stem().string();
    auto original = c_program(folder.path(), stem, {fixtures / c.source}, "68000", c.level);
    ASSERT_TRUE(original) << what << ": " << original.error();
    const fs::path file = folder.path() / (stem + ".prg");
    const auto listed = list(file, kMri.options);
    ASSERT_EQ(listed.status, 0) << what << ": " << listed.errors;
    const auto assembled = assemble_listing(prefilter_listing(listed.listing), 0);
    ASSERT_TRUE(assembled) << what << ": " << assembled.error();
    runs.push_back({what, std::move(*original), assembled->file, c.says});
  }
  std::vector<std::expected<std::string, std::string>> midi(2 * runs.size());
  {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < midi.size(); ++i) {
      workers.emplace_back([&, i] {
        const Run& run = runs[i / 2];
        midi[i] = midi_of_hatari_run(i % 2 == 0 ? run.original : run.rebuilt);
      });
    }
  }
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto& original = midi[2 * k];
    const auto& rebuilt = midi[2 * k + 1];
    ASSERT_TRUE(original) << runs[k].what << ": " << original.error();
    ASSERT_TRUE(rebuilt) << runs[k].what << ": " << rebuilt.error();
    // The original must have run whole, or the comparison says nothing.
    EXPECT_NE(original->find(runs[k].says), std::string::npos) << runs[k].what << ": " << *original;
    EXPECT_EQ(*rebuilt, *original) << runs[k].what;
  }
}

TEST(RoundTripCorpus, EmuTosRomComesBackByteExact) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  const auto file = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  for (const Dialect* dialect : {&kMri, &kGas}) {
    for (const char* cpu : {"68000", "auto"}) {
      const std::string what = fmt::format("{}, --cpu {}", dialect->name, cpu);
      std::vector<std::string> options = dialect->options;
      options.insert(options.end(), {"--input-format", "raw", "--org", "0xFC0000", "--cpu", cpu});
      const auto listed = list(file, options);
      ASSERT_EQ(listed.status, 0) << what << ": " << listed.errors;
      const auto filtered = prefilter_listing(listed.listing, dialect->prefilter);
      ASSERT_EQ(filtered.origin, 0xFC0000u) << what;
      const auto assembled = assemble_listing(filtered, *filtered.origin);
      ASSERT_TRUE(assembled) << what << ": " << assembled.error();
      EXPECT_EQ(describe_difference("ROM", rom, assembled->text), "exact") << what;
      // The origin line, and the FPU line where the listing names an FPU.
      EXPECT_EQ(rule_counts(assembled->bridged), filtered.fpu ? "fpu-line: 1, origin: 1" : "origin: 1") << what;
      std::cout << fmt::format("[round trip] EmuTOS {}: {} bytes, processor {}; bridged lines: {}\n",
                               what, rom.size(), filtered.cpu, rule_counts(assembled->bridged));
    }
  }
}

}  // namespace
}  // namespace zuviz::roundtrip
