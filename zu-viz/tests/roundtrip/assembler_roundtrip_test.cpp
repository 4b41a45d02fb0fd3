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

// A setting as the tables write it ("default", "--lower", "--cpu 68000")
// and the options it stands for.
std::vector<std::string> options_of(std::string_view setting) {
  std::vector<std::string> out;
  if (setting == "default") return out;
  std::size_t at = 0;
  while (at < setting.size()) {
    const std::size_t end = std::min(setting.find(' ', at), setting.size());
    out.emplace_back(setting.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// As listed by default, in lower case, and for the 68000 alone: each
// spelling and processor setting is a listing of its own to read back.
constexpr const char* kProgramSettings[] = {"default", "--lower", "--cpu 68000"};

// What the rows of one dialect and setting came to.
struct Tally {
  std::size_t exact = 0;
  std::size_t relocations = 0;  // those of the programs that came back
};

void expect_program_comes_back(const fs::path& file, const char* word, va::AsmDialect dialect,
                               std::string_view setting, Tally& tally) {
  auto bytes = vq::testing::read_file(file);
  ASSERT_TRUE(bytes) << file;
  std::size_t count = 0;
  const std::string verdict = round_trip(file, *bytes, word, dialect, count, options_of(setting));
  EXPECT_EQ(verdict, "exact") << word << ", " << setting << ": " << file.filename().string();
  tally.exact += verdict == "exact" ? 1 : 0;
  tally.relocations += verdict == "exact" ? count : 0;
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
void expect_rom_comes_back(const Bytes& rom, const char* word, va::AsmDialect dialect, const char* cpu) {
  const fs::path file = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  const std::string verdict = rom_round_trip(file, rom, word, dialect, cpu);
  if (rom_listing_is_the_same_program(word, cpu)) {
    EXPECT_EQ(verdict, "exact") << word << ", --cpu " << cpu;
  } else {
    EXPECT_NE(verdict, "exact") << word << ", --cpu " << cpu << " is listed as another program";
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
void expect_unpacked_file_comes_back(const char* packed, const Bytes& original, const char* word,
                                     va::AsmDialect dialect) {
  EXPECT_EQ(image_round_trip(vq::testing::corpus_dir() / packed, original, word, dialect, {"--unpack"}), "exact")
      << word << ": " << packed;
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

// The C program of `tag`, or why there is none.
std::expected<const CProgram*, std::string> c_program_tagged(std::string_view tag) {
  const auto& programs = c_programs();
  if (!programs) return std::unexpected(programs.error());
  for (const CProgram& program : *programs) {
    if (program.tag == tag) return &program;
  }
  return std::unexpected(fmt::format("no C program {}", tag));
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
void expect_c_program_comes_back(const CProgram& program, const char* word, va::AsmDialect dialect, Tally& tally) {
  cli::testing::TempFolder folder;
  const fs::path file = folder.path() / "program.prg";
  ASSERT_TRUE(vq::testing::write_file(file, program.bytes));
  std::size_t count = 0;
  const std::string verdict = round_trip(file, program.bytes, word, dialect, count);
  if (c_listing_is_the_same_program(word, program.tag)) {
    EXPECT_EQ(verdict, "exact") << word << ": " << program.tag;
  } else {
    EXPECT_NE(verdict, "exact") << word << ": " << program.tag << " is listed as another program";
  }
  tally.exact += verdict == "exact" ? 1 : 0;
  tally.relocations += verdict == "exact" ? count : 0;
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

void expect_same_objects_as_gnu_as(const fs::path& file, const char* word, va::AsmDialect dialect,
                                   std::size_t& same, std::size_t& relocations) {
  const auto difference = objects_compared(file, word, dialect, relocations);
  ASSERT_TRUE(difference) << word << ": " << file.filename().string() << ": " << difference.error();
  EXPECT_EQ(difference->faults, "") << word << ": " << file.filename().string();
  EXPECT_EQ(rule_summary(difference->rules), "none") << word << ": " << file.filename().string();
  same += difference->same() ? 1 : 0;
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

void expect_c_objects_as_gnu_as(const CProgram& program, const char* word, va::AsmDialect dialect,
                                std::size_t& same, std::size_t& relocations,
                                std::map<std::string, std::size_t>& rules) {
  cli::testing::TempFolder folder;
  const fs::path file = folder.path() / "program.prg";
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

// The table is registered twice. `Whole` is every row: 18 corpus programs
// in 22 dialects and three settings, the ROM in 23 dialects and two, the
// compiled C and the unpacked files in every dialect, and GNU as's objects
// of the mri and gas listings; under the sanitizers it was half of the
// tool's slowest test shard, and both CI test stages ran it. CI now runs it
// once, in the optimised stage, where it costs about half as much; `Quick`
// is a few rows of the same checks, chosen so that every dialect, every
// setting, every family of inputs and the comparison with GNU as are read
// back under the sanitizers on each `make test`. cmake/vq.cmake leaves
// `Whole/` out of a test executable's sanitizer shards when it has an
// optimised twin (`Quick/` out of the twin's), and runs `Whole/` alone in
// any other build.
using DialectParam = std::pair<const char*, va::AsmDialect>;

class AssemblerRoundTrip : public ::testing::TestWithParam<DialectParam> {};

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
  for (const char* setting : kProgramSettings) {
    Tally tally;
    for (const fs::path& file : files) expect_program_comes_back(file, word, dialect, setting, tally);
    std::cout << fmt::format("[assembler round trip] {} ({}): {} programs, {} the same, {} relocations kept\n",
                             word, setting, files.size(), tally.exact, tally.relocations);
  }
}

TEST_P(AssemblerRoundTrip, UnpackedCorpusFilesComeBackAsTheirOriginals) {
  const auto [word, dialect] = GetParam();
  for (const auto& [packed, original] : kUnpackedCorpusFiles) {
    VQ_LOAD_CORPUS(bytes, original);
    expect_unpacked_file_comes_back(packed, bytes, word, dialect);
  }
}

TEST_P(AssemblerRoundTrip, CompiledCProgramsComeBackAsTheSamePrograms) {
  const auto [word, dialect] = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto& programs = c_programs();
  ASSERT_TRUE(programs) << programs.error();
  Tally tally;
  for (const CProgram& program : *programs) expect_c_program_comes_back(program, word, dialect, tally);
  std::cout << fmt::format("[assembler round trip] C programs, {}: {} programs, {} the same, {} relocations kept\n",
                           word, programs->size(), tally.exact, tally.relocations);
}

// GenPC assembles one flat image and reads the BSS line as nothing, so a
// program's BSS reservation would come back as DATA: it has a row for the
// ROM, a flat image, alone.
class RomRoundTrip : public ::testing::TestWithParam<DialectParam> {};

TEST_P(RomRoundTrip, EmuTosRomComesBackWhole) {
  const auto [word, dialect] = GetParam();
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  for (const char* cpu : {"auto", "68000"}) expect_rom_comes_back(rom, word, dialect, cpu);
}

class GnuAsObjects : public ::testing::TestWithParam<DialectParam> {};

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
  for (const fs::path& file : files) expect_same_objects_as_gnu_as(file, word, dialect, same, relocations);
  // The programs move: objects without relocations compare nothing.
  EXPECT_GT(relocations, 0u);
  std::cout << fmt::format("[GNU as objects] {}: {} programs, {} the same objects, {} relocations\n", word,
                           files.size(), same, relocations);
}

TEST_P(GnuAsObjects, CompiledCProgramsAssembleToTheSameObjects) {
  const auto [word, dialect] = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy",
                           "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto& programs = c_programs();
  ASSERT_TRUE(programs) << programs.error();
  std::size_t same = 0, relocations = 0;
  std::map<std::string, std::size_t> rules;
  for (const CProgram& program : *programs) {
    expect_c_objects_as_gnu_as(program, word, dialect, same, relocations, rules);
  }
  EXPECT_GT(relocations, 0u);
  std::cout << fmt::format("[GNU as objects] C programs, {}: {} programs, {} the same objects, {} relocations; "
                           "rules: {}\n", word, programs->size(), same, relocations, rule_summary(rules));
}

INSTANTIATE_TEST_SUITE_P(Whole, GnuAsObjects,
                         ::testing::Values(DialectParam{"mri", va::AsmDialect::Mri},
                                           DialectParam{"gas", va::AsmDialect::Gas}),
                         [](const auto& param_info) { return std::string(param_info.param.first); });

// Every listing dialect with an assembler dialect of its name but GenPC.
constexpr DialectParam kProgramDialects[] = {
    {"mri", va::AsmDialect::Mri},           {"gas", va::AsmDialect::Gas},
    {"vasm", va::AsmDialect::Vasm},         {"devpac1", va::AsmDialect::Devpac1},
    {"devpac2", va::AsmDialect::Devpac2},   {"devpac3", va::AsmDialect::Devpac3},
    {"lattice", va::AsmDialect::Lattice},   {"purec", va::AsmDialect::Purec},
    {"turboasm", va::AsmDialect::Turboasm}, {"madmac", va::AsmDialect::Madmac},
    {"rmac", va::AsmDialect::Rmac},         {"alcyon", va::AsmDialect::Alcyon},
    {"sozobon", va::AsmDialect::Sozobon},   {"josy", va::AsmDialect::Josy},
    {"mwc", va::AsmDialect::Mwc},           {"assempro", va::AsmDialect::Assempro},
    {"gfaasm", va::AsmDialect::Gfaasm},     {"brainstorm", va::AsmDialect::Brainstorm},
    {"metacomco", va::AsmDialect::Metacomco}, {"gstasm", va::AsmDialect::Gstasm},
    {"seka", va::AsmDialect::Seka},         {"aztec", va::AsmDialect::Aztec}};

std::vector<DialectParam> image_dialects() {
  std::vector<DialectParam> out(std::begin(kProgramDialects), std::end(kProgramDialects));
  out.emplace_back("genpc", va::AsmDialect::Genpc);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Whole, AssemblerRoundTrip, ::testing::ValuesIn(kProgramDialects),
                         [](const auto& param_info) { return std::string(param_info.param.first); });

INSTANTIATE_TEST_SUITE_P(Whole, RomRoundTrip, ::testing::ValuesIn(image_dialects()),
                         [](const auto& param_info) { return std::string(param_info.param.first); });

// One row of the quick subset: a dialect, one input of the suite's family
// (a corpus path, or a C program's tag) and the setting it is listed in.
struct QuickRow {
  const char* word;
  va::AsmDialect dialect;
  const char* input;
  const char* setting;
};

// GoogleTest names a row by its fields, a run of other characters as one
// underscore: mri_tosboot_disk_GEMDOS_PRG_default.
std::string quick_row_name(const ::testing::TestParamInfo<QuickRow>& info) {
  std::string name;
  for (const char c : fmt::format("{} {} {}", info.param.word, info.param.input, info.param.setting)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name;
}

void PrintTo(const QuickRow& row, std::ostream* out) {
  *out << row.word << ", " << row.input << ", " << row.setting;
}

class QuickCorpusProgram : public ::testing::TestWithParam<QuickRow> {};

TEST_P(QuickCorpusProgram, ComesBackAsTheSameProgram) {
  const QuickRow& row = GetParam();
  const std::string path = std::string("hatari-tests/") + row.input;
  VQ_LOAD_CORPUS(bytes, path);
  Tally tally;
  expect_program_comes_back(vq::testing::corpus_dir() / path, row.word, row.dialect, row.setting, tally);
}

// Every dialect once, the three settings in turn, and every corpus program
// at least once: the dialects' writers and readers meet each program's mix
// of code, data, BSS and relocations somewhere in the subset.
INSTANTIATE_TEST_SUITE_P(
    Quick, QuickCorpusProgram,
    ::testing::Values(QuickRow{"mri", va::AsmDialect::Mri, "tosboot/disk/GEMDOS.PRG", "default"},
                      QuickRow{"gas", va::AsmDialect::Gas, "keymap/keytest.prg", "--lower"},
                      QuickRow{"vasm", va::AsmDialect::Vasm, "autostart/4s_sleep.prg", "--cpu 68000"},
                      QuickRow{"devpac1", va::AsmDialect::Devpac1, "cpu/int_test.tos", "default"},
                      QuickRow{"devpac2", va::AsmDialect::Devpac2, "gemdos/gmdostst.tos", "--lower"},
                      QuickRow{"devpac3", va::AsmDialect::Devpac3, "tosboot/disk/MINIMAL.PRG", "--cpu 68000"},
                      QuickRow{"lattice", va::AsmDialect::Lattice, "blitter/blitemu.ttp", "default"},
                      QuickRow{"purec", va::AsmDialect::Purec, "screen/flixfull.prg", "--lower"},
                      QuickRow{"turboasm", va::AsmDialect::Turboasm, "natfeats/nf_ahcc.tos", "--cpu 68000"},
                      QuickRow{"madmac", va::AsmDialect::Madmac, "cycles/cyccheck.prg", "default"},
                      QuickRow{"rmac", va::AsmDialect::Rmac, "serial/scc_ser.tos", "--lower"},
                      QuickRow{"alcyon", va::AsmDialect::Alcyon, "buserror/buserr_b.prg", "--cpu 68000"},
                      QuickRow{"sozobon", va::AsmDialect::Sozobon, "xbios/xbiostst.prg", "default"},
                      QuickRow{"josy", va::AsmDialect::Josy, "mem_end/dsnd_end.prg", "--lower"},
                      QuickRow{"mwc", va::AsmDialect::Mwc, "serial/mfp_ser.tos", "--cpu 68000"},
                      QuickRow{"assempro", va::AsmDialect::Assempro, "serial/midi_ser.tos", "default"},
                      QuickRow{"gfaasm", va::AsmDialect::Gfaasm, "mem_end/scr_end.prg", "--lower"},
                      QuickRow{"brainstorm", va::AsmDialect::Brainstorm, "buserror/buserr_w.prg", "--cpu 68000"},
                      QuickRow{"metacomco", va::AsmDialect::Metacomco, "keymap/keytest.prg", "default"},
                      QuickRow{"gstasm", va::AsmDialect::Gstasm, "tosboot/disk/GEMDOS.PRG", "--lower"},
                      QuickRow{"seka", va::AsmDialect::Seka, "gemdos/gmdostst.tos", "--cpu 68000"},
                      QuickRow{"aztec", va::AsmDialect::Aztec, "autostart/4s_sleep.prg", "default"}),
    quick_row_name);

class QuickRom : public ::testing::TestWithParam<QuickRow> {};

TEST_P(QuickRom, ComesBackWholeOrAsTheRulesSay) {
  const QuickRow& row = GetParam();
  VQ_LOAD_CORPUS(rom, row.input);
  expect_rom_comes_back(rom, row.word, row.dialect, row.setting);
}

// GenPC, whose only row is the ROM, with the 68030 and 68040 code listed
// for the processor it needs; and the ROM listed for the 68000 alone. A
// ROM listing costs some ten seconds under the sanitizers, a corpus
// program's a fraction of one: the rows the rules make another program
// are left to the whole table.
INSTANTIATE_TEST_SUITE_P(
    Quick, QuickRom,
    ::testing::Values(QuickRow{"genpc", va::AsmDialect::Genpc, "emutos/etos192uk.img", "auto"},
                      QuickRow{"vasm", va::AsmDialect::Vasm, "emutos/etos192uk.img", "68000"}),
    quick_row_name);

class QuickUnpackedFile : public ::testing::TestWithParam<QuickRow> {};

TEST_P(QuickUnpackedFile, ComesBackAsItsOriginal) {
  const QuickRow& row = GetParam();
  const auto* it = std::ranges::find(kUnpackedCorpusFiles, std::string_view(row.input),
                                     [](const auto& file) { return std::string_view(file.first); });
  ASSERT_NE(it, std::end(kUnpackedCorpusFiles)) << row.input << " is no row of the unpacked files";
  VQ_LOAD_CORPUS(original, it->second);
  expect_unpacked_file_comes_back(row.input, original, row.word, row.dialect);
}

// The text and a picture, in dialects of other families.
INSTANTIATE_TEST_SUITE_P(
    Quick, QuickUnpackedFile,
    ::testing::Values(QuickRow{"devpac3", va::AsmDialect::Devpac3, "packed/test_C1.ice_211", "--unpack"},
                      QuickRow{"gas", va::AsmDialect::Gas, "packed/test_neo.ice_211p", "--unpack"}),
    quick_row_name);

class QuickCProgram : public ::testing::TestWithParam<QuickRow> {};

TEST_P(QuickCProgram, ComesBackAsTheSameProgramOrAsTheRulesSay) {
  const QuickRow& row = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto program = c_program_tagged(row.input);
  ASSERT_TRUE(program) << program.error();
  Tally tally;
  expect_c_program_comes_back(**program, row.word, row.dialect, tally);
}

// A program of the round trips' own C that comes back, and the menu
// program's BSR.L that a listing without a processor line makes another
// program.
INSTANTIATE_TEST_SUITE_P(
    Quick, QuickCProgram,
    ::testing::Values(QuickRow{"rmac", va::AsmDialect::Rmac, "gemdos_dispatch 68000 -O2", "default"},
                      QuickRow{"devpac1", va::AsmDialect::Devpac1, "gemdos_menu 68000 -O1", "default"}),
    quick_row_name);

class QuickGnuAsObjectsOfAProgram : public ::testing::TestWithParam<QuickRow> {};

TEST_P(QuickGnuAsObjectsOfAProgram, AssembleToTheSameObjects) {
  const QuickRow& row = GetParam();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("python3");
  const std::string path = std::string("hatari-tests/") + row.input;
  VQ_LOAD_CORPUS(bytes, path);
  std::size_t same = 0, relocations = 0;
  expect_same_objects_as_gnu_as(vq::testing::corpus_dir() / path, row.word, row.dialect, same, relocations);
  EXPECT_GT(relocations, 0u) << row.input;
}

INSTANTIATE_TEST_SUITE_P(Quick, QuickGnuAsObjectsOfAProgram,
                         ::testing::Values(QuickRow{"mri", va::AsmDialect::Mri, "keymap/keytest.prg", "default"}),
                         quick_row_name);

class QuickGnuAsObjectsOfCompiledC : public ::testing::TestWithParam<QuickRow> {};

TEST_P(QuickGnuAsObjectsOfCompiledC, AssembleToTheSameObjectsOrAsTheRulesSay) {
  const QuickRow& row = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy",
                           "python3"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto program = c_program_tagged(row.input);
  ASSERT_TRUE(program) << program.error();
  std::size_t same = 0, relocations = 0;
  std::map<std::string, std::size_t> rules;
  expect_c_objects_as_gnu_as(**program, row.word, row.dialect, same, relocations, rules);
  EXPECT_GT(relocations, 0u) << row.input;
}

// The corpus's C at the 68020, whose objects differ by both encoding rules.
INSTANTIATE_TEST_SUITE_P(Quick, QuickGnuAsObjectsOfCompiledC,
                         ::testing::Values(QuickRow{"gas", va::AsmDialect::Gas, "corpus-c 68020 -O2", "default"}),
                         quick_row_name);

}  // namespace
}  // namespace zuviz::roundtrip
