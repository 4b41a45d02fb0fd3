/*
 * Pins down how string and numeric variables are keyed, stored, compared and read as numbers.
 * Variables live in a SetstrTables, which several tests use directly; a shared state keeps such
 * tables behind a lock, and they are reached through a SetstrGuard held while they are touched. A
 * string value is either one run of bytes or a list of items, and appending and reading treat the
 * two kinds differently. The last test throws while a guard is held and follows the mark this
 * leaves on the state.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vq/assembler/setstr.hpp"
#include "vq/atari_text/codec.hpp"

namespace vq::assembler {
namespace {

StringValue bytes(std::string b) { return StringValue::from_bytes(std::move(b)); }
StringValue list(std::vector<std::string> items) { return StringValue::from_list(std::move(items)); }

// A name with a leading dot belongs to the scope it was set in, any other name is global. So msg,
// set under Main, is found from other, while .tmp, set under Outer, is found from outer but
// neither from Inner nor without a scope. Asking for tmp without its dot looks for a global name
// and misses.
TEST(StringVariables, NamesAreFoundInAnyCaseAndLocalsOnlyInTheirScope) {
  SetstrTables t;
  set_string_var(t, "msg", false, "Main", bytes("hi"));
  ASSERT_NE(lookup_string_var(t, "MSG", "other"), nullptr);
  EXPECT_EQ(lookup_string_var(t, "Msg", "")->bytes, "hi");
  set_string_var(t, ".tmp", false, "Outer", bytes("x"));
  EXPECT_NE(lookup_string_var(t, ".tmp", "outer"), nullptr);
  EXPECT_EQ(lookup_string_var(t, ".tmp", "Inner"), nullptr);
  EXPECT_EQ(lookup_string_var_unscoped(t, ".tmp"), nullptr);
  EXPECT_EQ(lookup_string_var(t, "tmp", "Outer"), nullptr);
  // Setting again replaces; removing uses the storing key.
  set_string_var(t, "MSG", false, "", bytes("ho"));
  EXPECT_EQ(lookup_string_var(t, "msg", "")->bytes, "ho");
  remove_string_var(t, "Msg", false, "");
  EXPECT_EQ(lookup_string_var(t, "msg", ""), nullptr);
}

// A local name's key is scope, blank, dotted name, so it cannot meet the key of a global name.
// With an empty scope the blank stays in front.
TEST(StringVariables, Keys) {
  EXPECT_EQ(make_name_key(".loop", "Main"), "MAIN .LOOP");
  EXPECT_EQ(make_name_key("Count", "Main"), "COUNT");
  EXPECT_EQ(make_name_key(".tmp", ""), " .TMP");
  EXPECT_EQ(make_storing_key(".tmp", false, ""), " .TMP");
  // The flag makes a name local though it has no dot, and the key gains one, so x stored this way
  // is found as .x. Leading dots do not add up: ..y becomes S .Y.
  EXPECT_EQ(make_storing_key("x", true, "S"), "S .X");
  EXPECT_EQ(make_storing_key("x", true, "S"), make_name_key(".x", "S"));
  EXPECT_EQ(make_storing_key("..y", false, "s"), "S .Y");
  // Only a-z change case.
  EXPECT_EQ(make_name_key("\xC3\xA9t\xC3\xA9", ""), "\xC3\xA9T\xC3\xA9");
  SetstrTables t;
  set_string_var(t, "x", true, "S", bytes("1"));
  EXPECT_NE(lookup_string_var(t, ".x", "S"), nullptr);
  EXPECT_TRUE(setstr_has_key(t, "S .X"));
  EXPECT_FALSE(setstr_has_key(t, "X"));
  set_string_var(t, std::string(".u"), bytes("u"));
  EXPECT_TRUE(setstr_has_key(t, " .U"));
}

TEST(StringVariables, NumericVariables) {
  SetstrTables t;
  EXPECT_FALSE(lookup_numeric_var(t, "k", ""));
  set_numeric_var(t, "k", -5);
  set_numeric_var(t, ".n", false, "Sc", 7);
  EXPECT_EQ(lookup_numeric_var(t, "K", "x"), -5);
  EXPECT_EQ(lookup_numeric_var(t, ".n", "sc"), 7);
  // Only a number is stored under K, so the key check covers the numeric table as well as the
  // strings.
  EXPECT_TRUE(setstr_has_key(t, "K"));
  remove_numeric_var(t, "k", false, "");
  EXPECT_FALSE(lookup_numeric_var(t, "k", ""));
  auto state = new_setstr_state();
  {
    // The guard ends with this block, before any_name_undefined is handed the state itself rather
    // than its tables.
    SetstrGuard g = lock_setstr_state(*state);
    set_numeric_var(g.tables(), "a", 1);
    set_string_var(g.tables(), "b", false, "", bytes(""));
  }
  // One name is a number and the other an empty string: either table counts, and an empty value is
  // still a defined one.
  const std::string_view names[] = {"A", "b"};
  EXPECT_FALSE(any_name_undefined(names, *state, ""));
  const std::string_view more[] = {"a", "c", "b"};
  EXPECT_TRUE(any_name_undefined(more, *state, ""));
  clear_setstr_tables(t);
  EXPECT_TRUE(t.strings.empty());
  EXPECT_TRUE(t.numbers.empty());
}

// An entry stays in the first tables only if the second hold the same name with an equal value.
// The bytes x and a list of the one item x have the same text but differ in kind, so that name is
// dropped, as is a number that is 1 on one side and 2 on the other.
TEST(StringVariables, RetainKeepsWhatBothStatesAgreeOn) {
  SetstrTables a;
  SetstrTables b;
  set_string_var(a, "same", false, "", bytes("x"));
  set_string_var(b, "same", false, "", bytes("x"));
  set_string_var(a, "other", false, "", bytes("x"));
  set_string_var(b, "other", false, "", list({"x"}));
  set_string_var(a, "gone", false, "", bytes("x"));
  set_numeric_var(a, "n", 1);
  set_numeric_var(b, "n", 1);
  set_numeric_var(a, "m", 1);
  set_numeric_var(b, "m", 2);
  retain_setstr_names(a, b);
  EXPECT_NE(lookup_string_var(a, "same", ""), nullptr);
  EXPECT_EQ(lookup_string_var(a, "other", ""), nullptr);
  EXPECT_EQ(lookup_string_var(a, "gone", ""), nullptr);
  EXPECT_EQ(lookup_numeric_var(a, "n", ""), 1);
  EXPECT_FALSE(lookup_numeric_var(a, "m", ""));
  SetstrRef shared = share_setstr_state(std::move(a));
  SetstrGuard g = lock_setstr_state(*shared);
  EXPECT_NE(lookup_string_var(g.tables(), "SAME", ""), nullptr);
}

TEST(StringValues, Append) {
  struct Case {
    StringValue target;
    StringValue piece;
    StringValue expected;
  };
  // A list target takes bytes as one new item, except empty bytes or a lone comma, which add
  // nothing. A bytes target that meets a list turns into a list with its old bytes as first item,
  // again unless they were empty or a comma. Two byte values are simply joined.
  const std::vector<Case> cases = {
      {list({"a"}), list({"b", "c"}), list({"a", "b", "c"})},
      {list({"a"}), bytes(","), list({"a"})},
      {list({"a"}), bytes(""), list({"a"})},
      {list({"a"}), bytes("bc"), list({"a", "bc"})},
      {bytes(""), list({"x", "y"}), list({"x", "y"})},
      {bytes(","), list({"x"}), list({"x"})},
      {bytes("ab"), list({"x"}), list({"ab", "x"})},
      {bytes("ab"), bytes("cd"), bytes("abcd")},
  };
  for (const Case& c : cases) {
    StringValue t = c.target;
    EXPECT_TRUE(string_value_append(t, c.piece));
    EXPECT_EQ(t, c.expected) << string_value_text(c.target) << " + " << string_value_text(c.piece);
  }
}

TEST(StringValues, AppendStopsAtTheCapAndLeavesTheValue) {
  // One byte short of the cap, so the next byte fits exactly and the one after is refused with the
  // value left as it was.
  StringValue v = bytes(std::string(kMaxStringValueBytes - 1, 'a'));
  EXPECT_TRUE(string_value_append(v, bytes("b")));
  EXPECT_EQ(v.bytes.size(), kMaxStringValueBytes);
  EXPECT_FALSE(string_value_append(v, bytes("c")));
  EXPECT_EQ(v.bytes.size(), kMaxStringValueBytes);
  EXPECT_EQ(v.bytes.back(), 'b');
  StringValue l = list(std::vector<std::string>(kMaxStringValueItems, "x"));
  EXPECT_FALSE(string_value_append(l, list({"y"})));
  EXPECT_FALSE(string_value_append(l, bytes("y")));
  EXPECT_EQ(l.items.size(), kMaxStringValueItems);
  // The value is appended to itself, so target and piece are one object. Two bytes doubled 19
  // times make 2^20; the next doubling is refused, which ends the loop. The bound of 40 only keeps
  // a missing cap from running on.
  StringValue doubling = bytes("ab");
  int steps = 0;
  while (string_value_append(doubling, doubling) && steps < 40) ++steps;
  EXPECT_EQ(steps, 19);
  EXPECT_LE(doubling.bytes.size(), kMaxStringValueBytes);
}

// Byte positions count from 1 and, in a list, run over the text joined with commas: AB,XY has its
// comma at 3 and nothing at 6, which reads as 0. Item indexes count from 0, and one out of range
// gives no value instead of a zero.
TEST(StringValues, BytesItemsAndText) {
  const StringValue l = list({"AB", "XY"});
  EXPECT_EQ(string_value_byte_at(l, 3), ',');
  EXPECT_EQ(string_value_byte_at(l, 1), 'A');
  EXPECT_EQ(string_value_byte_at(l, 6), 0);
  EXPECT_EQ(string_value_byte_at(l, 0), 0);
  EXPECT_EQ(string_value_byte_at(list({}), 1), 0);
  const StringValue xyz = bytes("XYZ");
  EXPECT_EQ(string_value_item(xyz, 1), bytes("Y"));
  EXPECT_FALSE(string_value_item(xyz, 3));
  EXPECT_FALSE(string_value_item(xyz, -1));
  EXPECT_EQ(string_value_item(l, 1), bytes("XY"));
  EXPECT_EQ(string_value_text(l), "AB,XY");
  // A byte above 127 survives the trip through text and back.
  const std::string raw = "A\xE9";
  const auto decoded = atari_text::decode_atari_text(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  ASSERT_TRUE(decoded);
  const StringValue from_text = list({std::string(decoded->text())});
  // The decoded form of the high byte counts as one position, however many bytes its text takes: 2
  // gives 0xE9 and 3 is already past the end.
  EXPECT_EQ(string_value_byte_at(from_text, 2), 0xE9);
  EXPECT_EQ(string_value_byte_at(from_text, 3), 0);
  EXPECT_EQ(string_value_item(from_text, 0), bytes(raw));
  EXPECT_EQ(string_value_text(bytes(raw)), decoded->text());
  EXPECT_EQ(string_value_byte_at(bytes(raw), 2), 0xE9);
}

TEST(StringValues, NumericReadings) {
  struct Case {
    StringValue value;
    std::int64_t number;
  };
  // Text that is a number gives that number; other text gives its first four bytes, high byte
  // first, so ABCDE reads as 0x41424344. A list is read by its first item. A dollar or percent
  // prefix commits to a number: $xyz and a hexadecimal value beyond the signed 64-bit range give
  // 0, not their bytes.
  for (const Case& c : std::vector<Case>{
           {bytes("42"), 42},
           {bytes(" -7 "), -7},
           {bytes("AB"), 0x4142},
           {bytes("ABCDE"), 0x41424344},
           {bytes(""), 0},
           {bytes("\xFF"), 0xFF},
           {list({" $1F ", "2"}), 31},
           {list({"%101"}), 5},
           {list({"$xyz"}), 0},
           {list({"12"}), 12},
           {list({"ab"}), 0x6162},
           {list({}), 0},
           {list({"\xEE\x80\x80\xEE\x82\xA9"}), 0xA9},
           {list({"$FF"}), 255},
           {list({"-12"}), -12},
           {list({"$"}), 0},
           {list({"AB"}), 0x4142},
           {list({"ABCDE"}), 0x41424344},
           {list({"$-10"}), -16},
           {list({"%+11"}), 3},
           {list({"$8000000000000000"}), 0},
           // A text that reads as no number gives its own bytes, blanks
           // included.
           {list({" ab "}), 0x20616220},
       }) {
    EXPECT_EQ(string_value_as_number(c.value), c.number) << string_value_text(c.value);
  }
  // Quotes around an item are taken off before its bytes are read, and a missing item counts as 0.
  const StringValue l = list({"1", "'AB'", "$10"});
  EXPECT_EQ(string_value_item_as_number(l, 0), 1);
  EXPECT_EQ(string_value_item_as_number(l, 1), 0x4142);
  EXPECT_EQ(string_value_item_as_number(l, 2), 16);
  EXPECT_EQ(string_value_item_as_number(l, 3), 0);
  EXPECT_EQ(string_value_item_as_number(l, -1), 0);
  EXPECT_EQ(string_value_item_as_number(bytes("abc"), 1), 'b');
  // Apostrophes go first, then double quotes, every one at either end.
  const StringValue q = list({"a", "'B'", "'\"x\"'", "''AB''", " \"C\" "});
  EXPECT_EQ(string_value_element_as_number(q, 1), 0x42);
  EXPECT_EQ(string_value_element_as_number(q, 2), 0x78);
  EXPECT_EQ(string_value_element_as_number(q, 3), 0x4142);
  EXPECT_EQ(string_value_element_as_number(q, 4), 0x43);
  EXPECT_EQ(string_value_element_as_number(list({"a", "b"}), 5), 0);
  // The lowest 64-bit value must be read with its sign: its magnitude, 2^63, is refused as a
  // positive number.
  EXPECT_EQ(text_integer_reading("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(text_integer_reading("9223372036854775808"));
  EXPECT_FALSE(text_integer_reading("+"));
  EXPECT_FALSE(text_integer_reading("1 2"));
}

TEST(SetstrLock, APoisonedLockIsUsedAndReportedOnce) {
  SetstrRef state = new_setstr_state();
  try {
    // Unwinding destroys this guard, which marks the state; the value set before the throw stays
    // in the tables.
    SetstrGuard g = lock_setstr_state(*state);
    set_numeric_var(g.tables(), "kept", 3);
    throw std::runtime_error("while holding the lock");
  } catch (const std::runtime_error&) {
  }
  // The mark is not reported until a later lock meets it, hence the second lock below. Taking the
  // report clears it.
  EXPECT_FALSE(setstr_poisoning_seen(*state));
  {
    SetstrGuard g = lock_setstr_state(*state);
    EXPECT_EQ(lookup_numeric_var(g.tables(), "kept", ""), 3);
  }
  EXPECT_TRUE(setstr_poisoning_seen(*state));
  EXPECT_TRUE(take_setstr_poisoning(*state));
  EXPECT_FALSE(take_setstr_poisoning(*state));
  // A guard destroyed in an unwinding that began before it was taken does
  // not poison.
  SetstrRef clean = new_setstr_state();
  // Here the guard is both made and destroyed while the exception is in flight, so its own work
  // did not fail and must leave no mark.
  struct LocksInDestructor {
    SetstrState* s;
    ~LocksInDestructor() { SetstrGuard g = lock_setstr_state(*s); }
  };
  try {
    LocksInDestructor l{clean.get()};
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  { SetstrGuard g = lock_setstr_state(*clean); }
  // Asked only after one more lock, since a mark shows up no earlier than that.
  EXPECT_FALSE(setstr_poisoning_seen(*clean));
}

}  // namespace
}  // namespace vq::assembler
