/*
 * Opens a floppy image, copies its first sector into a BootSector and renders that value as text
 * or JSON. Extraction fills in the checksum and the flag derived from it once, and both outputs
 * read those stored fields without computing them again. Strings are searched for on demand in the
 * copied bytes, through one shared function, so both outputs scan the same range.
 */
#include "disk/boot_sector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "disk/volume.hpp"
#include "report/string_region_json.hpp"
#include "report/strings_section.hpp"
#include "disk/window.hpp"

namespace zuviz::disk {

std::expected<BootSector, DiskError> extract_boot_sector(Bytes bytes) {
  auto image = open_disk_image(bytes);
  if (!image) return std::unexpected(image.error());
  // Guards the fixed-length copy below: 300 bytes of sector data give TooShort{300, 512} instead
  // of an iterator past the end.
  if (image->data.size() < kSectorBytes) {
    return std::unexpected(DiskError{DiskError::TooShort{image->data.size(), kSectorBytes}});
  }
  BootSector boot;
  boot.bytes.assign(image->data.begin(), image->data.begin() + static_cast<std::ptrdiff_t>(kSectorBytes));
  boot.size = boot.bytes.size();
  boot.checksum = boot_checksum(boot.bytes);
  // Judged from the checksum stored just above, so it has to come after it.
  boot.executable = boot_checksum_ok(boot.checksum);
  boot.container = image->kind;
  return boot;
}

std::expected<std::vector<StringCandidate>, DiskError> boot_sector_strings(const BootSector& boot,
                                                                           const StringsOptions& options) {
  // Clamped before the cast, so that an oversized vector gives UINT32_MAX and not a wrapped
  // length; an extracted sector gives 512.
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(boot.bytes.size(), UINT32_MAX));
  return find_string_candidates(ByteSpan(boot.bytes).first(size), string_scan_for_range(0, size), options);
}

std::string render_boot_sector_report(const BootSector& boot, const std::optional<StringsOptions>& strings) {
  std::string out = "=== Boot sector ===\n";
  fmt::format_to(std::back_inserter(out), "disk:         {}\n", disk_image_kind_text(boot.container));
  fmt::format_to(std::back_inserter(out), "size:    {:>10} bytes\n", boot.size);
  fmt::format_to(std::back_inserter(out), "org:          0x{:08X}\n", 0);
  fmt::format_to(std::back_inserter(out), "checksum:     0x{:04X}\n", boot.checksum);
  fmt::format_to(std::back_inserter(out), "executable:   {}\n", boot.executable ? "yes (checksum $1234)" : "no");
  // The default scan settings are those a StringsOptions starts with.
  const auto rows = boot_sector_strings(boot, strings.value_or(StringsOptions{}));
  // The scan has already run, even without options, because the short report needs the row count.
  // If it failed, its message takes the count's place and the lines above stay.
  if (!strings) {
    if (rows) {
      fmt::format_to(std::back_inserter(out), "strings:      {:>6}  (pass --inspect strings for the table)\n",
                     rows->size());
    } else {
      fmt::format_to(std::back_inserter(out), "strings:      {}\n", rows.error().message());
    }
    return out;
  }
  if (!rows) {
    fmt::format_to(std::back_inserter(out), "\n{}\n", rows.error().message());
    return out;
  }
  out += '\n';
  out += render_strings_section(*rows, *strings);
  return out;
}

std::expected<nlohmann::json, DiskError> boot_sector_json(const BootSector& boot,
                                                          const std::optional<StringsOptions>& strings) {
  nlohmann::json record{{"checksum", boot.checksum},
                        {"disk", disk_image_kind_text(boot.container)},
                        {"executable", boot.executable},
                        {"kind", "BootSector"},
                        {"org", 0},
                        {"schema", 1},
                        {"size", boot.size}};
  if (strings) {
    auto rows = boot_sector_strings(boot, *strings);
    // Unlike the text report, a failed scan here gives up the whole record.
    if (!rows) return std::unexpected(rows.error());
    nlohmann::json list = nlohmann::json::array();
    for (const StringCandidate& row : *rows) list.push_back(to_json_value(row));
    record["strings"] = std::move(list);
  }
  return record;
}

}  // namespace zuviz::disk
