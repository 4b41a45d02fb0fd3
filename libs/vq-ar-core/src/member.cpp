/*
 * Converts between the fixed-width text header of an archive member and its values. Reading slices
 * the header by offset and width, checks the marker and name, then parses the numbers. Writing
 * takes a name field built by one of the two name helpers and fills the remaining columns at the
 * same offsets, so both directions must change together.
 */
#include "vq/ar/member.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "decimal.hpp"
#include "vq/base/text.hpp"

namespace vq::ar {
namespace {

// Does no bounds check: offset plus width must stay within the header passed in.
std::string_view field(Bytes header, std::size_t offset, std::size_t width) {
  return {reinterpret_cast<const char*>(header.data()) + offset, width};
}

// Left-aligned `text` padded with spaces to the field's width; the caller
// has made sure that it fits.
void put_field(std::uint8_t* out, std::size_t width, std::string_view text) {
  std::fill_n(out, width, std::uint8_t{' '});
  std::copy(text.begin(), text.end(), out);
}

}  // namespace

std::expected<ArMemberHeader, ArError> parse_member_header(Bytes archive, std::uint64_t header_offset) {
  // Subtracting only after the first test keeps a huge offset from wrapping around.
  if (header_offset > archive.size() || archive.size() - header_offset < kArHeaderSize) {
    return std::unexpected(ArError::at(ArErrorKind::TruncatedHeader, header_offset));
  }
  const Bytes header = archive.subspan(header_offset, kArHeaderSize);
  if (field(header, 58, 2) != "`\n") return std::unexpected(ArError::at(ArErrorKind::BadEndMarker, header_offset));
  const std::string_view name = field(header, 0, 16);
  if (!is_valid_utf8(name)) return std::unexpected(ArError::at(ArErrorKind::TruncatedHeader, header_offset));
  const std::string_view size_text = field(header, 48, 10);
  const auto size = is_valid_utf8(size_text) ? parse_decimal(trim_white_space(size_text), PlusSign::Allowed)
                                             : std::nullopt;
  if (!size) return std::unexpected(ArError::at(ArErrorKind::BadSize, header_offset));
  const std::string_view mtime_text = field(header, 16, 12);
  const auto mtime = is_valid_utf8(mtime_text) ? parse_decimal(trim_white_space(mtime_text), PlusSign::Allowed)
                                               : std::nullopt;
  // An unreadable time becomes 0 instead of failing the member, unlike an unreadable size.
  return ArMemberHeader{std::string(trim_white_space_end(name)), *size, mtime.value_or(0)};
}

std::expected<ArHeaderBytes, ArError> write_member_header(const ArNameField& name_field, std::uint64_t size) {
  // Must come before the size is written, since put_field does not check the width: an eleventh
  // digit would land in the end marker's column.
  if (size > kArMaxMemberSize) return std::unexpected(ArError::too_large("member size", size));
  ArHeaderBytes out{};
  std::copy(name_field.begin(), name_field.end(), out.begin());
  put_field(out.data() + 16, 12, "0");
  put_field(out.data() + 28, 6, "0");
  put_field(out.data() + 34, 6, "0");
  put_field(out.data() + 40, 8, "100644");
  put_field(out.data() + 48, 10, fmt::format("{}", size));
  put_field(out.data() + 58, 2, "`\n");
  return out;
}

std::optional<ArNameField> short_member_name_field(std::string_view name) {
  // A name of 15 bytes still fits, with its "/" at index 15, the field's last byte.
  if (name.empty() || name.size() >= kArNameFieldSize || name.find('/') != std::string_view::npos ||
      trim_white_space_end(name).size() != name.size()) {
    return std::nullopt;
  }
  ArNameField out{};
  put_field(out.data(), out.size(), name);
  // Replaces the first padding space, so "foo.o" becomes "foo.o/" and ten spaces.
  out[name.size()] = '/';
  return out;
}

std::expected<ArNameField, ArError> long_name_reference_field(std::uint64_t offset) {
  const std::string text = fmt::format("/{}", offset);
  if (text.size() > kArNameFieldSize) return std::unexpected(ArError::too_large("long-name offset", offset));
  ArNameField out{};
  put_field(out.data(), out.size(), text);
  return out;
}

}  // namespace vq::ar
