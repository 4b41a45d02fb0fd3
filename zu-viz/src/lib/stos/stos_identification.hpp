// What STOS BASIC code an image holds: an interpreter extension, a program
// made by the STOS compiler, a compiler extension, or none of them.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_catalogues.hpp"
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

// The compiler's banner, at text offset 84 of the programs it makes.
inline constexpr std::string_view kStosCompilerBanner = "Stos basic compiler V";
// UNCONFIRMED: the 15-character author's name that the compiler writes after
// its banner. No compiled program was at hand to read it from, so this is a
// stand-in of the right length; until it is replaced by the text real
// programs carry, their confidence stays "partial".
inline constexpr std::string_view kStosCompilerAuthor = "AUTHOR NAME ???";
static_assert(kStosCompilerAuthor.size() == 15);

// The built-in extension catalogue does not read: a fault of the build, not
// of the input. The text starts "internal: ".
class StosInternalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The entries of an interpreter extension's token table from `start`: a
// name of 2 to 32 printable characters beginning with a letter, ended by
// its token byte ($80 or above); anything else ends the table. Every entry
// is "unlisted".
std::vector<StosToken> parse_stos_token_table(std::span<const std::uint8_t> file, std::uint64_t start);

// The interpreter-extension answer against catalogue rows: a GEMDOS file
// without data or bss whose text branches over a $80 marker and a token
// table. Each token's status comes from the first row of its name and number.
StosExtensionIdentity match_stos_extension_tokens(std::span<const std::uint8_t> file,
                                                  std::span<const CatalogueRow> rows);

// The same against the built-in catalogue; its error text when the
// catalogue does not read.
std::expected<StosExtensionIdentity, std::string> try_identify_stos_extension(std::span<const std::uint8_t> file);

// What the packer registry answers, for the packed-program hint.
struct StosPackerCandidate {
  std::string family;
  std::string version;  // empty when the hit names none
};
struct StosPackerFamily {
  std::string display_name;
  std::string default_version;
};
struct StosPackerServices {
  // The one packer whose header parses, or none.
  std::function<std::optional<StosPackerCandidate>(std::span<const std::uint8_t>)> detect_single_packer;
  std::function<std::optional<StosPackerFamily>(std::string_view family)> find_packer_family;
  // The unpacked bytes under the registry's bounded default settings; none
  // on any failure.
  std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>, std::string_view format)>
      unpack_with_format;
};

// A note for a GEMDOS file that is, or may be, a packed program: from the
// registry when it knows the packer and unpacks the file, else from the
// packer tags in its first 2 KB.
std::optional<std::string> stos_packed_hint(std::span<const std::uint8_t> file,
                                            const StosPackerServices& packers = {});

// The three detectors' answers, and the packed hint when none of them
// recognised anything. Throws `StosInternalError` when the built-in
// extension catalogue does not read.
StosIdentification identify_stos_image(std::span<const std::uint8_t> file, const StosPackerServices& packers = {});

}  // namespace zuviz
