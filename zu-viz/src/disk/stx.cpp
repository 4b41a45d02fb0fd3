#include "disk/stx.hpp"

#include <algorithm>
#include <bitset>

#include "vq/base/bytes.hpp"

namespace zuviz::disk {

namespace {

constexpr std::size_t kFileHeaderBytes = 16;
constexpr std::size_t kRecordHeaderBytes = 16;
constexpr std::size_t kDescriptorBytes = 16;
constexpr std::size_t kRecordCountOffset = 10;

constexpr std::uint8_t kRecordHasDescriptors = 0x01;
constexpr std::uint8_t kFdcVariableTime = 0x01;
constexpr std::uint8_t kFdcLostData = 0x04;
constexpr std::uint8_t kFdcCrcError = 0x08;
constexpr std::uint8_t kFdcNoData = 0x10;
constexpr std::uint8_t kFdcDeletedData = 0x20;
constexpr std::uint8_t kFdcFuzzyBits = 0x80;

// One track record header as read. Sizes and offsets are 32-bit fields of
// the file: every sum of them is taken in 64 bits so that none can wrap
// around and point back into the file.
struct TrackRecord {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // start + record size
  std::uint64_t fuzzy_count = 0;
  std::uint16_t sector_count = 0;
  bool has_descriptors = false;
  std::uint16_t track = 0;
  std::uint8_t side = 0;

  std::uint64_t descriptor_offset(std::uint16_t i) const {
    return start + kRecordHeaderBytes + std::uint64_t{kDescriptorBytes} * i;
  }
  std::uint64_t data_area() const {
    const std::uint64_t descriptors = has_descriptors ? std::uint64_t{kDescriptorBytes} * sector_count : 0;
    return start + kRecordHeaderBytes + descriptors + fuzzy_count;
  }
  // The highest sector number that still counts towards the track's size.
  std::uint8_t sector_cap() const { return static_cast<std::uint8_t>(std::clamp<std::uint16_t>(sector_count, 11, 36)); }
};

// The record header at `pos`, when it fits and its size is sane.
std::optional<TrackRecord> read_record(Bytes bytes, std::uint64_t pos) {
  if (pos > bytes.size() || bytes.size() - pos < kRecordHeaderBytes) return std::nullopt;
  const std::size_t p = static_cast<std::size_t>(pos);
  const std::uint32_t size = *vq::read_le32(bytes, p);
  if (size < kRecordHeaderBytes) return std::nullopt;
  TrackRecord r;
  r.start = pos;
  r.end = pos + size;
  if (r.end > bytes.size()) return std::nullopt;
  r.fuzzy_count = *vq::read_le32(bytes, p + 4);
  r.sector_count = *vq::read_le16(bytes, p + 8);
  r.has_descriptors = (bytes[p + 10] & kRecordHasDescriptors) != 0;
  r.track = bytes[p + 14] & 0x7F;
  r.side = bytes[p + 14] >> 7;
  return r;
}

struct Descriptor {
  std::uint32_t data_offset;
  std::uint8_t id_track;
  std::uint8_t id_side;
  std::uint8_t id_sector;
  std::uint8_t size_code;
  std::uint8_t fdc_flags;

  std::uint64_t size() const { return std::uint64_t{128} << (size_code & 3); }
};

Descriptor read_descriptor(Bytes bytes, std::uint64_t pos) {
  const std::size_t p = static_cast<std::size_t>(pos);
  return {*vq::read_le32(bytes, p), bytes[p + 8], bytes[p + 9], bytes[p + 10], bytes[p + 11], bytes[p + 14]};
}

// A 512-byte sector found in a track record, waiting for its slot. It points
// into the input rather than copying: an STX file can list many descriptors
// for the same data.
struct SectorCandidate {
  std::uint64_t data_offset;
  std::uint16_t track;
  std::uint8_t side;
  std::uint8_t sector;
  bool good;
};

DiskError corrupt() { return DiskError{DiskError::StxCorrupt{}}; }

}  // namespace

bool has_stx_magic(Bytes bytes) {
  return bytes.size() >= 4 && bytes[0] == 'R' && bytes[1] == 'S' && bytes[2] == 'Y' && bytes[3] == 0;
}

std::uint8_t most_common_spt(const SptHistogram& histogram) {
  const auto mode_in = [&](std::size_t lo, std::size_t hi) -> std::optional<std::uint8_t> {
    std::optional<std::uint8_t> best;
    for (std::size_t bin = lo; bin <= hi; ++bin) {
      if (histogram[bin] != 0 && (!best || histogram[bin] >= histogram[*best])) best = static_cast<std::uint8_t>(bin);
    }
    return best;
  };
  if (const auto mode = mode_in(9, 36)) return *mode;
  if (const auto mode = mode_in(1, 8)) return *mode;
  return 9;
}

std::optional<std::uint8_t> largest_spt_seen(const SptHistogram& histogram) {
  for (std::size_t bin = 36; bin >= 1; --bin) {
    if (histogram[bin] != 0) return static_cast<std::uint8_t>(bin);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> bpb_spt_hint(Bytes boot_sector, std::uint8_t limit) {
  const auto bps = vq::read_le16(boot_sector, 11);
  const auto spc = vq::read_u8(boot_sector, 13);
  const auto spt = vq::read_le16(boot_sector, 24);
  const auto heads = vq::read_le16(boot_sector, 26);
  if (bps != 512 || !spc || *spc == 0 || !heads || (*heads != 1 && *heads != 2) || !spt || *spt < 9 ||
      *spt > limit) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*spt);
}

std::expected<DiskImage, DiskError> decode_stx(Bytes bytes) {
  if (bytes.size() < kFileHeaderBytes || !has_stx_magic(bytes)) {
    return std::unexpected(DiskError{DiskError::StxBadMagic{}});
  }
  const std::uint8_t record_count = bytes[kRecordCountOffset];
  if (record_count == 0) return std::unexpected(corrupt());

  std::vector<SectorCandidate> candidates;
  SptHistogram histogram{};
  std::uint16_t highest_track = 0;
  std::uint8_t highest_side = 0;
  std::uint64_t non_standard = 0;
  std::optional<DiskError::StxNonStandardSector> first_non_standard;

  std::uint64_t pos = kFileHeaderBytes;
  for (unsigned r = 0; r < record_count; ++r) {
    const auto record = read_record(bytes, pos);
    if (!record || record->data_area() > record->end) return std::unexpected(corrupt());
    pos = record->end;
    highest_track = std::max(highest_track, record->track);
    if (!record->has_descriptors || record->sector_count == 0) continue;

    const std::uint8_t cap = record->sector_cap();
    std::uint8_t track_highest = 0;
    for (std::uint16_t i = 0; i < record->sector_count; ++i) {
      const Descriptor d = read_descriptor(bytes, record->descriptor_offset(i));
      if (d.fdc_flags & kFdcNoData) continue;
      const std::uint64_t data_start = record->data_area() + d.data_offset;
      if (data_start + d.size() > record->end) return std::unexpected(corrupt());
      if (d.id_sector == 0) continue;
      const Chs chs{record->track, record->side, d.id_sector};
      if (d.size() != kSectorBytes) {
        ++non_standard;
        if (!first_non_standard) first_non_standard = DiskError::StxNonStandardSector{d.size(), chs};
        continue;
      }
      highest_side = std::max(highest_side, record->side);
      if (d.id_sector <= cap) track_highest = std::max(track_highest, d.id_sector);
      const bool good = (d.fdc_flags & (kFdcCrcError | kFdcLostData)) == 0;
      candidates.push_back({data_start, record->track, record->side, d.id_sector, good});
    }
    if (track_highest != 0) ++histogram[track_highest];
  }

  if (first_non_standard && non_standard > candidates.size()) {
    return std::unexpected(DiskError{*first_non_standard});
  }
  if (candidates.empty()) return std::unexpected(DiskError{DiskError::StxNoSectors{}});

  const std::uint8_t mode = most_common_spt(histogram);
  std::uint8_t spt = std::max<std::uint8_t>(mode, 9);
  const auto boot = std::find_if(candidates.begin(), candidates.end(),
                                 [](const auto& c) { return c.track == 0 && c.side == 0 && c.sector == 1; });
  if (boot != candidates.end()) {
    std::uint8_t limit = largest_spt_seen(histogram).value_or(mode);
    if (limit < 9) limit = 10;
    const Bytes boot_sector = bytes.subspan(static_cast<std::size_t>(boot->data_offset), kSectorBytes);
    if (const auto hint = bpb_spt_hint(boot_sector, limit)) spt = std::max(mode, *hint);
  }

  // Track numbers have 7 bits, sides 1 bit, and spt is at most 36: the
  // image can never exceed 128 x 2 x 36 sectors whatever the file claims.
  DiskImage image;
  image.kind = DiskImageKind::Stx;
  image.start_track = 0;
  image.track_count = static_cast<std::uint16_t>(highest_track + 1);
  image.sides = static_cast<std::uint8_t>(highest_side + 1);
  image.spt = spt;
  const std::size_t slots = std::size_t{image.track_count} * image.sides * spt;
  image.data.assign(slots * kSectorBytes, 0);
  std::vector<bool> filled(slots, false);
  std::vector<bool> good(slots, false);
  for (const SectorCandidate& c : candidates) {
    if (c.sector > spt) {
      image.dropped_sectors.push_back({c.track, c.side, c.sector});
      continue;
    }
    const std::size_t slot = (std::size_t{c.track} * image.sides + c.side) * spt + c.sector - 1;
    // The first copy stays unless it is damaged and this one is clean.
    if (filled[slot] && (good[slot] || !c.good)) continue;
    const auto src = bytes.subspan(static_cast<std::size_t>(c.data_offset), kSectorBytes);
    std::copy(src.begin(), src.end(), image.data.begin() + static_cast<std::ptrdiff_t>(slot * kSectorBytes));
    filled[slot] = true;
    good[slot] = c.good;
  }
  return image;
}

StxWrapperStats stx_wrapper_stats(Bytes bytes) {
  StxWrapperStats stats;
  if (bytes.size() < kFileHeaderBytes || !has_stx_magic(bytes)) return stats;
  const std::uint8_t record_count = bytes[kRecordCountOffset];
  std::uint64_t pos = kFileHeaderBytes;
  for (unsigned r = 0; r < record_count; ++r) {
    const auto record = read_record(bytes, pos);
    if (!record) break;
    pos = record->end;
    ++stats.track_records;
    if (record->fuzzy_count != 0) {
      ++stats.fuzzy_tracks;
      stats.fuzzy_bytes += std::min(record->fuzzy_count, UINT64_MAX - stats.fuzzy_bytes);
    }
    if (!record->has_descriptors || record->sector_count == 0) {
      ++stats.unformatted_tracks;
      continue;
    }
    const std::uint8_t cap = record->sector_cap();
    std::bitset<256> seen;
    for (std::uint16_t i = 0; i < record->sector_count; ++i) {
      const std::uint64_t at = record->descriptor_offset(i);
      if (at + kDescriptorBytes > record->end) break;
      const Descriptor d = read_descriptor(bytes, at);
      const Chs chs{record->track, record->side, d.id_sector};
      if (d.id_track != record->track || d.id_side != record->side) stats.address_mismatch_sectors.push_back(chs);
      if (d.fdc_flags & kFdcVariableTime) ++stats.variable_time_sectors;
      if (d.fdc_flags & kFdcLostData) ++stats.lost_data_sectors;
      if (d.fdc_flags & kFdcCrcError) stats.crc_error_sectors.push_back(chs);
      if (d.fdc_flags & kFdcDeletedData) ++stats.deleted_data_sectors;
      if (d.fdc_flags & kFdcFuzzyBits) ++stats.fuzzy_flag_sectors;
      if (seen.test(d.id_sector)) {
        stats.duplicate_sector_ids.push_back(chs);
      } else {
        seen.set(d.id_sector);
      }
      if (d.id_sector == 0 || d.id_sector > cap) stats.out_of_range_sectors.push_back(chs);
      if (d.fdc_flags & kFdcNoData) {
        ++stats.no_data_sectors;
        continue;
      }
      if (d.id_sector != 0) {
        ++stats.sectors;
        if (d.size() != kSectorBytes) stats.non_512_sectors.push_back(chs);
      }
    }
  }
  return stats;
}

}  // namespace zuviz::disk
