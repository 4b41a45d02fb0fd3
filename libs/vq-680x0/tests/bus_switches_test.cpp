// The bus timing switches: how values set them, the variant's labels, the
// readers' defaults, the KQARM window and the hexadecimal readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bus/hex_list_memo.hpp"
#include "vq/m68k/bus_switches.hpp"

namespace vq::m68k {
namespace {

// The labels listed while no switch is set, joined by '+'. The two literals are one string, so the
// '+' ending the first joins the fifth and sixth labels.
constexpr const char* kDefaultLabels =
    "extword-drain+tas-prime-after-store+hostport-wr-seq+jmp-ext-encoding+jmp-always-taken-flush+"
    "trap-head-internal+trap-refill-internal+read-win-seed-rca";

// The eight switches whose labels are listed while they are off, all on.
const BusTimingSwitches kEveryDefaultOff = {
    {"KQ_NO_WIDE_BRANCH_RESOLVE", "1"}, {"KQ_NO_TAS_PRIME_AFTER_STORE", "1"}, {"KQ_NO_HOSTPORT_WR_SEQ", "1"},
    {"KQ_JMP_EXT_PIPE_OFF", "1"},       {"KQ_JMP_FLUSHED_OV_OFF", "1"},       {"KQ_NO_TRAP_HEAD_INTERNAL", "1"},
    {"KQ_NO_TRAP_REFILL_INTERNAL", "1"}, {"KQ_NO_READ_WIN_SEED", "1"},
};

// Takes `settings` by value and returns the enlarged copy, so a shared constant such as
// kEveryDefaultOff stays as it is. insert keeps the value already stored under a repeated name:
// `more` can add switches but not change one.
BusTimingSwitches with(BusTimingSwitches settings, const BusTimingSwitches& more) {
  settings.insert(more.begin(), more.end());
  return settings;
}

// Blanks around a value are dropped and letter case is ignored before the comparison, so "
// fAlSe\t" is off. There is no reading as a number or a word beyond that: "00", "0x0" and "no" all
// set the switch.
TEST(SwitchIsSet, OnlyEmptyZeroAndFalseLeaveASwitchOff) {
  const struct {
    const char* value;
    bool set;
  } cases[] = {
      {"1", true},      {"yes", true},   {"00", true},     {"no", true},  {"TRUE", true}, {"0x0", true},
      {"", false},      {"   ", false},  {"\t\n", false},  {"0", false},  {" 0 ", false}, {"false", false},
      {"False", false}, {"FALSE", false}, {" fAlSe\t", false},
  };
  for (const auto& c : cases) {
    const BusTimingSwitches s{{"KQ_FILL_OV_ONCE", c.value}};
    // The quotes in the message make blanks and the empty value visible.
    EXPECT_EQ(switch_is_set(s, "KQ_FILL_OV_ONCE"), c.set) << '"' << c.value << '"';
  }
  // A switch that is absent from the settings reads as off.
  EXPECT_FALSE(switch_is_set({}, "KQ_FILL_OV_ONCE"));
  EXPECT_FALSE(switch_is_set({{"kq_fill_ov_once", "1"}}, "KQ_FILL_OV_ONCE"));  // names are exact
}

// An unknown name changes nothing, and a label's position comes from the library's table, not from
// the order of the settings.
TEST(BusFeatureLabels, ListTheVariantInTableOrder) {
  EXPECT_EQ(default_bus_feature_labels(), kDefaultLabels);
  EXPECT_EQ(bus_feature_labels({}), kDefaultLabels);
  EXPECT_EQ(bus_feature_labels({{"SOMETHING_ELSE", "1"}}), kDefaultLabels);

  // A switch that is on can take a label away or add one. KQ_NO_WIDE_BRANCH_RESOLVE set to "TRUE"
  // removes "extword-drain", while "False" and " 0 " keep the full default text. With all eight
  // default labels gone the text is "baseline" rather than empty, and one added label replaces
  // that word.
  const struct {
    BusTimingSwitches settings;
    std::string labels;
  } cases[] = {
      {{{"KQ_NO_WIDE_BRANCH_RESOLVE", "TRUE"}},
       "tas-prime-after-store+hostport-wr-seq+jmp-ext-encoding+jmp-always-taken-flush+trap-head-internal+"
       "trap-refill-internal+read-win-seed-rca"},
      {{{"KQ_NO_WIDE_BRANCH_RESOLVE", "False"}}, kDefaultLabels},
      {{{"KQ_NO_WIDE_BRANCH_RESOLVE", " 0 "}}, kDefaultLabels},
      // A "set" label lands in its place among the "not set" ones.
      {{{"KQ_STORE_PRIME_CLASS", "1"}, {"KQ_MFP_POS_REF_CONST_OFF", "1"}},
       "extword-drain+tas-prime-after-store+hostport-wr-seq+jmp-ext-encoding+jmp-always-taken-flush+"
       "store-prime-class+trap-head-internal+trap-refill-internal+read-win-seed-rca+mfp-pos-ref-const-off"},
      {kEveryDefaultOff, "baseline"},
      {with(kEveryDefaultOff, {{"KQ_IRQ_VECTOR_READ_INTERNAL", "on"}, {"KQ_FLUSHOV_CENSUS", "1"}}),  // unlabelled
       "irq-vec-read-internal"},
  };
  for (const auto& c : cases) EXPECT_EQ(bus_feature_labels(c.settings), c.labels);
}

TEST(BusFeatureLabels, EverySwitchOnListsEveryLabelOfASetSwitch) {
  // Eight of these 53 switches remove a default label and the other 45 add one. The expected text
  // below therefore has 45 labels, in the order of this array with those eight left out.
  const char* const names[] = {
      "KQ_NO_WIDE_BRANCH_RESOLVE", "KQ_NO_TAS_PRIME_AFTER_STORE", "KQ_NO_HOSTPORT_WR_SEQ",
      "KQ_JMP_EXT_PIPE_OFF", "KQ_JMP_FLUSHED_OV_OFF", "KQ_INS_ALLOC_ALWAYS", "KQ_STORE_PRIME_CLASS",
      "KQ_NO_TRAP_HEAD_INTERNAL", "KQ_NO_TRAP_REFILL_INTERNAL", "KQ_FLUSHOV_ALL_TAKEN",
      "KQ_HOSTPORT_LONG_SPAN_ON", "KQ_FILL_OV_ONCE", "KQ_WIN_OV_ONCE", "KQ_FILL_OV_WORD",
      "KQ_CHIP16_ODD_PHASE", "KQ_CHIP16_LONG_WAIT", "KQ_CACR_CLEAR_ENTRY", "KQ_INS_ALLOC_ALLOWLIST",
      "KQ_FILL_WORDS_ALIGNED", "KQ_FILL_WORDS_PRIME", "KQ_FILL_PHASE_MCLK", "KQ_FILL_PHASE_ENTRY",
      "KQ_NO_READ_WIN_SEED", "KQ_READ_WIN_SEED_RCB", "KQ_CACR_FREEZE_GATE", "KQ_READ_POS_MCLK",
      "KQ_SEED_ALL_INTERNALS", "KQ_WARM_MISS_SEED_ZERO", "KQ_STORE_CLK_WARM_MISS_SEED_ZERO",
      "KQ_IRQ_DELIVERY_KEEP_WINDOW", "KQ_EXC_WIN_NO_BLANKET_FILL", "KQ_WARM_HIT_PREFETCH_2X",
      "KQ_WARM_HIT_PRIME_UNCHARGED", "KQ_RETURN_TARGET_REFILL", "KQ_READ_WIN_PER_ACCESS",
      "KQ_STORE_SEED_READ_EXIT", "KQ_RMW_ALL_PRE_DELIVERY", "KQ_EXC_WIN_AUTOVECTOR_ONLY",
      "KQ_EXC_WIN_LAST_PUSH", "KQ_EXC_WIN_PUSH_WALK", "KQ_EXC_WIN_PUSH_SEQUENCE", "KQ_EXC_WIN_PUSH_CHARGE",
      "KQ_EXC_WIN_PUSH_CARRY0", "KQ_IRQ_VECTOR_READ_COST", "KQ_IRQ_VECTOR_READ_INTERNAL",
      "KQ_IRQ_ENTRY_REFILL", "KQ_IRQ_ENTRY_VECTOR_ADVANCE", "KQ_PRE_READ_INTERNAL_NEEDS_FETCH",
      "KQ_WARM_HEAD_CARRY0_ABSORBS", "KQ_PRE_READ_WALK_SEES_CLEARED_WIN", "KQ_EXC_WIN_FETCH_OUTCOME",
      "KQ_MFP_POS_NO_PRE_EXT", "KQ_MFP_POS_REF_CONST_OFF",
  };
  BusTimingSwitches all;
  for (const char* n : names) all.try_emplace(n, "1");
  // try_emplace ignores a repeated name without a word, so a duplicate in the array would show up
  // here as a smaller map.
  ASSERT_EQ(all.size(), 53u);
  EXPECT_EQ(bus_feature_labels(all),
            "ins-alloc-always+store-prime-class+flushov-all-taken+hostport-long-span+fill-ov-once+win-ov-once+"
            "fill-ov-word+chip16-odd-phase+chip16-long-wait+cacr-clear-entry+ins-alloc-allowlist+"
            "fill-words-aligned+fill-words-prime+fill-phase-mclk+fill-phase-entry+read-win-seed-rcb+"
            "cacr-freeze-gate+read-pos-mclk+seed-all-internals+warm-miss-seed-zero+"
            "store-clk-warm-miss-seed-zero+irq-delivery-keep-window+exc-win-no-blanket-fill+"
            "warm-hit-prefetch-2x+warm-hit-prime-uncharged+return-target-refill+read-win-per-access+"
            "store-seed-read-exit+rmw-all-pre-delivery+exc-win-autovector-only+exc-win-last-push+"
            "exc-win-push-walk+exc-win-push-sequence+exc-win-push-charge+exc-win-push-carry0+"
            "irq-vector-read-cost+irq-vec-read-internal+irq-entry-refill+irq-entry-vector-advance+"
            "pre-read-internal-needs-fetch+warm-head-carry0-absorbs+pre-read-walk-sees-cleared-win+"
            "exc-win-fetch-outcome+mfp-pos-no-pre-ext+mfp-pos-ref-const-off");
}

// The readers take a pointer to the settings, and null stands for "no settings given". Null, an
// empty map and a switch set to "false" must give the same answer; only a set switch turns it
// round.
TEST(BusSwitchReaders, DefaultsWithoutSettingsAndTheirSwitchOtherwise) {
  using Reader = bool (*)(const BusTimingSwitches*);
  const struct {
    Reader read;
    const char* name;
    // True for the four readers whose switch turns something off, false for the five that report
    // their switch directly.
    bool without_settings;  // also the answer while the switch is off
  } cases[] = {
      {hostport_wr_seq_enabled, "KQ_NO_HOSTPORT_WR_SEQ", true},
      {tas_prime_after_store_enabled, "KQ_NO_TAS_PRIME_AFTER_STORE", true},
      {jmp_always_taken_flush_enabled, "KQ_JMP_FLUSHED_OV_OFF", true},
      {mfp_pos_ref_const_enabled, "KQ_MFP_POS_REF_CONST_OFF", true},
      {jmp_ext_pipe_off, "KQ_JMP_EXT_PIPE_OFF", false},
      {hostport_long_span, "KQ_HOSTPORT_LONG_SPAN_ON", false},
      {flushov_all_taken, "KQ_FLUSHOV_ALL_TAKEN", false},
      {flushov_census, "KQ_FLUSHOV_CENSUS", false},
      {mfp_pos_no_pre_ext, "KQ_MFP_POS_NO_PRE_EXT", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.read(nullptr), c.without_settings) << c.name;
    const BusTimingSwitches empty;
    EXPECT_EQ(c.read(&empty), c.without_settings) << c.name;
    const BusTimingSwitches off{{c.name, "false"}};
    EXPECT_EQ(c.read(&off), c.without_settings) << c.name;
    // The expected value is the inverse for both kinds of reader: hostport_wr_seq_enabled falls to
    // false, flushov_census rises to true.
    const BusTimingSwitches on{{c.name, "1"}};
    EXPECT_EQ(c.read(&on), !c.without_settings) << c.name;
  }
}

// The exact value "1", once trimmed, means the default window, whereas "01" is read as the address
// 1. A value without a dash that does not parse also gives the default. With a dash, a side that
// does not parse becomes 0 instead: "zz-20" gives 0 to 0x20. The split is at the first dash, so
// "10-20-30" has "20-30" as its second side, which fails and gives 0.
TEST(ArmWindow, RangeSingleAddressOrDefault) {
  const struct {
    const char* value;
    AddressWindow window;
  } cases[] = {
      {"1", kDefaultArmWindow},
      {" 1 ", kDefaultArmWindow},
      {"zz", kDefaultArmWindow},
      {"", kDefaultArmWindow},
      {"01", {1, 1}},
      {"FA0000", {0xFA0000, 0xFA0000}},
      {" 0xfa0000 ", {0xFA0000, 0xFA0000}},
      {"E00000-E3FFFF", {0xE00000, 0xE3FFFF}},
      {"0xE00000-0xe3ffff", {0xE00000, 0xE3FFFF}},
      {"+10-+20", {0x10, 0x20}},
      {"zz-20", {0, 0x20}},
      {"10-", {0x10, 0}},
      {" 10-20", {0, 0x20}},  // the sides are not trimmed
      {"10-20-30", {0x10, 0}},
  };
  for (const auto& c : cases) {
    const BusTimingSwitches s{{"KQARM", c.value}};
    EXPECT_EQ(arm_window(&s), c.window) << '"' << c.value << '"';
  }
  // What counts is that KQARM is present. Without it, or without settings, there is no window, yet
  // an empty KQARM still gives the default one.
  EXPECT_EQ(arm_window(nullptr), std::nullopt);
  const BusTimingSwitches without{{"KQ_FILL_OV_ONCE", "1"}};
  EXPECT_EQ(arm_window(&without), std::nullopt);
}

// Outer blanks go first, then one lower-case "0x", then one '+', in that order: "0x+40" parses and
// "+0x20" does not. At least one digit must remain. The size limit counts from the first digit
// that is not 0, so "0FFFFFFFF" fits and "100000000" does not.
TEST(ParseHexU32, DigitsWithinThirtyTwoBits) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"10", 0x10},
      {"  aBcD\t", 0xABCD},
      {"0x20", 0x20},
      {"+30", 0x30},
      {"0x+40", 0x40},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"0FFFFFFFF", 0xFFFFFFFF},  // nine digits, the first 0
      {"000000000012", 0x12},
      {"100000000", std::nullopt},  // nine significant digits
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"0x", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"0X20", std::nullopt},
      {"+0x20", std::nullopt},
      {"0x0x20", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
      {"zz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hex_u32(c.text), c.value) << '"' << c.text << '"';
}

// The text is split at commas and each piece goes by the rules for a single number, so the blank
// before "0x20" does no harm. A piece that fails leaves no gap or zero behind, and repeated values
// stay.
TEST(ParseHexList, KeepsThePiecesThatParseInOrder) {
  using L = std::vector<std::uint32_t>;
  EXPECT_EQ(parse_hex_list("10, 0x20,zz,+30"), (L{0x10, 0x20, 0x30}));
  EXPECT_EQ(parse_hex_list(""), L{});
  EXPECT_EQ(parse_hex_list(",,"), L{});
  EXPECT_EQ(parse_hex_list("5,5,,4"), (L{5, 5, 4}));
}

TEST(HexListContains, AnswersFromTheParsedList) {
  EXPECT_TRUE(hex_list_contains("10, 0x20,zz,+30", 0x20));
  EXPECT_TRUE(hex_list_contains("10, 0x20,zz,+30", 0x30));
  EXPECT_FALSE(hex_list_contains("10, 0x20,zz,+30", 0x40));
  // An empty text gives an empty list, not a list holding 0.
  EXPECT_FALSE(hex_list_contains("", 0));
  // Many threads at once, on texts old and new.
  std::vector<std::jthread> threads;
  // Sized before the threads start and not resized afterwards, so each thread can write its own
  // int without a lock. A vector<bool> would pack several results into one byte and make those
  // writes race.
  std::vector<int> found(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t, &found] {
      for (std::uint32_t v = 0; v < 64; ++v) {
        // The eight threads ask about the same eight texts, "1,2,3,0" to "1,2,3,7". For v = 5 the
        // text is "1,2,3,5" and 1 is found; for v = 4 it is "1,2,3,4" and 0 is not.
        found[t] += hex_list_contains("1,2,3," + std::to_string(v % 8), v % 4) ? 1 : 0;
      }
    });
  }
  // Destroying a jthread joins it, so all counts are final before the loop below reads them.
  threads.clear();
  for (const int f : found) EXPECT_EQ(f, 56);  // v % 4 is 0 (in the list only when v % 8 is 0) in 8 of 64
}

}  // namespace
}  // namespace vq::m68k
