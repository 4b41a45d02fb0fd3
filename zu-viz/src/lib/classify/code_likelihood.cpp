#include "classify/code_likelihood.hpp"

#include "classify/boundary_scans.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

bool is_filler_word(std::uint16_t word) { return word == 0x4E71 || word == 0x0000; }

// Whole groups of four bytes reading 00 0n xx 00 (n <= 7): a table of small
// longs (offsets, counts) that decodes as a run of ORI.B instructions.
bool is_small_long_table(std::span<const std::uint8_t> range) {
  if (range.size() < 16 || range.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < range.size(); i += 4) {
    if (range[i] != 0 || range[i + 1] > 7 || range[i + 3] != 0) return false;
  }
  return true;
}

}  // namespace

bool region_is_likely_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length) {
  if (length <= 1 || view.insn_start_memo == nullptr || address < view.text_base) return false;
  const std::uint64_t offset = address - view.text_base;
  if (offset >= view.image.size() || offset + length > view.image.size()) return false;
  const auto map = cached_insn_start_map(*view.insn_start_memo,
                                         SectionBytes{view.text_base, view.image}, address,
                                         view.cpu, view.fpu);
  if (map->starts_text) return false;
  const auto range = view.image.subspan(static_cast<std::size_t>(offset), length);
  if (is_small_long_table(range)) return false;

  // The words are counted back from the range end, so an odd range keeps its
  // first byte out of them (end_before_filler counts from the start instead).
  std::size_t end = range.size();
  while (end >= 2 && is_filler_word(*vq::read_be16(range, end - 2))) end -= 2;
  if (end >= 2 && ends_with_flow_terminator(range, end)) {
    return looks_like_routine(range, address, view.cpu, view.fpu);
  }
  switch (range_code_verdict(*map, range, address, view.cpu, view.fpu)) {
    case 0:
      return false;
    case 1:
      return true;
    default:
      return looks_like_routine(range, address, view.cpu, view.fpu);
  }
}

std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view) {
  return [view](std::uint32_t start, std::uint32_t length) {
    return region_is_likely_code(view, start, length);
  };
}

}  // namespace zuviz
