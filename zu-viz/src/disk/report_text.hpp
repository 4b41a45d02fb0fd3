// The plain text of the disk inspect view: labelled facts about the
// container, the volume and the selection, then a section per part of the
// report that holds something.
#pragma once

#include <string>

#include "disk/volume.hpp"

namespace zuviz::disk {

// The whole report, each line ended by "\n"; never fails.
std::string render_disk_report(const DiskReport& report);

// "root-directory volume-label entry", "boot-sector volume label", ...
std::string_view label_source_text(vq::fat12::LabelSource source);

}  // namespace zuviz::disk
