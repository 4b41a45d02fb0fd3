// The STX (Pasti) track-record capture, flattened into the sector model.
//
// An STX file records what the disk controller saw on each track, sector
// IDs, status flags and all, but never states the disk's geometry; the
// decoder infers sectors per track from what the tracks hold, helped by the
// boot sector's BPB.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>

#include "disk/image.hpp"

namespace zuviz::disk {

// Input begins with "RSY" and a zero byte.
bool has_stx_magic(Bytes bytes);

// Decodes an input that begins with the STX magic. Every 512-byte sector
// with a sector number lands in its slot; sectors numbered above the
// inferred sectors per track are listed in `dropped_sectors`. A repeated
// sector keeps its first copy unless that copy is damaged and a later one
// is clean.
std::expected<DiskImage, DiskError> decode_stx(Bytes bytes);

// The STX walk of `read_wrapper_stats`.
StxWrapperStats stx_wrapper_stats(Bytes bytes);

// How many tracks had each highest sector number (bins 0 to 36).
using SptHistogram = std::array<std::uint64_t, 37>;

// The most frequent highest sector number: bins 9..36 first, then 1..8,
// ties going to the higher bin; 9 when no track had sectors.
std::uint8_t most_common_spt(const SptHistogram& histogram);

// The highest non-empty bin in 1..36, if any.
std::optional<std::uint8_t> largest_spt_seen(const SptHistogram& histogram);

// The boot sector's sectors-per-track word when its BPB looks real (512-byte
// sectors, a cluster size, one or two heads) and the word lies in 9..limit.
std::optional<std::uint8_t> bpb_spt_hint(Bytes boot_sector, std::uint8_t limit);

}  // namespace zuviz::disk
