/*
 * Builds small symbol tables by hand, runs the label builder over them and checks which symbols
 * can be found again by address, by relative value and by role. The helpers fix the text base, so
 * a case states just a name, a value, a segment and sometimes a type word. Lookups are often
 * compared by pointer: the labels refer to elements of the caller's table, so that table has to
 * stay alive and unmoved while the pointers are used. Table order matters as well, because the
 * first suitable symbol wins when several share a value.
 */
#include "labels/symbol_labels.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuviz {
namespace {

// Passed both as the text base and as the label base. Table values written as kLabelText + n
// therefore come out as the relative value n where the base is subtracted.
constexpr std::uint32_t kLabelText = 0x00010000;

// The type word decides how an Abs symbol is treated: with 0x0800 its value is taken as already
// relative, with the default 0 the base is subtracted first.
ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment segment,
                  std::uint16_t type_word = 0) {
  return ProgramSymbol{std::move(name), value, type_word, false, segment};
}

SymbolLabels build(const std::vector<ProgramSymbol>& table) {
  return build_symbol_labels(table, kLabelText, static_cast<std::int32_t>(kLabelText));
}

// Table positions of the symbols listed under `value`.
std::vector<std::size_t> positions_at(const SymbolLabels& labels, std::uint32_t value) {
  // Positions are collected in the order symbols_at yields them and are not sorted, so a
  // comparison with {0, 1, 2} also checks the order.
  std::vector<std::size_t> out;
  for (const auto& [position, symbol] : labels.symbols_at(value)) out.push_back(position);
  return out;
}

TEST(SymbolLabels, EmptyTableGivesEmptyMapsAndDefaults) {
  // The temporary table is gone after this statement, which does no harm here because an empty
  // table leaves no symbol to point to.
  const SymbolLabels labels = build({});
  EXPECT_TRUE(labels.by_address.empty());
  EXPECT_TRUE(labels.by_relative_value.empty());
  EXPECT_TRUE(labels.jump_target_names.empty());
  EXPECT_TRUE(labels.label_names.empty());
  EXPECT_FALSE(labels.label_prefix);
  EXPECT_FALSE(labels.label_start);
  EXPECT_FALSE(labels.lowercase);
  EXPECT_EQ(labels.label_base, static_cast<std::int32_t>(kLabelText));
}

TEST(SymbolLabels, RelativeValues) {
  struct Case {
    ProgramSymbol symbol;
    std::optional<std::uint32_t> relative;
  };
  // Segment, type word and name together decide the result. An Abs symbol with type word 0 gives
  // 0x10020 - 0x10000 = 0x20, while 0x0800 keeps 0x10020. An Unknown symbol also has the base
  // subtracted, in 32-bit unsigned arithmetic, so 0x8 becomes 0xFFFF0008; with value 0 it has no
  // relative value at all.
  const Case cases[] = {
      {sym("A", kLabelText + 0x20, SymbolSegment::Abs, 0x0000), 0x20},
      {sym("A", kLabelText + 0x20, SymbolSegment::Abs, 0x0800), kLabelText + 0x20},
      {sym("U", 0x8, SymbolSegment::Unknown), 0xFFFF0008u},  // wraps
      {sym("U", 0, SymbolSegment::Unknown), std::nullopt},
      {sym("T", kLabelText, SymbolSegment::Text), std::nullopt},
      {sym("D", kLabelText, SymbolSegment::Data), std::nullopt},
      {sym("B", kLabelText, SymbolSegment::Bss), std::nullopt},
      {sym("D0", 5, SymbolSegment::Abs, 0x0800), std::nullopt},  // reserved names have none
      {sym("", 5, SymbolSegment::Abs, 0x0800), 5},             // the empty name is usable
  };
  for (const auto& c : cases) {
    EXPECT_EQ(symbol_relative_value(c.symbol, kLabelText), c.relative) << c.symbol.name;
  }
}

TEST(SymbolLabels, EveryNameIsListedByValueInTableOrder) {
  // Reserved names and duplicates still take a place in the list by value. FOO alone reaches the
  // relative map: the Text symbol and the Unknown symbol of value 0 have no relative value, and
  // the other names are reserved.
  const std::vector<ProgramSymbol> table = {
      sym("FOO", 0x10, SymbolSegment::Abs, 0x0800), sym("D0", 0x10, SymbolSegment::Abs, 0x0800),
      sym("__text", 0x10, SymbolSegment::Text),     sym(".L12", 0x10, SymbolSegment::Unknown),
      sym("_L12AB", 0x10, SymbolSegment::Abs),      sym("FOO", 0x10, SymbolSegment::Abs, 0x0800),
      sym("zero", 0, SymbolSegment::Unknown),
  };
  const SymbolLabels labels = build(table);
  EXPECT_EQ(positions_at(labels, 0x10), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(positions_at(labels, 0), (std::vector<std::size_t>{6}));
  EXPECT_TRUE(labels.symbols_at(0x99).empty());
  // FOO twice with one value is not ambiguous; the first one stands for it.
  EXPECT_EQ(labels.symbol_for_relative_value(0x10), &table[0]);
  // Reserved names never enter, even under their own values.
  EXPECT_EQ(labels.by_relative_value.size(), 1u);
  for (const auto& [value, symbol] : labels.by_relative_value) EXPECT_EQ(symbol->name, "FOO");
}

TEST(SymbolLabels, AmbiguousNames) {
  struct Case {
    const char* what;
    std::vector<ProgramSymbol> table;
    std::vector<std::uint32_t> entered;  // relative values expected in the map
  };
  // A name is dropped from the relative map when its symbols disagree. In the first case the Text
  // symbol has no relative value itself, yet its different value is enough to keep the Abs FOO
  // out. In the second, 0x10004 - 0x10000 = 4 disagrees with 8.
  const Case cases[] = {
      {"abs and text of one name at different values",
       {sym("FOO", 0x10, SymbolSegment::Abs, 0x0800), sym("FOO", 0x12000, SymbolSegment::Text)},
       {}},
      {"two relative values of one name",
       {sym("FOO", kLabelText + 4, SymbolSegment::Abs), sym("FOO", 0x8, SymbolSegment::Abs, 0x0800)},
       {}},
      {"text symbols alone never enter",
       {sym("F", kLabelText + 2, SymbolSegment::Text), sym("F", kLabelText + 4, SymbolSegment::Text)},
       {}},
      {"a reserved namesake does not make a clash",
       {sym("FOO", 0x10, SymbolSegment::Abs, 0x0800), sym("SP", 0x20, SymbolSegment::Abs, 0x0800)},
       {0x10}},
      {"different names, one relative value: the first is entered",
       {sym("A", 0x30, SymbolSegment::Abs, 0x0800), sym("B", kLabelText + 0x30, SymbolSegment::Abs)},
       {0x30}},
  };
  for (const auto& c : cases) {
    const SymbolLabels labels = build(c.table);
    std::vector<std::uint32_t> entered;
    for (const auto& [value, symbol] : labels.by_relative_value) entered.push_back(value);
    EXPECT_EQ(entered, c.entered) << c.what;
    // Being kept out of the relative map takes nothing away from the address map, where both
    // symbols of each table remain.
    EXPECT_EQ(labels.by_address.size(), c.table.size()) << c.what;
  }
  // B's 0x10030 less the base is 0x30, the same key as A's. The loop above compares keys, so this
  // separate check shows which symbol stands behind the key.
  const std::vector<ProgramSymbol> same_rel = {sym("A", 0x30, SymbolSegment::Abs, 0x0800),
                                               sym("B", kLabelText + 0x30, SymbolSegment::Abs)};
  EXPECT_EQ(build(same_rel).symbol_for_relative_value(0x30), &same_rel[0]);
}

TEST(SymbolLabels, ReaderLookups) {
  // Three symbols share 0x100 so that each lookup has to pass over some of them: the reserved Text
  // name, then a plain Abs symbol, then the Abs symbol with 0x0800.
  const std::vector<ProgramSymbol> table = {
      sym(".hidden", 0x100, SymbolSegment::Text),
      sym("local", 0x100, SymbolSegment::Abs, 0x0000),
      sym("ext", 0x100, SymbolSegment::Abs, 0x0800),
      sym("buf", 0x200, SymbolSegment::Bss),
      sym("D1", 0x300, SymbolSegment::Abs, 0x0800),
      sym("x", 0x300, SymbolSegment::Unknown),
  };
  SymbolLabels labels = build(table);
  EXPECT_FALSE(labels.has_section_symbol_at(0x100));  // its Text symbol is reserved
  EXPECT_TRUE(labels.has_section_symbol_at(0x200));
  EXPECT_FALSE(labels.has_section_symbol_at(0x300));
  EXPECT_EQ(labels.registered_symbol_at(0x100), &table[1]);  // first usable name
  EXPECT_EQ(labels.registered_symbol_at(0x400), nullptr);
  EXPECT_EQ(labels.external_abs_symbol_at(0x100), &table[2]);
  EXPECT_EQ(labels.external_abs_symbol_at(0x300), nullptr);
  EXPECT_EQ(labels.jump_target_name(0x100), nullptr);
  // Building leaves this map without a name for 0x100; an entry added to the public map afterwards
  // is seen by the lookup at once.
  labels.jump_target_names[0x100] = "_start";
  ASSERT_NE(labels.jump_target_name(0x100), nullptr);
  EXPECT_EQ(*labels.jump_target_name(0x100), "_start");
}

}  // namespace
}  // namespace zuviz
