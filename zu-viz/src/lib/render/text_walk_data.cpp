// Data runs, fill runs and zero-immediate word tables of the text walk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "render/gem_blocks.hpp"
#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "render/data_runs.hpp"
#include "render/dialects.hpp"
#include "labels/label_refs.hpp"
#include "render/text_walk_state.hpp"
#include "classify/vt52.hpp"

namespace zuviz {
namespace {

// A word table needs this many equal words.
constexpr std::size_t kMinFillWords = 8;
// Applies only with `data_pack` on; without it the word table puts one word on each `dc.w` line.
constexpr std::size_t kWordsPerLine = 8;

// The address is handed over in `pending_address` before the line is pushed, and only when the
// listing tracks addresses. A new kind of data line should go through here too, or it would carry
// no address of its own.
void write_addressed(TextWalk& walk, std::uint32_t address, std::string_view line) {
  auto& w = walk.listing();
  if (w.track_addresses) w.pending_address = address;
  push_listing_data(w, line);
}

// The first value of an ascending list above `a`, if it lies below `limit`.
std::optional<std::uint32_t> first_between(std::span<const std::uint32_t> sorted, std::uint32_t a,
                                           std::uint64_t limit) {
  // `upper_bound` passes over `a` itself, so an item that starts exactly on a break is not cut to
  // nothing. With the list {$100, $108, $120} and `a` = $100, a limit of $110 gives $108, while a
  // limit of $108 gives none.
  const auto it = std::upper_bound(sorted.begin(), sorted.end(), a);
  if (it == sorted.end() || *it >= limit) return std::nullopt;
  return *it;
}

// The lowest Text symbol value strictly between `a` and `limit`.
std::optional<std::uint32_t> first_text_symbol_between(const TextWalk& walk, std::uint32_t a,
                                                       std::uint64_t limit) {
  std::optional<std::uint32_t> best;
  // The scan keeps the minimum instead of stopping at the first hit, so it needs no order in the
  // symbol table. It costs a pass over all symbols per call.
  for (const auto& s : walk.context.symbols) {
    if (s.segment != SymbolSegment::Text || s.value <= a || s.value >= limit) continue;
    if (!best || s.value < *best) best = s.value;
  }
  return best;
}

// The end offset of a fill run or word table at `a`: the next known address
// (the text end when none), lowered to the next Text symbol and relocation
// above `a`, and, for fills, to the next break address.
std::size_t item_limit(const TextWalk& walk, std::uint32_t a, bool with_breaks) {
  // The sum is taken in 64 bits, because a text that ends at the top of the address space would
  // wrap to a small number in 32.
  std::uint64_t limit = std::uint64_t{walk.text_start} + walk.text_size;
  if (const auto next = walk.next_known_above(a)) limit = std::min<std::uint64_t>(limit, *next);
  // From here on each search is bounded by the limit found so far, so a hit is always lower and
  // can be assigned without another minimum.
  if (const auto s = first_text_symbol_between(walk, a, limit)) limit = *s;
  if (const auto r = first_between(walk.relocs, a, limit)) limit = *r;
  if (with_breaks) {
    if (const auto b = first_between(walk.context.options.extra_words, a, limit)) limit = *b;
  }
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(walk.text_size, limit - walk.text_start));
}

// --- Pieces of a data run ---

bool write_relocated_pointer_piece(TextWalk& walk, std::size_t& pos) {
  const std::uint32_t p = walk.address_at(pos);
  // Unlike an image pointer, the long is measured against the end of the text and not of the run,
  // so this piece may carry `pos` past `run_end`. On refusal `pos` stays as it was and the next
  // writer gets its turn.
  if (pos % 2 != 0 || !walk.context.relocations.contains(p) || walk.text_size - pos < 4 ||
      walk.known_address_between(p, std::uint64_t{p} + 4)) {
    return false;
  }
  std::string line = fmt::format("{}dc.l    ", walk.context.indent);
  // A relocated long is stored relative to the start of the text, so the start is added before the
  // label is looked up: a stored $120 in a text at $10000 names $10120.
  label_for_address(line, walk.resolver, be32_or_zero(walk.text, pos) + walk.text_start);
  line += '\n';
  write_addressed(walk, p, line);
  pos += 4;
  return true;
}

// Entries of a table of offsets, the labelled ones as the difference of
// their target's label and the base's: the table then follows the code
// when the code moves.
constexpr std::size_t kOffsetsPerLine = 4;

bool write_offset_table_piece(TextWalk& walk, std::size_t& pos) {
  const std::uint32_t p = walk.address_at(pos);
  const auto it = walk.context.offset_tables.find(p);
  // A table is found by its exact start address; a position in its middle does not match.
  if (pos % 2 != 0 || it == walk.context.offset_tables.end()) return false;
  const auto [table_end, base] = it->second;
  // Without a label on the base there is no difference to write, and the bytes are left to the
  // later writers.
  if (!walk.is_labelled(base)) return false;
  std::uint64_t limit = std::min<std::uint64_t>(std::uint64_t{walk.text_start} + walk.run_end, table_end);
  // A label inside the table ends the piece there.
  if (const auto next = walk.next_known_above(p); next && *next < limit) limit = *next;
  // Less than one whole entry must be refused here: returning true with `pos` unmoved would keep
  // the loop in `write_data_run` going for ever. It also keeps the subtraction below from going
  // negative.
  if (limit < std::uint64_t{p} + 2) return false;
  // An odd byte at the end is left for the next piece: 7 bytes give 3 entries, and `pos` moves by
  // 6.
  const std::size_t entries = static_cast<std::size_t>((limit - p) / 2);
  for (std::size_t first = 0; first < entries; first += kOffsetsPerLine) {
    std::string line = fmt::format("{}dc.w    ", walk.context.indent);
    const std::size_t last = std::min(entries, first + kOffsetsPerLine);
    for (std::size_t e = first; e < last; ++e) {
      if (e > first) line += ',';
      const std::size_t at = pos + 2 * e;
      const auto word = static_cast<std::uint16_t>((walk.text[at] << 8) | walk.text[at + 1]);
      // The offsets are signed, so the word is sign-extended before it is added: with the base at
      // $2000, $0010 leads to $2010 and $FFF0 to $1FF0.
      const std::uint32_t target = base + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(word)));
      // An offset of 0 stays a plain $0000, since the difference would only be the base label
      // minus itself.
      if (target != base && walk.is_labelled(target)) {
        label_for_address(line, walk.resolver, target);
        line += '-';
        label_for_address(line, walk.resolver, base);
      } else {
        fmt::format_to(std::back_inserter(line), "${:04X}", word);
      }
    }
    line += '\n';
    write_addressed(walk, walk.address_at(pos + 2 * first), line);
  }
  pos += 2 * entries;
  return true;
}

bool write_image_pointer_piece(TextWalk& walk, std::size_t& pos) {
  const std::uint32_t p = walk.address_at(pos);
  // This long must lie wholly inside the run, and no known address may fall within it, as a label
  // could not be placed in the middle of a `dc.l`.
  if (!walk.context.absolute_pointers || pos % 2 != 0 || walk.run_end < pos + 4 ||
      walk.known_address_between(p, std::uint64_t{p} + 4)) {
    return false;
  }
  const std::uint32_t value = be32_or_zero(walk.text, pos);
  // The value already is an absolute address, so no text start is added as for relocated longs.
  // Both tests must hold: a number that merely falls inside the image but has no label stays data.
  if (!is_image_pointer(value, walk.text_start, walk.text_size) || !walk.is_labelled(value)) return false;
  std::string line = fmt::format("{}dc.l    ", walk.context.indent);
  label_for_address(line, walk.resolver, value);
  line += '\n';
  write_addressed(walk, p, line);
  pos += 4;
  return true;
}

bool write_gem_piece(TextWalk& walk, std::size_t& pos) {
  const std::uint32_t p = walk.address_at(pos);
  const DisOptions& o = walk.context.options;
  // The steps are the sizes of the blocks: a VDI parameter block is five longs (20 bytes), an AES
  // one six (24 bytes). When the block writer refuses, `pos` is untouched and the tests below
  // still apply.
  if (o.annotate_vdi && walk.context.vdi_blocks.contains(p) &&
      write_parameter_block(walk, GemBlockKind::Vdi, pos)) {
    pos += 20;
    return true;
  }
  if (!o.annotate_aes) return false;
  if (walk.context.aes_blocks.contains(p) && write_parameter_block(walk, GemBlockKind::Aes, pos)) {
    pos += 24;
    return true;
  }
  if (walk.context.aes_count_tables.contains(p) && walk.run_end - pos >= 4) {
    const std::size_t consumed = emit_aes_control_table(
        walk.listing(), p, walk.text, walk.text_size, walk.text_start, walk.run_end - pos,
        walk.context.relocations, walk.known_set, walk.context.indent);
    pos += consumed;
    // Zero bytes consumed counts as not written, so that another writer moves the run forward.
    return consumed != 0;
  }
  return false;
}

// Text items that follow one another (a string cut at a label) are one
// span, as a reader takes them.
void note_text_item(TextWalk& walk, std::uint32_t start, std::size_t length) {
  auto* items = walk.context.text_items;
  if (items == nullptr || length == 0) return;
  const auto end = static_cast<std::uint32_t>(start + length);
  // Only the last span is compared, so joining relies on items being noted in address order. After
  // ($100, $108), an item of 6 bytes at $108 extends the span to ($100, $10E).
  if (!items->empty() && items->back().second == start) {
    items->back().second = end;
  } else {
    items->emplace_back(start, end);
  }
}

// A piece of plain bytes up to the next labelled address or relocation:
// a VT-52 text, an alert, a plain string or raw data.
void write_plain_chunk(TextWalk& walk, std::size_t& pos) {
  const std::uint32_t p = walk.address_at(pos);
  const DisOptions& o = walk.context.options;
  const TextQuoting quoting = dialect_text_quoting(o.dialect);
  const std::uint64_t run_limit = std::uint64_t{walk.text_start} + walk.run_end;
  std::uint64_t limit = run_limit;
  // Stopping at the next relocation or raw pointer site brings the run's loop back at exactly that
  // address, where the pointer writers are asked before this function.
  if (const auto r = first_between(walk.relocs, p, limit)) limit = *r;
  if (const auto r = first_between(walk.context.raw_pointer_sites, p, limit)) limit = *r;
  std::uint64_t chunk_end = limit;
  for (auto it = std::upper_bound(walk.known_addresses.begin(), walk.known_addresses.end(), p);
       it != walk.known_addresses.end() && *it < limit; ++it) {
    // Known addresses without a label do not cut the piece; the search goes on to the first
    // labelled one below the limit.
    if (walk.is_labelled(*it)) {
      chunk_end = *it;
      break;
    }
  }
  // At least one byte is taken, which keeps the run moving.
  const std::size_t chunk =
      std::max<std::size_t>(1, std::min<std::size_t>(walk.run_end - pos, chunk_end - p));
  auto& w = walk.listing();
  if (!o.strings || o.data_width == DataWidth::Word || o.data_width == DataWidth::Long) {
    emit_data_region(w, walk.text, pos, pos + chunk, p, o);
    pos += chunk;
    return;
  }
  const bool labelled = walk.is_labelled(p);
  // This view reaches to the end of the text, not of the piece, so the VT-52 parser sees a whole
  // text even when a label cuts it. What is written is then clipped to `chunk`, and the rest
  // becomes the next piece.
  const auto bytes = walk.text.subspan(pos);
  const auto vt52 = parse_vt52_sequences(bytes);
  if (vt52) {
    // A label is evidence enough that a text starts here. Without one, four letters and a closing
    // NUL are required. A parsed VT-52 text that fails this is not tried as an alert, only as a
    // plain string or raw data.
    if (labelled || (count_text_letters(vt52->tokens) >= 4 && vt52->ended_by_nul)) {
      const std::size_t length = std::min(chunk, vt52->consumed);
      std::optional<std::string> comment;
      if (o.annotate_vt52) comment = fmt::format(" ; VT52: {}\n", render_vt52_tokens(vt52->tokens));
      emit_text_data(w, bytes.first(length), p, walk.context.indent, comment, quoting);
      note_text_item(walk, p, length);
      pos += length;
      return;
    }
  } else if (const auto alert = match_alert_string_at(walk.text_start, walk.text, p)) {
    const std::size_t length = std::min(chunk, *alert);
    emit_text_data(w, bytes.first(length), p, walk.context.indent, std::nullopt, quoting);
    note_text_item(walk, p, length);
    pos += length;
    return;
  }
  if (const std::size_t length = plain_string_length(bytes.first(chunk), labelled); length != 0) {
    emit_text_data(w, bytes.first(length), p, walk.context.indent, std::nullopt, quoting);
    note_text_item(walk, p, length);
    pos += length;
    return;
  }
  // The raw data stops where a string seems to start, so that the string opens a piece of its own
  // on the next round.
  const std::size_t k = std::min(chunk, find_string_start(bytes.first(chunk), chunk));
  emit_data_region(w, walk.text, pos, pos + k, p, o);
  pos += k;
}

}  // namespace

// Writes the run that starts at offset `s` and returns the offset after it. `walk.offset` is not
// moved here, unlike in the fill and zero-word writers, so the caller must use the returned value.
std::size_t write_data_run(TextWalk& walk, std::size_t s) {
  const std::uint32_t a = walk.address_at(s);
  const std::uint32_t end = data_item_end(a, walk.context.run_end_context);
  walk.run_end = end > a ? std::min<std::size_t>(walk.text_size, end - walk.text_start) : s;
  if (walk.run_end <= s) {
    // No end above the start: the byte is still written, as a run of its
    // own, so that none is lost and the listing re-assembles.
    write_addressed(walk, a, fmt::format("{}dc.b    ${:02X}\n", walk.context.indent, walk.text[s]));
    walk.run_end = s + 1;
  } else {
    std::size_t pos = s;
    while (pos < walk.run_end) {
      const std::uint32_t p = walk.address_at(pos);
      // The prefix is written only for the pieces after the first; the one at the start of the run
      // is not this function's job.
      if (pos > s) walk.write_prefix(p, false);
      // The order matters: the specific forms are asked first, each answering with nothing
      // consumed when it does not apply, and the plain piece comes last because it accepts
      // whatever is there.
      if (const std::size_t n = walk.write_embedded_header_at(pos, walk.run_end); n != 0) {
        pos += n;
      } else if (const std::size_t m = walk.write_embedded_dsp_at(pos, walk.run_end); m != 0) {
        pos += m;
      } else if (!write_gem_piece(walk, pos) && !write_offset_table_piece(walk, pos) &&
                 !write_relocated_pointer_piece(walk, pos) && !write_image_pointer_piece(walk, pos)) {
        write_plain_chunk(walk, pos);
      }
    }
    // The last piece may have ended beyond the planned end, so the recorded run and the returned
    // offset follow what was really written.
    walk.run_end = pos;
  }
  if (walk.context.data_runs != nullptr) {
    walk.context.data_runs->emplace_back(a, walk.address_at(walk.run_end));
  }
  walk.end_code_run_decision();
  walk.end_data_item();
  return walk.run_end;
}

// Returns false without having written or moved anything, so the caller can try another kind of
// item at the same offset.
bool write_fill_run(TextWalk& walk) {
  const std::size_t o = walk.offset;
  if (walk.context.program.kind != InputKind::Raw || o % 2 != 0 ||
      walk.text_size - o < kMinFillBytes) {
    return false;
  }
  const std::uint8_t v = walk.text[o];
  // Asked at every item: most items end the run at their second byte.
  if (walk.text[o + 1] != v) return false;
  // Only zero runs when the dialect has no value fill.
  if (v != 0 && !dialect_has_dcb(walk.context.options.dialect)) return false;
  // The shortest fill is checked before `item_limit` is called, because that goes through the
  // whole symbol table.
  if (!std::all_of(walk.text.begin() + static_cast<std::ptrdiff_t>(o),
                   walk.text.begin() + static_cast<std::ptrdiff_t>(o + kMinFillBytes),
                   [v](std::uint8_t b) { return b == v; })) {
    return false;
  }
  const std::uint32_t a = walk.address_at(o);
  const std::size_t end = item_limit(walk, a, true);
  std::size_t count = 0;
  while (o + count < end && walk.text[o + count] == v) ++count;
  // The count is tested again, as a label, relocation or break may have cut the run below the
  // shortest fill.
  if (count < kMinFillBytes) return false;
  walk.record_data_range(a, a + static_cast<std::uint32_t>(count));
  const std::string line =
      v != 0 ? fmt::format("{}dcb.b   {},${:02X}\n", walk.context.indent, count, v)
             : fmt::format("{}ds.b    {}\n", walk.context.indent, count);
  write_addressed(walk, a, line);
  walk.end_data_item();
  walk.offset = o + count;
  walk.filled += count;
  return true;
}

bool write_zero_word_table(TextWalk& walk) {
  const std::size_t o = walk.offset;
  const auto at_o = walk.text.subspan(o);
  // After data, form 4 may also open a table; after a zero-immediate instruction only forms 1 to 3
  // may, so ordinary code is less easily taken for a table.
  const bool starts = (walk.after_data && zero_immediate_word_length(at_o, true)) ||
                      (walk.zero_words_follow && zero_immediate_word_length(at_o, false));
  if (!starts) return false;
  const std::uint32_t a = walk.address_at(o);
  // Break addresses do not end the table; they only split its lines further down.
  const std::size_t end = item_limit(walk, a, false);
  std::size_t e = o;
  while (e < end) {
    // The view ends at the limit, so a word whose immediate or extension would cross a label is
    // not matched. A lone zero word is accepted only after a first match: a 4-byte form, a zero
    // word and then $4E75 give a table of 6 bytes.
    if (const auto n = zero_immediate_word_length(walk.text.subspan(e, end - e), true)) {
      e += *n;
    } else if (e > o && end - e >= 2 && walk.text[e] == 0 && walk.text[e + 1] == 0) {
      e += 2;
    } else {
      break;
    }
  }
  if (e == o) return false;
  walk.record_data_range(a, walk.address_at(e));

  const DisOptions& opts = walk.context.options;
  const std::string prefix(static_cast<std::size_t>(opts.indent.width),
                           opts.indent.use_tabs ? '\t' : ' ');
  const std::string_view gap = !prefix.empty() && prefix.front() == '\t' ? "\t" : "    ";
  const std::span<const std::uint32_t> breaks = opts.extra_words;
  // How many of `words` words from `w` stay below the next break address.
  const auto words_before_break = [&](std::uint32_t w, std::size_t words) {
    // With `w` at $1000 and the next break at $1006, eight words become three. The minimum of one
    // keeps the loop moving when the break is only one byte ahead.
    const auto it = std::upper_bound(breaks.begin(), breaks.end(), w);
    if (it == breaks.end()) return words;
    return std::min(words, std::max<std::size_t>(1, (*it - w) / 2));
  };
  const auto word_at = [&](std::size_t off) {
    return static_cast<std::uint16_t>((walk.text[off] << 8) | walk.text[off + 1]);
  };
  std::size_t off = o;
  while (e - off >= 2) {
    const std::uint32_t w = walk.address_at(off);
    const std::uint16_t x = word_at(off);
    const std::size_t remaining = (e - off) / 2;
    // Zero words can be written as reserved space in any dialect; other values need a value fill.
    if (opts.data_pack && (x == 0 || dialect_has_dcb(opts.dialect))) {
      const std::size_t m = words_before_break(w, remaining);
      std::size_t count = 1;
      while (count < m && word_at(off + 2 * count) == x) ++count;
      if (count >= kMinFillWords) {
        // When the dialect yields no directive, the same words go on to the `dc.w` line below.
        if (const auto line = emit_fill_directive(prefix, 'w', static_cast<std::uint32_t>(count),
                                                  x == 0, fmt::format("${:04X}", x), opts.dialect)) {
          write_addressed(walk, w, *line);
          off += 2 * count;
          continue;
        }
      }
    }
    // Equal words are counted only from the start of a line, so a fill that begins in the middle
    // of these words is noticed no sooner than at the next line.
    const std::size_t n = words_before_break(w, std::min(remaining, opts.data_pack ? kWordsPerLine : 1));
    std::string line = fmt::format("{}dc.w{}", prefix, gap);
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) line += ',';
      line += fmt::format("${:04X}", word_at(off + 2 * i));
    }
    line += '\n';
    write_addressed(walk, w, line);
    off += 2 * n;
  }
  if (off < e) {
    write_addressed(walk, walk.address_at(off),
                    fmt::format("{}dc.b{}${:02X}\n", prefix, gap, walk.text[off]));
  }
  walk.end_data_item();
  // Lets a table that stopped at a label or relocation go on as a table in the next item.
  walk.zero_words_follow = true;
  walk.offset = e;
  return true;
}

}  // namespace zuviz
