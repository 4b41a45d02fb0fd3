/*
 * Reads ZIP archives that are already in memory. read_zip_archive searches backwards for the end
 * record and walks the central directory into a list of entries; local headers and packed data are
 * not looked at until an entry is extracted. Every extract function ends in extract_zip_entry,
 * which finds the data, unpacks them, and checks size and CRC. An ExtractBudget passed by
 * reference is shared across calls and shrinks with each entry. The archive holds a view of the
 * input, so those bytes must outlive it.
 */
#include "vq/zip/reader.hpp"

#include <algorithm>
#include <string_view>

#include "cp437.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/zip/crc32.hpp"
#include "vq/zip/inflate.hpp"

namespace vq::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The archive comment after the end record has a 16-bit length, so the record can start at most
// this far before its last possible position.
constexpr std::size_t kMaxCommentSearch = 65535;

std::unexpected<ZipError> fail(ZipErrorKind kind) {
  return std::unexpected(ZipError::plain(kind));
}

// The fields below are read only after the record's whole fixed part was
// found inside the archive, so these reads cannot miss.
std::uint16_t le16_at(Bytes b, std::size_t off) { return read_le16(b, off).value_or(0); }
std::uint32_t le32_at(Bytes b, std::size_t off) { return read_le32(b, off).value_or(0); }

// The end record is followed by a comment of unknown length, so the search runs from the last
// position where a whole record fits towards the front. The match nearest the end wins.
std::optional<std::size_t> find_end_record(Bytes data) {
  if (data.size() < kEndSize) return std::nullopt;
  const std::size_t top = data.size() - kEndSize;
  const std::size_t bottom = top > kMaxCommentSearch ? top - kMaxCommentSearch : 0;
  // The test compares before it decrements, so bottom itself is tried and an unsigned pos can
  // count down to 0. With 22 bytes of data, top and bottom are 0: pos starts at 1, passes the test
  // and becomes 0, and the next test ends the loop.
  for (std::size_t pos = top + 1; pos-- > bottom;) {
    if (le32_at(data, pos) == kEndSignature) return pos;
  }
  return std::nullopt;
}

// Reads one directory record at pos and sets next to the start of the following one; next is set
// only on success. The caller must make sure that pos is not past the end, or the subtractions
// here wrap. A 5-byte name without extra field or comment gives next = pos + 51.
std::expected<ZipEntry, ZipError> read_central_header(Bytes data, std::size_t pos, std::size_t& next) {
  if (data.size() - pos < 4) return fail(ZipErrorKind::Truncated);
  // Checked before the full length, so wrong bytes near the end are reported as a bad signature
  // and not as truncation.
  if (le32_at(data, pos) != kCentralSignature) return fail(ZipErrorKind::BadSignature);
  if (data.size() - pos < kCentralSize) return fail(ZipErrorKind::Truncated);
  ZipEntry e;
  e.version_made_by = le16_at(data, pos + 4);
  e.encrypted = (le16_at(data, pos + 8) & 1U) != 0;
  e.method = le16_at(data, pos + 10);
  e.crc32 = le32_at(data, pos + 16);
  e.compressed_size = le32_at(data, pos + 20);
  e.uncompressed_size = le32_at(data, pos + 24);
  e.external_attributes = le32_at(data, pos + 38);
  e.local_header_offset = le32_at(data, pos + 42);
  // All bits set marks a value that ZIP64 keeps in the extra field. It must not be taken for a
  // real size or offset.
  if (e.compressed_size == 0xFFFFFFFFU || e.uncompressed_size == 0xFFFFFFFFU || e.local_header_offset == 0xFFFFFFFFU) {
    return fail(ZipErrorKind::Zip64Unsupported);
  }
  const std::size_t name_len = le16_at(data, pos + 28);
  const auto raw_name = sub_bytes(data, pos + kCentralSize, name_len);
  if (!raw_name) return fail(ZipErrorKind::Truncated);
  e.name = decode_zip_name(*raw_name);
  // The extra field and comment lengths are taken as they stand: a wrong one
  // shows up as a bad next header, and the last header's are never used.
  next = pos + kCentralSize + name_len + le16_at(data, pos + 30) + le16_at(data, pos + 32);
  return e;
}

// Where the entry's data start, after its local header; sizes are the
// central directory's.
std::expected<std::size_t, ZipError> locate_data(Bytes data, const ZipEntry& entry) {
  const std::size_t pos = entry.local_header_offset;
  // The offset comes straight from the directory. Testing it against the size first keeps the
  // subtraction from wrapping.
  if (pos > data.size() || data.size() - pos < 4) return fail(ZipErrorKind::Truncated);
  if (le32_at(data, pos) != kLocalSignature) return fail(ZipErrorKind::BadSignature);
  if (data.size() - pos < kLocalSize) return fail(ZipErrorKind::Truncated);
  // The local header has its own name and extra lengths, and they may differ from those in the
  // directory, so they are read here. At offset 0 with a 5-byte name and no extra field, the data
  // start at 35.
  const std::size_t start = pos + kLocalSize + le16_at(data, pos + 26) + le16_at(data, pos + 28);
  if (start > data.size() || data.size() - start < entry.compressed_size) {
    return fail(ZipErrorKind::Truncated);
  }
  return start;
}

// Taking the smaller of the two stops remaining at 0 instead of letting it wrap. A disabled budget
// is left untouched.
void spend(ExtractBudget& budget, std::uint64_t n) {
  if (budget.enabled) budget.remaining -= std::min(budget.remaining, n);
}

}  // namespace

// The bytes alone decide the encoding: valid UTF-8, which includes plain ASCII, is kept as it is,
// and anything else is mapped byte by byte through cp437_upper.
std::string decode_zip_name(std::span<const std::uint8_t> raw) {
  const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(raw.size() * 3);
  for (const std::uint8_t b : raw) append_utf8(out, cp437_upper(b));
  return out;
}

std::expected<ZipArchive, ZipError> read_zip_archive(std::span<const std::uint8_t> bytes) {
  const auto end = find_end_record(bytes);
  if (!end) return fail(ZipErrorKind::NotZip);
  const std::size_t e = *end;
  const std::uint16_t disk = le16_at(bytes, e + 4);
  const std::uint16_t dir_disk = le16_at(bytes, e + 6);
  const std::uint16_t on_disk = le16_at(bytes, e + 8);
  const std::uint16_t total = le16_at(bytes, e + 10);
  const std::uint32_t dir_offset = le32_at(bytes, e + 16);
  // These are the ZIP64 markers, so they are tested before the values are used as a count or an
  // offset.
  if (total == 0xFFFFU || dir_offset == 0xFFFFFFFFU) return fail(ZipErrorKind::Zip64Unsupported);
  if (disk != 0 || dir_disk != 0 || on_disk != total) return fail(ZipErrorKind::MultiDiskUnsupported);
  if (dir_offset > bytes.size()) return fail(ZipErrorKind::Truncated);

  ZipArchive archive;
  archive.data = bytes;
  // The count is only the archive's claim. Each record takes at least 46 bytes, so 460 bytes of
  // room reserve space for no more than 10 entries, whatever the count says.
  archive.entries.reserve(std::min<std::size_t>(on_disk, (bytes.size() - dir_offset) / kCentralSize));
  std::size_t pos = dir_offset;
  for (std::uint32_t i = 0; i < on_disk; ++i) {
    // next includes lengths that were not checked against the input, so it can lie past the end;
    // read_central_header relies on this test.
    if (pos > bytes.size()) return fail(ZipErrorKind::Truncated);
    std::size_t next = 0;
    auto entry = read_central_header(bytes, pos, next);
    if (!entry) return std::unexpected(entry.error());
    archive.entries.push_back(std::move(*entry));
    pos = next;
  }
  return archive;
}

// A trailing slash settles it for any host. Otherwise the upper 16 bits of the attributes are read
// as a Unix mode, but only for hosts 3 (Unix) and 19 (macOS). Mode 0o040755 is 0x41ED, so the
// attributes are 0x41ED0000 and the top four bits give 4, a directory.
bool zip_entry_is_dir(const ZipEntry& entry) {
  if (entry.name.ends_with('/')) return true;
  const unsigned host = entry.version_made_by >> 8;
  if (host != 3 && host != 19) return false;
  return entry.external_attributes > 0xFFFFU && (entry.external_attributes >> 28) == 0x4U;
}

// Compares decoded names exactly, including case, and returns the first of any duplicates. The
// pointer leads into archive.entries and holds only while that list is unchanged.
const ZipEntry* find_zip_entry(const ZipArchive& archive, std::string_view name) {
  const auto it = std::ranges::find_if(archive.entries, [&](const ZipEntry& e) { return e.name == name; });
  return it == archive.entries.end() ? nullptr : &*it;
}

std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry(const ZipArchive& archive, const ZipEntry& entry,
                                                                     ExtractBudget& budget) {
  using Result = std::vector<std::uint8_t>;
  if (entry.encrypted) return std::unexpected(ZipError::with_name(ZipErrorKind::EncryptedEntry, entry.name));
  const auto start = locate_data(archive.data, entry);
  if (!start) return std::unexpected(start.error());
  const Bytes packed = archive.data.subspan(*start, entry.compressed_size);

  Result out;
  if (entry.method == 0) {
    // Stored data are not compressed, so both sizes must agree; the budget check and the copy
    // below then speak of the same number of bytes.
    if (entry.compressed_size != entry.uncompressed_size) {
      return std::unexpected(ZipError::size_mismatch(entry.name, entry.uncompressed_size, entry.compressed_size));
    }
    if (budget.enabled && budget.remaining < entry.uncompressed_size) {
      return std::unexpected(ZipError::output_limit(budget.remaining));
    }
    out.assign(packed.begin(), packed.end());
  } else if (entry.method == 8) {
    // Refused before any decoding: the declared size is what the budget pays.
    if (budget.enabled && budget.remaining < entry.uncompressed_size) {
      return std::unexpected(ZipError::output_limit(budget.remaining));
    }
    // The declared size is also the decoder's limit, even when the budget is disabled or has more
    // room. Data that unpack to more stop with OutputLimitExceeded; data that unpack to less are
    // caught by the size check below.
    if (auto r = inflate_into(packed, out, entry.uncompressed_size); !r) return std::unexpected(r.error());
    if (out.size() != entry.uncompressed_size) {
      return std::unexpected(ZipError::size_mismatch(entry.name, entry.uncompressed_size, out.size()));
    }
  } else {
    return std::unexpected(ZipError::with_value(ZipErrorKind::UnsupportedMethod, entry.method));
  }
  // Paid before the CRC check, so an entry with a wrong CRC still costs its size, while one
  // refused earlier costs nothing. With 1000 remaining, a 300-byte entry leaves 700.
  spend(budget, entry.uncompressed_size);

  const std::uint32_t got = crc32(out);
  if (got != entry.crc32) return std::unexpected(ZipError::crc_mismatch(entry.name, entry.crc32, got));
  return out;
}

// The budget is a local copy, so the caller does not learn what was spent. To limit several
// entries together, pass one ExtractBudget to extract_zip_entry.
std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_with_budget(const ZipArchive& archive,
                                                                                 const ZipEntry& entry, bool enabled,
                                                                                 std::uint64_t remaining) {
  ExtractBudget budget{.enabled = enabled, .remaining = remaining};
  return extract_zip_entry(archive, entry, budget);
}

std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_by_name(const ZipArchive& archive,
                                                                             std::string_view name,
                                                                             ExtractBudget& budget) {
  const ZipEntry* entry = find_zip_entry(archive, name);
  if (entry == nullptr) return std::unexpected(ZipError::with_name(ZipErrorKind::NoSuchEntry, std::string(name)));
  return extract_zip_entry(archive, *entry, budget);
}

std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_default(const ZipArchive& archive,
                                                                             const ZipEntry& entry) {
  // A fresh budget for each call: nothing adds up from one entry to the next.
  ExtractBudget budget;
  return extract_zip_entry(archive, entry, budget);
}

std::expected<std::vector<std::uint8_t>, ZipError> extract_zip_entry_by_name_default(const ZipArchive& archive,
                                                                                     std::string_view name) {
  ExtractBudget budget;
  return extract_zip_entry_by_name(archive, name, budget);
}

}  // namespace vq::zip
