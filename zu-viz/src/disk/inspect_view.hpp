// The styled `--inspect` view of a disk report: the image, its partitions
// or archive members, boot sector, wrapper, FAT12 volume, allocation, files
// and warnings, each section drawn only when the report holds its data.
#pragma once

#include <cstdint>
#include <string>

#include "disk/volume.hpp"
#include "report/view_rows.hpp"

namespace zuviz::disk {

// The whole view, every line ended by "\n"; never fails. Paths, labels and
// ids from the image are shown through `to_printable_ascii`.
std::string inspect_disk_view(const DiskReport& report, ViewStyle style);

// The name of a boot sector's media byte, or "unknown media descriptor".
std::string_view media_byte_name(std::uint8_t media);

}  // namespace zuviz::disk
