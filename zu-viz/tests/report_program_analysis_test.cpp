// The function analysis of the program report and the library entry that
// hands out its listing text.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "pipeline/pipeline.hpp"
#include "render/insn_text.hpp"
#include "drivers/program_analysis.hpp"
#include "vq/base/bytes.hpp"
#include "corpus_programs.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/sweep_scope.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A GEMDOS program whose text is `text`, with no data, symbols or
// relocations.
Bytes program_file(const Bytes& text) {
  Bytes file;
  vq::put_be16(file, 0x601A);
  vq::put_be32(file, static_cast<std::uint32_t>(text.size()));
  for (int i = 0; i < 5; ++i) vq::put_be32(file, 0);  // data, bss, symbols, reserved, flags
  vq::put_be16(file, 0);                               // relocations follow
  file.insert(file.end(), text.begin(), text.end());
  vq::put_be32(file, 0);  // no relocations
  return file;
}

const Bytes kText = {0x70, 0x01, 0x4E, 0x75};  // MOVEQ #1,D0; RTS

TEST(ProgramAnalysis, OptionsSwitchOffTheCommentingFamilies) {
  const DisOptions options = plain_dis_options();
  EXPECT_FALSE(options.annotate_traps);
  EXPECT_FALSE(options.annotate_stos);
  EXPECT_FALSE(options.annotate_hw);
  EXPECT_FALSE(options.annotate_vt52);
  EXPECT_FALSE(options.annotate_vdi);
  EXPECT_FALSE(options.annotate_aes);
  EXPECT_FALSE(options.annotate_embedded_executables);
  EXPECT_FALSE(options.disasm_dsp);
  EXPECT_FALSE(options.smart_labels);
  // Everything else keeps its default.
  DisOptions back = options;
  back.annotate_traps = back.annotate_stos = back.annotate_hw = back.annotate_vt52 = true;
  back.annotate_vdi = back.annotate_aes = back.annotate_embedded_executables = true;
  back.disasm_dsp = back.smart_labels = true;
  EXPECT_EQ(back, default_dis_options());
}

TEST(ProgramAnalysis, NothingRunsForAFileShorterThanItsHeader) {
  const Bytes file = program_file(kText);
  const auto program = parse_tos_program(file, kDefaultLoadBase);
  ASSERT_TRUE(program.has_value());
  const auto analysis = analyse_program_for_report(std::span(file).first(27), *program);
  EXPECT_TRUE(analysis.functions.empty());
  EXPECT_TRUE(analysis.cycles.empty());
  EXPECT_TRUE(analysis.listing_text.empty());
}

TEST(ProgramAnalysis, KeepsTheListingRunWithTheReportOptions) {
  const Bytes file = program_file(kText);
  const auto program = parse_tos_program(file, kDefaultLoadBase);
  ASSERT_TRUE(program.has_value());
  const auto analysis = analyse_program_for_report(file, *program);
  const ListingResult run = disassemble_image(file, *program, plain_dis_options());
  EXPECT_EQ(analysis.listing_text, run.text);
  EXPECT_EQ(analysis.functions, run.functions);
  EXPECT_EQ(analysis.cycles.size(), run.function_details.size());
  EXPECT_NE(analysis.listing_text.find("MOVEQ"), std::string::npos) << analysis.listing_text;
  EXPECT_NE(analysis.listing_text.find("RTS"), std::string::npos) << analysis.listing_text;
}

// Two calls of a routine that wraps XBIOS Vsync (the routine is named after
// it): BSR.W / BSR.W / BRA.S * / RTS, then MOVE.W #37,-(A7) / TRAP #14 /
// ADDQ.L #2,A7 / RTS.
const Bytes kWrapper = {0x61, 0x00, 0x00, 0x0A, 0x61, 0x00, 0x00, 0x06, 0x60, 0xFE, 0x4E, 0x75,
                        0x3F, 0x3C, 0x00, 0x25, 0x4E, 0x4E, 0x54, 0x8F, 0x4E, 0x75};

Bytes with_fill(Bytes bytes, std::size_t fill, std::uint8_t value) {
  bytes.insert(bytes.end(), fill, value);
  return bytes;
}

// The report reads no annotation records, and its run makes none; for a raw
// image that leaves out the system-call sites inside fills too. What the
// report shows (the functions, their names after the calls they wrap, their
// cycles, the listing) is what a run that keeps every record finds.
TEST(ProgramAnalysis, TheUnreadRecordsChangeNothingTheReportShows) {
  struct Case {
    const char* name;
    Bytes file;
    bool raw;
    const char* routine;  // the label of the called routine
  };
  const Bytes header(kTosHeaderSize, 0);
  const Bytes raw_wrapper = [&] {
    Bytes b = header;
    b.insert(b.end(), kWrapper.begin(), kWrapper.end());
    return b;
  }();
  // The routine's trap word begins a fill of them, its pop after the fill.
  Bytes trap_fill(kWrapper.begin(), kWrapper.begin() + 16);
  trap_fill = with_fill(trap_fill, 400, 0x4E);
  trap_fill.insert(trap_fill.end(), {0x54, 0x8F, 0x4E, 0x75});
  const Case cases[] = {
      {"raw, a wrapped call", raw_wrapper, true, "XBIOS_VSYNC:"},
      {"raw, a fill of traps after the wrapper", with_fill(raw_wrapper, 600, 0x4E), true, "XBIOS_VSYNC:"},
      {"raw, the wrapper's trap begins a fill", [&] {
         Bytes b = header;
         b.insert(b.end(), trap_fill.begin(), trap_fill.end());
         return b;
       }(), true, "_L000C:"},
      {"program, a fill of traps after the wrapper", program_file(with_fill(kWrapper, 600, 0x4E)), false,
       "XBIOS_VSYNC:"},
  };
  const BuildListingFn build = pipeline_with_services(default_pipeline_services());
  for (const ListingDialect dialect : {ListingDialect::VqAsm, ListingDialect::Gas}) {
    DisOptions options = default_dis_options();
    options.dialect = dialect;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", dialect " << static_cast<int>(dialect));
      TosProgram program;
      if (c.raw) {
        program = raw_image_program(0, static_cast<std::uint32_t>(c.file.size() - kTosHeaderSize));
      } else {
        auto loaded = parse_tos_program(c.file, kDefaultLoadBase);
        ASSERT_TRUE(loaded.has_value());
        program = std::move(*loaded);
      }
      const ProgramAnalysis analysis = analyse_program_for_report(c.file, program, options);
      RunSwitches read;
      ListingResult kept = disassemble_image_with(c.file, program, options, {}, {}, build, read);
      EXPECT_FALSE(kept.annotations.empty());
      EXPECT_EQ(analysis.listing_text, kept.text);
      EXPECT_EQ(analysis.functions, kept.functions);
      EXPECT_NE(analysis.listing_text.find(c.routine), std::string::npos) << analysis.listing_text;
      EXPECT_EQ(analysis.cycles, program_report_rows(std::move(kept.function_details), analysis.cycle_model));
    }
  }
}

// The summary's count, made without the listing, against the listing run's
// own list: the size of the function list and the model of its cycle
// totals, on every corpus program and the EmuTOS ROM, under option sets
// that move what the walk decodes, what names it is given and which
// processor the listing names.
struct CountVariant {
  const char* name;
  DisOptions options;
};

std::vector<CountVariant> count_variants(std::uint32_t text_start) {
  const auto fixed = [](vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
    DisOptions o = default_dis_options();
    o.cpu = cpu;
    o.fpu = fpu;
    o.auto_target = false;
    return o;
  };
  DisOptions cycles = default_dis_options();
  cycles.annotate_cycles = true;
  // Labels of the user's inside the TEXT: names the walk writes, and
  // symbols the listing driver adds to the program for its runs.
  DisOptions labelled = default_dis_options();
  labelled.labels = {UserLabel{fmt::format("${:X}", text_start), "start_here", "--label", 0},
                     UserLabel{fmt::format("${:X}", text_start + 0x40), "further_on", "--label", 0}};
  return {{"defaults", default_dis_options()},
          {"the report's fixed options", plain_dis_options()},
          {"68000 without FPU", fixed(vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None)},
          {"68040", fixed(vq::m68k::CpuModel::M68040, vq::m68k::FpuKind::M68882)},
          {"ColdFire", fixed(vq::m68k::CpuModel::ColdFire, vq::m68k::FpuKind::ColdFire)},
          {"cycle comments", cycles},
          {"user labels", labelled}};
}

void expect_count_of_listing(std::span<const std::uint8_t> file, const TosProgram& program, const DisOptions& options) {
  const ProgramAnalysis listed = analyse_program_for_report(file, program, options);
  const ReportListingCount counted = count_program_functions(file, program, options);
  EXPECT_EQ(counted.functions, listed.functions.size());
  EXPECT_EQ(counted.cycle_model, listed.cycle_model);
}

using vq::testing::SweepScope;

// The sweep's inputs are corpus programs by their path under hatari-tests.
class ProgramFunctionCountOverTheCorpus : public ::testing::TestWithParam<SweepScope> {};

TEST_P(ProgramFunctionCountOverTheCorpus, EqualsTheListingRunsList) {
  const SweepScope& scope = GetParam();
  std::size_t programs = 0;
  testing::for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       const TosProgram& program) {
    if (!vq::testing::takes(scope.inputs, testing::corpus_program_name(path))) return;
    ++programs;
    for (const CountVariant& v : count_variants(program.text_start)) {
      SCOPED_TRACE(::testing::Message() << path.filename().string() << ", " << v.name);
      expect_count_of_listing(bytes, program, v.options);
    }
  });
  if (programs == 0) {
    if (vq::testing::in_ci()) FAIL() << "no corpus programs";
    GTEST_SKIP() << "no corpus programs";
  }
  // A program the scope names but the corpus lost would leave its rows unrun.
  if (!scope.inputs.empty()) {
    EXPECT_EQ(programs, scope.inputs.size());
  }
}

// `Whole` runs once, in the optimised stage; the sanitizer stage runs the
// `Quick` programs (cmake/vq.cmake) in every variant.
INSTANTIATE_TEST_SUITE_P(Whole, ProgramFunctionCountOverTheCorpus,
                         ::testing::Values(SweepScope{"EveryProgram", {}, {}}), vq::testing::sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Quick, ProgramFunctionCountOverTheCorpus,
                         ::testing::Values(SweepScope{"GmdosTestIntTestKeyTest",
                                                      {"gemdos/gmdostst.tos", "cpu/int_test.tos", "keymap/keytest.prg"},
                                                      {}}),
                         vq::testing::sweep_scope_name);

TEST(ProgramFunctionCount, EqualsTheListingRunsListOnTheRom) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  constexpr std::uint32_t kOrigin = 0xFC0000;
  // A raw image behind its zeroed header, as the inspect road hands it over.
  std::vector<std::uint8_t> file(kTosHeaderSize, 0);
  file.insert(file.end(), rom.begin(), rom.end());
  const TosProgram program = raw_image_program(kOrigin, static_cast<std::uint32_t>(rom.size()));
  // The ROM's own routines need the walk: with the defaults the listing
  // finds many and names a later processor, with the 68000 fixed one.
  for (const CountVariant& v : count_variants(kOrigin)) {
    const std::string_view name = v.name;
    if (name != "defaults" && name != "68000 without FPU" && name != "cycle comments") continue;
    SCOPED_TRACE(v.name);
    expect_count_of_listing(file, program, v.options);
  }
}

// Where the count stops after code discovery it must still see what the
// stages before the walk make for the routines: a GFA-BASIC run-time that
// dispatches through A6 (the set-up of A6 and a call through the A4 table
// mark it) hints a routine that only a call through A6 reaches.
TEST(ProgramFunctionCount, EqualsTheListingRunsListWhereItStopsAfterDiscovery) {
  const Bytes a6_dispatch = {
      0x4D, 0xED, 0x01, 0x00,  // LEA 256(A5),A6
      0x4E, 0xAC, 0x9B, 0x50,  // JSR -25776(A4): PUT
      0x4E, 0xAE, 0x00, 0x10,  // JSR 16(A6): the routine at TEXT+16
      0x42, 0x67, 0x4E, 0x41,  // CLR.W -(A7); TRAP #1
      0x4E, 0x71,              // NOP
      0x70, 0x01, 0xD0, 0x81,  // MOVEQ #1,D0; ADD.L D1,D0
      0x4E, 0x75};             // RTS
  const Bytes calls = {0x61, 0x00, 0x00, 0x06,  // BSR.W to TEXT+8
                       0x42, 0x67, 0x4E, 0x41,  // CLR.W -(A7); TRAP #1
                       0x70, 0x01, 0x4E, 0x75};  // MOVEQ #1,D0; RTS
  const struct {
    const char* name;
    Bytes text;
    std::size_t routines;
  } programs[] = {{"GFA-BASIC dispatch through A6", a6_dispatch, 2}, {"a call", calls, 2}, {"one routine", kText, 1}};
  for (const auto& p : programs) {
    const Bytes file = program_file(p.text);
    const auto program = parse_tos_program(file, kDefaultLoadBase);
    ASSERT_TRUE(program.has_value()) << p.name;
    for (const CountVariant& v : count_variants(program->text_start)) {
      SCOPED_TRACE(::testing::Message() << p.name << ", " << v.name);
      expect_count_of_listing(file, *program, v.options);
    }
    EXPECT_EQ(analyse_program_for_report(file, *program, default_dis_options()).functions.size(), p.routines)
        << p.name;
  }
}

TEST(ProgramFunctionCount, NothingRunsForAFileShorterThanItsHeader) {
  const Bytes file = program_file(kText);
  const auto program = parse_tos_program(file, kDefaultLoadBase);
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(count_program_functions(std::span(file).first(27), *program, default_dis_options()),
            ReportListingCount{});
  EXPECT_EQ(count_program_functions(file, *program, default_dis_options()).functions, 1U);
}

TEST(ReportListingText, LoadsTheFileAndReturnsTheAnalysisText) {
  const Bytes file = program_file(kText);
  DisOptions options = default_dis_options();
  const auto text = report_listing_text(file, options);
  ASSERT_TRUE(text.has_value()) << text.error().message();
  const auto program = parse_tos_program(file, kDefaultLoadBase);
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(*text, analyse_program_for_report(file, *program).listing_text);

  // The origin of the options places the program.
  options.org = 0x20000;
  const auto moved = report_listing_text(file, options);
  ASSERT_TRUE(moved.has_value());
  const auto at_org = parse_tos_program(file, 0x20000);
  ASSERT_TRUE(at_org.has_value());
  EXPECT_EQ(*moved, analyse_program_for_report(file, *at_org).listing_text);

  // A file that does not load is the loader's error, not an empty listing.
  Bytes bad = file;
  bad[1] = 0x1B;
  const auto refused = report_listing_text(bad, default_dis_options());
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("bad magic"), std::string::npos)
      << refused.error().message();
}

TEST(ReportRows, OneCycleRowPerFunctionDetailInOrder) {
  const auto detail = [](std::string name, std::uint32_t address, std::uint32_t cycles) {
    FunctionDetail d;
    d.address = address;
    d.name = std::move(name);
    d.code_bytes = 64;
    d.static_cycles[0] = cycles;
    // Every instruction on the 68000, priced or not: not what the rows show.
    d.static_cycles_m68000 = cycles + 1000;
    return d;
  };
  std::vector<FunctionDetail> details{detail("main", 0x10000, 120), detail("_L10040", 0x10040, 0),
                                      detail("main", 0x10080, 36)};
  EXPECT_EQ(program_report_rows(std::move(details)),
            (std::vector<CycleEntry>{{0x10000, "main", 120}, {0x10040, "_L10040", 0},
                                     {0x10080, "main", 36}}));
  EXPECT_TRUE(program_report_rows({}).empty());
}

}  // namespace
}  // namespace zuviz
