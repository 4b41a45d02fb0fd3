/*
 * Walks an archive in memory header by header, turning each into a member record that holds the
 * offset and size of its packed data, and unpacks members from those records later. The reading
 * loop picks a parser by the level byte, and levels 1 and 2 share the walk through the extended
 * headers, which can supply the name and directory. Extraction cuts the packed bytes out of the
 * borrowed buffer, hands them to the decoder for the method and accepts the result only if size
 * and CRC agree. Path cleaning is a separate step that neither reading nor extraction calls.
 */
#include "vq/lzh/archive.hpp"

#include "vq/base/bytes.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/lzh/lh5.hpp"

namespace vq::lzh {
namespace {

using Buf = std::span<const std::uint8_t>;

LzhError err(LzhErrorKind k) { return LzhError::of(k); }

// The sum wraps at 256. Nothing is bounds-checked here, so callers first make sure that from +
// count lies within the buffer.
std::uint8_t header_sum(Buf b, std::size_t from, std::size_t count) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum = static_cast<std::uint8_t>(sum + b[from + i]);
  return sum;
}

// Relies on the caller having checked that pos + 20 is readable; the unchecked reads of the method
// and packed size rest on that.
LzhResult<LzhMember> parse_level01(Buf b, std::size_t pos, std::uint8_t level) {
  const std::size_t h = b[pos];
  // The size byte does not count itself or the checksum byte, hence the 2. The bounds test in the
  // next condition has to come first, as the sum reads up to this end.
  const std::size_t end = pos + h + 2;
  if (end > b.size() || header_sum(b, pos + 2, h) != b[pos + 1]) {
    return std::unexpected(err(LzhErrorKind::HeaderChecksum));
  }
  LzhMember m;
  m.level = level;
  m.method = latin1_text(b.subspan(pos + 2, 5));
  m.packed_size = *read_le32(b, pos + 7);
  if (pos + 21 >= b.size()) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  m.unpacked_size = *read_le32(b, pos + 11);
  const std::size_t name_len = b[pos + 21];
  const auto name = sub_bytes(b, pos + 22, name_len);
  if (!name) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  m.name = lzh_path_text(*name);
  // The CRC has no fixed offset: it follows the name, at pos + 27 for a name of 5 bytes.
  const auto crc = read_le16(b, pos + 22 + name_len);
  if (!crc) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  m.crc = *crc;
  m.attribute = b[pos + 19];
  m.data_offset = end;
  if (level == 1) {
    // The last two bytes of the base header, at end - 2, give the size of the first extended
    // header. They are readable because end was checked above.
    const auto ext = parse_lzh_ext_headers(b, end, *read_le16(b, pos + h));
    if (!ext) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
    // The extended name replaces the base one before the directory is put in front, so the
    // directory applies to whichever name is left.
    if (ext->file_name) m.name = *ext->file_name;
    if (ext->directory) m.name = join_lzh_path(*ext->directory, m.name);
    // A level-1 packed size counts the extended headers in front of the data.
    if (m.packed_size < ext->total_size) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
    // With a packed size of 1000 and 40 bytes of extended headers, 960 bytes of data start at end
    // + 40. The test above keeps the subtraction from wrapping.
    m.packed_size -= ext->total_size;
    m.data_offset = end + ext->total_size;
  }
  return m;
}

// The 16-bit size covers the whole header, extended headers included, and 26 bytes is the fixed
// part up to the first extended header. Unlike level 1, the packed size counts the data alone, so
// nothing is subtracted.
LzhResult<LzhMember> parse_level2(Buf b, std::size_t pos) {
  const std::uint16_t size = *read_le16(b, pos);
  if (size < 26) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  LzhMember m;
  m.level = 2;
  m.method = latin1_text(b.subspan(pos + 2, 5));
  m.packed_size = *read_le32(b, pos + 7);
  if (pos + 23 > b.size()) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  m.unpacked_size = *read_le32(b, pos + 11);
  if (pos + 26 > b.size()) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  m.crc = *read_le16(b, pos + 21);
  const auto ext = parse_lzh_ext_headers(b, pos + 26, *read_le16(b, pos + 24));
  if (!ext) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  m.name = ext->file_name.value_or(std::string());
  if (ext->directory) m.name = join_lzh_path(*ext->directory, m.name);
  // Taken from the header's own size, not from the end of the chain, so bytes between the two are
  // skipped.
  m.data_offset = pos + size;
  return m;
}

}  // namespace

std::string latin1_text(Buf bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Two bytes cover the rest of Latin-1: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string lzh_path_text(Buf bytes) {
  // The separators are replaced on the raw bytes, because after the conversion 0xFF would be the
  // pair 0xC3 0xBF.
  std::vector<std::uint8_t> slashed(bytes.begin(), bytes.end());
  for (auto& c : slashed) {
    if (c == '\\' || c == 0xFF) c = '/';
  }
  return latin1_text(slashed);
}

std::string join_lzh_path(std::string_view directory, std::string_view name) {
  while (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
  // A directory of slashes alone is empty by now and leaves just the name, with no leading slash.
  if (directory.empty()) return std::string(name);
  std::string out(directory);
  if (!name.empty()) {
    out.push_back('/');
    out.append(name);
  }
  return out;
}

std::optional<LzhExtHeaders> parse_lzh_ext_headers(Buf b, std::uint64_t start, std::uint16_t first_size) {
  LzhExtHeaders out;
  std::uint64_t at = start;
  std::uint64_t size = first_size;
  while (size != 0) {
    if (size <= 2) return std::nullopt;
    // The position is tested first so that the subtraction cannot wrap.
    if (at > b.size() || b.size() - at < size) return std::nullopt;
    const std::size_t h = static_cast<std::size_t>(at);
    const std::uint8_t type = b[h];
    // A header is a type byte, the body and two bytes for the next header's size, so a size of 8
    // holds a body of 5. Sizes below 3 were refused above, or this would wrap.
    const Buf body = b.subspan(h + 1, static_cast<std::size_t>(size) - 3);
    if (type == 1) out.file_name = lzh_path_text(body);
    if (type == 2) out.directory = lzh_path_text(body);
    out.total_size += size;
    at += size;
    // Reads the link at the end of the current header: h still points at its start although the
    // position has moved on, and the old size is used before it is replaced.
    size = *read_le16(b, h + static_cast<std::size_t>(size) - 2);
  }
  return out;
}

bool probe_lzh_header(Buf b) {
  if (b.size() < 7 || b[2] != '-' || b[6] != '-' || b.size() <= 20) return false;
  switch (b[20]) {
    case 0:
    case 1: {
      const std::size_t h = b[0];
      return b.size() >= h + 2 && header_sum(b, 2, h) == b[1];
    }
    case 2: return *read_le16(b, 0) >= 26;
    default: return false;
  }
}

LzhResult<LzhArchive> read_lzh_archive(Buf b) {
  if (!probe_lzh_header(b) || b.empty() || b[0] == 0) return std::unexpected(err(LzhErrorKind::NotLzh));
  LzhArchive archive;
  archive.bytes = b;
  std::size_t pos = 0;
  while (true) {
    // Both parsers depend on this check for their unchecked reads of the fixed fields.
    if (pos + 20 >= b.size()) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
    const std::uint8_t level = b[pos + 20];
    if (level > 2) return std::unexpected(LzhError::unsupported_level(level));
    LzhResult<LzhMember> parsed = level == 2 ? parse_level2(b, pos) : parse_level01(b, pos, level);
    if (!parsed) return std::unexpected(parsed.error());
    const LzhMember& m = *parsed;
    const std::uint64_t start = m.data_offset;
    if (start > b.size() || b.size() - start < m.packed_size) {
      return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
    }
    // m refers into the parsed result, so what is needed from it is taken before the move below.
    const std::uint64_t data_end = start + m.packed_size;
    if (data_end <= pos) return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
    archive.members.push_back(std::move(*parsed));
    // An archive may end with its last member or with a zero byte where the next header would
    // start. The first case has to be tested first, since b[pos] would then lie past the buffer.
    if (data_end == b.size()) break;
    pos = static_cast<std::size_t>(data_end);
    if (b[pos] == 0) break;
  }
  return archive;
}

LzhResult<std::vector<std::uint8_t>> extract_lzh_member(const LzhArchive& archive, const LzhMember& member,
                                                       std::uint64_t limit) {
  if (member.method == "-lhd-") return std::vector<std::uint8_t>{};
  if (member.unpacked_size > limit) return std::unexpected(LzhError::output_limit(limit));
  const Buf b = archive.bytes;
  // Checked again because the member is passed separately from the archive and need not come from
  // it.
  if (member.data_offset > b.size() || b.size() - member.data_offset < member.packed_size) {
    return std::unexpected(err(LzhErrorKind::HeaderPastEnd));
  }
  const Buf packed = b.subspan(static_cast<std::size_t>(member.data_offset),
                               static_cast<std::size_t>(member.packed_size));
  LzhResult<std::vector<std::uint8_t>> decoded;
  if (member.method == "-lh0-" || member.method == "-lz4-") {
    if (member.packed_size != member.unpacked_size) {
      return std::unexpected(LzhError::size_mismatch(member.name, member.unpacked_size, member.packed_size));
    }
    decoded = std::vector<std::uint8_t>(packed.begin(), packed.end());
  } else if (member.method == "-lh1-") {
    decoded = decode_lh1_data(packed, member.unpacked_size);
  } else if (member.method == "-lz5-") {
    decoded = decode_lz5(packed, member.unpacked_size);
  } else {
    // Any other method text ends up here, unknown ones included.
    decoded = decode_lh5_method(packed, member.unpacked_size, member.method);
  }
  if (!decoded) return decoded;
  if (decoded->size() != member.unpacked_size) {
    return std::unexpected(LzhError::size_mismatch(member.name, member.unpacked_size, decoded->size()));
  }
  const std::uint16_t crc = crc16_arc(*decoded);
  if (crc != member.crc) return std::unexpected(LzhError::crc_mismatch(member.name, member.crc, crc));
  return decoded;
}

// The pointer leads into the archive's member list and is valid only while that list is unchanged.
const LzhMember* find_lzh_member(const LzhArchive& archive, std::string_view name) {
  for (const LzhMember& m : archive.members) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

LzhResult<std::vector<std::uint8_t>> extract_lzh_member_named(const LzhArchive& archive, std::string_view name,
                                                             std::uint64_t limit) {
  const LzhMember* m = find_lzh_member(archive, name);
  if (m == nullptr) return std::unexpected(LzhError::named(LzhErrorKind::NoEntry, std::string(name)));
  return extract_lzh_member(archive, *m, limit);
}

LzhResult<std::vector<std::pair<std::string, std::vector<std::uint8_t>>>> extract_all_lzh_members(
    Buf bytes, std::uint64_t limit) {
  auto archive = read_lzh_archive(bytes);
  if (!archive) return std::unexpected(archive.error());
  std::uint64_t total = 0;
  for (const LzhMember& m : archive->members) {
    if (m.method == "-lhd-") continue;
    // The total never exceeds the limit, so the subtraction cannot wrap. With a limit of 100,
    // members of 60 and 50 fail at the second, as 50 is more than the 40 left.
    if (m.unpacked_size > limit - total) return std::unexpected(LzhError::output_limit(limit));
    total += m.unpacked_size;
  }
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const LzhMember& m : archive->members) {
    if (m.method == "-lhd-") continue;
    auto data = extract_lzh_member(*archive, m, limit);
    // One failing member discards those already unpacked.
    if (!data) return std::unexpected(data.error());
    out.emplace_back(m.name, std::move(*data));
  }
  return out;
}

LzhResult<std::string> sanitize_lzh_path(std::string_view name) {
  const auto unsafe = [&] { return std::unexpected(LzhError::named(LzhErrorKind::UnsafePath, std::string(name))); };
  // A colon is refused anywhere in the name, not just after a drive letter.
  if (name.starts_with('\\') || name.starts_with('/') || name.find(':') != std::string_view::npos) return unsafe();
  std::string out;
  std::size_t start = 0;
  // Splits at both kinds of slash and drops empty and "." parts, so "a//./b" gives "a/b". A name
  // with nothing else in it gives an empty path, not an error.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return unsafe();
    if (!part.empty() && part != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(part);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vq::lzh
