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
#include <vector>

#include "disk/image.hpp"
#include "objects/container_members.hpp"

namespace zuviz::disk {

// The error of a container step, as its one-line display text.
struct ContainerError {
  std::string text;

  const std::string& message() const { return text; }
  friend bool operator==(const ContainerError&, const ContainerError&) = default;
};

// What the first bytes announce: ZIP (a local-header, end-of-directory or
// data-descriptor signature), LZH, then the floppy containers STX, MSA and,
// for any input of at least one sector, ST.
std::optional<ContainerKind> detect_container_kind(Bytes bytes);

// Every member in container order; a directory comes before what it holds
// and its path carries no trailing "/".
std::expected<std::vector<ContainerEntry>, ContainerError> open_container(Bytes bytes);

// The bytes of the member at `path`: an exact path wins, else the one path
// that matches without regard to ASCII letter case.
std::expected<std::vector<std::uint8_t>, ContainerError> read_container_member(Bytes container,
                                                                               std::string_view path);

// A member path as it may be written to a terminal: C0 controls, DEL and C1
// controls become "\u{hex}", bytes that are not UTF-8 "\x{hex}".
std::string escape_member_path(std::string_view path);

}  // namespace zuviz::disk
