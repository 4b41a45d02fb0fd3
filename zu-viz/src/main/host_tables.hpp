// The tables of the user's definitions read straight from the host file
// system, for callers that hold no run context. The library itself reads
// them only through the file system it is given.
#pragma once

#include <expected>
#include <filesystem>
#include <vector>

#include "labels/user_tables.hpp"

namespace zuviz {

// `load_labels_file` on the host file system.
std::expected<std::vector<LabelsEntry>, LabelsFileError> load_labels_file_host(LabelsFlavour flavour,
                                                                               const std::filesystem::path& path);

}  // namespace zuviz
