// The reading rules of the records of the built-in STOS catalogue: how a
// keyword is dispatched, optional fields, extension rows and their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/text_fields.hpp"
#include "stos/extension_fingerprints.hpp"

namespace zuviz {

// The catalogue reader's wording for an unexpected JSON value ("integer
// `3`", "string \"x\"", "sequence", "map" and the like).
std::string describe_json_value(const nlohmann::json& value);

// "EXT_{slot}" for each (slot, value) pair of the STOS extension slots.
std::vector<std::string> extension_label_names(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> slots);

// The next row from `cursor` on that `parse_extension_fingerprint` accepts;
// refused rows are passed over. `cursor` ends just after the row answered,
// or at the end of `rows` (a JSON array) when there is none.
std::optional<ExtensionFingerprint> next_extension_fingerprint(const nlohmann::json& rows,
                                                               std::size_t& cursor);

// The first row whose name, trimmed, is `name` and whose separator is not a
// tab.
template <typename Row>
const Row* find_row_by_name(std::span<const Row> rows, std::string_view name) {
  for (const auto& row : rows) {
    if (row.separator != '\t' && trim_white(row.name) == name) return &row;
  }
  return nullptr;
}

// How a STOS extension keyword is reached: its token number, or a TRAP
// vector with a selector.
struct TokenDispatch {
  std::uint8_t token = 0;
  friend bool operator==(const TokenDispatch&, const TokenDispatch&) = default;
};

struct TrapDispatch {
  std::uint8_t vector = 0;
  std::uint16_t selector = 0;
  friend bool operator==(const TrapDispatch&, const TrapDispatch&) = default;
};

using Dispatch = std::variant<TokenDispatch, TrapDispatch>;

// Reads {"kind": "token"|"trap", "value": ...} with the keys in either order
// (other keys are skipped); a trap's value is {"vector", "selector"} or the
// two values as an array. The error is the catalogue reader's message.
std::expected<Dispatch, std::string> read_dispatch(const nlohmann::json& value);

std::expected<Dispatch, std::string> parse_dispatch(std::string_view json_text);

// A field the row declares optional: null is absent, a text is the text.
std::expected<std::optional<std::string>, std::string> read_optional_text(
    const nlohmann::json& value);

}  // namespace zuviz
