// The named switches that select variants of a 680x0 bus timing model, the
// label each contributes to the description of the active variant, their
// typed readers, an address window and a hexadecimal-list lookup. The names
// have the form of environment variables (KQ_..., KQARM); where the settings
// come from is the caller's choice.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::m68k {

// Switch name to value text, ordered by name byte for byte.
using BusTimingSwitches = std::map<std::string, std::string, std::less<>>;

// Whether `name` is present and its value, trimmed of white space, is
// neither empty nor "0" nor "false" (in any letter case).
bool switch_is_set(const BusTimingSwitches& settings, std::string_view name);

// The labels of the variant `settings` selects, in their fixed order, joined
// with "+"; "baseline" when no label applies.
std::string bus_feature_labels(const BusTimingSwitches& settings);
// The labels of an empty settings map.
std::string default_bus_feature_labels();

// Typed readers. Each takes the settings or null for none at all, which
// answers the documented default without reading any switch.
bool hostport_wr_seq_enabled(const BusTimingSwitches* settings);
bool tas_prime_after_store_enabled(const BusTimingSwitches* settings);
bool jmp_always_taken_flush_enabled(const BusTimingSwitches* settings);
bool mfp_pos_ref_const_enabled(const BusTimingSwitches* settings);
bool jmp_ext_pipe_off(const BusTimingSwitches* settings);
bool hostport_long_span(const BusTimingSwitches* settings);
bool flushov_all_taken(const BusTimingSwitches* settings);
bool flushov_census(const BusTimingSwitches* settings);
bool mfp_pos_no_pre_ext(const BusTimingSwitches* settings);

struct AddressWindow {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend constexpr bool operator==(const AddressWindow&, const AddressWindow&) = default;
};
// The window the default KQARM value "1" names.
inline constexpr AddressWindow kDefaultArmWindow{0xE7D480, 0xE7D4D0};

// The address window KQARM names: "START-END" (each side hexadecimal, "0x"
// allowed, a side that does not parse reads as 0), one hexadecimal address
// (a window of that address alone), or anything else, "1" included, for the
// default window. None without settings or without KQARM.
std::optional<AddressWindow> arm_window(const BusTimingSwitches* settings);

// A 32-bit hexadecimal number: white space around it, one leading "0x" and
// then one "+" allowed; any number of digits while the value fits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);

// The comma-separated numbers of `text` that parse, in order; the pieces
// that do not are skipped.
std::vector<std::uint32_t> parse_hex_list(std::string_view text);

// Whether `value` is in the list `list_text` names. Parsed lists are kept
// for the whole process behind one lock; once a call has failed while
// holding it, the kept lists are no longer trusted and every later call
// answers false.
bool hex_list_contains(std::string_view list_text, std::uint32_t value);

}  // namespace vq::m68k
