/*
 * Checks a table of names by address against a std::map that was given the same entries. One
 * helper compares the two, both for tables made in one go and after each later insertion, while a
 * separate test compares whole tables made from different sources. The map is the reference
 * throughout, so a new case needs only its entries and no written-out answers.
 */
#include "core/address_name_table.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zuviz {
namespace {

using Entries = std::vector<std::pair<std::uint32_t, std::string>>;

// What a table made from `entries` must answer: the later of two names of
// one address.
std::map<std::uint32_t, std::string> model_of(const Entries& entries) {
  std::map<std::uint32_t, std::string> model;
  for (const auto& [address, name] : entries) model.insert_or_assign(address, name);
  return model;
}

// Every address of the model, and the neighbours of each, answer as the
// model does.
void expect_answers_as(const AddressNameTable& table, const std::map<std::uint32_t, std::string>& model,
                       const char* what) {
  EXPECT_EQ(table.size(), model.size()) << what;
  EXPECT_EQ(table.empty(), model.empty()) << what;
  for (const auto& [address, name] : model) {
    // The neighbours wrap round in unsigned arithmetic: below 0 comes 0xFFFFFFFF, and above that
    // comes 0. With both ends named, each is therefore looked up as a neighbour of the other too.
    for (const std::uint32_t a : {address - 1, address, address + 1}) {
      const auto it = model.find(a);
      // An empty name gives an optional that holds an empty view, which differs from nullopt, so a
      // table that treats "" as missing fails here.
      const std::optional<std::string_view> want =
          it == model.end() ? std::nullopt : std::optional<std::string_view>(it->second);
      EXPECT_EQ(table.find(a), want) << what << " at " << a;
      EXPECT_EQ(table.contains(a), want.has_value()) << what << " at " << a;
    }
  }
}

TEST(AddressNameTable, AnswersAsAMapOfItsEntries) {
  Entries many;
  // 3001 is prime, so the first 3001 steps give 3001 different addresses and the other 1999 repeat
  // them in the same order: i = 3001 names 0xFC0000 again, as i = 0 did.
  for (std::uint32_t i = 0; i < 5000; ++i) {
    // Out of address order, several names per address, names of any length.
    const std::uint32_t address = 0xFC0000 + ((i * 7919u) % 3001u) * 2;
    // Ending in i makes the two names of one address differ, so keeping the earlier one is
    // noticed.
    many.emplace_back(address, "_L" + std::to_string(address) + std::string(i % 23, 'x') + std::to_string(i));
  }
  const struct {
    const char* what;
    Entries entries;
  } cases[] = {
      {"empty", {}},
      {"both ends of the address space", {{0xFFFFFFFFu, "top"}, {0, "bottom"}}},
      {"descending", {{0x30, "c"}, {0x20, "b"}, {0x10, "a"}}},
      {"a repeated address keeps the later name",
       {{0x10, "first"}, {0x20, "other"}, {0x10, "second"}, {0x10, "third"}}},
      {"an empty name is a name", {{0x10, ""}, {0x12, "next"}}},
      {"many, out of order, repeated", many},
  };
  for (const auto& c : cases) {
    const AddressNameTable table(c.entries);
    expect_answers_as(table, model_of(c.entries), c.what);
  }
  // The helper looks up nothing when the model is empty, so lookups in an empty table are tried
  // here.
  const AddressNameTable none;
  EXPECT_EQ(none.find(0), std::nullopt);
  EXPECT_EQ(none.find(0xFFFFFFFFu), std::nullopt);
}

TEST(AddressNameTable, MadeFromAHashMapOrAList) {
  // A hash map has no fixed order, so equality must not depend on the order of the entries.
  const std::unordered_map<std::uint32_t, std::string> names{{0x100, "start"}, {0x2, "low"}, {0x8000, "far"}};
  const AddressNameTable from_map(names);
  const AddressNameTable from_list{{0x8000, "far"}, {0x100, "start"}, {0x2, "low"}};
  EXPECT_EQ(from_map, from_list);
  EXPECT_EQ(from_map.find(0x100), "start");
  // These three differ from the table in one respect each: a letter of a name, an address, and the
  // number of entries.
  EXPECT_NE(from_map, (AddressNameTable{{0x8000, "far"}, {0x100, "start"}, {0x2, "Low"}}));
  EXPECT_NE(from_map, (AddressNameTable{{0x8000, "far"}, {0x100, "start"}, {0x4, "low"}}));
  EXPECT_NE(from_map, (AddressNameTable{{0x8000, "far"}, {0x100, "start"}}));
}

TEST(AddressNameTable, AdditionsKeepTheOrder) {
  AddressNameTable table{{0x20, "b"}, {0x40, "d"}};
  std::map<std::uint32_t, std::string> model{{0x20, "b"}, {0x40, "d"}};
  const std::pair<std::uint32_t, const char*> additions[] = {
      {0x30, "c"},         // between two
      {0x10, "a"},         // before the first
      {0x50, "e"},         // after the last
      {0x20, "b_again"},   // renamed
      {0xFFFFFFFFu, "top"},
      {0, "zero"},
  };
  for (const auto& [address, name] : additions) {
    table.insert_or_assign(address, name);
    model.insert_or_assign(address, name);
    // Compared after every step, so a failure names the insertion that caused it.
    expect_answers_as(table, model, name);
  }
  // Renaming leaves the old bytes behind; the table still equals one made
  // in one go.
  EXPECT_EQ(table, AddressNameTable(model));
}

}  // namespace
}  // namespace zuviz
