// A small GEMDOS program for the AUTO folder of a boot disk: it gives back
// the memory it does not need, may select the drive, the current directory,
// the screen resolution or the Falcon video mode, runs one program with a
// command tail, and ends. Position independent, no relocations.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "vq/fat12/lib.hpp"

namespace vq::fat12 {

// The Setscreen resolution as an optional value in two words: the call is
// made only when `flag` is exactly 1.
struct LauncherResolution {
  std::uint16_t flag = 0;
  std::uint16_t value = 0;
};

// `path` is the program to run (for example A:\GAMES\RUN.PRG). The command
// tail's length byte is the low 8 bits of its length: callers pass GEMDOS
// tails, which are at most 125 bytes. The strings are reached through 16-bit
// PC-relative displacements, so path and tail together stay far below 32 KB
// (a GEMDOS path has at most 128 bytes).
std::vector<std::uint8_t> build_launcher_program(Bytes path, Bytes tail, LauncherResolution resolution,
                                                 std::optional<std::uint16_t> video_mode, bool change_directory);

std::vector<std::uint8_t> build_launcher(Bytes path);
std::vector<std::uint8_t> build_launcher_with_tail(Bytes path, Bytes tail);
std::vector<std::uint8_t> build_launcher_with_tail_set_path(Bytes path, Bytes tail);
std::vector<std::uint8_t> build_launcher_with_resolution(Bytes path, Bytes tail, LauncherResolution resolution);
std::vector<std::uint8_t> build_launcher_with_resolution_set_path(Bytes path, Bytes tail,
                                                                  LauncherResolution resolution);
std::vector<std::uint8_t> build_launcher_with_video_mode(Bytes path, Bytes tail, std::uint16_t mode);
std::vector<std::uint8_t> build_launcher_with_video_mode_set_path(Bytes path, Bytes tail, std::uint16_t mode);

// 720 KB boot disks with the launcher as AUTO\VBOOT.PRG; the resolution and
// video-mode forms also write EMUDESK.INF with `desktop_inf`.
std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk(Bytes path);
std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk_with_tail(Bytes path, Bytes tail);
std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk_with_resolution(
    Bytes path, Bytes tail, LauncherResolution resolution, Bytes desktop_inf);
std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk_with_video_mode(Bytes path, Bytes tail,
                                                                                              std::uint16_t mode,
                                                                                              Bytes desktop_inf);

}  // namespace vq::fat12
