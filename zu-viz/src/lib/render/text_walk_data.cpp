// Data runs, fill runs and zero-immediate word tables of the text walk.
#include <algorithm>

#include <fmt/format.h>

#include "input/dis_options.hpp"
#include "render/data_directives.hpp"
#include "render/text_walk_state.hpp"

namespace zuviz {

std::size_t write_data_run(TextWalk& walk, std::size_t s) {
  // PENDING: the full data-run writer (embedded headers and DSP programs,
  // GEM parameter blocks, strings and VT-52 texts among the pieces) replaces
  // this body. Until then a run is cut at its labelled addresses and
  // relocations only, and each piece is a relocated pointer or plain data,
  // so every byte is still written and every label still placed.
  const std::uint32_t a = walk.address_at(s);
  const std::uint32_t end = data_item_end(a, walk.context.run_end_context);
  const std::size_t run_end =
      end > a ? std::min<std::size_t>(walk.text_size, end - walk.text_start) : s;
  auto& w = walk.listing();
  if (run_end <= s) {
    // No usable end: the byte is written on its own so that none is lost.
    if (w.track_addresses) w.pending_address = a;
    push_listing_str(w, fmt::format("{}dc.b    ${:02X}\n", walk.context.indent, walk.text[s]));
    walk.record_data_range(a, a + 1);
    walk.end_data_item();
    return s + 1;
  }
  std::size_t pos = s;
  while (pos < run_end) {
    const std::uint32_t p = walk.address_at(pos);
    if (pos > s) walk.write_prefix(p, false);
    if (pos % 2 == 0 && walk.context.relocations.contains(p) && walk.text_size - pos >= 4 &&
        !walk.known_address_between(p, std::uint64_t{p} + 4)) {
      std::string line = fmt::format("{}dc.l    ", walk.context.indent);
      label_for_address(line, walk.resolver, be32_or_zero(walk.text, pos) + walk.text_start);
      line += '\n';
      if (w.track_addresses) w.pending_address = p;
      push_listing_str(w, line);
      pos += 4;
      continue;
    }
    std::uint64_t limit = std::uint64_t{walk.text_start} + run_end;
    if (const auto r = std::upper_bound(walk.relocs.begin(), walk.relocs.end(), p);
        r != walk.relocs.end() && *r < limit) {
      limit = *r;
    }
    std::uint64_t chunk_end = limit;
    if (const auto next = walk.next_known_above(p); next && *next < limit) chunk_end = *next;
    const std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(chunk_end - p));
    const std::size_t stop = std::min(run_end, pos + chunk);
    emit_data_region(w, walk.text, pos, stop, p, walk.context.options);
    pos = stop;
  }
  if (walk.context.data_runs != nullptr) {
    walk.context.data_runs->emplace_back(a, walk.address_at(pos));
  }
  walk.end_code_run_decision();
  walk.end_data_item();
  return pos;
}

bool write_fill_run(TextWalk& walk) {
  // PENDING: fill runs of equal bytes in raw images replace this body; until
  // then such bytes are written by the items that follow.
  (void)walk;
  return false;
}

bool write_zero_word_table(TextWalk& walk) {
  // PENDING: tables of zero-immediate words replace this body; until then
  // such words are written as the ORI, ANDI or EORI instructions they decode
  // to, which assemble back to the same bytes.
  (void)walk;
  return false;
}

}  // namespace zuviz
