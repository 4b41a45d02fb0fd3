/*
 * Checks three text and lookup helpers: shortening a string to a number of characters, and finding
 * a routine in a list by name or by address. Both lookups take the same routine entry, which
 * carries an optional name, an address and an exclusion flag. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stos/text_utilities.hpp"

namespace zuviz {
namespace {

TEST(TruncateWithEllipsis, CutsToTheLimitInCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  // The three dots count towards the limit: 5 leaves two letters of "abcdef", while at 3 or less
  // the text is cut without dots. Some literals are split in two because a hex escape would
  // otherwise swallow the letters a to f after it.
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, "ab..."},
      {"abcdef", 4, "a..."},
      {"abcdef", 3, "abc"},
      {"abcdef", 0, ""},
      {"", 0, ""},
      // Two-byte letters: counted and cut as characters, never inside one.
      {"\u00e9\u00e8\u00ea\u00eb\u00e0", 5, "\u00e9\u00e8\u00ea\u00eb\u00e0"},
      {"\u00e9\u00e8\u00ea\u00eb\u00e0", 4, "\u00e9..."},
      {"\u00e9\u00e8\u00ea\u00eb\u00e0", 2, "\u00e9\u00e8"},
      // Three- and four-byte characters.
      {"\u20ac\u20ac\u20ac\u20ac\u20ac", 4, "\u20ac..."},
      {"\U0001F600\U0001F600x", 2, "\U0001F600\U0001F600"},
      // A byte that begins no well-formed sequence is one character.
      {"\xff\xfe" "abc", 4, "\xff..."},
      {"a\xc3", 2, "a\xc3"},
      {"ab\xc3" "c", 3, "ab\xc3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(truncate_with_ellipsis(c.text, c.max), c.want) << c.text << " / " << c.max;
  }
}

TEST(RoutineLists, NameIgnoresLeadingUnderscoresAndAtSigns) {
  const std::vector<std::string> names = {"main"};
  struct Case {
    std::optional<std::string> name;
    bool listed;
  };
  const Case cases[] = {
      {"main", true},   {"_main", true},  {"__main", true}, {"@_main", true}, {"_@_@main", true},
      {"Main", false},  {"main_", false}, {"_", false},     {"", false},      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(routine_name_is_listed(names, RoutineEntry{c.name, 0, false}), c.listed) << c.name.value_or("(none)");
  }
  // No name is never listed, whatever the list holds.
  const std::vector<std::string> odd = {"", "_"};
  EXPECT_FALSE(routine_name_is_listed(odd, RoutineEntry{std::nullopt, 0, false}));
  // Stripping leaves an empty name, which this list holds; an empty name is thus not the same as
  // no name.
  EXPECT_TRUE(routine_name_is_listed(odd, RoutineEntry{"__", 0, false}));
  EXPECT_FALSE(routine_name_is_listed({}, RoutineEntry{"main", 0, false}));
}

TEST(RoutineLists, AddressInAnyRoutineUnlessExcluded) {
  const std::vector<ListedRoutine> routines = {{{0x100, 0x104}}, {{}}, {{0x2000}}};
  EXPECT_TRUE(routine_address_is_listed(routines, RoutineEntry{std::nullopt, 0x104, false}));
  EXPECT_TRUE(routine_address_is_listed(routines, RoutineEntry{"f", 0x2000, false}));
  // Addresses match exactly: $102 lies between two listed ones but is not itself listed.
  EXPECT_FALSE(routine_address_is_listed(routines, RoutineEntry{"f", 0x102, false}));
  // The flag wins over a match: $2000 was found just above without it.
  EXPECT_FALSE(routine_address_is_listed(routines, RoutineEntry{"f", 0x2000, true}));
  EXPECT_FALSE(routine_address_is_listed({}, RoutineEntry{"f", 0x100, false}));
}

}  // namespace
}  // namespace zuviz
