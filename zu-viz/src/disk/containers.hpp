// The containers a run can take its input from: ZIP and LZH archives and the
// FAT12 volume of a floppy image. A container is listed as one flat list of
// member paths ("AUTO/PROG.PRG"), and one member is read by its path.
//
// Member paths come from the container and are only ever compared with the
// path the user typed and shown; nothing here turns them into host paths.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "disk/image.hpp"
#include "objects/container_members.hpp"
#include "vq/fat12/lib.hpp"
#include "vq/lzh/error.hpp"
#include "vq/zip/error.hpp"

namespace zuviz::disk {

// Why a container could not be listed or a member not be read.
struct ContainerError {
  struct NotAContainer {};
  struct Unsupported {
    ContainerKind kind;
  };
  struct InvalidPath {
    std::string path;  // as requested
  };
  struct NoMember {
    std::string path;  // normalised
  };
  struct Ambiguous {
    std::string path;
  };
  struct IsDirectory {
    std::string path;
  };
  struct Zip {
    vq::zip::ZipError error;
  };
  struct Lzh {
    vq::lzh::LzhError error;
  };
  struct DiskImage {
    DiskError error;
  };
  struct Fat12 {
    vq::fat12::Fat12Error error;
  };

  using Variant =
      std::variant<NotAContainer, Unsupported, InvalidPath, NoMember, Ambiguous, IsDirectory, Zip, Lzh, DiskImage, Fat12>;
  Variant value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  // The one-line display text.
  std::string message() const;
};

// What the first bytes announce, tested in this order: ZIP (a local-header,
// end-of-directory or data-descriptor signature), LZH, STX, MSA, and then
// any input of at least one sector as ST.
std::optional<ContainerKind> sniff_container_kind(Bytes bytes);

// Every member in container order; a directory comes before what it holds
// and its path carries no trailing "/".
std::expected<std::vector<ContainerEntry>, ContainerError> list_container_members(Bytes bytes);

// The members and, for a FAT12 volume whose walk left part of the tree out
// (directories too deep, a budget spent), the sentence that says so; the
// paths of FAT12 entries whose name bytes make no 8.3 name (listed as those
// bytes read in the ST's character set).
struct ContainerListing {
  std::vector<ContainerEntry> entries;
  std::optional<std::string> truncation;
  std::vector<std::string> raw_names;
};
std::expected<ContainerListing, ContainerError> read_container_listing(Bytes bytes);

// The member at `path` (any mix of "/" and "\"): an exact path wins, else
// the one path that matches without regard to ASCII letter case; a path
// that matches nothing is tried once more with `unescape_member_path`. A
// FAT12 member whose chain is damaged comes with a warning that names the
// damage and the bytes it gave.
std::expected<ContainerMember, ContainerError> open_container_member(Bytes container, std::string_view path);

// A member path as it may be written to a terminal: C0 controls, DEL and C1
// controls become "\u{hex}", bytes that are not UTF-8 "\x{hex}", and so do
// the format characters that hide text or turn its direction (see
// `invisible_char_at`).
std::string escape_member_path(std::string_view path);

// The path whose shown form `escape_member_path` gave, every escape undone:
// the "\u{hex}" of the invisible characters, then those of
// `vq::unescape_terminal_controls`. None when the path holds no escape.
std::optional<std::string> unescape_member_path(std::string_view path);

// The code point and length of the character at `at` in `text` when it is a
// C1 control or a character that shows nothing or reorders what follows: the
// soft hyphen, the Arabic letter mark, U+200B-U+200F (zero-width spaces and
// joiners, direction marks), the line and paragraph separators, U+202A-U+202E
// (direction embeddings and overrides), U+2060-U+2064, U+2066-U+206F
// (direction isolates and the other invisible operators) and U+FEFF.
struct InvisibleChar {
  std::uint32_t code = 0;
  std::size_t length = 0;
};
std::optional<InvisibleChar> invisible_char_at(std::string_view text, std::size_t at);

}  // namespace zuviz::disk
