/*
 * Turns a compacted disk image back into plain sector data plus a table saying where each track
 * and side landed. decode_compacted_disk checks the banner and the disk header, then walks the
 * packets; decode_cdc_packet undoes the LZW layer and the sector coding as a packet's method asks,
 * and a CRC check follows. The packet loop only records where each (track, side) lies in its
 * packet's bytes. A second loop copies the pieces out by track and side, so the order of packets
 * in the file does not affect the layout. A failure at any step returns an error and no partial
 * disk.
 */
#include "vq/pack/disk.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "vq/base/bytes.hpp"
#include "lzw_code_reader.hpp"
#include "vq/pack/decoder_output.hpp"
#include "vq/zip/crc32.hpp"

namespace vq::pack {
namespace {

using Buf = std::span<const std::uint8_t>;

// None of these bytes is zero, so the view built from the literal keeps all 23 characters.
// kBannerSize must stay equal to that length: the banner comparison reads as many input bytes as
// the view holds, after a check for kBannerSize bytes only.
constexpr std::string_view kBanner = "Chaos Compacted Disk\x0A\x0D\xFF";
constexpr std::size_t kBannerSize = 23;
// The last disk header field read is the four-byte size bound at offset 6, so ten bytes make all
// the fixed reads valid.
constexpr std::size_t kMinHeader = 10;
// The packet CRC at offset 18 is the last fixed field, which ends at byte 22.
constexpr std::size_t kMinPacketHeader = 22;
constexpr std::uint8_t kMaxTrack = 83;
constexpr std::uint8_t kMaxSide = 2;
// Slots are indexed 2 * (track - 1) + (side - 1): track 1 side 1 is slot 0, track 83 side 2 is
// slot 165.
constexpr std::size_t kSlots = 2 * kMaxTrack;
constexpr std::uint64_t kSector = 512;
constexpr std::array<std::uint8_t, 3> kPacketMark{0xFF, 0x53, 0xFF};
constexpr std::array<std::uint8_t, 3> kEndMark{0xFF, 0x54, 0xFF};

// Every format failure names no position: the damage is in the structure.
std::unexpected<PackError> corrupt(std::string_view detail) {
  return std::unexpected(PackError(pack_errors::CorruptInput{UINT64_MAX, std::string(detail)}));
}

// Compares by subtraction because at + n could wrap. With 100 bytes, at 98 and n 3, the first test
// passes and 100 - 98 = 2 fails the second.
bool has(Buf b, std::uint64_t at, std::uint64_t n) { return at <= b.size() && b.size() - at >= n; }

// Also false when fewer than three bytes are left, so a caller that must tell a short input from
// wrong bytes asks has() first.
bool mark_at(Buf b, std::uint64_t at, const std::array<std::uint8_t, 3>& mark) {
  return has(b, at, 3) && std::equal(mark.begin(), mark.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// LZW over a dictionary of (prefix code, last byte) pairs. Each code after the first writes its
// string, then files the previous string plus the first byte of this one as a new entry until the
// table is full.
PackResult<std::vector<std::uint8_t>> decode_squash(Buf data, std::uint64_t limit) {
  constexpr std::uint32_t kClear = 256;
  constexpr std::uint32_t kTableSize = 8192;
  constexpr unsigned kMaxWidth = 13;
  constexpr std::size_t kMaxString = 8190;
  // Even one 9-bit code needs two bytes.
  if (data.size() < 2) return corrupt("empty CDC squash stream");
  auto out = decoder_output_new(std::min<std::uint64_t>(limit, data.size() * 4), limit);
  if (!out) return std::unexpected(out.error());
  std::vector<std::uint16_t> prefix(kTableSize, 0);
  std::vector<std::uint8_t> suffix(kTableSize, 0);
  for (std::uint32_t i = 0; i < 256; ++i) suffix[i] = static_cast<std::uint8_t>(i);

  // The code stream of Unix compress without its header, 9 to 13 bits.
  LzwCodeReader in(data);
  unsigned width = 9;
  const auto first = in.next();
  if (!first || *first >= 256) return corrupt("invalid first CDC squash code");
  if (auto pushed = decoder_output_push(*out, static_cast<std::uint8_t>(*first)); !pushed) {
    return std::unexpected(pushed.error());
  }
  std::uint32_t previous = *first;
  std::uint32_t next_free = 257;
  std::vector<std::uint8_t> string;
  string.reserve(kMaxString);
  // The bytes of `code`, first byte last (they are written reversed).
  const auto build = [&](std::uint32_t code) -> PackResult<void> {
    string.clear();
    while (code >= 256) {
      // The length bound ends the walk even if stale prefixes form a loop; the test against
      // next_free below refuses a prefix that the current table has not filed.
      if (string.size() >= kMaxString) return corrupt("cyclic CDC squash dictionary");
      string.push_back(suffix[code]);
      code = prefix[code];
      if (code >= next_free) return corrupt("cyclic CDC squash dictionary");
    }
    string.push_back(static_cast<std::uint8_t>(code));
    return {};
  };

  while (true) {
    auto code = in.next();
    if (!code) break;
    if (*code == kClear) {
      width = 9;
      // One less than at the start of the stream, because the first code after a clear files an
      // entry too. That entry takes slot 256, which later codes cannot name since 256 is read as a
      // clear, and useful entries begin at 257 again.
      next_free = 256;
      if (in.bytes_after_group() < 2) return corrupt("CDC clear code without continuation");
      in.restart(width);
      code = in.next();
      if (!code) return corrupt("CDC clear code without continuation");
    }
    if (*code > next_free) return corrupt("invalid CDC squash dictionary code");
    std::uint8_t extra = 0;
    // A code equal to next_free names the entry that this very step will file: the previous string
    // followed by its own first byte. Codes 97 and 257 at the start give "a" and then "aa".
    const bool repeat = *code == next_free;
    if (repeat) {
      // Right after a clear, `previous` may still be a code of the old table, which must not be
      // expanded against the new one.
      if (previous >= next_free) return corrupt("cyclic CDC squash dictionary");
      if (auto built = build(previous); !built) return std::unexpected(built.error());
      extra = string.back();
    } else if (auto built = build(*code); !built) {
      return std::unexpected(built.error());
    }
    for (auto it = string.rbegin(); it != string.rend(); ++it) {
      if (auto pushed = decoder_output_push(*out, *it); !pushed) return std::unexpected(pushed.error());
    }
    if (repeat) {
      if (auto pushed = decoder_output_push(*out, extra); !pushed) return std::unexpected(pushed.error());
    }
    const std::uint8_t first_byte = string.back();
    if (next_free < kTableSize) {
      prefix[next_free] = static_cast<std::uint16_t>(previous);
      suffix[next_free] = first_byte;
      ++next_free;
    }
    // At 9 bits the limit is 511, so filing entry 511 moves next_free to 512 and the next code is
    // read with 10 bits. At 13 bits the limit is the table size, so a full table keeps its width
    // and decoding goes on without new entries.
    const std::uint32_t max_code = width == kMaxWidth ? kTableSize : (1u << width) - 1;
    if (next_free > max_code) {
      if (width == kMaxWidth) return corrupt("CDC squash width overflow");
      ++width;
      in.restart(width);
    }
    previous = *code;
  }
  return out->take();
}

// Sector-coded data: a tag byte per 512-byte sector, then the sector whole
// (tag 0) or as `tag` interleaved passes of runs and literal strings.
PackResult<std::vector<std::uint8_t>> expand_sectors(Buf in, std::uint64_t size) {
  if (size % kSector != 0) return corrupt("CDC packing requires whole sectors");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0);
  std::size_t pos = 0;
  const auto next = [&]() -> std::optional<std::uint8_t> {
    if (pos >= in.size()) return std::nullopt;
    return in[pos++];
  };
  for (std::uint64_t base = 0; base < size; base += kSector) {
    const auto tag = next();
    if (!tag) return corrupt("truncated CDC packet");
    if (*tag == 0) {
      if (in.size() - pos < kSector) return corrupt("truncated CDC packet");
      std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(pos), kSector,
                  out.begin() + static_cast<std::ptrdiff_t>(base));
      pos += kSector;
      continue;
    }
    const std::uint64_t step = *tag;
    // With tag 2 the first pass fills offsets 0, 2, 4 and so on, the second 1, 3, 5. Together the
    // passes write each byte of the sector.
    for (std::uint64_t pass = 0; pass < step; ++pass) {
      std::uint64_t offset = pass;
      while (offset < kSector) {
        const auto control = next();
        if (!control) return corrupt("truncated CDC packet");
        const bool run = (*control & 0x80) != 0;
        // Control 0x83 repeats the one byte after it 4 times; control 0x03 is followed by 4
        // separate bytes.
        const unsigned count = (*control & 0x7Fu) + 1u;
        std::uint8_t value = 0;
        if (run) {
          const auto v = next();
          if (!v) return corrupt("truncated CDC packet");
          value = *v;
        }
        for (unsigned k = 0; k < count; ++k, offset += step) {
          if (!run) {
            const auto v = next();
            if (!v) return corrupt("truncated CDC packet");
            value = *v;
          }
          // Only the end of the whole packet is checked. A run may step past its own sector, and
          // the next sector's data then overwrites the spill; in the last sector the spill is an
          // error.
          if (base + offset >= size) return corrupt("CDC run exceeds packet destination");
          out[static_cast<std::size_t>(base + offset)] = value;
        }
      }
    }
  }
  if (pos != in.size()) return corrupt("CDC packed sector bytes unaccounted");
  return out;
}

// Where the bytes of one (track, side) lie in its packet's decoded data.
struct Placed {
  std::size_t packet = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

}  // namespace

// An empty input gives 0, so a packet without data must store a CRC of 0.
std::uint32_t cdc_crc32(Buf bytes) {
  // The ZIP CRC starts from and ends with all bits inverted; undoing both
  // leaves the plain table walk from 0.
  return ~zip::crc32_update(0xFFFFFFFFu, bytes);
}

// Bit 1 of the method asks for LZW and bit 0 for sector coding, undone in that order: method 3 is
// LZW around sector-coded data. `size` is the exact length of the final result, and also caps the
// bytes between the two steps.
PackResult<std::vector<std::uint8_t>> decode_cdc_packet(Buf packed, std::uint8_t method, std::uint64_t size) {
  std::vector<std::uint8_t> body;
  if (method == 0 || method == 1) {
    if (packed.size() > size) return corrupt("CDC raw packet exceeds decoded bound");
    body.assign(packed.begin(), packed.end());
  } else if (method == 2 || method == 3) {
    auto squashed = decode_squash(packed, size);
    if (!squashed) return squashed;
    body = std::move(*squashed);
  } else {
    return corrupt("invalid CDC packet method/size");
  }
  if (method % 2 == 0) {
    if (body.size() != size) return corrupt("CDC raw decoded size mismatch");
    return body;
  }
  return expand_sectors(body, size);
}

PackResult<CompactedDisk> decode_compacted_disk(Buf b, std::uint64_t limit) {
  if (b.size() < kBannerSize ||
      !std::equal(kBanner.begin(), kBanner.end(), b.begin(),
                  [](char want, std::uint8_t got) { return static_cast<std::uint8_t>(want) == got; })) {
    return corrupt("missing CDC banner/sentinel");
  }
  if (b.size() == kBannerSize) return corrupt("truncated CDC packet");
  const std::size_t header = b[kBannerSize];
  if (header < kMinHeader) return corrupt("short CDC header");
  if (!has(b, kBannerSize, header)) return corrupt("truncated CDC packet");
  CompactedDisk disk;
  disk.wire_version = b[24];
  disk.first_side = b[25];
  disk.last_side = b[26];
  disk.first_track = b[27];
  disk.last_track = b[28];
  const std::uint32_t size_bound = *read_be32(b, 29);
  if (disk.wire_version < 2 || disk.wire_version > 4) return corrupt("unsupported CDC wire version");
  if (disk.first_side < 1 || disk.first_side > disk.last_side || disk.last_side > kMaxSide || disk.first_track < 1 ||
      disk.first_track > disk.last_track || disk.last_track > kMaxTrack) {
    return corrupt("invalid CDC geometry");
  }

  // Both arrays outlive the packet loop: they catch a track and side claimed by two packets, and
  // the output loop at the end reads them.
  std::array<std::optional<std::uint16_t>, kSlots> words{};
  std::array<std::optional<Placed>, kSlots> placed{};
  std::vector<std::vector<std::uint8_t>> packets;
  std::uint64_t total = 0;
  std::uint64_t p = kBannerSize + header;
  // The end mark has to be tested before the packet header, since its first byte 0xFF could also
  // be a header length. Its second byte would then be start track 84, above the highest track 83,
  // so no valid packet is taken for the end.
  while (!mark_at(b, p, kEndMark)) {
    if (!has(b, p, 1)) return corrupt("truncated CDC packet");
    const std::size_t length = b[static_cast<std::size_t>(p)];
    if (length < kMinPacketHeader) return corrupt("short CDC header");
    if (!has(b, p, length)) return corrupt("truncated CDC packet");
    const auto at = static_cast<std::size_t>(p);
    const std::uint8_t t0 = b[at + 1], t1 = b[at + 2], s0 = b[at + 3], s1 = b[at + 4];
    if (t0 > t1 || t0 < disk.first_track || t1 > disk.last_track || s0 > s1 || s0 < disk.first_side ||
        s1 > disk.last_side) {
      return corrupt("CDC packet geometry outside disk range");
    }
    const std::uint32_t decoded = *read_be32(b, at + 6);
    const std::uint32_t packed_size = *read_be32(b, at + 10);
    const std::uint8_t method = b[at + 14];
    const std::uint32_t crc = *read_be32(b, at + 18);
    // A packet that decodes to nothing must also store nothing and use method 0.
    if (decoded > size_bound || method > 3 || (decoded == 0 && (packed_size != 0 || method != 0))) {
      return corrupt("invalid CDC packet method/size");
    }
    if (decoded > UINT64_MAX - total) return corrupt("CDC decoded size overflow");
    total += decoded;
    // Tested before the packet is decoded, so its output is never allocated for a size beyond the
    // limit.
    if (total > limit) return std::unexpected(PackError(pack_errors::OutputTooLarge{total, limit}));

    std::uint64_t q = p + length;
    std::vector<std::uint16_t> list;
    for (unsigned t = t0; t <= t1; ++t) {
      for (unsigned s = s0; s <= s1; ++s) {
        // One word for each track and side follows the packet header, sides varying fastest. These
        // words are little-endian, unlike the header's sizes and CRC.
        const auto word = has(b, q, 2) ? read_le16(b, static_cast<std::size_t>(q)) : std::nullopt;
        if (!word) return corrupt("truncated CDC packet");
        q += 2;
        auto& slot = words[2 * (t - 1) + (s - 1)];
        // A different word for a slot that an earlier packet filled fails here; an equal word gets
        // past and is refused as a duplicate when the slot is placed.
        if (slot && *slot != *word) return corrupt("conflicting aliased CDC geometry slots");
        slot = *word;
        list.push_back(*word);
      }
    }
    if (!has(b, q, packed_size)) return corrupt("truncated CDC packet");
    auto body = decode_cdc_packet(b.subspan(static_cast<std::size_t>(q), packed_size), method, decoded);
    if (!body) return std::unexpected(body.error());
    // The CRC is taken over the decoded bytes, so it can only be checked after both decoding
    // steps.
    if (cdc_crc32(*body) != crc) return corrupt("CDC packet CRC mismatch");

    std::uint64_t pos = 0;
    for (unsigned t = t0; t <= t1; ++t) {
      for (unsigned s = s0; s <= s1; ++s) {
        const std::size_t index = 2 * (t - 1) + (s - 1);
        if (!words[index]) return corrupt("missing CDC geometry slot");
        // The low byte of the word counts sectors: 0x0209 stands for 9 sectors, or 4608 bytes. The
        // high byte is not used here but is handed on with the track.
        const std::uint64_t bytes = (*words[index] & 0xFFu) * kSector;
        // pos never exceeds decoded, so the subtraction cannot wrap.
        if (bytes > decoded - pos) return corrupt("CDC sectors exceed packet size");
        if (placed[index]) return corrupt("duplicate CDC track/side");
        // packets.size() is the index this body will get, so the body must not be added to the
        // list before this loop ends. A slot with no sectors is still placed, with length 0, and
        // counts as present.
        placed[index] = Placed{packets.size(), pos, bytes};
        pos += bytes;
      }
    }
    if (pos != decoded) return corrupt("CDC packet has unaccounted disk bytes");
    packets.push_back(std::move(*body));
    disk.packet_geometry.push_back(std::move(list));

    q += packed_size;
    if (!has(b, q, 3)) return corrupt("truncated CDC packet");
    if (!mark_at(b, q, kPacketMark)) return corrupt("missing CDC packet marker");
    p = q + 3;
  }
  // The loop leaves p on the end mark, which must be the last three bytes of the input.
  if (p + 3 != b.size()) return corrupt("trailing CDC bytes");

  auto out = decoder_output_new(total, limit);
  if (!out) return std::unexpected(out.error());
  // The counters are wider than the header's bytes and run over the disk's whole range, so a track
  // and side that no packet brought is an error even if all packets were sound.
  for (unsigned t = disk.first_track; t <= disk.last_track; ++t) {
    for (unsigned s = disk.first_side; s <= disk.last_side; ++s) {
      const std::size_t index = 2 * (t - 1) + (s - 1);
      if (!placed[index]) return corrupt("missing CDC track/side");
      const Placed& where = *placed[index];
      const Buf bytes = Buf(packets[where.packet]).subspan(static_cast<std::size_t>(where.offset),
                                                           static_cast<std::size_t>(where.length));
      // The offset is the output size before this track is appended, so the entry has to be made
      // first.
      disk.tracks.push_back(CompactedTrack{out->size(), where.length, static_cast<std::uint8_t>(t),
                                           static_cast<std::uint8_t>(s), *words[index]});
      if (auto added = decoder_output_extend(*out, bytes); !added) return std::unexpected(added.error());
    }
  }
  disk.data = out->take();
  return disk;
}

}  // namespace vq::pack
