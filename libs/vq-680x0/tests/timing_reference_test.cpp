// The table model against the published 68000 cycle counts: each row of
// timing/reference.csv is assembled by GNU as, decoded, priced and compared
// with the published figure plus the difference the row expects. A row that
// moves either way fails, so both a slip in the tables and a silent change of
// the model's simplifications show.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/timing.hpp"
#include "assemble.hpp"
#include "vq/testing/support.hpp"

namespace vq::m68k {
namespace {

// One line of the reference file. The model's total must equal published + difference, so a
// positive difference means the model prices the instruction higher; line serves the failure
// messages.
struct Row {
  int line = 0;
  std::string model;
  std::string source;
  int published = 0;
  int difference = 0;
  std::string note;
};

std::vector<Row> read_rows() {
  // A file that cannot be opened yields no rows, which the row count in the test catches.
  std::ifstream in(vq::testing::source_dir() / "libs/vq-680x0/tests/timing/reference.csv");
  std::vector<Row> rows;
  std::string text;
  // The line number advances in the loop header, so skipped comments and blank lines still count.
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(text);
    // getline yields no field after a trailing ';', so an empty note is simply absent; that is why
    // four fields are enough.
    for (std::string f; std::getline(ss, f, ';');) fields.push_back(f);
    if (fields.size() < 4) {
      ADD_FAILURE() << "reference line " << line << " has " << fields.size() << " fields";
      continue;
    }
    rows.push_back({line, fields[0], fields[1], std::stoi(fields[2]), std::stoi(fields[3]),
                    fields.size() > 4 ? fields[4] : ""});
  }
  return rows;
}

TEST(TimingReference, PublishedCountsDifferOnlyWhereListed) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const std::vector<Row> rows = read_rows();
  ASSERT_EQ(rows.size(), 260u);

  // The pointers stay valid because rows does not change after this. Each group keeps file order,
  // which is the order of its assembled code.
  std::map<std::string, std::vector<const Row*>> by_model;
  for (const auto& r : rows) by_model[r.model].push_back(&r);
  ASSERT_EQ(by_model.size(), 2u);

  int differing = 0;
  for (const auto& [name, group] : by_model) {
    // Any name but 68010 is priced as a 68000.
    const CpuModel model = name == "68010" ? CpuModel::M68010 : CpuModel::M68000;
    std::vector<std::string> sources;
    for (const Row* r : group) sources.push_back(r->source);
    const std::vector<std::uint8_t> code = testing::assemble(sources, "m" + name);
    ASSERT_FALSE(code.empty()) << "as refused the " << name << " rows";

    std::size_t offset = 0;
    // Rows and code advance together, so a wrong length would misalign the rows after it; the
    // ASSERTs stop there.
    for (const Row* r : group) {
      ASSERT_LT(offset, code.size()) << "ran out of code at line " << r->line;
      const std::span<const std::uint8_t> rest(code.data() + offset, code.size() - offset);
      const DecodedInstruction insn =
          decode_instruction(rest, static_cast<std::uint32_t>(offset), model, FpuKind::None);
      ASSERT_EQ(insn.status, kStatusComplete) << "line " << r->line << ": " << r->source;
      const auto total = static_cast<int>(instruction_timing(insn, model).total);
      EXPECT_EQ(total - r->published, r->difference)
          << "line " << r->line << ": " << r->source << " priced " << total << ", published "
          << r->published << (r->note.empty() ? "" : " (" + r->note + ")");
      if (r->difference != 0) ++differing;
      offset += insn.length;
    }
    // Bytes left over mean that a row became more code than its one decoded instruction.
    EXPECT_EQ(offset, code.size()) << name << " rows left code undecoded";
  }
  // Counts the differences the file lists, over both models.
  EXPECT_EQ(differing, 26);
}

}  // namespace
}  // namespace vq::m68k
