// Compacted disk images: a banner, a small header and a chain of packets,
// each holding the sectors of a range of tracks and sides, compressed by one
// of four methods and guarded by a CRC-32. Decoding gives the plain disk data
// in track order and where each track lies in it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vq/pack/error.hpp"

namespace vq::pack {

struct CompactedTrack {
  std::uint64_t offset = 0;  // in the disk data
  std::uint64_t length = 0;
  std::uint8_t track = 0;  // counted from 1
  std::uint8_t side = 0;   // counted from 1
  std::uint16_t geometry = 0;  // low byte: 512-byte sectors; high byte kept as found

  friend bool operator==(const CompactedTrack&, const CompactedTrack&) = default;
};

struct CompactedDisk {
  std::vector<CompactedTrack> tracks;
  std::vector<std::vector<std::uint16_t>> packet_geometry;  // the words of each packet, in file order
  std::vector<std::uint8_t> data;
  std::uint8_t wire_version = 0;
  std::uint8_t first_side = 0;
  std::uint8_t last_side = 0;
  std::uint8_t first_track = 0;
  std::uint8_t last_track = 0;
};

// Every packet's decoded size is added to a running total that is tested
// against `limit` before the packet is decoded.
PackResult<CompactedDisk> decode_compacted_disk(std::span<const std::uint8_t> bytes, std::uint64_t limit);
// One packet body: `decoded_size` bytes or the failure.
PackResult<std::vector<std::uint8_t>> decode_cdc_packet(std::span<const std::uint8_t> packed, std::uint8_t method,
                                                        std::uint64_t decoded_size);
// The packets' check value: the reflected IEEE CRC-32 table, starting at 0,
// with no final inversion.
std::uint32_t cdc_crc32(std::span<const std::uint8_t> bytes);

}  // namespace vq::pack
