/*
 * Turns one JSON row into a fingerprint, or into none when a required field is unfit.
 * `parse_extension_fingerprint` checks the required fields and the hash before it fills the
 * record, so a half-filled one is never returned; the optional fields come last and cannot refuse
 * a row.
 */
#include "stos/extension_fingerprints.hpp"
#include "vq/base/ascii.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace zuviz {

namespace {

std::optional<std::uint64_t> non_negative(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The pointer leads into `row` and is good only as long as the row lives unchanged.
const nlohmann::json* member(const nlohmann::json& row, const char* key) {
  const auto it = row.find(key);
  return it == row.end() ? nullptr : &*it;
}

}  // namespace

// The catalogue writes hashes as "0x" texts; some rows repeat the prefix.
std::optional<std::uint64_t> parse_fingerprint_hash(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  // The sign is taken only after the prefixes: "0x+1F" reads as 31, but "+0x1F" fails at the "x".
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    const int digit = vq::hex_digit_value(static_cast<unsigned char>(c));
    // A value above `UINT64_MAX >> 4` has its top four bits in use, and the shift would lose them.
    // Sixteen digits fit, a seventeenth only after leading zeros.
    if (digit < 0 || value > (UINT64_MAX >> 4)) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::vector<std::uint64_t> collect_variant_args(const nlohmann::json& array) {
  std::vector<std::uint64_t> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (const auto n = non_negative(element)) out.push_back(*n);
  }
  return out;
}

std::optional<ExtensionFingerprint> parse_extension_fingerprint(const nlohmann::json& row) {
  if (!row.is_object()) return std::nullopt;
  const auto* slot = member(row, "slot");
  const auto* extension = member(row, "extension");
  const auto* name = member(row, "name");
  const auto* insns = member(row, "insns");
  const auto* bytes = member(row, "bytes");
  // The test for an empty text is what allows `front()` below.
  if (slot == nullptr || !slot->is_string() || slot->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  if (extension == nullptr || !extension->is_string() || name == nullptr || !name->is_string()) {
    return std::nullopt;
  }
  if (insns == nullptr || bytes == nullptr) return std::nullopt;
  const auto insn_count = non_negative(*insns);
  const auto byte_count = non_negative(*bytes);
  if (!insn_count || !byte_count) return std::nullopt;
  const auto* hash = member(row, "hash");
  // A missing or non-text hash counts as 0 and the row stays, whereas a text that is not a hash
  // refuses the row.
  const std::string hash_text =
      hash != nullptr && hash->is_string() ? hash->get<std::string>() : std::string("0");
  const auto hash_value = parse_fingerprint_hash(hash_text);
  if (!hash_value) return std::nullopt;

  ExtensionFingerprint fingerprint;
  fingerprint.slot = slot->get_ref<const std::string&>().front();
  fingerprint.extension = extension->get<std::string>();
  fingerprint.name = name->get<std::string>();
  fingerprint.insns = *insn_count;
  fingerprint.bytes = *byte_count;
  fingerprint.hash = *hash_value;
  // A null or negative count leaves `arguments` empty, the same as a missing one.
  if (const auto* arguments = member(row, "arguments")) fingerprint.arguments = non_negative(*arguments);
  if (const auto* variants = member(row, "variant_args")) {
    fingerprint.variant_args = collect_variant_args(*variants);
  }
  if (const auto* result = member(row, "result"); result != nullptr && result->is_boolean()) {
    fingerprint.result = result->get<bool>();
  }
  return fingerprint;
}

}  // namespace zuviz
