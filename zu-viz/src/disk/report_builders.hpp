// Building one `DiskReport` from an opened image, from bytes that are no
// floppy container, or from a container that failed to decode; and the small
// text pieces the report renderers share. Nothing here fails: every doubt
// about the input becomes a warning line of the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/image.hpp"
#include "disk/volume.hpp"
#include "report/dos_text.hpp"

namespace zuviz::disk {

// The write dates of a directory listing.
struct DateSpan {
  std::uint64_t dated = 0;     // entries with a valid date
  std::uint64_t eligible = 0;  // entries that are neither deleted nor labels
  DosDate earliest;
  DosDate latest;

  friend bool operator==(const DateSpan&, const DateSpan&) = default;
};

// For an image that opened; `container` is the file it came from.
DiskReport build_image_report(const DiskImage& image, Bytes container);

// For bytes that are not decoded as a floppy container.
DiskReport build_raw_volume_report(Bytes bytes);

// For a floppy container whose decoding failed with `error`.
DiskReport build_undecodable_report(Bytes bytes, const DiskError& error);

// The boot-sector facts; the texts only when `forced` or the sector is
// executable. None under 512 bytes.
std::optional<BootInfo> read_boot_info(Bytes image, bool forced);

// The volume as the lenient reader mounts it, with its files and programs.
std::optional<MountedVolume> mount_volume(Bytes image);

// The live plain files with a start cluster that are programs, in row order.
std::vector<ExecutableHit> find_executables(Bytes image, const std::vector<vq::fat12::Fat12FileRecord>& files);

// The warnings about a mounted volume, in the order a reader wants them.
std::vector<std::string> volume_warnings(const vq::fat12::Fat12Stats& stats);

std::optional<DateSpan> directory_date_span(const std::vector<vq::fat12::Fat12FileRecord>& files);
std::string format_date_span(const std::optional<DateSpan>& span);

// "R", "H", "S", "A", "D", "V" for the set bits in that order; "-" for none.
std::string attribute_letters(std::uint8_t attributes);

// One labelled row: the label padded to 22 columns, the value, a newline.
void push_labelled_line(std::string& out, std::string_view label, const std::string& value);
void push_labelled_text(std::string& out, std::string_view label, std::string_view value);

// A label padded to 22 columns, then the two values right-aligned in 12 and
// 14 columns with thousands separators, an em dash for an absent value.
void push_count_row(std::string& out, std::string_view label, std::optional<std::uint16_t> clusters,
                    std::optional<std::uint64_t> bytes);

// The volume's defects; none without a volume.
std::vector<std::string> report_volume_defects(const DiskReport& report);
// A volume exists and has no defect.
bool report_volume_clean(const DiskReport& report);

// "origin:line", or the origin alone for line 0.
std::string definition_origin_text(std::string_view origin, std::uint64_t line);
// The text reads as a hexadecimal or decimal number.
bool is_number_text(std::string_view text);

}  // namespace zuviz::disk
