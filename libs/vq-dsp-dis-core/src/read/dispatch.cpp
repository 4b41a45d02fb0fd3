#include <fmt/format.h>

#include "vq/base/text.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/writers.hpp"

namespace vq::dsp_dis {

namespace {

constexpr std::uint64_t kLastAddress = 0xFFFF;
constexpr std::size_t kP56Header = 9;

std::uint32_t be24(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<DspProgram, DspReadError> read_raw_dsp_image(std::span<const std::uint8_t> bytes, std::uint32_t origin,
                                                           DspMemorySpace space) {
  if (bytes.empty()) return std::unexpected(DspReadError::no_program_words());
  if (bytes.size() % 3 != 0) {
    return std::unexpected(DspReadError::parse(
        fmt::format("headerless image is {} bytes, not a whole number of 3-byte words", bytes.size()), 1));
  }
  const std::uint64_t count = bytes.size() / 3;
  const std::uint64_t last = std::uint64_t{origin} + count - 1;
  if (last > kLastAddress) {
    return std::unexpected(DspReadError::parse(
        fmt::format("headerless image of {} words from ${:X} ends at ${:X}, past ${:04X}", count, origin, last,
                    kLastAddress),
        1));
  }
  DspProgram program;
  DspWordMap& words = program.words(space);
  for (std::uint64_t i = 0; i < count; ++i) {
    set_dsp_word(words, static_cast<std::uint32_t>(origin + i), be24(bytes, static_cast<std::size_t>(3 * i)));
  }
  return program;
}

std::expected<DspProgram, DspReadError> read_p56_program(std::span<const std::uint8_t> bytes) {
  DspProgram program;
  std::size_t at = 0;
  while (bytes.size() - at >= kP56Header) {
    const std::uint32_t space = be24(bytes, at);
    const std::uint32_t load = be24(bytes, at + 3);
    const std::uint32_t count = be24(bytes, at + 6);
    at += kP56Header;
    if (std::uint64_t{count} * 3 > bytes.size() - at) {
      return std::unexpected(DspReadError::parse("P56 block extends past end of file", 1));
    }
    if (space <= 2) {
      DspWordMap& words = program.words(static_cast<DspMemorySpace>(space));
      for (std::uint32_t i = 0; i < count; ++i) {
        set_dsp_word(words, (load + i) & 0xFFFFu, be24(bytes, at + std::size_t{i} * 3));
      }
    }
    at += std::size_t{count} * 3;
  }
  if (program.p_words.empty() && program.x_words.empty() && program.y_words.empty()) {
    return std::unexpected(DspReadError::no_program_words());
  }
  return program;
}

std::expected<DspProgram, DspReadError> read_dsp_program(std::span<const std::uint8_t> bytes, std::uint32_t origin,
                                                         DspInputFormat format) {
  switch (format) {
    case DspInputFormat::RawP:
    case DspInputFormat::RawX:
    case DspInputFormat::RawY: return read_raw_dsp_image(bytes, origin, static_cast<DspMemorySpace>(format));
    case DspInputFormat::WordListing:
    case DspInputFormat::Lod: {
      const std::string_view text = as_text(bytes);
      if (!vq::is_valid_utf8(text)) return std::unexpected(DspReadError::parse("input is not valid UTF-8 text", 1));
      return format == DspInputFormat::WordListing ? read_dsp_word_listing(text) : read_dsp_lod(text);
    }
    case DspInputFormat::Cooked: return read_cooked_dsp_binary(bytes);
    case DspInputFormat::P56: return read_p56_program(bytes);
    case DspInputFormat::NotDsp: break;
  }
  return std::unexpected(DspReadError::unsupported_format(format));
}

std::vector<std::uint8_t> write_p56_bytes(const DspProgram& program) {
  std::vector<std::uint8_t> out;
  auto be24 = [&](std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  for (const DspMemorySpace space : {DspMemorySpace::P, DspMemorySpace::X, DspMemorySpace::Y}) {
    for (const WordRun& run : collect_word_runs(program.words(space))) {
      be24(static_cast<std::uint32_t>(space));
      be24(run.start);
      be24(static_cast<std::uint32_t>(run.words.size()));
      for (const std::uint32_t w : run.words) be24(w);
    }
  }
  return out;
}

}  // namespace vq::dsp_dis

