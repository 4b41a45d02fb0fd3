/*
 * Reads the header chain of an ARC archive and decodes member bodies. Parsing happens in two
 * passes: parse_arc_headers collects members and tolerates stray bytes before a marker, then
 * read_arc_archive walks the result again and accepts only a gapless chain. Extraction cuts the
 * body out of the buffer, runs the decoding stages of its method under an output limit, and
 * compares size and CRC-16 at the end. The decoders may return short output without an error, so
 * those last comparisons are part of the decoding contract.
 */
#include "vq/pack/archive/arc.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"
#include "vq/lzh/crc16.hpp"

namespace vq::pack {
namespace {

using Buf = std::span<const std::uint8_t>;

constexpr std::uint8_t kMarker = 0x1A;
constexpr std::uint8_t kRleEscape = 0x90;
constexpr std::size_t kMarkerSearch = 64;

std::unexpected<ArcError> fail(ArcErrorKind k) { return std::unexpected(ArcError::of(k)); }

// Marker and method take 2 bytes, the name 13, the packed size 4, and date, time and CRC 2 each,
// which makes 25. Other methods add a 4-byte unpacked size for 29, and methods from 0x80 up carry
// 12 bytes more, so 0x82 gives 41.
std::size_t header_length(std::uint8_t method) {
  std::size_t len = method == 1 ? 25 : 29;
  if (method >= 0x80) len += 12;
  return len;
}

}  // namespace

std::string ArcError::message() const {
  // Indexed by the numeric value of ArcErrorKind, so the names must stay in the order of the
  // enumerators.
  static constexpr std::array<const char*, 10> kNames = {
      "Truncated",   "BadMarker",  "BodyOutOfRange", "CrcMismatch",    "SizeMismatch",
      "UnsupportedMethod", "BadLzwCode", "BadRleEscape", "BadSqueezeTree", "OutputTooLarge",
  };
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kNames.size()) return fmt::format("internal: unknown ARC error kind {}", i);
  if (kind == ArcErrorKind::UnsupportedMethod) return fmt::format("ARC decoding: {}({})", kNames[i], method);
  return fmt::format("ARC decoding: {}", kNames[i]);
}

// The list is returned only at an end mark, a marker followed by method 0. A buffer that stops
// earlier is an error even if its members so far were complete.
ArcResult<std::vector<ArcMember>> parse_arc_headers(Buf b) {
  std::vector<ArcMember> members;
  std::size_t pos = 0;
  while (true) {
    std::size_t at = pos;
    for (;; ++at) {
      // Offsets 0 to 63 from the expected position are searched. Testing the distance first makes
      // 64 bytes without a marker a BadMarker, while a buffer that ends sooner is Truncated.
      if (at - pos == kMarkerSearch) return fail(ArcErrorKind::BadMarker);
      if (at >= b.size()) return fail(ArcErrorKind::Truncated);
      if (b[at] == kMarker) break;
    }
    if (at + 1 >= b.size()) return fail(ArcErrorKind::Truncated);
    const std::uint8_t method = b[at + 1];
    if (method == 0) return members;
    // These two methods are passed over as bare two-byte marks, with no name, sizes or body.
    if (method == 0x1F || method == 0x80) {
      pos = at + 2;
      continue;
    }
    const std::size_t hlen = header_length(method);
    // at is below the buffer size here, so the subtraction cannot wrap. This check is also what
    // allows the fixed-offset reads below to be dereferenced untested.
    if (b.size() - at < hlen) return fail(ArcErrorKind::Truncated);
    if (method == 0x1E) {  // a directory header: its members follow in the same list
      pos = at + hlen;
      continue;
    }
    ArcMember m;
    const Buf name = b.subspan(at + 2, 13);
    // Without a NUL the search ends at the end of the field and all 13 bytes become the name.
    m.name = utf8_lossy(name.first(static_cast<std::size_t>(std::ranges::find(name, 0) - name.begin())));
    m.method = method;
    m.packed_size = *read_le32(b, at + 15);
    m.date = *read_le16(b, at + 19);
    m.time = *read_le16(b, at + 21);
    m.crc = *read_le16(b, at + 23);
    // Method 1 has no unpacked size field, and its header ends where that field would start. Its
    // body is stored as it is, so both sizes are equal.
    m.unpacked_size = method == 1 ? m.packed_size : *read_le32(b, at + 25);
    m.data_offset = at + hlen;
    if (b.size() - m.data_offset < m.packed_size) return fail(ArcErrorKind::BodyOutOfRange);
    pos = static_cast<std::size_t>(m.data_offset + m.packed_size);
    members.push_back(std::move(m));
  }
}

ArcResult<std::vector<ArcMember>> list_arc_members(Buf b) { return parse_arc_headers(b); }

// Each member must start exactly where the previous one ended. A method 2 member at offset 0 with
// 100 packed bytes has its data at 29, so the next marker must be at 129. Headers the parser
// skipped leave a gap and are refused here.
ArcResult<ArcArchive> read_arc_archive(Buf b) {
  auto members = parse_arc_headers(b);
  if (!members) return std::unexpected(members.error());
  std::uint64_t walk = 0;
  for (const ArcMember& m : *members) {
    // Methods 5 and 7 pass this test and can be listed, but extract_arc_member refuses them.
    if (m.method < 1 || m.method > 9) return std::unexpected(ArcError::unsupported_method(m.method));
    if (walk + 1 >= b.size() || b[walk] != kMarker || b[walk + 1] != m.method ||
        m.data_offset != walk + header_length(m.method)) {
      return fail(ArcErrorKind::BadMarker);
    }
    walk = m.data_offset + m.packed_size;
    if (walk > b.size()) return fail(ArcErrorKind::BodyOutOfRange);
  }
  // The end mark may be followed by zero padding of any length, but by no other byte.
  if (walk + 1 >= b.size() || b[walk] != kMarker || b[walk + 1] != 0 ||
      !std::ranges::all_of(b.subspan(static_cast<std::size_t>(walk) + 2), [](std::uint8_t c) { return c == 0; })) {
    return fail(ArcErrorKind::BadMarker);
  }
  return ArcArchive{std::move(*members), b};
}

// An escape byte 0x90 is followed by a count that includes the byte already written: 41 90 04
// gives four 0x41 bytes. 90 00 stands for a literal 0x90.
ArcResult<std::vector<std::uint8_t>> decode_arc_rle(Buf data, std::uint32_t limit) {
  std::vector<std::uint8_t> out;
  out.reserve(std::min<std::size_t>(limit, data.size() * 2));
  bool have_previous = false;
  std::uint8_t previous = 0;
  for (std::size_t i = 0; i < data.size();) {
    // Input that remains once the limit is reached is an error, so output of exactly limit bytes
    // passes only if the data ends there.
    if (out.size() >= limit) return fail(ArcErrorKind::OutputTooLarge);
    const std::uint8_t c = data[i++];
    if (c != kRleEscape) {
      out.push_back(c);
      previous = c;
      have_previous = true;
      continue;
    }
    if (i >= data.size()) return fail(ArcErrorKind::Truncated);
    const std::uint8_t count = data[i++];
    if (count == 0) {
      out.push_back(kRleEscape);
      // A literal escape byte can be repeated too: 90 00 90 03 gives three 0x90 bytes.
      previous = kRleEscape;
      have_previous = true;
      continue;
    }
    if (count == 1 || !have_previous) return fail(ArcErrorKind::BadRleEscape);
    if (limit - out.size() < count - 1u) return fail(ArcErrorKind::OutputTooLarge);
    out.insert(out.end(), count - 1u, previous);
  }
  return out;
}

// Decodes a binary tree code. The tree is a table of nodes, each with two signed 16-bit children;
// zero or more is a node index, and a negative child is a leaf.
ArcResult<std::vector<std::uint8_t>> decode_arc_squeeze(Buf data, std::uint32_t limit) {
  constexpr unsigned kEnd = 256;
  constexpr unsigned kMaxBits = 64;
  const auto count = read_le16(data, 0);
  if (!count || *count < 1 || *count > 256 || data.size() - 2 < 4u * *count) {
    return fail(ArcErrorKind::BadSqueezeTree);
  }
  const std::size_t nodes = *count;
  const auto child = [&](std::size_t node, unsigned bit) {
    return static_cast<std::int16_t>(*read_le16(data, 2 + node * 4 + bit * 2));
  };
  // Positions count bits from the start of data: with 3 nodes the codes begin at byte 14, bit 112.
  const std::size_t bits_start = (2 + 4 * nodes) * 8;
  const std::size_t bits_end = data.size() * 8;
  std::size_t pos = bits_start;
  std::vector<std::uint8_t> out;
  while (true) {
    std::size_t node = 0;
    unsigned value = 0;
    for (unsigned used = 0;; ++used) {
      // A child may point back to an earlier node, so a looping tree is stopped after 64 bits.
      if (used == kMaxBits) return fail(ArcErrorKind::BadSqueezeTree);
      // arc does not always write the end value: its own reader stops where
      // the member's data does, and the padding bits of the last byte are
      // no symbol. The size and CRC checks of the member catch a cut stream.
      if (pos >= bits_end) return out;
      const unsigned bit = (data[pos / 8] >> (pos % 8)) & 1u;
      ++pos;
      const std::int16_t c = child(node, bit);
      if (c < 0) {
        // Maps -1 to 0, -66 to 65 and -257 to 256, the end value.
        value = static_cast<unsigned>(-(c + 1));
        break;
      }
      if (static_cast<std::size_t>(c) >= nodes) return fail(ArcErrorKind::BadSqueezeTree);
      node = static_cast<std::size_t>(c);
    }
    if (value == kEnd) return out;
    if (value > kEnd) return fail(ArcErrorKind::BadSqueezeTree);
    if (out.size() >= limit) return fail(ArcErrorKind::OutputTooLarge);
    out.push_back(static_cast<std::uint8_t>(value));
  }
}

ArcResult<std::vector<std::uint8_t>> decode_arc_method(Buf packed, std::uint8_t method, std::uint32_t unpacked_size) {
  const std::uint32_t limit = std::min(unpacked_size, kArcOutputLimit);
  // The run-length stage can need two input bytes for one output byte, since a literal 0x90 is
  // written as 90 00. A limit of 1000 therefore allows 2000 bytes between the stages.
  const std::uint32_t inner = 2 * limit;
  const auto then_rle = [&](ArcResult<std::vector<std::uint8_t>> stage) -> ArcResult<std::vector<std::uint8_t>> {
    if (!stage) return stage;
    return decode_arc_rle(*stage, limit);
  };
  switch (method) {
    case 1:
    case 2:
      if (packed.size() > limit) return fail(ArcErrorKind::OutputTooLarge);
      return std::vector<std::uint8_t>(packed.begin(), packed.end());
    case 3: return decode_arc_rle(packed, limit);
    case 4: return then_rle(decode_arc_squeeze(packed, inner));
    case 6: return then_rle(decode_arc_crunch12(packed, inner, unpacked_size));
    case 8:
      if (packed.empty()) return fail(ArcErrorKind::Truncated);
      // The first byte of a method 8 body names the largest code width, and it is not part of the
      // code stream.
      if (packed[0] != 12) return fail(ArcErrorKind::BadLzwCode);
      return then_rle(decode_arc_lzw(packed.subspan(1), 12, inner));
    case 9: return decode_arc_lzw(packed, 13, limit);
    default: return std::unexpected(ArcError::unsupported_method(method));
  }
}

ArcResult<std::vector<std::uint8_t>> extract_arc_member(Buf bytes, const ArcMember& member) {
  static constexpr std::array<std::uint8_t, 7> kAccepted = {1, 2, 3, 4, 6, 8, 9};
  if (std::ranges::find(kAccepted, member.method) == kAccepted.end()) {
    return std::unexpected(ArcError::unsupported_method(member.method));
  }
  const auto packed = sub_bytes(bytes, static_cast<std::size_t>(member.data_offset), member.packed_size);
  if (member.data_offset > bytes.size() || !packed) return fail(ArcErrorKind::BodyOutOfRange);
  auto out = decode_arc_method(*packed, member.method, member.unpacked_size);
  if (!out) return out;
  // Catches streams that ended early, which several decoders return as plain short output.
  if (out->size() != member.unpacked_size) return fail(ArcErrorKind::SizeMismatch);
  if (lzh::crc16_arc(*out) != member.crc) return fail(ArcErrorKind::CrcMismatch);
  return out;
}

}  // namespace vq::pack
