/*
 * Runs the general labels loader over the real file system and returns its entries or its error
 * unchanged.
 */
#include "main/host_tables.hpp"

#include "labels/user_table_files.hpp"
#include "vq/fs/real_fs.hpp"

namespace zuviz {

std::expected<std::vector<LabelsEntry>, LabelsFileError> load_labels_file_host(LabelsFlavour flavour,
                                                                               const std::filesystem::path& path) {
  // Built anew for each call, so the caller needs no file system of its own.
  const vq::fs::RealFs host;
  return load_labels_file(flavour, host, path);
}

}  // namespace zuviz
