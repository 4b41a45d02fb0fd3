// The bus timing switches: how a value sets a switch, the labels of the
// active variant, the typed readers and the KQARM address window.
#include "vq/m68k/bus_switches.hpp"

#include <algorithm>
#include <array>

#include "bus/hex_list_memo.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::m68k {
namespace {

// Ties a switch to its label in the variant text. The flag lets a switch that turns a feature off
// list that feature while the switch is absent.
struct LabelledSwitch {
  std::string_view name;
  std::string_view label;
  bool listed_when_set;  // else the label is listed while the switch is off
};

// Labels are joined in this order, so moving a row changes the text. The array size must match the
// rows: a spare, empty row would count as an unset switch listed while off, and would add an empty
// label.
constexpr std::array<LabelledSwitch, 53> kLabelledSwitches = {{
    {"KQ_NO_WIDE_BRANCH_RESOLVE", "extword-drain", false},
    {"KQ_NO_TAS_PRIME_AFTER_STORE", "tas-prime-after-store", false},
    {"KQ_NO_HOSTPORT_WR_SEQ", "hostport-wr-seq", false},
    {"KQ_JMP_EXT_PIPE_OFF", "jmp-ext-encoding", false},
    {"KQ_JMP_FLUSHED_OV_OFF", "jmp-always-taken-flush", false},
    {"KQ_INS_ALLOC_ALWAYS", "ins-alloc-always", true},
    {"KQ_STORE_PRIME_CLASS", "store-prime-class", true},
    {"KQ_NO_TRAP_HEAD_INTERNAL", "trap-head-internal", false},
    {"KQ_NO_TRAP_REFILL_INTERNAL", "trap-refill-internal", false},
    {"KQ_FLUSHOV_ALL_TAKEN", "flushov-all-taken", true},
    {"KQ_HOSTPORT_LONG_SPAN_ON", "hostport-long-span", true},
    {"KQ_FILL_OV_ONCE", "fill-ov-once", true},
    {"KQ_WIN_OV_ONCE", "win-ov-once", true},
    {"KQ_FILL_OV_WORD", "fill-ov-word", true},
    {"KQ_CHIP16_ODD_PHASE", "chip16-odd-phase", true},
    {"KQ_CHIP16_LONG_WAIT", "chip16-long-wait", true},
    {"KQ_CACR_CLEAR_ENTRY", "cacr-clear-entry", true},
    {"KQ_INS_ALLOC_ALLOWLIST", "ins-alloc-allowlist", true},
    {"KQ_FILL_WORDS_ALIGNED", "fill-words-aligned", true},
    {"KQ_FILL_WORDS_PRIME", "fill-words-prime", true},
    {"KQ_FILL_PHASE_MCLK", "fill-phase-mclk", true},
    {"KQ_FILL_PHASE_ENTRY", "fill-phase-entry", true},
    {"KQ_NO_READ_WIN_SEED", "read-win-seed-rca", false},
    {"KQ_READ_WIN_SEED_RCB", "read-win-seed-rcb", true},
    {"KQ_CACR_FREEZE_GATE", "cacr-freeze-gate", true},
    {"KQ_READ_POS_MCLK", "read-pos-mclk", true},
    {"KQ_SEED_ALL_INTERNALS", "seed-all-internals", true},
    {"KQ_WARM_MISS_SEED_ZERO", "warm-miss-seed-zero", true},
    {"KQ_STORE_CLK_WARM_MISS_SEED_ZERO", "store-clk-warm-miss-seed-zero", true},
    {"KQ_IRQ_DELIVERY_KEEP_WINDOW", "irq-delivery-keep-window", true},
    {"KQ_EXC_WIN_NO_BLANKET_FILL", "exc-win-no-blanket-fill", true},
    {"KQ_WARM_HIT_PREFETCH_2X", "warm-hit-prefetch-2x", true},
    {"KQ_WARM_HIT_PRIME_UNCHARGED", "warm-hit-prime-uncharged", true},
    {"KQ_RETURN_TARGET_REFILL", "return-target-refill", true},
    {"KQ_READ_WIN_PER_ACCESS", "read-win-per-access", true},
    {"KQ_STORE_SEED_READ_EXIT", "store-seed-read-exit", true},
    {"KQ_RMW_ALL_PRE_DELIVERY", "rmw-all-pre-delivery", true},
    {"KQ_EXC_WIN_AUTOVECTOR_ONLY", "exc-win-autovector-only", true},
    {"KQ_EXC_WIN_LAST_PUSH", "exc-win-last-push", true},
    {"KQ_EXC_WIN_PUSH_WALK", "exc-win-push-walk", true},
    {"KQ_EXC_WIN_PUSH_SEQUENCE", "exc-win-push-sequence", true},
    {"KQ_EXC_WIN_PUSH_CHARGE", "exc-win-push-charge", true},
    {"KQ_EXC_WIN_PUSH_CARRY0", "exc-win-push-carry0", true},
    {"KQ_IRQ_VECTOR_READ_COST", "irq-vector-read-cost", true},
    {"KQ_IRQ_VECTOR_READ_INTERNAL", "irq-vec-read-internal", true},
    {"KQ_IRQ_ENTRY_REFILL", "irq-entry-refill", true},
    {"KQ_IRQ_ENTRY_VECTOR_ADVANCE", "irq-entry-vector-advance", true},
    {"KQ_PRE_READ_INTERNAL_NEEDS_FETCH", "pre-read-internal-needs-fetch", true},
    {"KQ_WARM_HEAD_CARRY0_ABSORBS", "warm-head-carry0-absorbs", true},
    {"KQ_PRE_READ_WALK_SEES_CLEARED_WIN", "pre-read-walk-sees-cleared-win", true},
    {"KQ_EXC_WIN_FETCH_OUTCOME", "exc-win-fetch-outcome", true},
    {"KQ_MFP_POS_NO_PRE_EXT", "mfp-pos-no-pre-ext", true},
    {"KQ_MFP_POS_REF_CONST_OFF", "mfp-pos-ref-const-off", true},
}};

// Strips one lowercase prefix only; in "0X1F" the X stays and the digit reader refuses it.
std::string_view without_hex_prefix(std::string_view text) {
  return text.starts_with("0x") ? text.substr(2) : text;
}

// One "+" and then hexadecimal digits only, the value within 32 bits.
std::optional<std::uint32_t> read_hex_digits(std::string_view text) {
  // The sign is looked for after the prefix has gone, so "0x+1F" reads as 31 while "+0x1F" fails
  // at the x.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = vq::hex_digit_value(static_cast<unsigned char>(c));
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // Leading zeros are harmless, and "100000000" is refused at its ninth digit.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The default when there are no settings at all, else whether the switch
// is set (or, for `when_set` false, whether it is not).
bool read_switch(const BusTimingSwitches* settings, std::string_view name, bool when_set, bool fallback) {
  // The callers below pass a fallback opposite to when_set, so a null pointer gives the same
  // answer as settings that lack the switch.
  if (settings == nullptr) return fallback;
  return switch_is_set(*settings, name) == when_set;
}

}  // namespace

// A switch is off when it is missing, blank, "0" or "false" in any letter case. Other text turns
// it on, so "no" and "00" both count as set.
bool switch_is_set(const BusTimingSwitches& settings, std::string_view name) {
  const auto it = settings.find(name);
  if (it == settings.end()) return false;
  const std::string_view value = vq::trim_white_space(it->second);
  return !value.empty() && value != "0" && !vq::equals_ascii_nocase(value, "false");
}

std::string bus_feature_labels(const BusTimingSwitches& settings) {
  std::string labels;
  for (const auto& s : kLabelledSwitches) {
    // Keeps a row only when the switch's state is the one its label stands for: an unset
    // KQ_NO_HOSTPORT_WR_SEQ lists "hostport-wr-seq", an unset KQ_FILL_OV_ONCE lists nothing.
    if (switch_is_set(settings, s.name) != s.listed_when_set) continue;
    if (!labels.empty()) labels.push_back('+');
    labels.append(s.label);
  }
  // "baseline" does not mean empty settings: it needs every switch listed while off to be set and
  // every other one in the table to be off.
  return labels.empty() ? std::string("baseline") : labels;
}

// Empty settings still give labels, those of the rows listed while off, from "extword-drain"
// through to "read-win-seed-rca".
std::string default_bus_feature_labels() { return bus_feature_labels({}); }

// True unless the switch is set, since the switch names the feature's removal. The next three
// readers work the same way.
bool hostport_wr_seq_enabled(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_NO_HOSTPORT_WR_SEQ", false, true);
}
bool tas_prime_after_store_enabled(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_NO_TAS_PRIME_AFTER_STORE", false, true);
}
bool jmp_always_taken_flush_enabled(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_JMP_FLUSHED_OV_OFF", false, true);
}
bool mfp_pos_ref_const_enabled(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_MFP_POS_REF_CONST_OFF", false, true);
}
// From here to mfp_pos_no_pre_ext the sense is direct: false until the switch is set.
bool jmp_ext_pipe_off(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_JMP_EXT_PIPE_OFF", true, false);
}
bool hostport_long_span(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_HOSTPORT_LONG_SPAN_ON", true, false);
}
bool flushov_all_taken(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_FLUSHOV_ALL_TAKEN", true, false);
}
// This switch has no row in kLabelledSwitches, so setting it leaves the variant's label text as it
// was.
bool flushov_census(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_FLUSHOV_CENSUS", true, false);
}
bool mfp_pos_no_pre_ext(const BusTimingSwitches* settings) {
  return read_switch(settings, "KQ_MFP_POS_NO_PRE_EXT", true, false);
}

// No settings or no KQARM entry means no window. A value with a dash gives two bounds, "1000-1FFF"
// becoming 0x1000 and 0x1FFF; any other value gives a single address or the default window.
std::optional<AddressWindow> arm_window(const BusTimingSwitches* settings) {
  if (settings == nullptr) return std::nullopt;
  const auto it = settings->find(std::string_view("KQARM"));
  if (it == settings->end()) return std::nullopt;
  const std::string_view value = it->second;
  if (const auto dash = value.find('-'); dash != std::string_view::npos) {
    // A side that cannot be read becomes 0, so "1000-" gives 0x1000 and 0. The sides are not
    // trimmed, so a blank next to the dash also makes its side 0.
    const auto side = [](std::string_view s) { return read_hex_digits(without_hex_prefix(s)).value_or(0); };
    return AddressWindow{side(value.substr(0, dash)), side(value.substr(dash + 1))};
  }
  const auto single = parse_hex_u32(value);
  // The text "1" is a plain request for the default window, as is text that is not a number. "01"
  // differs from "1" and gives the window from address 1 to 1, and "0" gives address 0 rather than
  // no window.
  if (!single || vq::trim_white_space(value) == "1") return kDefaultArmWindow;
  return AddressWindow{*single, *single};
}

// Trimming comes before the prefix test, since a leading blank would hide the "0x": " 0x1F " gives
// 31.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
  return read_hex_digits(without_hex_prefix(vq::trim_white_space(text)));
}

// Items that cannot be read are skipped, and order and duplicates are kept: "10,,zz,20" gives 0x10
// and 0x20.
std::vector<std::uint32_t> parse_hex_list(std::string_view text) {
  std::vector<std::uint32_t> values;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma the substring runs to the end of the text, so the last item is read before
    // the loop stops.
    if (const auto v = parse_hex_u32(text.substr(0, comma))) values.push_back(*v);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return values;
}

// The lock is held through parsing and searching, so two threads asking about a new list cannot
// both insert it.
bool HexListMemo::contains(std::string_view list_text, std::uint32_t value) {
  const std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  try {
    auto it = lists_.find(list_text);
    // Only a text not seen before is copied and parsed; the transparent comparator lets the lookup
    // above work on the view itself. Entries are never removed, so the memo grows with each
    // different text.
    if (it == lists_.end()) it = lists_.emplace(std::string(list_text), parse_hex_list(list_text)).first;
    return std::find(it->second.begin(), it->second.end(), value) != it->second.end();
  } catch (...) {
    poisoned_ = true;
    // The call that failed passes its exception on; only later calls get the plain false.
    throw;
  }
}

// The flag is an ordinary bool written under the lock, so reading it takes the lock too, which is
// why the mutex is mutable.
bool HexListMemo::poisoned() const {
  const std::lock_guard lock(mutex_);
  return poisoned_;
}

// One memo serves the whole process, made on the first call; the language makes that first
// construction safe between threads.
bool hex_list_contains(std::string_view list_text, std::uint32_t value) {
  static HexListMemo memo;
  return memo.contains(list_text, value);
}

}  // namespace vq::m68k
