// Members of the containers a run can take its input from: ZIP and LZH
// archives and the FAT12 volumes of floppy images.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One member taken out of a container to be the run's input.
struct ContainerMember {
  std::string path;       // the member's own, normalised: parts joined by "/"
  std::string requested;  // the path as the user typed it
  std::vector<std::uint8_t> bytes;
  ContainerKind kind = ContainerKind::Zip;
  // Damage met while reading it (a FAT12 chain shorter than the file's
  // size, a loop, a cluster outside the volume), one line each; the bytes
  // are what could be read.
  std::vector<std::string> warnings;
};

// A member path in its one comparable form: "\" and "/" both separate,
// empty and "." parts are dropped, parts joined by "/". None for a path
// that could leave the container's root: absolute ("/X", "\X"), with a
// ".." part, or with a drive ("A:", "A:\X", or "A:" as a part); none also
// when no part is left.
std::optional<std::string> normalise_member_path(std::string_view path);

// "track/side/sector", for example "0/0/1".
std::string fmt_disk_position(std::uint16_t track, std::uint8_t side, std::uint8_t sector);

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
