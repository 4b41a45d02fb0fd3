// What STOS BASIC code an image holds: an interpreter extension, a program
// made by the STOS compiler, a compiler extension, or none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stos/stos_recognisers.hpp"

namespace zuviz {

// One entry of an interpreter extension's token table.
struct StosToken {
  std::uint64_t offset = 0;  // file offset of the entry's first name character
  std::string name;          // the keyword as stored
  std::uint8_t token = 0;    // the token number that ends the entry
  std::string status;        // "confirmed", "provisional" or "unlisted"
  friend bool operator==(const StosToken&, const StosToken&) = default;
};

// The match of an image against the catalogue of interpreter extensions.
struct StosExtensionIdentity {
  std::string identity = "none";    // or "extension"
  std::string confidence = "none";  // "probable" for an extension
  std::vector<StosToken> tokens;    // in file order; empty for "none"
  friend bool operator==(const StosExtensionIdentity&, const StosExtensionIdentity&) = default;
};

struct StosIdentification {
  StosExtensionIdentity extension;
  StosCompiledIdentity compiled;
  std::optional<StosCompilerExtension> compiler_extension;
  // Only when none of the three detectors recognised anything: the image is,
  // or may be, a packed program.
  std::optional<std::string> packed_hint;
  friend bool operator==(const StosIdentification&, const StosIdentification&) = default;
};

}  // namespace zuviz
