/*
 * Adapts the DSP disassembler core to the tool: it passes reads, format guesses and annotation
 * rows through, turning the core's errors into messages and its format enumeration into the byte
 * that DspSniff carries. Its own work is the summary and dsp_space_image, which flattens the
 * sparse word map of one space into contiguous bytes.
 */
#include "dsp/dsp_program.hpp"

#include <fmt/format.h>

#include "vq/dsp_dis/readers.hpp"

namespace zuviz {

namespace {

// The DSP56001's addresses are 16 bits wide: every reader keeps a space
// within 65,536 words, and an image of a wider span would be a fault above.
constexpr std::uint64_t kMaxSpaceWords = std::uint64_t{1} << 16;

}  // namespace

// The format byte must hold a DspInputFormat value, as guess_dsp_input_format produces, because it
// is cast straight back.
std::expected<DspProgram, std::string> read_dsp_program(std::span<const std::uint8_t> bytes, DspSniff format) {
  auto program = vq::dsp_dis::read_dsp_program(bytes, format.word, static_cast<vq::dsp_dis::DspInputFormat>(format.format));
  if (!program) return std::unexpected(program.error().message());
  return std::move(*program);
}

DspProgramSummary summarize_dsp_program(const DspProgram& program, vq::dsp_dis::DspInputFormat format) {
  DspProgramSummary summary;
  summary.format = std::string(vq::dsp_dis::fmt_dsp_input_format(format));
  if (program.start) summary.entry = DspEntry{program.start->name, program.start->entry};
  summary.p_words = program.p_words.size();
  summary.x_words = program.x_words.size();
  summary.y_words = program.y_words.size();
  summary.symbols = program.symbols.size();
  return summary;
}

DspSniff guess_dsp_input_format(std::optional<std::string_view> input_name, std::span<const std::uint8_t> bytes) {
  const vq::dsp_dis::DspInputFormat format = vq::dsp_dis::guess_dsp_file_format(input_name.value_or(""), bytes);
  return DspSniff{static_cast<std::uint8_t>(format), 0};
}

std::expected<DspSpaceImage, DspSpaceError> dsp_space_image(const DspProgram& program, DspMemorySpace space) {
  const auto& words = program.words(space);
  if (words.empty()) {
    const auto empty = vq::dsp_dis::DspReadError::empty_space(space);
    return std::unexpected(DspSpaceError{true, empty.message()});
  }
  const std::uint32_t low = words.begin()->first;
  // Both ends count: words from $40 to $42 make 3. The sum is done in 64 bits because a span of
  // the full 32-bit range would wrap to 0 and pass the check below.
  const std::uint64_t count = std::uint64_t{words.rbegin()->first} - low + 1;
  // Tested before the image is allocated, since two words far apart are enough to ask for
  // gigabytes.
  if (count > kMaxSpaceWords) {
    return std::unexpected(DspSpaceError{
        false, fmt::format("internal: memory space {} spans {} words, more than the 65,536 of a DSP56001 space",
                           fmt_dsp_memory_space(space), count)});
  }
  DspSpaceImage image;
  image.origin = low;
  image.bytes.assign(static_cast<std::size_t>(count * 3), 0);
  for (const auto& [address, word] : words) {
    // With origin $40, the word at $42 fills bytes 6 to 8. Addresses without a word keep the zeros
    // from the assign.
    const std::size_t at = static_cast<std::size_t>(address - low) * 3;
    image.bytes[at] = static_cast<std::uint8_t>(word >> 16);
    image.bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
    image.bytes[at + 2] = static_cast<std::uint8_t>(word);
  }
  return image;
}

std::optional<std::vector<DspAnnotationRow>> dsp_annotation_rows(const DspProgram& program) {
  return vq::dsp_dis::build_dsp_annotation_rows(program);
}

}  // namespace zuviz
