// Sizes of labels and symbols: each runs to the next address or the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "input/tos_loader.hpp"
#include "labels/sized_symbols.hpp"

namespace zuviz {
namespace {

// Names are dropped and the order is kept, so the comparisons below also pin the order of the
// entries.
std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_of(
    const std::vector<SizedSymbol>& entries) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& e : entries) out.emplace_back(e.address, e.size);
  return out;
}

TEST(SizedTables, LabelEntries) {
  const std::vector<LabelRecord> labels = {
      {"late", 0x140, 0, false},  {"a", 0x100, 0, false},    {"b", 0x100, 0, false},
      {"skipped", 0x120, 0, true}, {"D0", 0x130, 0, false},  {"beyond", 0x200, 0, false},
  };
  // The label at 0x120 with its flag set, the one spelt like register D0 and the one at the end
  // 0x200 give no entry and cut no size: 0x100 runs to 0x140, and 0x140 to 0x200.
  const auto sized = sized_label_entries(labels, 0x200);
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(sizes_of(sized), (std::vector<P>{{0x100, 0x40}, {0x100, 0x40}, {0x140, 0xC0}}));
  // Equal addresses keep their input order.
  EXPECT_EQ(sized[0].name, "a");
  EXPECT_EQ(sized[1].name, "b");
  EXPECT_FALSE(sized[0].section.has_value());
}

TEST(SizedTables, SymbolEntriesAndByName) {
  const std::vector<ProgramSymbol> symbols = {
      {"main", 0x10010, 0, true, SymbolSegment::Text},
      {"data", 0x10040, 0, true, SymbolSegment::Data},
      {"unlisted", 0x10020, 0, true, SymbolSegment::Text},
      {".hidden", 0x10030, 0, true, SymbolSegment::Text},
  };
  const NameSet names = {"main", "data", ".hidden"};
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // A symbol absent from the names, or starting with a dot, does not shorten its neighbour either:
  // main runs from 0x10010 to 0x10040, past 0x10020 and 0x10030.
  EXPECT_EQ(sizes_of(sized_symbol_entries(symbols, 0x10100, names)),
            (std::vector<P>{{0x10010, 0x30}, {0x10040, 0xC0}}));

  const std::vector<LabelEntry> records = {{"f", 0x10}, {"f", 0x30}, {"g", 0x10}};
  const std::unordered_map<std::string, std::vector<std::uint32_t>> by_name = {
      {"f", {0x10, 0x18, 0x30}}};
  // Here the next address comes from the name's own list, so f at 0x10 ends at 0x18 although no
  // record stands there. The last address of a name, or a name without a list, gets size 0.
  EXPECT_EQ(sizes_of(sized_entries_by_name(records, by_name)),
            (std::vector<P>{{0x10, 8}, {0x30, 0}, {0x10, 0}}));

  EXPECT_EQ(named_addresses_unlisted({{"a", 1}, {"b", 2}, {"c", 3}}, NameSet{"a"}, NameSet{"c"}),
            (std::vector<LabelEntry>{{"b", 2}}));
}

}  // namespace
}  // namespace zuviz
