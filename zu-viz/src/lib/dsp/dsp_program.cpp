#include "dsp/dsp_program.hpp"

#include <fmt/format.h>

namespace zuviz {

namespace {

// The DSP56001's addresses are 16 bits wide; a reader that hands over a
// wider span of one space gets no image that would fill the disk with zeros.
constexpr std::uint64_t kMaxSpaceWords = std::uint64_t{1} << 24;

}  // namespace

std::string_view fmt_dsp_memory_space(DspMemorySpace space) {
  switch (space) {
    case DspMemorySpace::P: return "P";
    case DspMemorySpace::X: return "X";
    case DspMemorySpace::Y: return "Y";
  }
  return "P";
}

const std::map<std::uint32_t, std::uint32_t>& DspProgram::space(DspMemorySpace which) const {
  switch (which) {
    case DspMemorySpace::P: return p;
    case DspMemorySpace::X: return x;
    case DspMemorySpace::Y: return y;
  }
  return p;
}

std::expected<DspProgram, std::string> read_dsp_program(std::span<const std::uint8_t>, DspSniff) {
  // PENDING: the DSP input readers of the coprocessor subsystem (LOD text,
  // word listings, cooked and P56 binaries, headerless images) replace this
  // refusal.
  return std::unexpected(std::string("reading DSP56001 programs is not available yet"));
}

DspSniff guess_dsp_input_format(std::optional<std::string_view>, std::span<const std::uint8_t>) {
  // PENDING: the coprocessor subsystem's best guess replaces this; until
  // then a file nothing recognised is tried as LOD text, whose reader says
  // what it is missing.
  return DspSniff{4, 0};
}

std::expected<DspSpaceImage, DspSpaceError> dsp_space_image(const DspProgram& program, DspMemorySpace space) {
  const auto& words = program.space(space);
  if (words.empty()) {
    return std::unexpected(
        DspSpaceError{true, fmt::format("memory space {} holds no words", fmt_dsp_memory_space(space))});
  }
  const std::uint32_t low = words.begin()->first;
  const std::uint64_t count = std::uint64_t{words.rbegin()->first} - low + 1;
  if (count > kMaxSpaceWords) {
    return std::unexpected(DspSpaceError{
        false, fmt::format("memory space {} spans {} words, more than a DSP56001 address space holds",
                           fmt_dsp_memory_space(space), count)});
  }
  DspSpaceImage image;
  image.origin = low;
  image.bytes.assign(static_cast<std::size_t>(count * 3), 0);
  for (const auto& [address, word] : words) {
    const std::size_t at = static_cast<std::size_t>(address - low) * 3;
    image.bytes[at] = static_cast<std::uint8_t>(word >> 16);
    image.bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
    image.bytes[at + 2] = static_cast<std::uint8_t>(word);
  }
  return image;
}

std::optional<std::vector<DspAnnotationRow>> dsp_annotation_rows(const DspProgram&) {
  // PENDING: the vector, host-command and register-field rows of the DSP
  // disassembler core replace this; until then no rows can be told, and a
  // record says so rather than listing none.
  return std::nullopt;
}

}  // namespace zuviz
