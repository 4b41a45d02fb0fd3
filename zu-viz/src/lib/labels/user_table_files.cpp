#include "labels/user_table_files.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "vq/base/text.hpp"
#include "vq/fs/traits.hpp"

namespace zuviz {
namespace {

// A byte that would steer the terminal: a C0 control or DEL, or the second
// byte of a C1 control's UTF-8 form.
bool is_control_byte(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return true;
  return c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// A path as messages and entry sources show it: as given, or in quoted form
// when it holds control characters, which must not reach the terminal raw.
std::string display_path(const std::filesystem::path& path) {
  std::string text = vq::utf8_lossy(path.native());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_control_byte(text, i)) return vq::debug_quote(text);
  }
  return text;
}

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

std::expected<std::vector<CommentEntry>, std::string> load_comments_file(const vq::fs::FileSystem& fs,
                                                                         const std::filesystem::path& path) {
  const std::string shown = display_path(path);
  const auto bytes = fs.read(path);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", shown, bytes.error().message()));
  return parse_comment_bytes(shown, as_chars(*bytes));
}

}  // namespace zuviz
