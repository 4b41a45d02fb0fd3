// The region tables of real programs: every byte of TEXT lies in exactly
// one row, in address order, DATA and BSS get their rows when they hold
// bytes, and the rows say of every byte what the listing made of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/dis_options.hpp"
#include "input/decisions.hpp"
#include "input/tos_loader.hpp"
#include "drivers/listing_driver.hpp"
#include "pipeline/run_setup.hpp"
#include "corpus_c_fixtures.hpp"
#include "corpus_programs.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

// What a listing line at an address writes: an instruction, data, or text
// (a "dc.b" line that opens with a quoted string).
enum class LineKind { Instruction, Data, Text };

// The listing's own account of TEXT, line by line: every line that carries
// an input address, by address. Label, comment and blank lines say nothing.
std::map<std::uint32_t, LineKind> listed_kinds(const ListingResult& run, std::uint32_t bias) {
  std::map<std::uint32_t, LineKind> out;
  if (!run.offsets) return out;
  std::istringstream in(run.text);
  std::size_t index = 0;
  for (std::string line; std::getline(in, line); ++index) {
    if (index >= run.offsets->values.size() || !run.offsets->values[index]) continue;
    const std::size_t first = line.find_first_not_of(" \t");
    // Labels stand at the start of their line; statements are indented.
    if (first == std::string::npos || line[first] == ';' || (first == 0 && line.back() == ':')) continue;
    std::string word = line.substr(first, line.find_first_of(" \t", first) - first);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) {
      return static_cast<char>(std::tolower(c));
    });
    LineKind kind = LineKind::Instruction;
    if (word.starts_with("dc.") || word.starts_with("ds.") || word.starts_with("dcb.")) {
      const std::size_t operand = line.find_first_not_of(" \t", first + word.size());
      kind = word == "dc.b" && operand != std::string::npos && line[operand] == '"' ? LineKind::Text
                                                                                    : LineKind::Data;
    }
    const std::uint32_t address = *run.offsets->values[index] + bias;
    // Of two lines at one address (a directive and the line it carries) the
    // first decides.
    out.emplace(address, kind);
  }
  return out;
}

struct Agreement {
  std::uint64_t disagreeing_bytes = 0;
  std::uint64_t text_lines = 0;
  std::uint64_t text_bytes = 0;  // bytes of TEXT under a quoted text line
  std::uint64_t text_lines_outside = 0;  // quoted text in a row that is no string or data
  std::vector<std::string> examples;
};

// Walks TEXT byte by byte: the listing line that covers a byte (the last
// addressed line at or below it) against the row that holds it. An
// instruction belongs in a code row; data in a data, string or unknown row
// (undecodable words and code-like islands are written as data too).
Agreement compare_with_listing(const ListingResult& run, const TosProgram& program, std::uint32_t bias) {
  Agreement out;
  const std::map<std::uint32_t, LineKind> lines = listed_kinds(run, bias);
  const auto note = [&](std::string text) {
    if (out.examples.size() < 8) out.examples.push_back(std::move(text));
  };
  for (const auto& [address, kind] : lines) {
    if (kind != LineKind::Text || address < program.text_start || address >= program.text_end) continue;
    ++out.text_lines;
    const auto row = std::find_if(run.regions.begin(), run.regions.end(),
                                  [&](const Region& r) { return r.start <= address && address < r.end; });
    if (row == run.regions.end() || (row->kind != RegionKind::String && row->kind != RegionKind::Data)) {
      ++out.text_lines_outside;
      note(fmt::format("text line at ${:08X} in {}", address,
                       row == run.regions.end() ? std::string("no row") : std::string(region_kind_text(row->kind))));
    }
  }
  auto line = lines.begin();
  auto row = run.regions.begin();
  std::optional<LineKind> current;
  for (std::uint64_t a = program.text_start; a < program.text_end; ++a) {
    while (line != lines.end() && line->first <= a) current = (line++)->second;
    while (row != run.regions.end() && row->end <= a) ++row;
    if (!current) continue;  // before the first listed line: nothing to compare
    if (*current == LineKind::Text) ++out.text_bytes;
    const bool in_row = row != run.regions.end() && row->start <= a;
    const bool listed_code = *current == LineKind::Instruction;
    const bool table_code = in_row && row->kind == RegionKind::Code;
    if (!in_row || listed_code != table_code) {
      ++out.disagreeing_bytes;
      note(fmt::format("${:08X}: listed as {}, row {}", a, listed_code ? "instruction" : "data",
                       in_row ? fmt::format("{} ({})", region_kind_text(row->kind), row->why) : "none"));
    }
  }
  return out;
}

// The region table of the run, once its agreement with the listing has been
// checked.
std::vector<Region> expect_agreement(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                     DisOptions options, const std::string& where, Agreement* total = nullptr) {
  options.annotate_offsets = true;
  const ListingResult run = disassemble_image(bytes, program, options);
  EXPECT_TRUE(run.offsets) << where;
  if (!run.offsets) return {};
  const std::uint32_t bias = offset_bias_for(program.kind, program.text_start, options.org.has_value());
  const Agreement found = compare_with_listing(run, program, bias);
  EXPECT_EQ(found.disagreeing_bytes, 0u) << where << ":\n" << fmt::format("{}", fmt::join(found.examples, "\n"));
  EXPECT_EQ(found.text_lines_outside, 0u) << where << ":\n" << fmt::format("{}", fmt::join(found.examples, "\n"));
  if (total != nullptr) {
    total->disagreeing_bytes += found.disagreeing_bytes;
    total->text_lines += found.text_lines;
    total->text_bytes += found.text_bytes;
    total->text_lines_outside += found.text_lines_outside;
  }
  return run.regions;
}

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

// Every byte of TEXT: what the listing wrote there and what the table says
// agree, and every quoted text line lies in a string or data row.
TEST(RegionTableCorpus, RowsAgreeWithTheListingOnEveryByte) {
  std::size_t programs = 0;
  Agreement total;
  testing::for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       const TosProgram& program) {
    ++programs;
    expect_agreement(bytes, program, default_dis_options(), path.filename().string(), &total);
  });
  if (programs == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_GE(programs, 15u);
  EXPECT_EQ(total.disagreeing_bytes, 0u);
  // The test programs print messages: some of their text lies in TEXT.
  EXPECT_GE(total.text_lines, 1u);
}

// The ROM: code and text interleaved in one raw image, no relocations.
TEST(RegionTableCorpus, EmutosRowsAgreeWithItsListing) {
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  std::vector<std::uint8_t> bytes(28, 0);
  bytes.insert(bytes.end(), rom.begin(), rom.end());
  const TosProgram program = raw_image_program(0xFC0000, static_cast<std::uint32_t>(rom.size()));
  DisOptions options = default_dis_options();
  options.org = 0xFC0000;
  Agreement total;
  expect_agreement(bytes, program, options, "etos192uk.img", &total);
  // Its messages and environment strings are written as text, each whole
  // on one line rather than in pieces at labels that cut it.
  EXPECT_GE(total.text_lines, 300u);
  EXPECT_GE(total.text_bytes, 6500u);
}

// GCC's code for the C corpus, linked at 0 into one raw image: switch
// tables, string constants and data after the code.
TEST(RegionTableCorpus, CompiledCRowsAgreeWithTheirListing) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const auto sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);
  std::string files;
  for (const auto& source : sources) files += " " + vq::testing::shell_quote(source.string());
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::size_t images = 0;
  for (const char* cpu : {"68000", "68020"}) {
    for (const char* level : {"-O2", "-Os"}) {
      const std::string where = fmt::format("C corpus {} {}", cpu, level);
      const auto elf = scratch.path() / "corpus.elf";
      const auto image = scratch.path() / "corpus.bin";
      ASSERT_TRUE(vq::testing::run_shell(fmt::format(
          "m68k-linux-gnu-gcc -m{} {} -ffreestanding -fno-builtin -fno-pic -fno-asynchronous-unwind-tables "
          "-nostdlib -static -no-pie -T {} -Wl,--build-id=none -Wl,--no-warn-rwx-segments -o {}{} -lgcc",
          cpu, level, vq::testing::shell_quote((corpus_c::folder() / "link.ld").string()),
          vq::testing::shell_quote(elf.string()), files)))
          << where;
      ASSERT_TRUE(vq::testing::run_shell(
          fmt::format("m68k-linux-gnu-objcopy -O binary -j .text -j .rodata -j .data {} {}",
                      vq::testing::shell_quote(elf.string()), vq::testing::shell_quote(image.string()))))
          << where;
      const auto raw = vq::testing::read_file(image);
      ASSERT_TRUE(raw && !raw->empty()) << where;
      std::vector<std::uint8_t> bytes(28, 0);
      bytes.insert(bytes.end(), raw->begin(), raw->end());
      const TosProgram program = raw_image_program(0, static_cast<std::uint32_t>(raw->size()));
      DisOptions options = default_dis_options();
      options.org = 0;
      options.cpu = std::string_view(cpu) == "68000" ? vq::m68k::CpuModel::M68000 : vq::m68k::CpuModel::M68020;
      const std::vector<Region> rows = expect_agreement(bytes, program, options, where);
      // Every image holds a switch statement compiled into a jump through a
      // table of offsets.
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Region& r) {
        return r.why == std::string_view("switch-table idiom") && r.kind == RegionKind::Data;
      })) << where;
      ++images;
    }
  }
  EXPECT_EQ(images, 4u);
}

}  // namespace
}  // namespace zuviz
