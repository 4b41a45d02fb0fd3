/*
 * Reads catalogue values out of parsed JSON and answers a bad value with a message instead of an
 * exception. `parse_dispatch` turns text into JSON and passes it to `read_dispatch`, which picks
 * the form by its kind and leaves the numbers to `read_trap` and `read_unsigned`. The first error
 * met is handed up unchanged, and `describe_json_value` gives the type errors their common
 * wording. Separate helpers name extension slots and step through the fingerprint rows with a
 * cursor that the caller holds.
 */
#include "stos/catalogue_records.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_teardown.hpp"

namespace zuviz {

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.dump());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case nlohmann::json::value_t::string:
      // `dump` adds the quotes and escapes itself, so the format has no marks around the value.
      return fmt::format("string {}", value.dump());
    case nlohmann::json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

namespace {

std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& value,
                                                        std::uint64_t max,
                                                        std::string_view type_name) {
  // The unsigned test comes first because a value above the signed range would turn negative in
  // the `int64_t` read. Signed storage is accepted too, since JSON built in code may hold a
  // non-negative number that way.
  if (value.is_number_unsigned() ||
      (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    const auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
  }
  // Reached by integers that are negative or above `max`: 256 for a "u8" gives "invalid value:
  // integer `256`, expected u8". Other types, 1.5 for instance, fall through to the "invalid type"
  // message.
  if (value.is_number_integer()) {
    return std::unexpected(
        fmt::format("invalid value: integer `{}`, expected {}", value.dump(), type_name));
  }
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json_value(value), type_name));
}

std::expected<Dispatch, std::string> read_trap(const nlohmann::json& value) {
  const nlohmann::json* vector = nullptr;
  const nlohmann::json* selector = nullptr;
  if (value.is_object()) {
    const auto v = value.find("vector");
    if (v == value.end()) return std::unexpected("missing field `vector`");
    const auto s = value.find("selector");
    if (s == value.end()) return std::unexpected("missing field `selector`");
    vector = &*v;
    selector = &*s;
  } else if (value.is_array()) {
    // The array form goes by position, vector first, and needs exactly two elements, while the
    // object form ignores further keys.
    if (value.size() != 2) {
      return std::unexpected(fmt::format(
          "invalid length {}, expected struct variant Dispatch::Trap with 2 elements",
          value.size()));
    }
    vector = &value[0];
    selector = &value[1];
  } else {
    return std::unexpected(
        fmt::format("invalid type: {}, expected struct variant Dispatch::Trap", describe_json_value(value)));
  }
  const auto v = read_unsigned(*vector, 0xFF, "u8");
  if (!v) return std::unexpected(v.error());
  const auto s = read_unsigned(*selector, 0xFFFF, "u16");
  if (!s) return std::unexpected(s.error());
  // Both numbers have passed their range checks, so the casts drop no bits.
  return TrapDispatch{static_cast<std::uint8_t>(*v), static_cast<std::uint16_t>(*s)};
}

}  // namespace

std::vector<std::string> extension_label_names(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> slots) {
  std::vector<std::string> names;
  names.reserve(slots.size());
  for (const auto& slot : slots) names.push_back(fmt::format("EXT_{}", slot.first));
  return names;
}

std::optional<ExtensionFingerprint> next_extension_fingerprint(const nlohmann::json& rows,
                                                               std::size_t& cursor) {
  if (!rows.is_array()) return std::nullopt;
  while (cursor < rows.size()) {
    // The cursor moves on before the row is judged, so a refused row is not read twice. If row 0
    // is refused and row 1 accepted, a call from 0 answers row 1 and leaves the cursor at 2.
    if (auto fingerprint = parse_extension_fingerprint(rows[cursor++])) return fingerprint;
  }
  return std::nullopt;
}

std::expected<Dispatch, std::string> read_dispatch(const nlohmann::json& value) {
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected adjacently tagged enum Dispatch", describe_json_value(value)));
  }
  // The object's members are looked up by key, so a "value" written before
  // "kind" is read just the same; other keys are not looked at.
  const auto kind = value.find("kind");
  if (kind == value.end()) return std::unexpected("missing field `kind`");
  if (!kind->is_string()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected variant identifier", describe_json_value(*kind)));
  }
  const auto& name = kind->get_ref<const std::string&>();
  // The name is checked before "value" is looked up, so an unknown kind is reported even when the
  // value is missing as well. Past this point anything but "trap" is a token.
  if (name != "token" && name != "trap") {
    return std::unexpected(
        fmt::format("unknown variant `{}`, expected `token` or `trap`", name));
  }
  const auto content = value.find("value");
  if (content == value.end()) return std::unexpected("missing field `value`");
  if (name == "trap") return read_trap(*content);
  const auto token = read_unsigned(*content, 0xFF, "u8");
  if (!token) return std::unexpected(token.error());
  return TokenDispatch{static_cast<std::uint8_t>(*token)};
}

std::expected<Dispatch, std::string> parse_dispatch(std::string_view json_text) {
  auto value = nlohmann::json::parse(json_text, nullptr, false);
  // Declared after `value`, so its destructor runs first, while the JSON still exists, on both
  // ways out. The result owns its strings and does not point into the JSON.
  const JsonTeardown teardown(&value);
  // Must come before `read_dispatch`, which would describe a discarded value as a "map".
  if (value.is_discarded()) return std::unexpected("the text is not valid JSON");
  return read_dispatch(value);
}

std::expected<std::optional<std::string>, std::string> read_optional_text(
    const nlohmann::json& value) {
  // Null is a success without a text, and an empty text still counts as present; only other types
  // are errors.
  if (value.is_null()) return std::optional<std::string>{};
  if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
  return std::unexpected(
      fmt::format("invalid type: {}, expected a string or null", describe_json_value(value)));
}

}  // namespace zuviz
