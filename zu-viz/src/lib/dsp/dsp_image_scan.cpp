#include "dsp/dsp_image_scan.hpp"

#include <algorithm>

#include "vq/dsp_dis/probe.hpp"
#include "vq/dsp_dis/readers.hpp"

namespace zuviz {

namespace {

constexpr std::uint64_t kImageHeader = 28;
constexpr std::uint64_t kSmallestImage = 9;
constexpr std::uint64_t kWordsPerThreeBytes = 16;

std::uint32_t scan_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

std::uint64_t round_even(std::uint64_t n) { return n + (n & 1u); }

// What the cooked probe will decode at most: its declared P words, when
// the header is one it goes on to read; 0 when it stops at the header.
std::uint64_t cooked_probe_cost(std::span<const std::uint8_t> segment) {
  if (segment.size() < kImageHeader) return 0;
  const std::uint32_t p_offset = scan_be32(segment, 0);
  const std::uint32_t p_size = scan_be32(segment, 12);
  if (p_offset != kImageHeader || p_size == 0 || p_size % 4 != 0) return 0;
  if (kImageHeader + std::uint64_t{p_size} > segment.size()) return 0;
  return p_size / 4;
}

std::uint64_t cooked_extent(std::span<const std::uint8_t> segment) {
  std::uint64_t end = 0;
  for (std::size_t space = 0; space < 3; ++space) {
    const std::uint32_t size = scan_be32(segment, 12 + 4 * space);
    // An absent block covers no bytes, whatever its offset field says.
    if (size != 0) end = std::max(end, std::uint64_t{scan_be32(segment, 4 * space)} + size);
  }
  return end;
}

}  // namespace

std::vector<DspImageHit> scan_embedded_dsp_images(std::span<const std::uint8_t> buffer,
                                                  std::span<const std::uint64_t> boundaries) {
  std::vector<DspImageHit> hits;
  const std::uint64_t size = buffer.size();
  if (size < kImageHeader) return hits;
  const bool program = buffer[0] == 0x60 && buffer[1] == 0x1A;
  const std::uint64_t start = program ? kImageHeader : 0;
  if (size < start + kSmallestImage) return hits;
  // A list out of order or past the end is taken sorted and clipped.
  std::vector<std::uint64_t> cuts(boundaries.begin(), boundaries.end());
  std::erase_if(cuts, [&](std::uint64_t b) { return b > size; });
  std::ranges::sort(cuts);
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::uint64_t budget = kWordsPerThreeBytes * (size / 3);
  std::uint64_t at = start;
  while (size - at >= kSmallestImage) {
    // A cooked image begins with the P offset 28 ($0000001C) and a P56 one
    // with a space of 0 to 2 in 24 bits: any other pair of zero-or-not
    // bytes is neither, and most offsets of a program end here.
    if (budget > 0 && (buffer[at] != 0 || buffer[at + 1] != 0 || buffer[at + 2] > 2)) {
      at += 2;
      continue;
    }
    const auto next_cut = std::ranges::upper_bound(cuts, at);
    const std::uint64_t end = next_cut == cuts.end() ? size : *next_cut;
    const std::span<const std::uint8_t> segment =
        buffer.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at));
    const std::uint64_t cooked_cost = cooked_probe_cost(segment);
    if (cooked_cost > budget) break;
    budget -= cooked_cost;
    if (segment.size() >= kImageHeader && vq::dsp_dis::probe_cooked_dsp_image(segment)) {
      const auto read = vq::dsp_dis::read_dsp_program(segment, 0, vq::dsp_dis::DspInputFormat::Cooked);
      if (read) {
        DspImageHit hit;
        hit.offset = at;
        hit.kind = "cooked";
        hit.length = cooked_extent(segment);
        hit.p_words = read->p_words.size();
        hit.x_words = read->x_words.size();
        hit.y_words = read->y_words.size();
        hit.entry = read->start ? read->start->entry : 0;
        const std::uint64_t advance = std::max<std::uint64_t>(round_even(hit.length), kImageHeader);
        hits.push_back(std::move(hit));
        if (advance > size - at) break;
        at += advance;
        continue;
      }
    }
    const bool lenient = std::ranges::binary_search(cuts, at);
    const auto p56 = vq::dsp_dis::probe_p56_image_within(segment, lenient, budget);
    if (budget == 0) break;
    if (p56) {
      DspImageHit hit;
      hit.offset = at;
      hit.kind = "p56";
      hit.length = p56->bytes;
      hit.p_words = p56->p_words;
      hit.x_words = p56->x_words;
      hit.y_words = p56->y_words;
      const std::uint64_t advance = std::max<std::uint64_t>(round_even(hit.length), 10);
      hits.push_back(std::move(hit));
      if (advance > size - at) break;
      at += advance;
      continue;
    }
    at += 2;
  }
  return hits;
}

std::vector<DspImageHit> scan_embedded_dsp_images_unbounded(std::span<const std::uint8_t> buffer) {
  return scan_embedded_dsp_images(buffer, {});
}

}  // namespace zuviz
