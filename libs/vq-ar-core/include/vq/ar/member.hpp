// Member headers of GNU ar archives: the 60-byte text header in front of
// every member, and the name fields that the writing side puts into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vq/ar/error.hpp"
#include "vq/base/bytes.hpp"

namespace vq::ar {

inline constexpr std::string_view kArMagic = "!<arch>\n";
inline constexpr std::size_t kArHeaderSize = 60;
inline constexpr std::size_t kArNameFieldSize = 16;
// The 10-digit size field holds no more.
inline constexpr std::uint64_t kArMaxMemberSize = 9'999'999'999;

using ArNameField = std::array<std::uint8_t, kArNameFieldSize>;
using ArHeaderBytes = std::array<std::uint8_t, kArHeaderSize>;

// What a member header says: its name field without trailing white space,
// the data size and the modification time (0 when the field is no number).
struct ArMemberHeader {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;

  friend bool operator==(const ArMemberHeader&, const ArMemberHeader&) = default;
};

// Reads the header at `header_offset` of `archive`. Checked in this order:
// 60 bytes present (else TruncatedHeader), the end marker "`\n" (else
// BadEndMarker), a name field of valid UTF-8 (else TruncatedHeader), a size
// field holding a decimal number, optionally after a "+" (else BadSize).
std::expected<ArMemberHeader, ArError> parse_member_header(Bytes archive, std::uint64_t header_offset);

// The header of a member of `size` bytes named by `name_field`: date, owner
// and group "0", mode "100644", the size in decimal. TooLarge when the size
// needs more than the field's ten digits.
std::expected<ArHeaderBytes, ArError> write_member_header(const ArNameField& name_field, std::uint64_t size);

// The GNU short-name field "name/" padded with spaces. Nothing for a name
// longer than 15 bytes, and nothing for one that would not read back as
// itself: an empty name (its field would be the symbol index "/"), one with a
// "/" (the field ends at it) or one ending in white space (trimmed away).
std::optional<ArNameField> short_member_name_field(std::string_view name);

// The field "/N" that refers to offset N of the long-name table, padded with
// spaces. TooLarge when N needs more than 15 digits.
std::expected<ArNameField, ArError> long_name_reference_field(std::uint64_t offset);

}  // namespace vq::ar
