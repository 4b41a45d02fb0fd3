// The listing of a selected part of a floppy image: the sectors read into
// one block, disassembled as a raw image at an origin, and every sector that
// starts inside the listed window marked with a label (or, where the start
// falls inside a line, an equate) and a comment naming its track, side,
// sector and file offset, so that each byte can be found on the disk.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "core/listing_writer.hpp"
#include "disk/image.hpp"
#include "disk/selection.hpp"

namespace zuviz::disk {

// The mark of one sector that starts in the window.
struct SectorMarker {
  std::string label_text;   // "SEC_T00_S0_N01:" and the comment line
  std::string equate_text;  // "SEC_T00_S0_N01 EQU $00000000" and the comment line
  std::uint32_t address = 0;
  std::string name;  // "SEC_T00_S0_N01", which both texts define
};

// "SEC_T{track:02}_S{side}_N{sector:02}".
std::string sector_label(Chs chs);

// The window from byte `offset` of the selection, `length` bytes long (to
// the selection's end when absent).
std::expected<ListingWriter, DiskError> disassemble_disk_annotated(const DiskImage& image, const ChsRange& range,
                                                                   std::uint32_t origin, std::uint64_t offset,
                                                                   std::optional<std::uint64_t> length,
                                                                   const DisOptions& options);

// The whole selection.
std::expected<ListingWriter, DiskError> disassemble_disk_annotated(const DiskImage& image, const ChsRange& range,
                                                                   std::uint32_t origin, const DisOptions& options);

// The banner, the input and range lines and the dialect's prologue. The
// prologue names the processor (and FPU) of `processor_lines`, the lines the
// body's own listing stated, so that code beyond the 68000 assembles; the
// dialect's 68000 line stands in when there are none.
void write_disk_listing_header(ListingWriter& listing, const DiskImage& image, const DisOptions& options,
                               std::string_view range_line, std::uint32_t window_origin,
                               std::span<const std::string> processor_lines = {});

// The body: the window's raw-image listing with the markers placed and the
// raw listing's own header dropped.
std::expected<std::string, DiskError> disassemble_window(std::span<const std::uint8_t> window, std::uint64_t length,
                                                         std::uint32_t window_origin,
                                                         const std::vector<SectorMarker>& markers,
                                                         const DisOptions& options);

}  // namespace zuviz::disk
