// Recognisers of the start-up code that C compilers put in front of a
// program (Pure C, AHCC, Lattice C, VBCC): the labels of the start-up
// routine, its variables and the call of main.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

// What a recogniser reads of the program. The accessors answer none outside
// the image; `read_u16` and `bytes_from` may be empty functions.
struct StartupProgramView {
  std::span<const std::uint32_t> instruction_starts;  // ascending
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t bss_end = 0;
  std::function<std::optional<vq::m68k::DecodedInstruction>(std::uint32_t)> decode_at;
  std::function<std::optional<std::uint16_t>(std::uint32_t)> read_u16;
  std::function<std::optional<std::span<const std::uint8_t>>(std::uint32_t)> bytes_from;
};

struct StartupLabel {
  std::string name;
  std::uint32_t address = 0;
  std::uint8_t priority = 0;
  friend bool operator==(const StartupLabel&, const StartupLabel&) = default;
};

struct StartupComment {
  std::uint32_t address = 0;
  std::string text;
  friend bool operator==(const StartupComment&, const StartupComment&) = default;
};

struct StartupMatch {
  std::vector<StartupLabel> labels;
  std::vector<StartupComment> comments;
};

std::optional<StartupMatch> detect_pure_c_startup(const StartupProgramView& program);
std::optional<StartupMatch> detect_ahcc_startup(const StartupProgramView& program);
std::optional<StartupMatch> detect_lattice_startup(const StartupProgramView& program);
std::optional<StartupMatch> detect_vbcc_startup(const StartupProgramView& program);

}  // namespace zuviz
