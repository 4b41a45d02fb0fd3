// Members of the containers a run can take its input from: ZIP and LZH
// archives and the FAT12 volumes of floppy images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vq/fat12/lib.hpp"

namespace zuviz {

// What a container's first bytes announce; the value orders the short names.
enum class ContainerKind : std::uint8_t { Zip = 0, Lzh = 1, St = 2, Msa = 3, Stx = 4 };

// "ZIP", "LZH", "ST", "MSA" or "STX".
std::string_view container_kind_name(ContainerKind kind);

// One member as a listing shows it.
struct ContainerEntry {
  std::string path;
  bool is_dir = false;

  friend bool operator==(const ContainerEntry&, const ContainerEntry&) = default;
};

// A file of a volume that its first bytes show to be a program.
struct ExecutableHit {
  std::string path;         // the file's path from the root
  std::string description;  // "GEMDOS" or "ELF"

  friend bool operator==(const ExecutableHit&, const ExecutableHit&) = default;
};

// Reads at most the first four bytes of `file`, never past its size field:
// "GEMDOS" for the program magic $601A, "ELF" for $7F "ELF", none otherwise.
std::optional<ExecutableHit> classify_fat12_program(const vq::fat12::Fat12Volume& volume,
                                                    const vq::fat12::Fat12FileRecord& file);

}  // namespace zuviz
