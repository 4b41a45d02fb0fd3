// The region tables of real programs: every byte of TEXT lies in exactly
// one row, in address order, and DATA and BSS get their rows when they hold
// bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/listing_driver.hpp"
#include "corpus_programs.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

TEST(RegionTableCorpus, RowsCoverEachSegmentOnceInOrder) {
  std::size_t programs = 0;
  std::size_t data_rows = 0;
  std::size_t string_rows = 0;
  testing::for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       const TosProgram& loaded) {
    const TosProgram* program = &loaded;
    ++programs;
    const ListingResult run = disassemble_image(bytes, *program, default_dis_options());
    const std::string where = path.filename().string();
    const auto& rows = run.regions;
    ASSERT_FALSE(rows.empty()) << where;
    // TEXT: consecutive rows from its start to its end.
    std::uint32_t cursor = program->text_start;
    std::size_t i = 0;
    for (; i < rows.size() && rows[i].start < program->text_end; ++i) {
      EXPECT_EQ(rows[i].start, cursor) << where << " row " << i;
      EXPECT_LT(rows[i].start, rows[i].end) << where << " row " << i;
      EXPECT_LE(rows[i].end, program->text_end) << where << " row " << i;
      if (rows[i].kind == RegionKind::Data) ++data_rows;
      if (rows[i].kind == RegionKind::String) ++string_rows;
      cursor = rows[i].end;
    }
    EXPECT_EQ(cursor, program->text_end) << where;
    std::vector<Region> expected_tail;
    if (program->data_size != 0 && program->data_start < program->data_end) {
      expected_tail.push_back(
          Region{"segment header", std::nullopt, program->data_start, program->data_end, RegionKind::Data});
    }
    if (program->bss_size != 0 && program->bss_start < program->bss_end) {
      expected_tail.push_back(
          Region{"segment header", std::nullopt, program->bss_start, program->bss_end, RegionKind::Bss});
    }
    EXPECT_EQ(std::vector<Region>(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.end()), expected_tail)
        << where;
  });
  if (programs == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_GE(programs, 15u);
  // Some of these programs carry their messages inside TEXT.
  EXPECT_GE(data_rows + string_rows, 1u);
}

}  // namespace
}  // namespace zuviz
