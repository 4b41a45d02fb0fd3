#include "labels/user_table_files.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "vq/base/text.hpp"
#include "vq/fs/real_fs.hpp"
#include "vq/fs/traits.hpp"

namespace zuviz {
namespace {

// A path as messages and entry sources show it.
std::string display_path(const std::filesystem::path& path) { return vq::utf8_lossy(path.native()); }

std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<std::vector<LabelsEntry>, LabelsFileError> load_labels_file(LabelsFlavour flavour,
                                                                          const vq::fs::FileSystem& fs,
                                                                          const std::filesystem::path& path) {
  const std::string shown = display_path(path);
  const auto bytes = fs.read(path);
  if (!bytes) return std::unexpected(LabelsFileError::io(shown, bytes.error().message()));
  return parse_labels_bytes(flavour, shown, as_chars(*bytes));
}

std::expected<std::vector<LabelsEntry>, LabelsFileError> load_labels_file_host(LabelsFlavour flavour,
                                                                               const std::filesystem::path& path) {
  const vq::fs::RealFs host;
  return load_labels_file(flavour, host, path);
}

std::expected<std::vector<CommentEntry>, std::string> load_comments_file(const vq::fs::FileSystem& fs,
                                                                         const std::filesystem::path& path) {
  const std::string shown = display_path(path);
  const auto bytes = fs.read(path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", shown, bytes.error().message()));
  return parse_comment_bytes(shown, as_chars(*bytes));
}

}  // namespace zuviz
