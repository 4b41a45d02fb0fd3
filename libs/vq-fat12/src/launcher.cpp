#include "vq/fat12/launcher.hpp"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace vq::fat12 {
namespace {

constexpr std::size_t kHeaderSize = 28;

class Code {
 public:
  void bytes(std::initializer_list<std::uint8_t> b) { text_.insert(text_.end(), b); }
  void word(std::uint16_t w) { bytes({static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)}); }
  void push_word(std::uint16_t value) {  // move.w #value,-(sp)
    bytes({0x3F, 0x3C});
    word(value);
  }
  // LEA label(PC),An with the displacement left to `patch`; returns where
  // the displacement word is.
  std::size_t lea_pc(std::uint8_t opcode_high) {
    bytes({opcode_high, 0xFA, 0x00, 0x00});
    return text_.size() - 2;
  }
  void append(Bytes b) { text_.insert(text_.end(), b.begin(), b.end()); }
  std::size_t size() const { return text_.size(); }
  // The 68000 takes a PC-relative displacement from the address of the
  // displacement word itself.
  void patch(std::size_t at, std::size_t target) {
    const auto d = static_cast<std::uint16_t>(static_cast<std::int32_t>(target) - static_cast<std::int32_t>(at));
    text_[at] = static_cast<std::uint8_t>(d >> 8);
    text_[at + 1] = static_cast<std::uint8_t>(d);
  }
  // The program header's 28 bytes come first; the code and its strings follow.
  std::vector<std::uint8_t> text_ = std::vector<std::uint8_t>(kHeaderSize, 0);
};

std::optional<std::uint8_t> drive_of(Bytes path) {
  if (path.size() < 2 || path[1] != ':') return std::nullopt;
  std::uint8_t letter = path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<std::uint8_t>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return static_cast<std::uint8_t>(letter - 'A');
}

// The directory part of the path: everything before its last backslash, when
// that is not the root of a drive ("A:\RUN.PRG" has none to change to).
std::optional<Bytes> directory_of(Bytes path) {
  std::size_t k = path.size();
  while (k > 0 && path[k - 1] != '\\') --k;
  if (k < 2) return std::nullopt;  // no backslash, or only at position 0
  const std::size_t last = k - 1;
  if (path[last - 1] == ':') return std::nullopt;
  return path.first(last);
}

}  // namespace

std::vector<std::uint8_t> build_launcher_program(Bytes path, Bytes tail, LauncherResolution resolution,
                                                 std::optional<std::uint16_t> video_mode, bool change_directory) {
  Code c;
  // Mshrink to 8 KB, with the stack moved to the end of what is kept.
  c.bytes({0x20, 0x6F, 0x00, 0x04, 0x4F, 0xE8, 0x20, 0x00, 0x2F, 0x3C, 0x00, 0x00, 0x20, 0x00, 0x2F, 0x08, 0x42, 0x67});
  c.push_word(0x4A);
  c.bytes({0x4E, 0x41, 0x4F, 0xEF, 0x00, 0x0C});

  if (const auto drive = drive_of(path)) {  // Dsetdrv
    c.push_word(*drive);
    c.push_word(0x0E);
    c.bytes({0x4E, 0x41, 0x58, 0x8F});
  }
  std::optional<std::size_t> dir_at;
  const std::optional<Bytes> directory = change_directory ? directory_of(path) : std::nullopt;
  if (directory) {  // Dsetpath
    dir_at = c.lea_pc(0x41);
    c.bytes({0x2F, 0x08});
    c.push_word(0x3B);
    c.bytes({0x4E, 0x41, 0x5C, 0x8F});
  }
  if (resolution.flag == 1) {  // Setscreen, both screen addresses unchanged
    c.push_word(resolution.value);
    c.bytes({0x2F, 0x3C, 0xFF, 0xFF, 0xFF, 0xFF, 0x2F, 0x3C, 0xFF, 0xFF, 0xFF, 0xFF});
    c.push_word(0x05);
    c.bytes({0x4E, 0x4E, 0x4F, 0xEF, 0x00, 0x0C});
  }
  if (video_mode) {  // VsetMode
    c.push_word(*video_mode);
    c.push_word(0x58);
    c.bytes({0x4E, 0x4E, 0x58, 0x8F});
  }
  // Pexec load-and-go with no environment, then Pterm0.
  const std::size_t path_at = c.lea_pc(0x41);
  const std::size_t tail_at = c.lea_pc(0x43);
  c.bytes({0x2F, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x09, 0x2F, 0x08});
  c.push_word(0x00);
  c.push_word(0x4B);
  c.bytes({0x4E, 0x41, 0x4F, 0xEF, 0x00, 0x10});
  c.push_word(0x00);
  c.bytes({0x4E, 0x41});

  c.patch(path_at, c.size());
  c.append(path);
  c.bytes({0x00});
  c.patch(tail_at, c.size());
  c.bytes({static_cast<std::uint8_t>(tail.size())});
  c.append(tail);
  c.bytes({0x00});
  if (dir_at) {
    c.patch(*dir_at, c.size());
    c.append(*directory);
    c.bytes({0x00});
  }

  // The header was reserved in front of the code from the start.
  std::vector<std::uint8_t> program = std::move(c.text_);
  program[0] = 0x60;
  program[1] = 0x1A;
  const auto text_size = static_cast<std::uint32_t>(program.size() - kHeaderSize);
  for (std::size_t i = 0; i < 4; ++i) program[2 + i] = static_cast<std::uint8_t>(text_size >> (24 - 8 * i));
  program[kHeaderSize - 1] = 1;  // absolute: no relocation table follows
  return program;
}

std::vector<std::uint8_t> build_launcher(Bytes path) { return build_launcher_program(path, {}, {}, std::nullopt, false); }

std::vector<std::uint8_t> build_launcher_with_tail(Bytes path, Bytes tail) {
  return build_launcher_program(path, tail, {}, std::nullopt, false);
}

std::vector<std::uint8_t> build_launcher_with_tail_set_path(Bytes path, Bytes tail) {
  return build_launcher_program(path, tail, {}, std::nullopt, true);
}

std::vector<std::uint8_t> build_launcher_with_resolution(Bytes path, Bytes tail, LauncherResolution resolution) {
  return build_launcher_program(path, tail, resolution, std::nullopt, false);
}

std::vector<std::uint8_t> build_launcher_with_resolution_set_path(Bytes path, Bytes tail,
                                                                  LauncherResolution resolution) {
  return build_launcher_program(path, tail, resolution, std::nullopt, true);
}

std::vector<std::uint8_t> build_launcher_with_video_mode(Bytes path, Bytes tail, std::uint16_t mode) {
  return build_launcher_program(path, tail, {}, mode, false);
}

std::vector<std::uint8_t> build_launcher_with_video_mode_set_path(Bytes path, Bytes tail, std::uint16_t mode) {
  return build_launcher_program(path, tail, {}, mode, true);
}

std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk(Bytes path) {
  return build_boot_disk(build_launcher(path), std::nullopt);
}

std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk_with_tail(Bytes path, Bytes tail) {
  return build_boot_disk(build_launcher_with_tail(path, tail), std::nullopt);
}

std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk_with_resolution(
    Bytes path, Bytes tail, LauncherResolution resolution, Bytes desktop_inf) {
  return build_boot_disk(build_launcher_with_resolution(path, tail, resolution), desktop_inf);
}

std::expected<std::vector<std::uint8_t>, Fat12Error> build_launcher_boot_disk_with_video_mode(Bytes path, Bytes tail,
                                                                                              std::uint16_t mode,
                                                                                              Bytes desktop_inf) {
  return build_boot_disk(build_launcher_with_video_mode(path, tail, mode), desktop_inf);
}

}  // namespace vq::fat12
