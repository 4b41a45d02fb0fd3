// Reading LHA/LZH archives held whole in memory: header levels 0, 1 and 2
// with their extended headers, and extraction of a member by its method.
// Nothing here touches a file system; callers hand over the archive bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/lzh/error.hpp"

namespace vq::lzh {

// What one extraction may produce unless the caller says otherwise. Headers
// declare sizes freely and "-lh1-" pads a short stream with zero bits up to
// the declared size, so the size is tested before anything is decoded.
inline constexpr std::uint64_t kDefaultExtractLimit = 64u << 20;

struct LzhMember {
  std::string name;    // "\" and 0xFF already turned into "/"; Latin-1 bytes as UTF-8
  std::string method;  // the five method-id bytes, e.g. "-lh5-"
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  std::uint64_t data_offset = 0;
  std::optional<std::uint8_t> attribute;  // levels 0 and 1 only
  std::uint16_t crc = 0;
  std::uint8_t level = 0;

  friend bool operator==(const LzhMember&, const LzhMember&) = default;
};

struct LzhArchive {
  std::vector<LzhMember> members;
  std::span<const std::uint8_t> bytes;  // borrowed: extraction reads member data from it
};

struct LzhExtHeaders {
  std::uint64_t total_size = 0;
  std::optional<std::string> file_name;
  std::optional<std::string> directory;
};

bool probe_lzh_header(std::span<const std::uint8_t> bytes);
LzhResult<LzhArchive> read_lzh_archive(std::span<const std::uint8_t> bytes);

// The member's bytes after the size and CRC checks. A declared size above
// `limit` is refused before any data is read.
LzhResult<std::vector<std::uint8_t>> extract_lzh_member(const LzhArchive& archive, const LzhMember& member,
                                                       std::uint64_t limit = kDefaultExtractLimit);
LzhResult<std::vector<std::uint8_t>> extract_lzh_member_named(const LzhArchive& archive,
                                                             std::string_view name,
                                                             std::uint64_t limit = kDefaultExtractLimit);
// The first member whose name equals `name` byte for byte, or null.
const LzhMember* find_lzh_member(const LzhArchive& archive, std::string_view name);
// Every member except directories, in archive order. `limit` bounds the sum
// of the declared sizes, tested before the first member is decoded.
LzhResult<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> extract_all_lzh_members(
    std::span<const std::uint8_t> bytes, std::uint64_t limit = kDefaultExtractLimit);

// A member name as a relative path that stays below the folder it is
// written into: absolute paths, drive names and ".." are refused.
LzhResult<std::string> sanitize_lzh_path(std::string_view name);

std::string latin1_text(std::span<const std::uint8_t> bytes);
std::string lzh_path_text(std::span<const std::uint8_t> bytes);
std::string join_lzh_path(std::string_view directory, std::string_view name);
// The extended-header chain at `start` whose first header is `first_size`
// bytes long; none on a header past the buffer or a size of 1 or 2.
std::optional<LzhExtHeaders> parse_lzh_ext_headers(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                                   std::uint16_t first_size);

}  // namespace vq::lzh
