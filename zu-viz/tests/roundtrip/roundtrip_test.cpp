// Listings assemble back to the bytes they were made from: programs built by
// GNU as from sources of ours, the real programs of the corpus and the
// EmuTOS ROM, each listed, pre-filtered, assembled and compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <utility>
#include <tuple>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vq/m68k/decode.hpp>
#include <vq/testing/support.hpp>

#include "../run_harness.hpp"
#include "dialects.hpp"
#include "reassembly.hpp"

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;
using cli::testing::RunHarness;

TEST(RoundTripPrefilter, RewritesWhatGnuAsReadsDifferently) {
  struct Case {
    const char* name;
    const char* listing;
    const char* expected;  // by the gas pre-filter
    bool directive_only;   // the mri pre-filter does the same; else it leaves the line
  };
  const Case cases[] = {
      {"double quotes", "    dc.b    \"It's\",0,\"a;b\" ; \"x\"\n",
       "    dc.b    'It''s',0,'a;b' ; \"x\"\n", true},
      {"backslashes leave the quotes", "    dc.b    \"DIR\\\",0,\"\\x\"\n",
       "    dc.b    'DIR',$5C,0,$5C,'x'\n", true},
      {"doubled quote inside", "    dc.b    \"say \"\"hi\"\"\"\n", "    dc.b    'say \"hi\"'\n", true},
      {"fpu line dropped", "    OPT\tP=68030\n    OPT\tF=68882\n    NOP\n", "    OPT\tP=68030\n    NOP\n", true},
      {"program flags dropped", "    .prgflags 0x00000007\n    SECTION TEXT\n", "    SECTION TEXT\n", true},
      {"origin becomes a label", "    org     $00FC0000\n    RTS\n", "zu_origin:\n    RTS\n", true},
      {"generated labels equated against the origin",
       "_L0A39 EQU $00FC0A39\n_t0010 equ $00FB0000\nHW EQU $00FF8240\n    ORG     $00FC0000\n",
       "_L0A39 EQU zu_origin+$A39\n_t0010 EQU zu_origin-$10000\nHW EQU $00FF8240\nzu_origin:\n", true},
      {"no origin, no rewrite", "_L0A39 EQU $00000A39\n", "_L0A39 EQU $00000A39\n", true},
      {"pc index zero", "    AND.W     *+2(PC,D0.W),D6\n    jmp       *+2(pc,d1.l)\n",
       "    AND.W     0(PC,D0.W),D6\n    jmp       0(pc,d1.l)\n", false},
      {"pc index elsewhere stays", "    AND.W     *+4(PC,D0.W),D6\n", "    AND.W     *+4(PC,D0.W),D6\n", true},
      {"gas directives",
       "    .cpu    68020\n    .text\n    .globl  main\nX .equ $10\n    .data\n    .bss\n",
       "    SECTION TEXT\n    XDEF main\nX EQU $10\n    SECTION DATA\n    SECTION BSS\n", false},
      {"moveq", "    MOVE.L    #-2,D3\n", "    dc.w    $263C,$FFFF,$FFFE\n", false},
      {"moveq unsigned spelling", "    MOVE.L    #$FFFFFF80,D0\n", "    dc.w    $203C,$FFFF,$FF80\n", false},
      {"no moveq beyond a byte", "    MOVE.L    #128,D0\n", "    MOVE.L    #128,D0\n", true},
      {"immediate alu long", "    ADD.L     #1,D0\n", "    dc.w    $D0BC,$0000,$0001\n", false},
      {"immediate alu byte", "    CMP.B     #$41,D7\n", "    dc.w    $BE3C,$0041\n", false},
      {"immediate alu word", "    and.w     #$FF00,d2\n", "    dc.w    $C47C,$FF00\n", false},
      {"zero displacement", "    LEA       0(A0),A1\n    MOVE.L    D0,0(SP)\n",
       "    LEA       (0.W,A0),A1\n    MOVE.L    D0,(0.W,SP)\n", false},
      {"indexed zero stays", "    MOVE.L    0(A0,D0.W),D1\n", "    MOVE.L    0(A0,D0.W),D1\n", true},
      {"long base", "    MOVE.W    ($00000100,A0,D1.W*4),D0\n",
       "    MOVE.W    ($00000100.L,A0,D1.W*4),D0\n", false},
      {"abcd suffix", "    ABCD.B    -(A0),-(A3)\n", "    ABCD      -(A0),-(A3)\n", false},
      {"movec of a later cpu", "    OPT\tP=68030\n    MOVEC     D0,ITT0\n    MOVEC     URP,A1\n",
       "    OPT\tP=68030\n    dc.w    $4E7B,$0004\n    dc.w    $4E7A,$9806\n", false},
      {"movec the cpu takes", "    MOVEC     D0,CACR\n", "    MOVEC     D0,CACR\n", true},
      {"comment untouched", "    NOP  ; MOVE.L #1,D0 and \"quotes\"\n",
       "    NOP  ; MOVE.L #1,D0 and \"quotes\"\n", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefilter_listing(c.listing, ListingDialect::Gas).text, c.expected) << c.name;
    const auto mri = prefilter_listing(c.listing, ListingDialect::Mri);
    EXPECT_EQ(mri.text, c.directive_only ? c.expected : c.listing) << c.name;
    for (const auto& line : mri.explained) {
      EXPECT_TRUE(is_directive_rule(line.substr(0, line.find(':')))) << c.name << ": " << line;
    }
  }
  const auto raw = prefilter_listing("    .cpu    68030\n    .fpu    68882\n    .org     $00FC0000\n",
                                     ListingDialect::Gas);
  EXPECT_EQ(raw.cpu, "68030");
  EXPECT_TRUE(raw.fpu);
  EXPECT_EQ(raw.origin, 0xFC0000u);
  EXPECT_EQ(prefilter_listing("    ADD.L     #1,D0\n", ListingDialect::Gas).explained,
            std::vector<std::string>{"immediate-alu: ADD.L     #1,D0"});
  EXPECT_EQ(prefilter_listing("    OPT\tF=M68882\n").explained,
            std::vector<std::string>{"fpu-line: OPT\tF=M68882"});
}

// The re-encoding rules name encodings GNU as itself cannot be made to
// write; the decoder's reading of them must match the line they replace.
TEST(RoundTripPrefilter, RuleEncodingsAssembleToTheirOwnBytes) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto filtered = prefilter_listing(
      "    SECTION TEXT\n    MOVE.L    #5,D0\n    ADD.W     #300,D1\n    LEA       0(A0),A1\n"
      "    AND.W     *+2(PC,D0.W),D6\n",
      ListingDialect::Gas);
  const auto sections = assemble_listing(filtered, 0);
  ASSERT_TRUE(sections) << sections.error();
  EXPECT_EQ(sections->text, (Bytes{0x20, 0x3C, 0, 0, 0, 5, 0xD2, 0x7C, 0x01, 0x2C, 0x43, 0xE8, 0, 0,
                                   0xCC, 0x7B, 0, 0}));

  // A raw image's label inside a line it writes whole is equated to its
  // address; references to it stay short, as at the origin.
  const auto raw = prefilter_listing(
      "_L0009 EQU $00FC0009\n    SECTION TEXT\n    ORG     $00FC0000\n    LEA       _L0009(PC),A1\n"
      "    BRA.S     _L0009\n    dc.b    1,2,3,4\n");
  ASSERT_EQ(raw.origin, 0xFC0000u);
  const auto placed = assemble_listing(raw, *raw.origin);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed->text, (Bytes{0x43, 0xFA, 0, 7, 0x60, 3, 1, 2, 3, 4}));
}

// The words a rule writes, read back by the decoder rather than by the
// assembler: the instruction the line named, in as many bytes as the words.
TEST(RoundTripPrefilter, RuleWordsDecodeToTheInstructionTheyReplace) {
  struct Case {
    const char* line;
    const char* mnemonic;
    vq::m68k::CpuModel model;
  };
  const Case cases[] = {
      {"    MOVE.L    #-2,D3\n", "MOVE", vq::m68k::CpuModel::M68000},
      {"    ADD.L     #1,D0\n", "ADD", vq::m68k::CpuModel::M68000},
      {"    CMP.B     #$41,D7\n", "CMP", vq::m68k::CpuModel::M68000},
      {"    and.w     #$FF00,d2\n", "AND", vq::m68k::CpuModel::M68000},
      {"    OPT\tP=68030\n    MOVEC     URP,A1\n", "MOVEC", vq::m68k::CpuModel::M68040},
  };
  for (const auto& c : cases) {
    const std::string text = prefilter_listing(c.line, ListingDialect::Gas).text;
    Bytes words;
    for (std::size_t at = text.find("dc.w"); at != std::string::npos && at < text.size();) {
      at = text.find('$', at);
      if (at == std::string::npos) break;
      const auto w = std::stoul(text.substr(at + 1, 4), nullptr, 16);
      words.push_back(static_cast<std::uint8_t>(w >> 8));
      words.push_back(static_cast<std::uint8_t>(w));
      at += 5;
    }
    ASSERT_FALSE(words.empty()) << c.line << text;
    const auto insn = vq::m68k::decode_instruction(words, 0, c.model, vq::m68k::FpuKind::None);
    EXPECT_EQ(insn.status, vq::m68k::kStatusComplete) << c.line;
    EXPECT_EQ(insn.mnemonic, c.mnemonic) << c.line;
    EXPECT_EQ(insn.length, words.size()) << c.line;
  }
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
  std::vector<std::string> explained;  // the lines the pre-filter touched
  std::size_t relocations = 0;         // the original's; all kept when exact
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
  std::string verdict;
  for (const auto& [what, want, got] :
       {std::tuple{"TEXT", &expected->text, &assembled->text},
        std::tuple{"DATA", &expected->data, &assembled->data}}) {
    if (const auto d = describe_difference(what, *want, *got); d != "exact") verdict += d + "\n";
  }
  if (assembled->bss_size != expected->bss_size) {
    verdict += fmt::format("BSS: {} bytes expected, {} assembled\n", expected->bss_size,
                           assembled->bss_size);
  }
  // Equal bytes at one address are not yet the same program: each long the
  // loader relocates must be relocated in the rebuilt program, and no other.
  const auto relocations = compare_program_relocations(bytes, filtered);
  if (relocations) trip.relocations = relocations->original;
  if (!relocations) {
    verdict += fmt::format("relocations: {}\n", relocations.error());
  } else if (!relocations->exact()) {
    const auto offsets = [](const Relocations& r) {
      std::string out;
      for (std::size_t k = 0; k < r.size() && k < 8; ++k) out += fmt::format(" ${:X}", r[k]);
      return r.size() > 8 ? out + " ..." : out;
    };
    verdict += fmt::format("relocations: {} of {} kept; lost:{}; added:{}\n", relocations->kept,
                           relocations->original, offsets(relocations->lost),
                           offsets(relocations->added));
  }
  trip.verdict = verdict.empty() ? "exact" : verdict;
  return trip;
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
    // GNU as made these programs, so none of its own encodings needs a
    // rule; the gas dialect's ABCD.B is a spelling, not an encoding.
    auto rewrites = instruction_rewrites(trip.explained);
    std::erase_if(rewrites, [](const std::string& line) { return line.starts_with("abcd-size:"); });
    EXPECT_TRUE(rewrites.empty()) << dialect->name << ": " << rewrites.front();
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
      const auto rewrites = instruction_rewrites(trip.explained);
      EXPECT_TRUE(rewrites.empty()) << fixture.name << ", " << dialect->name << ": " << rewrites.front();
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

TEST(RoundTripCorpus, EveryGemdosProgramComesBackByteExact) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  if (!fs::exists(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".prg" || ext == ".tos" || ext == ".ttp" ||
                                    ext == ".PRG" || ext == ".TOS" || ext == ".TTP")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  // The corpus's hatari-tests hold 18 GEMDOS programs; a run that finds
  // fewer has lost its inputs, not passed.
  ASSERT_EQ(files.size(), 18u);
  // The mri dialect is GNU as's MRI mode and needs no rewrite of any
  // instruction line; the gas dialect keeps OPT O- and the instruction text,
  // bridged by the rules named in the pre-filter.
  for (const Dialect* dialect : {&kMri, &kMriLower, &kGas, &kGasLower}) {
    std::size_t exact = 0, explained_files = 0, bytes = 0, relocations = 0;
    std::vector<std::string> all_explained;
    for (const auto& file : files) {
      const auto content = vq::testing::read_file(file);
      ASSERT_TRUE(content);
      const ProgramTrip trip = round_trip_program(file, *content, *dialect);
      const std::string& verdict = trip.verdict;
      const std::vector<std::string>& explained = trip.explained;
      const std::string name = fs::relative(file, root).string();
      EXPECT_EQ(verdict, "exact") << dialect->name << ": " << name;
      if (dialect->prefilter == ListingDialect::Mri) {
        const auto rewrites = instruction_rewrites(explained);
        EXPECT_TRUE(rewrites.empty()) << dialect->name << ": " << name << ": " << rewrites.front();
      }
      if (verdict == "exact") {
        ++exact;
        bytes += content->size();
        relocations += trip.relocations;
        if (!instruction_rewrites(explained).empty()) ++explained_files;
      }
      all_explained.insert(all_explained.end(), explained.begin(), explained.end());
    }
    std::cout << fmt::format("[round trip] {}: {} programs, {} exact ({} through re-encoding rules), "
                             "{} bytes, {} relocations kept; lines by rule: {}\n",
                             dialect->name, files.size(), exact, explained_files, bytes,
                             relocations, rule_counts(all_explained));
  }
}

// The address fields of --annotate-offsets go into comments only: the
// annotated listings of the same programs assemble to the same bytes, and
// each holds the field of its first TEXT line.
TEST(RoundTripCorpus, OffsetAnnotatedProgramsComeBackByteExact) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  if (!fs::exists(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && (ext == ".prg" || ext == ".tos" || ext == ".ttp")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 18u);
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

// The ROM probes its processor: 68000 code, 68030 MMU moves and 68040
// control registers side by side. Listed for the 68000 and with the
// processor left to the listing, in each dialect with an assembler here, it
// must come back whole every way.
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
      if (dialect->prefilter == ListingDialect::Mri) {
        const auto rewrites = instruction_rewrites(filtered.explained);
        EXPECT_TRUE(rewrites.empty()) << what << ": " << rewrites.front();
      }
      const auto assembled = assemble_listing(filtered, *filtered.origin);
      ASSERT_TRUE(assembled) << what << ": " << assembled.error();
      EXPECT_EQ(describe_difference("ROM", rom, assembled->text), "exact") << what;
      std::cout << fmt::format("[round trip] EmuTOS {}: {} bytes, processor {}; lines by rule: {}\n",
                               what, rom.size(), filtered.cpu, rule_counts(filtered.explained));
    }
  }
}

}  // namespace
}  // namespace zuviz::roundtrip
