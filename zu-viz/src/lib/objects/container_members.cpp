#include "objects/container_members.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace zuviz {

std::string_view container_kind_name(ContainerKind kind) {
  static constexpr std::array<std::string_view, 5> kNames{"ZIP", "LZH", "ST", "MSA", "STX"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kNames.size() ? kNames[index] : std::string_view{"?"};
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
