// The function analysis of the program report and the library entry that
// hands out its listing text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/listing_driver.hpp"
#include "render/insn_text.hpp"
#include "pipeline/program_analysis.hpp"
#include "vq/base/bytes.hpp"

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
