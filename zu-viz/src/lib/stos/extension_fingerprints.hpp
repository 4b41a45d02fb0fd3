// The rows of the built-in catalogue of STOS compiler-extension routines:
// each names one routine of an extension by the hash of its first
// instructions. A row that does not carry every field in its expected form
// is not a fingerprint and is passed over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zuviz {

struct ExtensionFingerprint {
  char slot = 0;              // the extension slot letter
  std::string extension;      // the file name, ".EC" and the slot letter
  std::string name;           // the routine's BASIC keyword
  std::uint64_t insns = 0;    // instructions hashed
  std::uint64_t bytes = 0;    // code bytes those instructions cover
  std::uint64_t hash = 0;
  std::optional<std::uint64_t> arguments;   // none: the count varies
  std::vector<std::uint64_t> variant_args;  // the accepted counts when it varies
  bool result = false;                      // whether the routine returns a value
  friend bool operator==(const ExtensionFingerprint&, const ExtensionFingerprint&) = default;
};

// A fingerprint hash text: every leading "0x" removed, then an optional "+"
// and a hexadecimal number of 64 bits at most; none otherwise.
std::optional<std::uint64_t> parse_fingerprint_hash(std::string_view text);

// The non-negative integers of a JSON array, in order; other elements are
// skipped.
std::vector<std::uint64_t> collect_variant_args(const nlohmann::json& array);

// The fingerprint a JSON row describes, or none: "slot" must be a non-empty
// text, "extension" and "name" texts, "insns" and "bytes" non-negative
// integers, and the hash text ("hash" when it is a text, else "0") a 64-bit
// hexadecimal number once its leading "0x"s are removed.
std::optional<ExtensionFingerprint> parse_extension_fingerprint(const nlohmann::json& row);

}  // namespace zuviz
