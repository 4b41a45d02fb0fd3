/*
 * Reads an ARJ archive as a chain of header blocks and unpacks single members. read_arj_block
 * checks one header with its checksums and tells where the bytes after it begin; read_arj_archive
 * uses it for the main header, for each member header and for the empty block that ends the chain.
 * The later field reads depend on the length and string checks made there. Extraction combines the
 * archive's flags with the member's, decodes the body, and accepts it only if length and CRC-32
 * match the header.
 */
#include "vq/pack/archive/arj.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/lzh/lh5.hpp"
#include "vq/zip/crc32.hpp"

namespace vq::pack {
namespace {

using Buf = std::span<const std::uint8_t>;

constexpr std::uint16_t kHeaderId = 0xEA60;
// The field reads in read_arj_archive reach up to offset 27, so this minimum keeps them inside the
// header.
constexpr std::uint64_t kMinBasicHeader = 30;
constexpr std::uint64_t kMaxBasicHeader = 2600;
constexpr std::uint8_t kMainHeaderType = 2;
constexpr std::uint8_t kDirectoryType = 3;
// Garbled (encrypted), multi-volume and continued-from-the-previous-volume
// members: their bytes here are not the member's.
constexpr std::uint8_t kRefusedFlags = 0x01 | 0x04 | 0x08;

std::unexpected<ArjError> fail_at(ArjErrorKind k, std::uint64_t position) {
  return std::unexpected(ArjError::at(k, position));
}

// [start, start + length) inside `b`, without overflow.
bool lies_inside(Buf b, std::uint64_t start, std::uint64_t length) {
  // Subtracting avoids the sum start + length, which could wrap. In 10 bytes, start 8 with length
  // 3 fails because only 2 bytes remain.
  return start <= b.size() && b.size() - start >= length;
}

}  // namespace

std::string ArjError::message() const {
  switch (kind) {
    case ArjErrorKind::CompressedStream: return fmt::format("ARJ compressed stream: {}", lzh.message());
    case ArjErrorKind::TruncatedAt: return fmt::format("truncated ARJ data at byte {}", position);
    case ArjErrorKind::InvalidHeaderAt: return fmt::format("invalid ARJ header at byte {}", position);
    case ArjErrorKind::CrcMismatchAt: return fmt::format("ARJ CRC32 mismatch at byte {}", position);
    case ArjErrorKind::UnsupportedContract:
      return fmt::format("unsupported ARJ contract: method {}, flags {:#x}, file type {}", method, flags, file_type);
    case ArjErrorKind::LengthMismatch: return "ARJ member length disagrees with its header";
    // For this kind position carries the limit, and for the next one the member index, not a byte
    // offset.
    case ArjErrorKind::OutputExceeds: return fmt::format("ARJ output exceeds {} bytes", position);
    case ArjErrorKind::NoMember: return fmt::format("ARJ member index {} is absent", position);
  }
  return fmt::format("internal: unknown ARJ error kind {}", static_cast<unsigned>(kind));
}

std::optional<std::size_t> find_nul_byte(Buf bytes) {
  const auto it = std::ranges::find(bytes, std::uint8_t{0});
  if (it == bytes.end()) return std::nullopt;
  return static_cast<std::size_t>(it - bytes.begin());
}

// A block is a 2-byte id, a 2-byte size, the header, its CRC-32, then extended headers closed by a
// zero word. The returned next offset is where a member's data starts.
ArjResult<ArjBlock> read_arj_block(Buf b, std::uint64_t p) {
  if (!lies_inside(b, p, 4)) return fail_at(ArjErrorKind::TruncatedAt, p);
  const auto at = static_cast<std::size_t>(p);
  if (*read_le16(b, at) != kHeaderId) return fail_at(ArjErrorKind::InvalidHeaderAt, p);
  const std::uint64_t size = *read_le16(b, at + 2);
  // Size zero marks the end of the archive. No CRC or extended header is read after it, so next is
  // just past the 4 bytes.
  if (size == 0) return ArjBlock{std::nullopt, p + 4};
  if (size < kMinBasicHeader || size > kMaxBasicHeader) return fail_at(ArjErrorKind::InvalidHeaderAt, p);
  if (!lies_inside(b, p + 4, size)) return fail_at(ArjErrorKind::TruncatedAt, p + 4);
  if (!lies_inside(b, p + 4 + size, 4)) return fail_at(ArjErrorKind::TruncatedAt, p + 4 + size);
  const Buf header = b.subspan(at + 4, static_cast<std::size_t>(size));
  if (zip::crc32(header) != *read_le32(b, at + 4 + header.size())) {
    return fail_at(ArjErrorKind::CrcMismatchAt, p);
  }
  // The first header byte is the length of the fixed part and thus the offset of the name, so it
  // must lie between the minimum and the header's end.
  const std::size_t first = header[0];
  if (first < kMinBasicHeader || first > header.size()) return fail_at(ArjErrorKind::InvalidHeaderAt, p);
  const auto name_end = find_nul_byte(header.subspan(first));
  if (!name_end) return fail_at(ArjErrorKind::InvalidHeaderAt, p);
  // A second NUL-terminated string must follow the name inside the header.
  if (!find_nul_byte(header.subspan(first + *name_end + 1))) return fail_at(ArjErrorKind::InvalidHeaderAt, p);

  // Extended headers: read past, each with its own CRC-32.
  std::uint64_t q = p + 8 + size;
  while (true) {
    const auto ext = lies_inside(b, q, 2) ? read_le16(b, static_cast<std::size_t>(q)) : std::nullopt;
    if (!ext) return fail_at(ArjErrorKind::TruncatedAt, q);
    if (*ext == 0) break;
    if (!lies_inside(b, q + 2, *ext)) return fail_at(ArjErrorKind::TruncatedAt, q + 2);
    if (!lies_inside(b, q + 2 + *ext, 4)) return fail_at(ArjErrorKind::TruncatedAt, q + 2 + *ext);
    const Buf body = b.subspan(static_cast<std::size_t>(q + 2), *ext);
    if (zip::crc32(body) != *read_le32(b, static_cast<std::size_t>(q + 2 + *ext))) {
      return fail_at(ArjErrorKind::CrcMismatchAt, q + 2);
    }
    // Steps over the length word, the body and its CRC: a 10-byte extended header takes 16 bytes.
    q += 2 + std::uint64_t{*ext} + 4;
  }
  return ArjBlock{header, q + 2};
}

ArjResult<ArjArchive> read_arj_archive(Buf b) {
  auto main = read_arj_block(b, 0);
  if (!main) return std::unexpected(main.error());
  // Both an empty block and a header of another type are refused as the start of an archive.
  if (!main->header || (*main->header)[6] != kMainHeaderType) return fail_at(ArjErrorKind::InvalidHeaderAt, 0);
  ArjArchive archive;
  archive.bytes = b;
  archive.flags = (*main->header)[4];
  std::uint64_t pos = main->next;
  while (true) {
    auto block = read_arj_block(b, pos);
    if (!block) return std::unexpected(block.error());
    if (!block->header) {
      // The end block must finish exactly at the end of the buffer, so trailing bytes make the
      // archive invalid.
      if (block->next != b.size()) return fail_at(ArjErrorKind::InvalidHeaderAt, block->next);
      return archive;
    }
    const Buf h = *block->header;
    ArjMember m;
    const Buf name_area = h.subspan(h[0]);
    // The NUL is certain to be found, as read_arj_block has already located it from the same
    // offset.
    m.name = utf8_lossy(name_area.first(*find_nul_byte(name_area)));
    m.compressed_size = *read_le32(h, 12);
    m.uncompressed_size = *read_le32(h, 16);
    m.crc32 = *read_le32(h, 20);
    m.date_time = *read_le32(h, 8);
    m.file_mode = *read_le16(h, 26);
    m.method = h[5];
    m.flags = h[4];
    m.file_type = h[6];
    m.host_os = h[3];
    m.data_offset = block->next;
    // Must hold before pos moves past the body, so that the next block is looked for inside the
    // buffer.
    if (!lies_inside(b, m.data_offset, m.compressed_size)) return fail_at(ArjErrorKind::TruncatedAt, m.data_offset);
    pos = m.data_offset + m.compressed_size;
    archive.members.push_back(std::move(m));
  }
}

ArjResult<std::vector<std::uint8_t>> extract_arj_member(const ArjArchive& archive, std::size_t index,
                                                       std::uint64_t limit) {
  if (index >= archive.members.size()) return fail_at(ArjErrorKind::NoMember, index);
  const ArjMember& m = archive.members[index];
  // The declared size is tested before decoding, so an oversized member costs no work.
  if (m.uncompressed_size > limit) return fail_at(ArjErrorKind::OutputExceeds, limit);
  // A refused flag in the main header blocks every member, even one whose own flags are clear.
  const std::uint8_t flags = archive.flags | m.flags;
  // File types 0, 1 and 3 pass, with methods 0 to 3; type 2 belongs to the main header.
  if ((flags & kRefusedFlags) != 0 || m.file_type > kDirectoryType || m.file_type == kMainHeaderType ||
      m.method > 3) {
    return std::unexpected(ArjError::contract(m.method, flags, m.file_type));
  }
  // A directory must be empty, but it still runs through the decoding and CRC steps below.
  if (m.file_type == kDirectoryType && (m.uncompressed_size != 0 || m.compressed_size != 0)) {
    return std::unexpected(ArjError::of(ArjErrorKind::LengthMismatch));
  }
  if (!lies_inside(archive.bytes, m.data_offset, m.compressed_size)) {
    return fail_at(ArjErrorKind::TruncatedAt, m.data_offset);
  }
  const Buf data = archive.bytes.subspan(static_cast<std::size_t>(m.data_offset),
                                         static_cast<std::size_t>(m.compressed_size));
  std::vector<std::uint8_t> out;
  if (m.method == 0) {
    // Method 0 stores the bytes unchanged, so the two sizes must agree before the copy.
    if (m.compressed_size != m.uncompressed_size) return std::unexpected(ArjError::of(ArjErrorKind::LengthMismatch));
    out.assign(data.begin(), data.end());
  } else {
    // Methods 1 to 3 share one decoder, which is told the expected output size.
    auto decoded = lzh::decode_lh5_method(data, m.uncompressed_size, "-lh6-");
    if (!decoded) return std::unexpected(ArjError::stream(std::move(decoded.error())));
    out = std::move(*decoded);
  }
  if (out.size() != m.uncompressed_size) return std::unexpected(ArjError::of(ArjErrorKind::LengthMismatch));
  // The CRC covers the unpacked bytes, so this can run only after decoding. The reported position
  // is where the packed data starts.
  if (zip::crc32(out) != m.crc32) return fail_at(ArjErrorKind::CrcMismatchAt, m.data_offset);
  return out;
}

}  // namespace vq::pack
