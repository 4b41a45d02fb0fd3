// Reading the label, equate and comment tables named on the command line
// through the run's file system.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "labels/user_tables.hpp"

namespace vq::fs {
class FileSystem;
}

namespace zuviz {

// Reads the whole table through `fs`. A read failure and bytes that are not
// UTF-8 give the Io variant with the path as given.
std::expected<std::vector<LabelsEntry>, LabelsFileError> load_labels_file(LabelsFlavour flavour,
                                                                          const vq::fs::FileSystem& fs,
                                                                          const std::filesystem::path& path);
// Reads the whole table through `fs`; a read failure and bytes that are not
// UTF-8 give "{path}: {reason}".
std::expected<std::vector<CommentEntry>, std::string> load_comments_file(const vq::fs::FileSystem& fs,
                                                                         const std::filesystem::path& path);

}  // namespace zuviz
