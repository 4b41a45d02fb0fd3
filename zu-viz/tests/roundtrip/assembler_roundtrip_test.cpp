// The family's own assembler reads the listings zu-viz writes and gives back
// the programs they were made from: each GEMDOS program of the corpus's
// test programs and each compiled C program is listed in a dialect and
// assembled as written, without GNU as's pre-filter and with no
// optimisation asked for, by assemble_to_bytes in the assembler dialect of
// the same name, to an ELF object that is laid out as the GEMDOS loader
// places a program; its TEXT, DATA, BSS and relocated longs are the
// original's. The EmuTOS ROM, listed at its origin, comes back as the same
// flat image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <expected>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "../run_harness.hpp"
#include "c_programs.hpp"
#include "own_assembly.hpp"
#include "reassembly.hpp"
#include "vq/assembler/dialect.hpp"

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;
namespace va = vq::assembler;
using cli::testing::RunHarness;

std::string listing_of(const fs::path& file, std::vector<std::string> args, std::string& errors) {
  RunHarness h;
  args.insert(args.begin(), "-q");
  args.push_back(file.string());
  const int status = h.run(std::move(args));
  if (status != 0) errors = fmt::format("zu-viz exited {}: {}", status, h.err());
  return h.out();
}

// "exact", or what differs between the program file `bytes` and its
// listing assembled; `relocations` counts the original's relocated longs.
std::string round_trip(const fs::path& file, const Bytes& bytes, const std::string& dialect_word,
                       va::AsmDialect dialect, std::size_t& relocations,
                       const std::vector<std::string>& options = {}) {
  std::string errors;
  std::vector<std::string> args{"--dialect", dialect_word};
  args.insert(args.end(), options.begin(), options.end());
  const std::string listing = listing_of(file, std::move(args), errors);
  if (!errors.empty()) return errors;
  const OwnTrip trip = own_program_trip(listing, file.filename().string(), bytes, dialect);
  relocations = trip.relocations;
  return trip.verdict;
}

// `file` listed with `options`, assembled to a flat image as written:
// "exact" when it gives `image`, or what differs.
std::string image_round_trip(const fs::path& file, const Bytes& image, const std::string& dialect_word,
                             va::AsmDialect dialect, const std::vector<std::string>& options) {
  std::string errors;
  std::vector<std::string> args{"--dialect", dialect_word};
  args.insert(args.end(), options.begin(), options.end());
  const std::string listing = listing_of(file, std::move(args), errors);
  if (!errors.empty()) return errors;
  return own_image_trip(listing, file.filename().string(), image, dialect).verdict;
}

// The image of the ROM listed at its origin.
std::string rom_round_trip(const fs::path& file, const Bytes& rom, const std::string& dialect_word,
                           va::AsmDialect dialect, const char* cpu) {
  return image_round_trip(file, rom, dialect_word, dialect, {"--input-format", "raw", "--org", "0xFC0000", "--cpu", cpu});
}

// The GEMDOS programs of the corpus's test programs, by path.
std::vector<fs::path> corpus_programs() {
  std::vector<fs::path> files;
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (entry.is_regular_file() && (ext == ".prg" || ext == ".tos" || ext == ".ttp")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class AssemblerRoundTrip : public ::testing::TestWithParam<std::pair<const char*, va::AsmDialect>> {};

TEST_P(AssemblerRoundTrip, CorpusProgramsComeBackAsTheSamePrograms) {
  const auto [word, dialect] = GetParam();
  const std::vector<fs::path> files = corpus_programs();
  if (files.empty()) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << vq::testing::corpus_dir() / "hatari-tests";
    GTEST_SKIP() << "corpus missing: " << vq::testing::corpus_dir() / "hatari-tests";
  }
  // The corpus's hatari-tests hold 18 GEMDOS programs; a run that finds
  // fewer has lost its inputs, not passed.
  ASSERT_EQ(files.size(), 18u);
  // As listed by default, in lower case, and for the 68000 alone: each
  // spelling and processor setting is a listing of its own to read back.
  const std::vector<std::vector<std::string>> settings{{}, {"--lower"}, {"--cpu", "68000"}};
  for (const auto& options : settings) {
    std::string setting = options.empty() ? "default" : options.front();
    for (std::size_t i = 1; i < options.size(); ++i) setting += " " + options[i];
    std::size_t exact = 0;
    std::size_t relocations = 0;
    for (const fs::path& file : files) {
      auto bytes = vq::testing::read_file(file);
      ASSERT_TRUE(bytes) << file;
      std::size_t count = 0;
      const std::string verdict = round_trip(file, *bytes, word, dialect, count, options);
      EXPECT_EQ(verdict, "exact") << word << ", " << setting << ": " << file.filename().string();
      exact += verdict == "exact" ? 1 : 0;
      relocations += verdict == "exact" ? count : 0;
    }
    std::cout << fmt::format("[assembler round trip] {} ({}): {} programs, {} the same, {} relocations kept\n",
                             word, setting, files.size(), exact, relocations);
  }
}

// Where the listing's own rules make the ROM's listing another program:
// - the mri and gas listings write a byte immediate whose extension word
//   is $FFxx as #-n, which this assembler encodes as the word $00xx (the
//   low byte is the operand; GNU as, their reader, writes $FFxx);
// - the devpac1 and devpac2 listings carry no processor line, so the
//   68030 and 68040 instructions written for the processor the code needs
//   are unknown to an assembly for the 68000.
bool rom_listing_is_the_same_program(std::string_view dialect, std::string_view cpu) {
  if (dialect == "mri" || dialect == "gas") return false;
  return !(cpu == "auto" && (dialect == "devpac1" || dialect == "devpac2"));
}

// The ROM probes its processor: 68000 code, 68030 MMU moves and 68040
// control registers side by side. Listed for the 68000 and with the
// processor left to the listing, it comes back whole but where the rules
// above say otherwise; those rows must still differ, or the list is stale.
TEST_P(AssemblerRoundTrip, EmuTosRomComesBackWhole) {
  const auto [word, dialect] = GetParam();
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  const fs::path file = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  for (const char* cpu : {"auto", "68000"}) {
    const std::string verdict = rom_round_trip(file, rom, word, dialect, cpu);
    if (rom_listing_is_the_same_program(word, cpu)) {
      EXPECT_EQ(verdict, "exact") << word << ", --cpu " << cpu;
    } else {
      EXPECT_NE(verdict, "exact") << word << ", --cpu " << cpu << " is listed as another program";
    }
  }
}

// One packed file of the corpus for each original it unpacks to (the text
// and the two pictures). InputAcquire.UnpackOfThePackedCorpus
// (run_input_test.cpp) unpacks every packed file of the corpus through the
// run's unpack step and requires the bytes of the original of its name, so
// the listings of these three are the listings of all of them.
constexpr std::pair<const char*, const char*> kUnpackedCorpusFiles[] = {
    {"packed/test_C1.ice_211", "packed/test_C1.raw"},
    {"packed/test_neo.ice_211p", "packed/test_neo.raw"},
    {"packed/test_neo2.ice_234p", "packed/test_neo2.raw"}};

// A packed file of the corpus listed with --unpack: the listing is of what
// it unpacks to, and assembled as written it gives that file's bytes.
TEST_P(AssemblerRoundTrip, UnpackedCorpusFilesComeBackAsTheirOriginals) {
  const auto [word, dialect] = GetParam();
  for (const auto& [packed, original] : kUnpackedCorpusFiles) {
    VQ_LOAD_CORPUS(bytes, original);
    EXPECT_EQ(image_round_trip(vq::testing::corpus_dir() / packed, bytes, word, dialect, {"--unpack"}), "exact")
        << word << ": " << packed;
  }
}

// Every original of the packed corpus has its row above: an original added
// to the corpus, which some packed file then unpacks to, is not left out.
TEST(AssemblerRoundTripFlat, UnpackedCorpusRowsCoverEveryOriginal) {
  const fs::path folder = vq::testing::corpus_dir() / "packed";
  std::vector<std::string> originals;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".raw") originals.push_back("packed/" + entry.path().filename().string());
  }
  if (originals.empty()) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << folder;
    GTEST_SKIP() << "corpus missing: " << folder;
  }
  std::sort(originals.begin(), originals.end());
  std::vector<std::string> rows;
  for (const auto& [packed, original] : kUnpackedCorpusFiles) rows.emplace_back(original);
  EXPECT_EQ(rows, originals);
}

struct CProgram {
  std::string tag;
  Bytes bytes;
};

// The corpus's C sources linked into GEMDOS programs for the 68000 and the
// 68020 at three levels, and the round trips' own C programs for the
// 68000; built once for every dialect, or why not.
const std::expected<std::vector<CProgram>, std::string>& c_programs() {
  static const std::expected<std::vector<CProgram>, std::string> built =
      []() -> std::expected<std::vector<CProgram>, std::string> {
    const fs::path corpus = vq::testing::source_dir() / "bench/corpus-c";
    std::vector<std::pair<std::string, std::vector<fs::path>>> groups = {{"corpus-c", c_sources_in(corpus)}};
    for (const auto& source :
         c_sources_in(vq::testing::source_dir() / "zu-viz/tests/roundtrip/fixtures", "gemdos_")) {
      groups.push_back({source.stem().string(), {source}});
    }
    if (groups.size() != 3) return std::unexpected(fmt::format("{} groups of C sources, not 3", groups.size()));
    cli::testing::TempFolder folder;
    std::vector<CProgram> out;
    for (const auto& [name, sources] : groups) {
      for (const char* level : {"-O1", "-O2", "-Os"}) {
        for (const char* cpu : {"68000", "68020"}) {
          if (std::string_view(cpu) != "68000" && name != "corpus-c") continue;
          const std::string tag = fmt::format("{} {} {}", name, cpu, level);
          auto bytes = c_program(folder.path(), fmt::format("{}-{}{}", name, cpu, level), sources, cpu, level);
          if (!bytes) return std::unexpected(tag + ": " + bytes.error());
          out.push_back({tag, std::move(*bytes)});
        }
      }
    }
    return out;
  }();
  return built;
}

// Where the listing's and the assembler's own rules make a C program's
// listing another program:
// - the corpus's C holds 32-bit MULS.L and MULU.L of one data register,
//   whose second register field the compiled code leaves 0 and this
//   assembler fills with the same register (in the mri and gas listings of
//   its 68000 builds also the byte immediates of the ROM's rule above);
// - the devpac1 and devpac2 listings carry no processor line, so a BSR.L
//   (the 68020 library code in the menu program at -O1, and the corpus's
//   68020 builds) becomes the word form of a 68000 assembly.
bool c_listing_is_the_same_program(std::string_view dialect, std::string_view tag) {
  if (tag.starts_with("corpus-c ")) return false;
  return !((dialect == "devpac1" || dialect == "devpac2") && tag == "gemdos_menu 68000 -O1");
}

// Compiled C comes back as the same programs, every relocation with it, but
// where the rules above say otherwise; those rows must still differ.
TEST_P(AssemblerRoundTrip, CompiledCProgramsComeBackAsTheSamePrograms) {
  const auto [word, dialect] = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto& programs = c_programs();
  ASSERT_TRUE(programs) << programs.error();
  cli::testing::TempFolder folder;
  const fs::path file = folder.path() / "program.prg";
  std::size_t exact = 0, relocations = 0;
  for (const CProgram& program : *programs) {
    ASSERT_TRUE(vq::testing::write_file(file, program.bytes));
    std::size_t count = 0;
    const std::string verdict = round_trip(file, program.bytes, word, dialect, count);
    if (c_listing_is_the_same_program(word, program.tag)) {
      EXPECT_EQ(verdict, "exact") << word << ": " << program.tag;
    } else {
      EXPECT_NE(verdict, "exact") << word << ": " << program.tag << " is listed as another program";
    }
    exact += verdict == "exact" ? 1 : 0;
    relocations += verdict == "exact" ? count : 0;
  }
  std::cout << fmt::format("[assembler round trip] C programs, {}: {} programs, {} the same, {} relocations kept\n",
                           word, programs->size(), exact, relocations);
}

// GenPC assembles one flat image and reads the BSS line as nothing, so a
// program's BSS reservation would come back as DATA; the ROM is a flat
// image, and comes back whole.
TEST(AssemblerRoundTripFlat, GenpcListingsOfTheEmuTosRomComeBackWhole) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  const fs::path file = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  for (const char* cpu : {"auto", "68000"}) {
    EXPECT_EQ(rom_round_trip(file, rom, "genpc", va::AsmDialect::Genpc, cpu), "exact") << "genpc, --cpu " << cpu;
  }
}

// The listing of `file` in the mri or the gas dialect, assembled by GNU as
// and by this assembler: their two ELF objects hold the same sections,
// byte for byte, and the same relocations (offset, type, target section or
// symbol and addend, a label's value counted in), or what differs.
std::expected<ObjectDifference, std::string> objects_compared(const fs::path& file, const std::string& dialect_word,
                                                              va::AsmDialect dialect, std::size_t& relocations) {
  std::string errors;
  const std::string listing = listing_of(file, {"--dialect", dialect_word}, errors);
  if (!errors.empty()) return std::unexpected(errors);
  auto difference = compare_with_gnu_as(listing, file.filename().string(), dialect);
  if (difference) relocations += difference->relocations;
  return difference;
}

class GnuAsObjects : public ::testing::TestWithParam<std::pair<const char*, va::AsmDialect>> {};

TEST_P(GnuAsObjects, CorpusProgramsAssembleToTheSameObjects) {
  const auto [word, dialect] = GetParam();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("python3");
  const std::vector<fs::path> files = corpus_programs();
  if (files.empty()) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << vq::testing::corpus_dir() / "hatari-tests";
    GTEST_SKIP() << "corpus missing: " << vq::testing::corpus_dir() / "hatari-tests";
  }
  ASSERT_EQ(files.size(), 18u);
  std::size_t same = 0, relocations = 0;
  for (const fs::path& file : files) {
    const auto difference = objects_compared(file, word, dialect, relocations);
    ASSERT_TRUE(difference) << word << ": " << file.filename().string() << ": " << difference.error();
    EXPECT_EQ(difference->faults, "") << word << ": " << file.filename().string();
    EXPECT_EQ(rule_summary(difference->rules), "none") << word << ": " << file.filename().string();
    same += difference->same() ? 1 : 0;
  }
  // The programs move: objects without relocations compare nothing.
  EXPECT_GT(relocations, 0u);
  std::cout << fmt::format("[GNU as objects] {}: {} programs, {} the same objects, {} relocations\n", word,
                           files.size(), same, relocations);
}

// Where the assembler's own encoding rules make its object of a compiled C
// listing another one than GNU as's: the corpus's C at the 68000 holds
// byte immediates of -128..-1, which GNU as writes as the word $FFxx and
// this assembler as $00xx (its operand is the low byte), and at the 68020
// also 32-bit MULS.L and MULU.L of one data register, whose second register
// field GNU as leaves 0 and this assembler fills with the same register.
// Every difference of those rows is one of these rules, and they still
// differ; any other difference is a fault of one side.
bool c_objects_are_the_same(std::string_view tag) { return !tag.starts_with("corpus-c "); }

TEST_P(GnuAsObjects, CompiledCProgramsAssembleToTheSameObjects) {
  const auto [word, dialect] = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy",
                           "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto& programs = c_programs();
  ASSERT_TRUE(programs) << programs.error();
  cli::testing::TempFolder folder;
  const fs::path file = folder.path() / "program.prg";
  std::size_t same = 0, relocations = 0;
  std::map<std::string, std::size_t> rules;
  for (const CProgram& program : *programs) {
    ASSERT_TRUE(vq::testing::write_file(file, program.bytes));
    const auto difference = objects_compared(file, word, dialect, relocations);
    ASSERT_TRUE(difference) << word << ": " << program.tag << ": " << difference.error();
    EXPECT_EQ(difference->faults, "") << word << ": " << program.tag;
    if (c_objects_are_the_same(program.tag)) {
      EXPECT_EQ(rule_summary(difference->rules), "none") << word << ": " << program.tag;
    } else {
      EXPECT_NE(rule_summary(difference->rules), "none") << word << ": " << program.tag << " is listed as differing";
    }
    for (const auto& [rule, count] : difference->rules) rules[rule] += count;
    same += difference->same() ? 1 : 0;
  }
  EXPECT_GT(relocations, 0u);
  std::cout << fmt::format("[GNU as objects] C programs, {}: {} programs, {} the same objects, {} relocations; "
                           "rules: {}\n", word, programs->size(), same, relocations, rule_summary(rules));
}

INSTANTIATE_TEST_SUITE_P(Dialects, GnuAsObjects,
                         ::testing::Values(std::pair{"mri", va::AsmDialect::Mri}, std::pair{"gas", va::AsmDialect::Gas}),
                         [](const auto& param_info) { return std::string(param_info.param.first); });

// Every listing dialect with an assembler dialect of its name but GenPC.
INSTANTIATE_TEST_SUITE_P(
    Dialects, AssemblerRoundTrip,
    ::testing::Values(std::pair{"mri", va::AsmDialect::Mri}, std::pair{"gas", va::AsmDialect::Gas},
                      std::pair{"vasm", va::AsmDialect::Vasm}, std::pair{"devpac1", va::AsmDialect::Devpac1},
                      std::pair{"devpac2", va::AsmDialect::Devpac2}, std::pair{"devpac3", va::AsmDialect::Devpac3},
                      std::pair{"lattice", va::AsmDialect::Lattice}, std::pair{"purec", va::AsmDialect::Purec},
                      std::pair{"turboasm", va::AsmDialect::Turboasm}, std::pair{"madmac", va::AsmDialect::Madmac},
                      std::pair{"rmac", va::AsmDialect::Rmac}, std::pair{"alcyon", va::AsmDialect::Alcyon},
                      std::pair{"sozobon", va::AsmDialect::Sozobon}, std::pair{"josy", va::AsmDialect::Josy},
                      std::pair{"mwc", va::AsmDialect::Mwc}, std::pair{"assempro", va::AsmDialect::Assempro},
                      std::pair{"gfaasm", va::AsmDialect::Gfaasm}, std::pair{"brainstorm", va::AsmDialect::Brainstorm},
                      std::pair{"metacomco", va::AsmDialect::Metacomco}, std::pair{"gstasm", va::AsmDialect::Gstasm},
                      std::pair{"seka", va::AsmDialect::Seka}, std::pair{"aztec", va::AsmDialect::Aztec}),
    [](const auto& param_info) { return std::string(param_info.param.first); });

}  // namespace
}  // namespace zuviz::roundtrip
