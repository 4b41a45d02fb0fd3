#include "vq/base/bytes.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/writers.hpp"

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

std::vector<std::uint8_t> write_cooked_dsp_binary(const DspProgram& program) {
  const DspMemorySpace spaces[3] = {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y};
  // Four bytes per address of a span; sizes are kept in 64 bits, where four
  // times a span cannot wrap.
  std::uint64_t sizes[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const DspWordMap& words = program.words(spaces[i]);
    if (!words.empty()) sizes[i] = 4 * (std::uint64_t{words.rbegin()->first} - words.begin()->first + 1);
  }
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(kCookedHeader + sizes[0] + sizes[1] + sizes[2]));
  auto be32 = [&](std::uint64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  std::uint64_t offset = kCookedHeader;
  for (std::size_t i = 0; i < 3; ++i) {
    be32(sizes[i] != 0 ? offset : 0);
    offset += sizes[i];
  }
  for (const std::uint64_t size : sizes) be32(size);
  std::uint32_t entry = 0;
  if (!program.p_words.empty() && program.start && program.start->entry >= program.p_words.begin()->first) {
    entry = (program.start->entry - program.p_words.begin()->first) & 0xFFFFu;
  }
  out.push_back(static_cast<std::uint8_t>(entry >> 8));
  out.push_back(static_cast<std::uint8_t>(entry));
  out.push_back(0);
  out.push_back(0);
  for (std::size_t i = 0; i < 3; ++i) {
    const DspWordMap& words = program.words(spaces[i]);
    if (words.empty()) continue;
    auto it = words.begin();
    for (std::uint64_t a = words.begin()->first; a <= words.rbegin()->first; ++a) {
      std::uint32_t w = 0;
      if (it != words.end() && it->first == a) {
        w = it->second;
        ++it;
      }
      be32(w & 0xFFFFFFu);
    }
  }
  return out;
}

}  // namespace vq::dsp_dis

