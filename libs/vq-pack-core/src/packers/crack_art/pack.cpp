#include <array>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/crack_art.hpp"

namespace vq::pack {
namespace crack_art_pack_detail {

// The palette bytes each resolution keeps of the Degas palette.
constexpr std::array<std::size_t, 3> kKeptPaletteBytes = {32, 8, 0};

// The steps tried, in the order that settles ties: a later step must be
// strictly shorter to replace an earlier one.
constexpr std::array<std::uint16_t, 9> kSteps = {160, 8, 80, 1, 2, 4, 320, 640, 480};

// The screen's bytes in the order the decoder fills them: every step-th
// byte from 0, then from 1, and so on. A run may then cross from one
// column into the next like any other.
ByteVec crack_art_in_screen_order(ByteSpan screen, std::size_t step) {
  ByteVec walk;
  walk.reserve(screen.size());
  for (std::size_t column = 0; column < step && column < screen.size(); ++column) {
    for (std::size_t at = column; at < screen.size(); at += step) walk.push_back(screen[at]);
  }
  return walk;
}

void crack_art_put_count(ByteVec& out, std::size_t count) {
  out.push_back(static_cast<std::uint8_t>(count >> 8));
  out.push_back(static_cast<std::uint8_t>(count));
}

}  // namespace crack_art_pack_detail

CrackArtCodes choose_crack_art_codes(ByteSpan screen) {
  std::array<std::uint64_t, 256> count{};
  for (const std::uint8_t b : screen) ++count[b];
  CrackArtCodes codes;
  codes.escape = 3;
  for (unsigned v = 3; v < 256; ++v) {
    if (count[v] <= count[codes.escape]) codes.escape = static_cast<std::uint8_t>(v);
  }
  codes.fill = 0;
  for (unsigned v = 1; v < 256; ++v) {
    if (count[v] > count[codes.fill]) codes.fill = static_cast<std::uint8_t>(v);
  }
  return codes;
}

PackResult<ByteVec> encode_crack_art_stream(ByteSpan screen, std::uint8_t escape, std::uint8_t fill,
                                            std::uint16_t step) {
  if (screen.size() != kCrackArtScreenBytes) {
    return pack_failed(fmt::format("a Crack Art screen is {} bytes, got {}", kCrackArtScreenBytes, screen.size()));
  }
  if (step == 0 || step > kCrackArtScreenBytes) {
    return pack_failed(fmt::format("a Crack Art column step lies from 1 to {}, got {}", kCrackArtScreenBytes, step));
  }
  // The decoder reads 0, 1 and 2 after an escape as run codes before
  // anything else: an escape of that value could not be written.
  if (escape < 3) return pack_failed(fmt::format("a Crack Art escape byte lies from 3 to 255, got {}", escape));
  const ByteVec walk = crack_art_pack_detail::crack_art_in_screen_order(screen, step);
  ByteVec out;
  std::size_t at = 0;
  while (at < walk.size()) {
    const std::uint8_t b = walk[at];
    const std::size_t left = walk.size() - at;
    std::size_t run = 1;
    while (run < left && walk[at + run] == b) ++run;
    if (b == fill && run == left) {
      out.insert(out.end(), {escape, 2, 0});
      break;
    }
    if (run < 4) {
      out.push_back(b);
      if (b == escape) out.push_back(b);
      ++at;
      continue;
    }
    out.push_back(escape);
    if (run > 256) {
      out.push_back(b == fill ? 2 : 1);
      crack_art_pack_detail::crack_art_put_count(out, run - 1);
      if (b != fill) out.push_back(b);
    } else {
      if (run - 1 == escape) out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(run - 1));
      out.push_back(b);
    }
    at += run;
  }
  return out;
}

PackResult<ByteVec> pack_crack_art(ByteSpan input) {
  // A raw screen is taken as a low-resolution picture in black.
  const std::array<std::uint8_t, crack_art_pack_detail::kKeptPaletteBytes[0]> black{};
  std::uint8_t resolution = 0;
  ByteSpan palette = black;
  ByteSpan screen = input;
  if (input.size() == kDegasPictureBytes) {
    const unsigned word = unsigned{input[0]} << 8 | input[1];
    if (word > 2) {
      return pack_failed(fmt::format("a Degas picture's resolution word must be 0, 1 or 2, got {}", word));
    }
    resolution = static_cast<std::uint8_t>(word);
    palette = input.subspan(2, crack_art_pack_detail::kKeptPaletteBytes[resolution]);
    screen = input.subspan(kDegasPictureBytes - kCrackArtScreenBytes);
  } else if (input.size() != kCrackArtScreenBytes) {
    return pack_failed(fmt::format("a Crack Art picture input is {} bytes (a raw screen) or {} bytes (a Degas "
                                   "picture), got {}",
                                   kCrackArtScreenBytes, kDegasPictureBytes, input.size()));
  }

  const CrackArtCodes codes = choose_crack_art_codes(screen);
  std::uint16_t best_step = 0;
  ByteVec best;
  for (const std::uint16_t step : crack_art_pack_detail::kSteps) {
    auto stream = encode_crack_art_stream(screen, codes.escape, codes.fill, step);
    if (!stream) return std::unexpected(std::move(stream.error()));
    if (best_step == 0 || stream->size() < best.size()) {
      best_step = step;
      best = std::move(*stream);
    }
  }
  ByteVec out = {'C', 'A', 1, resolution};
  out.insert(out.end(), palette.begin(), palette.end());
  out.insert(out.end(), {codes.escape, codes.fill});
  crack_art_pack_detail::crack_art_put_count(out, best_step);
  out.insert(out.end(), best.begin(), best.end());
  return out;
}

}  // namespace vq::pack
