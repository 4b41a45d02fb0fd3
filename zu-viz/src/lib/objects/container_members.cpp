#include "objects/container_members.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <vector>

#include "vq/base/ascii.hpp"

namespace zuviz {

std::string_view container_kind_name(ContainerKind kind) {
  static constexpr std::array<std::string_view, 5> kNames{"ZIP", "LZH", "ST", "MSA", "STX"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kNames.size() ? kNames[index] : std::string_view{"?"};
}

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "A:" and the like: one ASCII letter and a colon.
bool is_drive(std::string_view part) { return part.size() == 2 && vq::is_ascii_letter(static_cast<unsigned char>(part[0])) && part[1] == ':'; }

}  // namespace

std::optional<std::string> normalise_member_path(std::string_view path) {
  if (!path.empty() && is_separator(path.front())) return std::nullopt;
  if (path.size() >= 2 && is_drive(path.substr(0, 2)) && (path.size() == 2 || is_separator(path[2]))) {
    return std::nullopt;
  }
  std::string out;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || is_drive(part)) return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string fmt_disk_position(std::uint16_t track, std::uint8_t side, std::uint8_t sector) {
  return fmt::format("{}/{}/{}", track, side, sector);
}

std::optional<ExecutableHit> classify_fat12_program(const vq::fat12::Fat12Volume& volume,
                                                    const vq::fat12::Fat12FileRecord& file) {
  // Bytes past the size field are cluster slack, not the file's: a one-byte
  // file whose slack happens to read $601A is no program.
  const std::uint32_t want = std::min<std::uint32_t>(file.size, 4);
  const std::vector<std::uint8_t> head = vq::fat12::read_chain_data(volume, file.start_cluster, want);
  if (head.size() < 2) return std::nullopt;
  if (head[0] == 0x60 && head[1] == 0x1A) return ExecutableHit{file.path, "GEMDOS"};
  if (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    return ExecutableHit{file.path, "ELF"};
  }
  return std::nullopt;
}

}  // namespace zuviz
