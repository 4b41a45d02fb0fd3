#include "vq/base/bytes.hpp"
#include "vq/dsp_dis/readers.hpp"

namespace vq::dsp_dis {

namespace {

constexpr std::size_t kCookedHeader = 28;

}  // namespace

std::expected<void, DspReadError> read_cooked_block(std::span<const std::uint8_t> bytes, std::uint32_t offset,
                                                    std::uint32_t length, DspWordMap& words) {
  if (offset == 0 || length == 0) return {};
  if (length % 4 != 0) return std::unexpected(DspReadError::parse("cooked block length is not a whole number of words", 1));
  if (std::uint64_t{offset} + length > bytes.size()) {
    return std::unexpected(DspReadError::parse("cooked block extends past end of file", 1));
  }
  const std::uint32_t count = length / 4;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t at = std::size_t{offset} + std::size_t{k} * 4;
    const std::uint32_t word = (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    set_dsp_word(words, k, word);
  }
  return {};
}

std::expected<DspProgram, DspReadError> read_cooked_dsp_binary(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kCookedHeader) {
    return std::unexpected(DspReadError::parse("cooked binary shorter than its 28-byte header", 1));
  }
  auto be32 = [&](std::size_t at) { return vq::read_be32(bytes, at).value_or(0); };
  DspProgram program;
  const DspMemorySpace spaces[3] = {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto read = read_cooked_block(bytes, be32(4 * i), be32(12 + 4 * i), program.words(spaces[i]));
    if (!read) return std::unexpected(read.error());
  }
  if (program.p_words.empty() && program.x_words.empty() && program.y_words.empty()) {
    return std::unexpected(DspReadError::no_program_words());
  }
  program.start = DspStart{"Entry", vq::read_be16(bytes, 24).value_or(0)};
  return program;
}

}  // namespace vq::dsp_dis
