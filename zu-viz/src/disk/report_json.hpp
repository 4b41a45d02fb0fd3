// The JSON record ("DiskReport") of the disk inspect view. Objects are
// written with their members in ascending byte order of the keys; a member
// whose value is absent is present and null.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "disk/volume.hpp"

namespace zuviz::disk {

nlohmann::json disk_report_json(const DiskReport& report);

// The "volume" member.
nlohmann::json volume_json(const MountedVolume& volume);

}  // namespace zuviz::disk
