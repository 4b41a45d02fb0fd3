// The boot sector of a floppy image as a short report: container, size,
// load address, checksum, whether it runs at start-up, and its strings.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "classify/string_candidates.hpp"
#include "classify/strings_options.hpp"
#include "disk/image.hpp"

namespace zuviz::disk {

struct BootSector {
  std::vector<std::uint8_t> bytes;  // the first 512 bytes of the sector data
  std::uint64_t size = 0;
  std::uint16_t checksum = 0;
  bool executable = false;
  DiskImageKind container = DiskImageKind::St;
};

// Opens the image and copies its first sector out.
std::expected<BootSector, DiskError> extract_boot_sector(Bytes image);

// The printable runs of the sector, scanned from address 0.
std::expected<std::vector<StringCandidate>, DiskError> boot_sector_strings(const BootSector& boot,
                                                                           const StringsOptions& options);

// The text report; with `strings` the strings table ends it, otherwise
// their count does. A boot sector is always shown at org 0.
std::string render_boot_sector_report(const BootSector& boot, const std::optional<StringsOptions>& strings);

// The "BootSector" record; "strings" only with `strings`. Fails only when
// the strings asked for cannot be found.
std::expected<nlohmann::json, DiskError> boot_sector_json(const BootSector& boot,
                                                          const std::optional<StringsOptions>& strings);

}  // namespace zuviz::disk
