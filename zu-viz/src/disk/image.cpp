/*
 * Turns the bytes of a floppy image into a DiskImage, which holds flat sector data plus its track,
 * side and sector counts. open_disk_image picks the format from the leading bytes, then hands over
 * to decode_st, decode_msa or the STX decoder; the first failure comes back as a DiskError and no
 * partial image is returned. ST carries no signature, so its layout is derived from the file size
 * or the boot sector, while MSA states it in a header and is unpacked record by record.
 * read_wrapper_stats walks the container separately and reports how it was packed, without
 * decoding any sectors.
 */
#include "disk/image.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "disk/stx.hpp"
#include "objects/container_members.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/text.hpp"

namespace zuviz::disk {

namespace {

// Each row must satisfy bytes = tracks * sides * spt * 512, as in 80 * 2 * 9 * 512 = 737280.
// decode_st copies the three counts unchecked, so a row that breaks this would describe sectors
// the data does not have.
struct StandardStSize {
  std::uint64_t bytes;
  std::uint16_t tracks;
  std::uint8_t sides;
  std::uint8_t spt;
};

// Sizes of the common single- and double-sided, high- and extra-density
// dumps; a file of one of these sizes is never second-guessed by its BPB.
constexpr std::array<StandardStSize, 16> kStandardStSizes{{
    {368640, 80, 1, 9},
    {409600, 80, 1, 10},
    {450560, 80, 1, 11},
    {377856, 82, 1, 9},
    {419840, 82, 1, 10},
    {461824, 82, 1, 11},
    {737280, 80, 2, 9},
    {819200, 80, 2, 10},
    {901120, 80, 2, 11},
    {755712, 82, 2, 9},
    {839680, 82, 2, 10},
    {923648, 82, 2, 11},
    {1474560, 80, 2, 18},
    {1511424, 82, 2, 18},
    {2949120, 80, 2, 36},
    {3022848, 82, 2, 36},
}};

constexpr std::uint8_t kMsaMagic0 = 0x0E;
constexpr std::uint8_t kMsaMagic1 = 0x0F;
constexpr std::size_t kMsaHeaderBytes = 10;
// No real MSA holds more than a 1.44 MB disk, and no packed record can
// expand more than 4096-fold: both caps bound what a header can make us
// reserve before a single record has been read.
constexpr std::uint64_t kMsaMaxDecodedBytes = 1474560;
constexpr std::uint64_t kMsaMaxExpansion = 4096;
constexpr std::uint8_t kMsaRunMarker = 0xE5;

// Lets callers pass a bare alternative, such as MsaCorrupt{}, which converts to the variant on the
// way in.
DiskError error(DiskError::Variant v) { return DiskError{std::move(v)}; }

// Tries three sources for the layout in turn: the size table, the single-sector case, then the
// boot sector's own fields. The data is left exactly as it was in the file.
std::expected<DiskImage, DiskError> decode_st(Bytes bytes) {
  const std::uint64_t n = bytes.size();
  DiskImage image;
  image.kind = DiskImageKind::St;
  const auto standard =
      std::find_if(kStandardStSizes.begin(), kStandardStSizes.end(), [&](const auto& s) { return s.bytes == n; });
  if (standard != kStandardStSizes.end()) {
    image.track_count = standard->tracks;
    image.sides = standard->sides;
    image.spt = standard->spt;
  } else if (n == kSectorBytes) {
    // A lone sector gets the smallest layout there is, so it opens without its boot sector fields
    // being looked at.
    image.track_count = 1;
    image.sides = 1;
    image.spt = 1;
  } else {
    // Not a size we know: only a plausible boot sector can tell the layout.
    const auto bps = vq::read_le16(bytes, 11);
    const auto spc = vq::read_u8(bytes, 13);
    const auto spt = vq::read_le16(bytes, 24);
    const auto heads = vq::read_le16(bytes, 26);
    // The reads give optionals, and an empty bps also compares unequal to 512, so a missing field
    // is refused like a wrong one. Keeping spt within 8 to 36 also rules out a zero divisor below
    // and makes the later cast to eight bits lossless.
    if (n % kSectorBytes != 0 || bps != 512 || !spc || *spc == 0 || !spt || *spt < 8 || *spt > 36 || !heads) {
      return std::unexpected(error(DiskError::UnknownGeometry{n}));
    }
    const std::uint64_t sectors = n / kSectorBytes;
    // The head count is only a hint: 1 tries one side first, and every other value tries two.
    const std::uint8_t preferred = *heads == 1 ? 1 : 2;
    bool found = false;
    // The file size has the last word. With 1458 sectors, spt 9 and a head count of 1, one side
    // would mean 162 tracks, which is out of range, so the second pass takes two sides and 81
    // tracks.
    for (const std::uint8_t sides : {preferred, static_cast<std::uint8_t>(3 - preferred)}) {
      const std::uint64_t per_track = std::uint64_t{*spt} * sides;
      if (sectors % per_track != 0) continue;
      const std::uint64_t tracks = sectors / per_track;
      if (tracks < 35 || tracks > 85) continue;
      image.track_count = static_cast<std::uint16_t>(tracks);
      image.sides = sides;
      image.spt = static_cast<std::uint8_t>(*spt);
      found = true;
      break;
    }
    if (!found) return std::unexpected(error(DiskError::UnknownGeometry{n}));
  }
  image.data.assign(bytes.begin(), bytes.end());
  return image;
}

struct MsaHeader {
  std::uint16_t spt;
  std::uint16_t sides_minus_one;
  std::uint16_t first_track;
  std::uint16_t last_track;
};

// Gives nullopt for a file under ten bytes as well as for wrong magic, so decode_msa reports both
// as MsaBadMagic. The size test comes first because it makes the byte accesses and the four
// dereferences below valid. Values are not range-checked here; each caller does that.
std::optional<MsaHeader> read_msa_header(Bytes bytes) {
  if (bytes.size() < kMsaHeaderBytes || bytes[0] != kMsaMagic0 || bytes[1] != kMsaMagic1) return std::nullopt;
  return MsaHeader{*vq::read_be16(bytes, 2), *vq::read_be16(bytes, 4), *vq::read_be16(bytes, 6),
                   *vq::read_be16(bytes, 8)};
}

// Unpacks one run-length packed track side into `out`, which receives
// exactly `track_bytes` bytes or the record is refused.
bool unpack_msa_record(Bytes record, std::uint64_t track_bytes, std::vector<std::uint8_t>& out) {
  std::uint64_t produced = 0;
  std::size_t i = 0;
  while (produced < track_bytes) {
    if (i >= record.size()) return false;
    const std::uint8_t b = record[i++];
    if (b != kMsaRunMarker) {
      out.push_back(b);
      ++produced;
      continue;
    }
    // A run is the marker, a value byte and a big-endian 16-bit count: E5 41 00 05 gives five
    // bytes of 41. A literal E5 therefore has to be packed as a run too, E5 E5 00 01.
    if (record.size() - i < 3) return false;
    const std::uint8_t value = record[i];
    const std::uint16_t count = static_cast<std::uint16_t>((record[i + 1] << 8) | record[i + 2]);
    i += 3;
    // Tested before the insert, so a run that crosses the end of the track side is refused rather
    // than cut, and `out` never grows by more than track_bytes. On refusal, bytes already unpacked
    // stay in `out`; decode_msa drops the whole image then.
    if (produced + count > track_bytes) return false;
    out.insert(out.end(), count, value);
    produced += count;
  }
  return true;
}

std::expected<DiskImage, DiskError> decode_msa(Bytes bytes) {
  const auto header = read_msa_header(bytes);
  if (!header) return std::unexpected(error(DiskError::MsaBadMagic{}));
  const auto corrupt = [] { return std::unexpected(error(DiskError::MsaCorrupt{})); };
  // These limits make the narrowing casts further down lossless: sides is at most 255 and so is
  // spt. The track order check keeps the subtraction below from wrapping.
  if (header->sides_minus_one > 254 || header->spt == 0 || header->spt > 255 ||
      header->last_track < header->first_track) {
    return corrupt();
  }
  const std::uint64_t tracks = std::uint64_t{header->last_track} - header->first_track + 1;
  // Tracks 0 to 65535 would count 65536, one more than the 16-bit track_count can hold.
  if (tracks > 0xFFFF) return corrupt();
  const std::uint64_t sides = std::uint64_t{header->sides_minus_one} + 1;
  const std::uint64_t track_bytes = std::uint64_t{header->spt} * kSectorBytes;
  const std::uint64_t decoded = tracks * sides * track_bytes;
  // Cannot wrap, since read_msa_header has already required the ten header bytes.
  const std::uint64_t payload = bytes.size() - kMsaHeaderBytes;
  // Must stay ahead of the reserve, which takes its size from header fields alone.
  if (decoded > kMsaMaxDecodedBytes || decoded > payload * kMsaMaxExpansion) return corrupt();

  DiskImage image;
  image.kind = DiskImageKind::Msa;
  image.start_track = header->first_track;
  image.track_count = static_cast<std::uint16_t>(tracks);
  image.sides = static_cast<std::uint8_t>(sides);
  image.spt = static_cast<std::uint8_t>(header->spt);
  image.data.reserve(decoded);

  vq::ByteReader in(bytes, kMsaHeaderBytes);
  // There is one record per track side, each with a big-endian length in front. Every accepted
  // record adds exactly track_bytes, so the finished data is `decoded` bytes long. Bytes after the
  // last record are not read.
  for (std::uint64_t record_no = 0; record_no < tracks * sides; ++record_no) {
    const auto length = in.be16();
    if (!length) return corrupt();
    const auto record = in.bytes(*length);
    if (!record) return corrupt();
    // With nine 512-byte sectors, a length of 4608 means a raw copy and anything shorter is
    // unpacked. Running a raw record through the unpacker would misread its E5 bytes as run
    // markers.
    if (*length == track_bytes) {
      // A record of exactly the track size is stored as it is, $E5 included.
      image.data.insert(image.data.end(), record->begin(), record->end());
    } else if (*length > track_bytes || !unpack_msa_record(*record, track_bytes, image.data)) {
      return corrupt();
    }
  }
  return image;
}

// More lenient than decode_msa: a bad header gives empty stats, and a truncated file gives the
// counts up to the last complete record. Records are judged by length alone and never unpacked.
MsaWrapperStats msa_wrapper_stats(Bytes bytes) {
  MsaWrapperStats stats;
  const auto header = read_msa_header(bytes);
  if (!header || header->last_track < header->first_track || header->spt == 0) return stats;
  const std::uint64_t records =
      (std::uint64_t{header->last_track} - header->first_track + 1) * (std::uint64_t{header->sides_minus_one} + 1);
  const std::uint64_t track_bytes = std::uint64_t{header->spt} * kSectorBytes;
  vq::ByteReader in(bytes, kMsaHeaderBytes);
  // Every record takes at least its two length bytes, so the file's size
  // bounds the walk whatever the header promises.
  for (std::uint64_t i = 0; i < records; ++i) {
    const auto length = in.be16();
    if (!length || !in.skip(*length)) break;
    // Counts records, which are track sides: a full two-sided disk of 80 tracks gives 160. It
    // always equals compressed plus literal and the length of per_track_rle.
    ++stats.tracks;
    const bool packed = *length != track_bytes;
    stats.per_track_rle.push_back(packed);
    ++(packed ? stats.compressed : stats.literal);
  }
  return stats;
}

}  // namespace

std::string_view disk_image_kind_text(DiskImageKind kind) {
  switch (kind) {
    case DiskImageKind::St:
      return "ST";
    case DiskImageKind::Msa:
      return "MSA";
    case DiskImageKind::Stx:
      return "STX";
  }
  // Reached only by a value outside the enumerators; it gives the function a result on every path.
  return "ST";
}

std::string format_chs(Chs chs) { return fmt_disk_position(chs.track, chs.side, chs.sector); }

// std::visit needs a handler for every alternative, so a new error kind does not compile until its
// text is added here.
std::string DiskError::message() const {
  using E = DiskError;
  return std::visit(
      Overload{
          [](const E::TooShort& e) {
            return fmt::format("disk image too short: {} bytes (need \u2265 {})", e.length, e.needed);
          },
          [](const E::MsaBadMagic&) { return std::string("not an MSA image (bad magic)"); },
          [](const E::MsaCorrupt&) { return std::string("MSA image corrupt or truncated"); },
          [](const E::StxBadMagic&) { return std::string("not an STX image (bad magic)"); },
          [](const E::StxCorrupt&) { return std::string("STX image corrupt or truncated"); },
          [](const E::StxNoSectors&) { return std::string("STX image has no recoverable sectors"); },
          [](const E::StxNonStandardSector& e) {
            return fmt::format(
                "STX image contains non-standard {}-byte sector at CHS {} (flat CHS decoding requires 512-byte "
                "sectors)",
                e.sector_size, format_chs(e.chs));
          },
          [](const E::EmptyImage&) { return std::string("empty disk image"); },
          [](const E::UnknownGeometry& e) {
            return fmt::format(
                "cannot infer floppy geometry from {} bytes (expected standard floppy image size; for arbitrary raw "
                "images, use --input-format raw with --org/--offset/--len)",
                e.length);
          },
          [](const E::InvalidChsSpec& e) {
            return fmt::format(
                "invalid CHS spec {}; expected track, track/side, or track/side/sector (e.g. 0, 1/0, 1/0/3)",
                vq::debug_quote(e.text));
          },
          [](const E::ChsOutsideGeometry& e) {
            return fmt::format("CHS {} is outside the disk geometry", format_chs(e.chs));
          },
          [](const E::EmptyRange&) { return std::string("empty CHS range (no sectors selected)"); },
          [](const E::RangeReversed& e) {
            return fmt::format("range start {} is after range end {}", format_chs(e.start), format_chs(e.end));
          },
          [](const E::OffsetPastEnd& e) {
            return fmt::format("--offset {} is past end of {}-byte disk selection", e.offset, e.selection_length);
          },
          [](const E::NoBootPayload&) { return std::string("no boot sector payload to disassemble"); },
          [](const E::DisassemblyFailed& e) { return fmt::format("disassembly failed: {}", e.message); },
          [](const E::NotAvailable& e) { return fmt::format("{} is not available yet", e.service); },
      },
      value);
}

std::string fmt_disk_error(const DiskError& error) { return error.message(); }

// The signatures have to be tested before the size, because ST has none and would otherwise claim
// every STX or MSA file of at least a sector. Input that is shorter and has no signature gives
// nullopt.
std::optional<DiskImageKind> detect_disk_image_kind(Bytes bytes) {
  if (has_stx_magic(bytes)) return DiskImageKind::Stx;
  if (bytes.size() >= 2 && bytes[0] == kMsaMagic0 && bytes[1] == kMsaMagic1) return DiskImageKind::Msa;
  if (bytes.size() >= kSectorBytes) return DiskImageKind::St;
  return std::nullopt;
}

std::expected<DiskImage, DiskError> open_disk_image(Bytes bytes) {
  if (bytes.empty()) return std::unexpected(error(DiskError::EmptyImage{}));
  // An undetected kind falls back to ST so that short input reaches the TooShort check below,
  // which can name both the actual and the needed length.
  switch (detect_disk_image_kind(bytes).value_or(DiskImageKind::St)) {
    case DiskImageKind::Stx:
      return decode_stx(bytes);
    case DiskImageKind::Msa:
      return decode_msa(bytes);
    case DiskImageKind::St:
      break;
  }
  if (bytes.size() < kSectorBytes) return std::unexpected(error(DiskError::TooShort{bytes.size(), kSectorBytes}));
  return decode_st(bytes);
}

// Relies on the caller's `kind` and does not detect it again. ST has no wrapper around its
// sectors, so its stats are returned without looking at the bytes.
WrapperStats read_wrapper_stats(Bytes bytes, DiskImageKind kind) {
  switch (kind) {
    case DiskImageKind::Msa:
      return msa_wrapper_stats(bytes);
    case DiskImageKind::Stx:
      return stx_wrapper_stats(bytes);
    case DiskImageKind::St:
      break;
  }
  return StWrapperStats{};
}

}  // namespace zuviz::disk
