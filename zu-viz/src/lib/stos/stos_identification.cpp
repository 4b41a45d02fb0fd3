/*
 * Decides what STOS content an image holds by running three detectors over the same bytes, and
 * looks for signs of packing only when all three answer with nothing. The extension detector walks
 * a token table and compares its entries with a catalogue; the compiled-program detector starts
 * from a banner at a fixed offset and then reads the bank layout from the text segment. The
 * packing hint first asks the caller's packer services to unpack the file, then falls back to a
 * search for known tags. The parsed catalogue is the only state kept between calls.
 */
#include "stos/stos_identification.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_layout.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kGemdosHeader = 28;
// The compiler writes a BRA.W at text offset 80 and the banner after it.
constexpr std::size_t kBranchOffset = 108;
// File offsets, not text offsets: 28 header bytes + 80 gives 108 for the branch, and its 4 bytes
// put the banner at 112. The 21-character banner then ends at 133.
constexpr std::size_t kBannerOffset = 112;
constexpr std::size_t kBannerEnd = kBannerOffset + kStosCompilerBanner.size();
constexpr std::size_t kAuthorWindow = 48;
constexpr std::size_t kVersionMax = 8;
constexpr std::size_t kTokenNameMax = 32;
constexpr std::uint8_t kTableMarker = 0x80;
// The tag scan reads the first 2 KB of the text.
constexpr std::size_t kTagWindowEnd = kGemdosHeader + 2048;
// Must stay at or above the header size, because tag_hint subtracts 28 from the file size without
// another check. At 32 bytes the window holds exactly one 4-character tag.
constexpr std::size_t kTagScanMinimum = 32;

bool is_gemdos(std::span<const std::uint8_t> file) { return vq::read_be16(file, 0) == 0x601A; }

bool has_no_data_or_bss(std::span<const std::uint8_t> file) {
  return vq::read_be32(file, 6) == 0 && vq::read_be32(file, 10) == 0;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct PackerTag {
  std::string_view tag;
  std::string_view name;
};

// Order matters when a window holds several tags: the first one in this table is reported, not the
// one that comes first in the file. Matching is case-sensitive, hence the two ICE spellings.
constexpr std::array<PackerTag, 7> kPackerTags = {{
    {"ATM5", "Atomik 'ATM5'"},
    {"AU5!", "Automation 'AU5!'"},
    {"ICE!", "Pack-Ice 'ICE!'"},
    {"Ice!", "Pack-Ice 'Ice!'"},
    {"FIRE", "Fire Pack 'FIRE'"},
    {"LSD!", "Automation 'LSD!'"},
    {"SP20", "Speed Packer 'SP20'"},
}};

std::optional<std::string> registry_hint(std::span<const std::uint8_t> file, const StosPackerServices& packers) {
  // A default-constructed StosPackerServices holds empty functions, and calling one would throw
  // std::bad_function_call. All three are needed, so a partly filled set counts as no registry.
  if (!packers.detect_single_packer || !packers.find_packer_family || !packers.unpack_with_format) return std::nullopt;
  const auto candidate = packers.detect_single_packer(file);
  if (!candidate) return std::nullopt;
  const auto family = packers.find_packer_family(candidate->family);
  if (!family) return std::nullopt;
  const std::string version = candidate->version.empty() ? family->default_version : candidate->version;
  // Only the displayed copy gets dots. A version "2_4" is shown as "2.4", while the format key
  // passed on below keeps "2_4" after the '@'.
  std::string shown_version = version;
  std::replace(shown_version.begin(), shown_version.end(), '_', '.');
  const std::string display = fmt::format("{} {}", family->display_name, shown_version);
  const auto unpacked = packers.unpack_with_format(file, fmt::format("{}@{}", candidate->family, version));
  if (!unpacked) return std::nullopt;
  // Only the compiled-program detector runs on the unpacked bytes, so a second packing layer is
  // not followed and an interpreter extension inside is reported as having no banner.
  if (detect_stos_compiled_program(*unpacked).identity == "compiled") {
    return fmt::format("packed executable ({}); unpacked, it is a compiled STOS program", display);
  }
  return fmt::format("packed executable ({}); unpacked, it has no STOS compiler banner", display);
}

std::optional<std::string> tag_hint(std::span<const std::uint8_t> file) {
  if (file.size() < kTagScanMinimum) return std::nullopt;
  const std::string_view window = as_text(file.subspan(kGemdosHeader, std::min(file.size(), kTagWindowEnd) - kGemdosHeader));
  for (const PackerTag& t : kPackerTags) {
    if (window.find(t.tag) != std::string_view::npos) {
      return fmt::format("possibly packed ({} magic in the first 2 KB, not decoded); any inner STOS program is unverified",
                         t.name);
    }
  }
  return std::nullopt;
}

}  // namespace

StosCompiledIdentity detect_stos_compiled_program(std::span<const std::uint8_t> file) {
  StosCompiledIdentity id;
  const std::string_view bytes = as_text(file);
  // The first occurrence of the banner has to be the one at 112; an earlier copy makes the file
  // fail. A match also proves that the file reaches offset 133, so the substr below cannot throw,
  // though its window may be shorter than 48 bytes.
  if (bytes.find(kStosCompilerBanner) != kBannerOffset || vq::read_be16(file, kBranchOffset) != 0x6000) return id;
  id.identity = "compiled";
  const std::string_view window = bytes.substr(kBannerEnd, kAuthorWindow);
  id.confidence = window.find(kStosCompilerAuthor) != std::string_view::npos ? "probable" : "partial";

  std::size_t at = kBannerEnd;
  while (at < bytes.size() && bytes[at] == ' ') ++at;
  std::string version;
  // Takes at most 8 digits and dots after the spaces, so "V 1.05 x" gives "1.05". If none follow,
  // the version is left unset and the file still counts as compiled.
  while (at < bytes.size() && version.size() < kVersionMax &&
         (vq::is_ascii_digit(static_cast<unsigned char>(bytes[at])) || bytes[at] == '.')) {
    version.push_back(bytes[at++]);
  }
  if (!version.empty()) id.version = std::move(version);

  const auto text = stos_text_segment(file);
  // A text whose layout does not parse stays "compiled"; it merely has no mode, banks, subsystems
  // or extensions filled in.
  if (const auto layout = parse_stos_banks(text)) {
    id.mode = layout->mode;
    id.banks = layout->banks;
    id.subsystems = stos_library_names(*layout, text);
    for (const auto& [letter, offset] : stos_extension_slots(*layout)) {
      id.extensions.push_back(fmt::format("EXT_{0} (.EC{0})", letter));
    }
  }
  return id;
}

// Each turn reads one name and its closing byte, then continues on the byte after it: 'a' 'b' $81
// at offset 33 gives token $81 and the next entry starts at 36. A malformed entry ends the walk
// but keeps the entries already read, and a start past the end gives an empty list.
std::vector<StosToken> parse_stos_token_table(std::span<const std::uint8_t> file, std::uint64_t start) {
  std::vector<StosToken> tokens;
  std::uint64_t at = start;
  while (at < file.size() && vq::is_ascii_letter(file[at])) {
    StosToken token;
    token.offset = at;
    std::uint64_t end = at;
    while (end < file.size() && vq::is_ascii_printable(file[end])) {
      if (token.name.size() == kTokenNameMax) return tokens;  // a 33rd character
      token.name.push_back(static_cast<char>(file[end++]));
    }
    if (end >= file.size() || file[end] < 0x80 || token.name.size() < 2) return tokens;
    token.token = file[end];
    token.status = "unlisted";
    tokens.push_back(std::move(token));
    at = end + 1;
  }
  return tokens;
}

StosExtensionIdentity match_stos_extension_tokens(std::span<const std::uint8_t> file,
                                                  std::span<const CatalogueRow> rows) {
  StosExtensionIdentity id;
  // The size test comes first because bytes 28 and 29, the opcode and short displacement of the
  // opening branch, are read directly.
  if (file.size() < 30 || !is_gemdos(file) || !has_no_data_or_bss(file) || file[28] != 0x60) return id;
  std::int64_t displacement = 0;
  std::uint64_t marker = 0;
  if (file[29] == 0xFF) return id;  // a 32-bit branch
  // A non-zero low byte is a signed 8-bit displacement and the marker follows at 30. Zero means
  // that a 16-bit displacement fills bytes 30 and 31, which moves the marker to 32.
  if (file[29] != 0) {
    displacement = static_cast<std::int8_t>(file[29]);
    marker = 30;
  } else {
    if (file.size() < 32) return id;
    displacement = static_cast<std::int16_t>(vq::read_be16(file, 30).value_or(0));
    marker = 32;
  }
  // 68000 branches count from the address after the opcode word, here file offset 30 in both
  // forms. The bytes 60 10 therefore lead to 30 + 16 = 46.
  const std::int64_t target = 30 + displacement;
  if (target < 0 || static_cast<std::uint64_t>(target) >= file.size() || marker >= file.size() ||
      file[marker] != kTableMarker) {
    return id;
  }
  std::vector<StosToken> tokens = parse_stos_token_table(file, marker + 1);
  if (tokens.empty()) return id;
  // Name and number must both agree with a row, and rows that dispatch in another way are skipped.
  // The break lets the first match decide, so row order matters. Tokens without a match stay
  // "unlisted" and do not prevent the "extension" answer.
  for (StosToken& token : tokens) {
    for (const CatalogueRow& row : rows) {
      const auto* dispatch = std::get_if<TokenDispatch>(&row.dispatch);
      if (row.name != token.name || dispatch == nullptr || dispatch->token != token.token) continue;
      token.status = row.band == "any" ? "provisional" : "confirmed";
      break;
    }
  }
  id.identity = "extension";
  id.confidence = "probable";
  id.tokens = std::move(tokens);
  return id;
}

namespace {

// The compiled-in catalogue never changes, and a run asks for it for each
// program it lists (the header comment and the trap pass each identify the
// file): it is parsed once per process. A parse that fails for want of
// memory throws and leaves nothing kept, so the next call parses again.
const std::expected<std::vector<CatalogueRow>, StosCatalogueError>& compiled_extension_catalogue() {
  // Initialisation runs once even with concurrent callers. An error that is returned rather than
  // thrown is kept like a good result, so each later call gets the same error.
  static const std::expected<std::vector<CatalogueRow>, StosCatalogueError> rows = load_stos_extension_catalogue();
  return rows;
}

}  // namespace

std::expected<StosExtensionIdentity, std::string> try_identify_stos_extension(std::span<const std::uint8_t> file) {
  const auto& rows = compiled_extension_catalogue();
  if (!rows) {
    return std::unexpected(fmt::format("internal: the compiled-in extension catalogue must parse: {}",
                                       debug_stos_catalogue_error(rows.error())));
  }
  return match_stos_extension_tokens(file, *rows);
}

StosExtensionIdentity identify_stos_extension(std::span<const std::uint8_t> file) {
  auto id = try_identify_stos_extension(file);
  if (!id) throw StosInternalError(id.error());
  return std::move(*id);
}

std::optional<std::string> stos_packed_hint(std::span<const std::uint8_t> file, const StosPackerServices& packers) {
  if (file.size() < kGemdosHeader || !is_gemdos(file)) return std::nullopt;
  // The registry goes first because its answer rests on a successful unpacking; a failure at any
  // of its steps falls through to the weaker tag search.
  if (auto hint = registry_hint(file, packers)) return hint;
  return tag_hint(file);
}

StosIdentification identify_stos_image(std::span<const std::uint8_t> file, const StosPackerServices& packers) {
  StosIdentification id;
  // Throws when the catalogue did not parse, before the other detectors have run, so the caller
  // gets no partial result.
  id.extension = identify_stos_extension(file);
  id.compiled = detect_stos_compiled_program(file);
  id.compiler_extension = detect_stos_compiler_extension(file);
  if (id.extension.identity == "none" && id.compiled.identity == "none" && !id.compiler_extension) {
    id.packed_hint = stos_packed_hint(file, packers);
  }
  return id;
}

}  // namespace zuviz
