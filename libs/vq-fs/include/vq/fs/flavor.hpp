// Path flavours: the rules an in-memory file system applies to the paths it
// is given. Only the Atari flavour refuses anything (drive letters and, when
// asked, GEMDOS 8.3 names); how paths are joined, unified and case-folded
// per flavour belongs to path resolution.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vq/fs/error.hpp"

namespace vq::fs {

class PathFlavor {
 public:
  enum class Kind : std::uint8_t { Posix, Windows, AtariTos };

  static constexpr PathFlavor posix() { return PathFlavor(Kind::Posix, false, false); }
  static constexpr PathFlavor windows() { return PathFlavor(Kind::Windows, false, false); }
  static constexpr PathFlavor atari_tos(bool strict_8_3, bool drive_letters) {
    return PathFlavor(Kind::AtariTos, strict_8_3, drive_letters);
  }

  constexpr Kind kind() const { return kind_; }
  // Both are false outside the Atari flavour.
  constexpr bool strict_8_3() const { return strict_8_3_; }
  constexpr bool drive_letters() const { return drive_letters_; }
  // Windows and Atari names compare after ASCII upper-casing.
  constexpr bool folds_case() const { return kind_ != Kind::Posix; }

  friend constexpr bool operator==(const PathFlavor&, const PathFlavor&) = default;

 private:
  constexpr PathFlavor(Kind kind, bool strict_8_3, bool drive_letters)
      : kind_(kind), strict_8_3_(strict_8_3), drive_letters_(drive_letters) {}

  Kind kind_;
  bool strict_8_3_;
  bool drive_letters_;
};

// "Posix", "Windows", "AtariTos { strict_8_3: true, drive_letters: false }"
std::string debug_string(PathFlavor flavor);

// Nothing when `path` is acceptable under `flavor`, else InvalidFilename
// with a one-line message. Runs on the path exactly as the caller gave it,
// before it is joined to a current directory: ".." is skipped, not followed.
IoResult<void> validate_path(PathFlavor flavor, std::string_view path);

// Where temporary entries go by default: "/tmp", "C:/tmp", "A:/TMP" or "/TMP".
std::string flavor_temp_root(PathFlavor flavor);

}  // namespace vq::fs
