// The token codes that every Pack-Ice stream shares (literal-run counts,
// match lengths, match offsets) and the bit-plane re-ordering of a picture
// group. Each stream kind brings its own bit reader: anything with
// `bit()` and `bits(n)` answering PackResult values.
#pragma once

#include <cstdint>
#include <span>

#include "packers/codec_support.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack::ice_codes {

#define ICE_TRY(var, expr)                               \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  const auto var = *var##_r

// One step of a literal-run count: a field of `width` bits whose all-ones
// value leads on to the next step, else count = base + value.
struct CountStep {
  unsigned width;
  std::uint32_t base;
};

// The 2.x count steps; the last field (15 bits, base 270) has no escape.
inline constexpr CountStep kCountSteps2x[] = {{2, 2}, {2, 5}, {3, 8}, {8, 15}, {15, 270}};
// The 1.13 steps: the fourth step is the last, a 10-bit field.
inline constexpr CountStep kCountSteps113[] = {{2, 2}, {2, 5}, {3, 8}, {10, 15}};

// The count after a literal flag of 1: a 0 bit is one literal.
template <class Reader>
PackResult<std::uint32_t> literal_count(Reader& r, std::span<const CountStep> steps) {
  ICE_TRY(first, r.bit());
  if (first == 0) return 1u;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ICE_TRY(v, r.bits(steps[i].width));
    if (i + 1 == steps.size() || v != (1u << steps[i].width) - 1) return steps[i].base + v;
  }
  return 0u;  // unreachable: the last step always ends the code
}

// Up to four leading 1 bits pick the class of the match length (2 to 1033).
template <class Reader>
PackResult<std::uint32_t> match_length(Reader& r) {
  static constexpr unsigned kExtra[] = {0, 0, 1, 2, 10};
  static constexpr std::uint32_t kBase[] = {2, 3, 4, 6, 10};
  unsigned prefix = 0;
  while (prefix < 4) {
    ICE_TRY(b, r.bit());
    if (b == 0) break;
    ++prefix;
  }
  ICE_TRY(v, r.bits(kExtra[prefix]));
  return kBase[prefix] + v;
}

// The offset value D after a match length (0 to 575 for two bytes, 0 to
// 4383 for longer matches); the source lies length + D bytes higher.
template <class Reader>
PackResult<std::uint32_t> match_offset(Reader& r, std::uint32_t length) {
  ICE_TRY(first, r.bit());
  if (length == 2) {
    if (first == 0) return r.bits(6);
    ICE_TRY(v, r.bits(9));
    return v + 64;
  }
  if (first == 0) {
    ICE_TRY(v, r.bits(8));
    return v + 32;
  }
  ICE_TRY(second, r.bit());
  if (second == 0) return r.bits(5);
  ICE_TRY(v, r.bits(12));
  return v + 288;
}

// A match of `length` bytes copied from `distance` bytes above into an output
// written from `cursor` down towards offset 0; a match longer than what is
// left below the cursor fails with `underflow` at stream position `pos`.
inline PackResult<void> copy_match_down(ByteVec& out, std::uint64_t& cursor, std::uint32_t length,
                                        std::uint64_t distance, std::uint64_t pos, std::string_view underflow) {
  for (std::uint32_t k = 0; k < length; ++k) {
    if (cursor == 0) return corrupt(pos, underflow);
    out[cursor - 1] = out[cursor - 1 + distance];
    --cursor;
  }
  return {};
}

// Four big-endian words w0..w3 of a picture group: word k gathers bits
// 15 - k, 11 - k, 7 - k and 3 - k of w3, then the same bits of w2, w1 and
// w0, most significant first.
inline void restore_picture_group(std::uint8_t* g) {
  std::uint16_t w[4];
  for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint16_t>((g[2 * i] << 8) | g[2 * i + 1]);
  for (int k = 0; k < 4; ++k) {
    std::uint16_t r = 0;
    for (int src = 3; src >= 0; --src) {
      for (int b = 15 - k; b >= 0; b -= 4) r = static_cast<std::uint16_t>((r << 1) | ((w[src] >> b) & 1));
    }
    g[2 * k] = static_cast<std::uint8_t>(r >> 8);
    g[2 * k + 1] = static_cast<std::uint8_t>(r);
  }
}

}  // namespace vq::pack::ice_codes
