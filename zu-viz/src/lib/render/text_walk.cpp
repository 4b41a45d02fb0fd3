#include "render/text_walk.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>

#include "core/relocated_text.hpp"
#include "core/dis_options.hpp"
#include "render/data_directives.hpp"
#include "render/dialects.hpp"
#include "render/text_walk_state.hpp"
#include "render/embedded_header.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kHeaderSize = 28;
// What the walk reserves for its listing at most; a larger listing grows.
constexpr std::size_t kListingReserveLimit = std::size_t{64} << 20;
// What the fill lines of an image take in the first reserve, together: a
// line is about 30 bytes, and an image of fills has few of them.
constexpr std::size_t kFillReserve = std::size_t{4} << 10;

bool ends_with(const ListingWriter& w, std::string_view tail) { return w.text.ends_with(tail); }

// Grows the listing's buffers before they run full, to what the whole text
// will take at the rate of the part walked so far (`walked` of `total` bytes,
// neither counting fills). Left to doubling, the text of a large program that
// outgrew the first reserve was copied into a buffer twice its size, and the
// two together were the peak of the whole run. Each step grows by at least a
// quarter, so the copies stay linear in the text.
void reserve_ahead(ListingWriter& w, std::size_t walked, std::size_t total) {
  constexpr std::size_t kTextSlack = std::size_t{64} << 10;
  constexpr std::size_t kLineSlack = std::size_t{4} << 10;
  if (walked == 0 || walked >= total) return;
  const auto projected = [&](std::size_t used, std::size_t slack) {
    const double rate = static_cast<double>(used) / static_cast<double>(walked);
    const auto whole = static_cast<std::size_t>(rate * static_cast<double>(total) * 1.05);
    return std::max(whole, used + used / 4) + slack;
  };
  if (w.text.capacity() - w.text.size() < kTextSlack) {
    // A string's own reserve rounds a growth up to twice the old capacity.
    std::string grown;
    grown.reserve(projected(w.text.size(), kTextSlack));
    grown.append(w.text);
    w.text.swap(grown);
  }
  auto& lines = w.line_addresses;
  if (w.track_addresses && lines.capacity() - lines.size() < kLineSlack) {
    lines.reserve(projected(lines.size(), kLineSlack));
  }
  // The line records grow with the addresses, one per line.
  if (w.track_addresses && w.line_starts.capacity() - w.line_starts.size() < kLineSlack) {
    w.line_starts.reserve(projected(w.line_starts.size(), kLineSlack));
    w.line_kinds.reserve(w.line_starts.capacity());
  }
}

void write_odd_byte(TextWalk& walk) {
  const std::uint32_t address = walk.address_at(walk.offset);
  auto& w = walk.listing();
  if (w.track_addresses) w.pending_address = address;
  push_listing_data(w, fmt::format("{}dc.b    ${:02X}\n", walk.context.indent, walk.text[walk.offset]));
  walk.record_data_range(address, address + 1);
  walk.end_data_item();
  walk.offset += 1;
}

bool write_relocated_pointer(TextWalk& walk) {
  const std::uint32_t address = walk.address_at(walk.offset);
  if (!walk.context.relocations.contains(address) || walk.text_size - walk.offset < 4) return false;
  const std::uint32_t value = be32_or_zero(walk.text, walk.offset) + walk.text_start;
  std::string line = fmt::format("{}dc.l    ", walk.context.indent);
  label_for_address(line, walk.resolver, value);
  line += '\n';
  auto& w = walk.listing();
  if (w.track_addresses) w.pending_address = address;
  push_listing_data(w, line);
  if (address < 0xFFFFFFFCu) walk.record_data_range(address, address + 4);
  walk.end_data_item();
  walk.offset += 4;
  return true;
}

bool write_embedded_header(TextWalk& walk) {
  const std::uint32_t address = walk.address_at(walk.offset);
  if (walk.write_embedded_header_at(walk.offset, walk.text_size) == 0) return false;
  if (address < 0xFFFFFFE4u) walk.record_data_range(address, address + kHeaderSize);
  walk.end_data_item();
  walk.offset += kHeaderSize;
  return true;
}

bool write_embedded_dsp(TextWalk& walk) {
  const std::uint32_t address = walk.address_at(walk.offset);
  const std::size_t consumed = walk.write_embedded_dsp_at(walk.offset, walk.text_size);
  if (consumed == 0) return false;
  const std::uint32_t length = walk.context.embedded_dsp_blocks.at(address).finding.byte_size;
  walk.record_data_range(address, address + length);
  walk.end_data_item();
  walk.offset += consumed;
  return true;
}

}  // namespace

std::size_t TextWalk::write_embedded_header_at(std::size_t off, std::size_t limit) {
  const std::uint32_t address = address_at(off);
  if (context.embedded_headers.empty() || !context.options.annotate_embedded_executables ||
      off > limit || limit - off < kHeaderSize) {
    return 0;
  }
  const auto it = context.embedded_headers.find(address);
  if (it == context.embedded_headers.end()) return 0;
  emit_embedded_prg_header(listing(), it->second, context.indent, address);
  return kHeaderSize;
}

std::size_t TextWalk::write_embedded_dsp_at(std::size_t off, std::size_t limit) {
  const std::uint32_t address = address_at(off);
  if (context.embedded_dsp_blocks.empty() || !context.options.disasm_dsp || off > limit) return 0;
  const auto it = context.embedded_dsp_blocks.find(address);
  if (it == context.embedded_dsp_blocks.end()) return 0;
  const std::uint32_t length = it->second.finding.byte_size;
  if (length > limit - off || known_address_between(address, std::uint64_t{address} + length)) {
    return 0;
  }
  // A label on the byte after the program keeps that byte for itself: the
  // block may not take it as its padding.
  const std::size_t rest = text_size - off;
  const std::size_t readable = known_address_between(address, std::uint64_t{address} + length + 1) ? length : rest;
  auto rendering = render_embedded_dsp_block(text.subspan(off), readable, it->second,
                                             it->second.finding.reference,
                                             context.indent, address, context.options,
                                             context.track_addresses);
  if (rendering.consumed == 0) return 0;
  append_listing(listing(), std::move(rendering.listing));
  return std::min<std::size_t>(rendering.consumed, rest);
}

bool TextWalk::known_address_between(std::uint32_t low, std::uint64_t high) const {
  const auto it = std::upper_bound(known_addresses.begin(), known_addresses.end(), low);
  return it != known_addresses.end() && *it < high;
}

std::optional<std::uint32_t> TextWalk::next_known_above(std::uint32_t a) const {
  const auto it = std::upper_bound(known_addresses.begin(), known_addresses.end(), a);
  if (it == known_addresses.end()) return std::nullopt;
  return *it;
}

void TextWalk::write_source_lines(std::uint32_t a) {
  if (source_lines.empty()) return;
  const auto it = source_lines.find(a);
  if (it == source_lines.end()) return;
  auto& w = listing();
  for (const auto& [file, line] : it->second) {
    // One "; File:" line each time the file changes, then the line number.
    if (!last_file || *last_file != file) {
      push_listing_str(w, fmt::format("; File: {}\n", file));
      last_file = std::string(file);
    }
    push_listing_source_note(w, fmt::format("; line {:04}:\n", line));
  }
}

void TextWalk::write_prefix(std::uint32_t a, bool with_blank_line) {
  auto& w = listing();
  write_source_lines(a);
  const bool labelled = is_labelled(a);
  if (with_blank_line && labelled && context.blank_before.contains(a) && !w.text.empty() &&
      !ends_with(w, "\n\n") && !ends_with(w, ".text\n")) {
    push_listing_char(w, U'\n');
  }
  if (labelled) {
    if (const auto it = context.banners.find(a); it != context.banners.end()) {
      push_listing_str(w, it->second);
    }
  }
  write_label_lines(a);
}

void TextWalk::write_label_lines(std::uint32_t a) {
  auto& w = listing();
  w.pending_address.reset();  // label lines carry no address
  if (!is_labelled(a)) return;
  if (const auto it = labels_at.find(a); it != labels_at.end()) {
    for (const auto name : it->second) {
      push_listing_label_line(w, emit_label_line(result.defined_labels, context.options, name, a));
    }
    return;
  }
  if (!is_label_target(a)) return;
  std::string name;
  if (const auto it = context.label_names().find(a); it != context.label_names().end()) {
    name = it->second;
  } else {
    write_label_ref(name, a, label_base, lower_case, context.options.label_prefix,
                    context.options.label_start);
  }
  push_listing_label_line(w, emit_label_line(result.defined_labels, context.options, name, a));
}

void TextWalk::record_data_range(std::uint32_t start, std::uint32_t end) {
  if (start < end) line_context.data_ranges.emplace_back(start, end);
  end_code_run_decision();
}

void TextWalk::end_code_run_decision() {
  if (context.decision_log != nullptr && context.options.record_decisions) decision_done = false;
}

void TextWalk::end_data_item() {
  after_data = true;
  zero_words_follow = false;
  previous_timing.reset();
}

void TextWalk::write_data_words(std::size_t start, std::size_t end, std::string_view note) {
  end = std::min<std::size_t>(end, text_size);
  // A relocated long among the words is written as the long of its label:
  // as two plain words the rebuilt program would lose the relocation.
  std::size_t from = start;
  std::string line;
  auto& w = listing();
  const std::size_t first_line = w.text.size();
  for (std::size_t at = start; at + 4 <= end; at += 2) {
    const std::uint32_t address = address_at(at);
    if (!context.relocations.contains(address)) continue;
    emit_words_one_per_line(w, text, from, at, address_at(from), context.indent);
    line.assign(context.indent);
    line += "dc.l    ";
    label_for_address(line, resolver, be32_or_zero(text, at) + text_start);
    line += '\n';
    if (w.track_addresses) w.pending_address = address;
    push_listing_data(w, line);
    from = at + 4;
    at += 2;
  }
  emit_words_one_per_line(w, text, from, end, address_at(from), context.indent);
  // The note goes on the first line written for the item.
  if (!note.empty()) {
    if (const std::size_t nl = w.text.find('\n', first_line); nl != std::string::npos) {
      insert_in_listing_line(w, nl, fmt::format("  ; {}", note));
    }
  }
}

std::vector<std::uint32_t> collect_known_addresses(
    const std::set<std::uint32_t>* label_targets,
    std::span<const ProgramSymbol> label_symbols) {
  std::vector<std::uint32_t> out;
  for (const auto& s : label_symbols) {
    if (s.segment == SymbolSegment::Text && !is_reserved_label_name(s.name)) out.push_back(s.value);
  }
  if (label_targets != nullptr) out.insert(out.end(), label_targets->begin(), label_targets->end());
  return out;
}

std::unordered_map<std::uint32_t, std::string> collect_named_addresses(
    std::span<const ProgramSymbol> symbols, bool skip_reserved) {
  std::unordered_map<std::uint32_t, std::string> out;
  for (const auto& s : symbols) {
    if (skip_reserved && is_reserved_label_name(s.name)) continue;
    out.try_emplace(s.value, s.name);
  }
  return out;
}

namespace {

// The resolver of one walk: it borrows the context's label targets and their
// names, which outlive the walk.
LabelNaming borrowing_resolver(const TextWalkContext& context) {
  const TosProgram& program = context.program;
  LabelNaming naming;
  naming.first_names = context.address_names;
  for (const auto& s : context.label_symbols) {
    if (is_reserved_label_name(s.name)) continue;
    if (context.resolver_filter && !context.resolver_filter->contains(s.value)) continue;
    naming.second_names.try_emplace(s.value, s.name);
  }
  for (const auto& s : context.symbols) {
    if (is_reserved_label_name(s.name)) continue;
    if (s.value >= program.text_start && s.value < program.text_end) continue;
    naming.third_names.try_emplace(s.value, s.name);
  }
  naming.borrowed_label_targets = context.label_target_set();
  naming.borrowed_label_texts = &context.label_names();
  naming.bounds = section_bounds_of(program);
  naming.section_name = context.text_base_name;
  naming.section_base = program.text_start;
  naming.label_prefix = context.options.label_prefix;
  naming.label_start = context.options.label_start;
  naming.lowercase = context.options.letter_case == LetterCase::Lower;
  naming.used_names = context.used_names;
  return naming;
}

}  // namespace

LabelNaming map_symbol_names_by_address(const TextWalkContext& context) {
  LabelNaming naming = borrowing_resolver(context);
  if (naming.borrowed_label_targets != nullptr) naming.label_targets = *naming.borrowed_label_targets;
  naming.label_texts = *naming.borrowed_label_texts;
  naming.borrowed_label_targets = nullptr;
  naming.borrowed_label_texts = nullptr;
  return naming;
}

std::string emit_label_line(std::vector<DefinedLabel>& defined_labels, const DisOptions& options,
                            std::string_view name, std::uint32_t address) {
  defined_labels.emplace_back(address, std::string(name));
  std::string line = options.letter_case == LetterCase::Lower ? vq::ascii_lowercase(name)
                                                              : std::string(name);
  line += ":\n";
  return line;
}

std::size_t fill_run_bytes(std::span<const std::uint8_t> text, bool value_fills) {
  // A run long enough to count covers a whole 8-byte block at an offset
  // divisible by 8, so only the runs that hold such a block of one value
  // are measured: a block is one load, where a byte-by-byte walk branched
  // on every byte of the text.
  static_assert(kMinFillBytes >= 2 * 8 - 1);
  constexpr std::size_t kBlock = 8;
  const std::size_t n = text.size();
  std::size_t total = 0;
  for (std::size_t b = 0; b + kBlock <= n;) {
    std::uint64_t block = 0;
    std::memcpy(&block, text.data() + b, kBlock);
    const std::uint8_t v = text[b];
    if (block != v * std::uint64_t{0x0101010101010101}) {
      b += kBlock;
      continue;
    }
    // The whole run of `v` around the block; a run before it ended before
    // this block began.
    std::size_t i = b;
    while (i > 0 && text[i - 1] == v) --i;
    std::size_t j = b + kBlock;
    while (j < n && text[j] == v) ++j;
    // A fill starts at an even offset: an odd first byte is a line of its own.
    const std::size_t from = i + (i % 2);
    if ((v == 0 || value_fills) && j - from >= kMinFillBytes) total += j - from;
    b = (j + kBlock - 1) / kBlock * kBlock;
  }
  return total;
}

std::optional<std::size_t> zero_immediate_word_length(std::span<const std::uint8_t> b,
                                                      bool allow_form4) {
  if (b.size() < 4 || (b[0] != 0x00 && b[0] != 0x02 && b[0] != 0x0A)) return std::nullopt;
  const std::uint8_t b1 = b[1];
  if (b1 <= 0x07 && b[3] == 0) return 4;
  if (b1 >= 0x40 && b1 <= 0x47 && b[2] == 0 && b[3] == 0) return 4;
  if (b1 >= 0x80 && b1 <= 0x87 && b.size() >= 6 && b[2] == 0 && b[3] == 0 && b[4] == 0 &&
      b[5] == 0) {
    return 6;
  }
  if (allow_form4 && b1 >= 0x50 && b1 <= 0x67 && b[2] == 0 && b[3] == 0) return 4;
  return std::nullopt;
}

std::expected<TextWalkResult, DisError> walk_text_regions(const TextWalkContext& context,
                                                          InstructionLineContext& line_context) {
  const TosProgram& program = context.program;
  TextWalk walk{.context = context, .line_context = line_context};
  walk.result.listing.track_addresses = context.track_addresses;
  if (program.text_size == 0) return std::move(walk.result);
  if (context.image.size() < kHeaderSize ||
      context.image.size() - kHeaderSize < program.text_size) {
    return std::unexpected(DisError::message(fmt::format(
        "internal: the text walk was given {} bytes for a text segment of {} bytes",
        context.image.size() < kHeaderSize ? 0 : context.image.size() - kHeaderSize,
        program.text_size)));
  }

  // Room for what real code takes (a line of about 30 characters per
  // instruction, 7.5 to 9 bytes of listing per byte of compiled code) at
  // once: growing by doubling held the old and the new buffer, three times
  // the text, at its peak, and even a grow just past this reserve holds the
  // two buffers for a moment. The fills of a raw image take one line for
  // a whole run, not ten bytes a byte: 4 MiB of fill reserved 40 MiB for a
  // listing of 200 bytes.
  if (program.kind == InputKind::Raw) {
    walk.fill_bytes = fill_run_bytes(context.image.subspan(kHeaderSize, program.text_size),
                                     dialect_has_dcb(context.options.dialect));
  }
  const std::size_t listed = std::size_t{program.text_size} - walk.fill_bytes;
  walk.result.listing.text.reserve(std::min<std::size_t>(listed * 10 + kFillReserve, kListingReserveLimit));

  walk.text_start = program.text_start;
  walk.text_size = program.text_size;
  walk.label_base = program.load_base;
  walk.lower_case = context.options.letter_case == LetterCase::Lower;
  walk.text = context.image.subspan(kHeaderSize, program.text_size);
  walk.relocs = program.relocs;
  std::sort(walk.relocs.begin(), walk.relocs.end());
  walk.relocs.erase(std::unique(walk.relocs.begin(), walk.relocs.end()), walk.relocs.end());
  // Relocations are what a copy of the text is for: without any, the
  // decoder reads the input itself, and a run holds one copy of it fewer.
  if (walk.relocs.empty()) {
    walk.text_copy = walk.text;
  } else {
    walk.relocated_text =
        relocated_text_copy(context.image, program.text_size, walk.relocs, program.text_start);
    walk.text_copy = walk.relocated_text;
  }

  walk.known_addresses = collect_known_addresses(context.label_target_set(), context.label_symbols);
  std::sort(walk.known_addresses.begin(), walk.known_addresses.end());
  walk.known_addresses.erase(std::unique(walk.known_addresses.begin(), walk.known_addresses.end()),
                             walk.known_addresses.end());
  walk.known_set.set_window(program.text_start, std::uint64_t{program.text_size} + 1);
  walk.known_set.insert(walk.known_addresses.begin(), walk.known_addresses.end());
  for (const auto& s : context.label_symbols) walk.labels_at[s.value].push_back(s.name);
  const std::uint64_t window = std::uint64_t{program.text_size} + 1;  // the end carries labels too
  walk.target_bits.set_window(program.text_start, window);
  walk.target_bits.insert(walk.label_targets().begin(), walk.label_targets().end());
  walk.labelled_bits.set_window(program.text_start, window);
  walk.labelled_bits.insert(walk.label_targets().begin(), walk.label_targets().end());
  for (const auto& [a, names] : walk.labels_at) walk.labelled_bits.insert(a);
  walk.named_addresses = collect_named_addresses(context.symbols, false);
  walk.resolver = borrowing_resolver(context);
  for (const auto& d : program.debug_lines) {
    walk.source_lines[d.address].emplace_back(d.file, d.line);
  }

  while (walk.offset < walk.text_size && !walk.finished) {
    // The fills written and those still ahead left out of both sides; where
    // the walk wrote fewer than the text holds, what is ahead counts whole.
    const std::size_t walked = walk.offset - std::min(walk.filled, walk.offset);
    const std::size_t ahead_fills = walk.fill_bytes - std::min(walk.filled, walk.fill_bytes);
    const std::size_t ahead = walk.text_size - walk.offset;
    reserve_ahead(walk.listing(), walked, walked + ahead - std::min(ahead, ahead_fills));
    const std::uint32_t address = walk.address_at(walk.offset);
    walk.write_prefix(address, true);
    if (context.data_run_starts.contains(address)) {
      walk.offset = write_data_run(walk, walk.offset);
      continue;
    }
    if (walk.offset % 2 != 0) {
      write_odd_byte(walk);
      continue;
    }
    if (write_relocated_pointer(walk) || write_embedded_header(walk) || write_embedded_dsp(walk) ||
        write_fill_run(walk)) {
      continue;
    }
    if ((walk.after_data || walk.zero_words_follow) && write_zero_word_table(walk)) continue;
    write_instruction_item(walk);
  }

  // The end of the text: its source lines, then the labels that belong just
  // past the last item.
  const std::uint32_t e = program.text_start + program.text_size;
  walk.write_source_lines(e);
  walk.listing().pending_address.reset();
  for (const auto& s : context.label_symbols) {
    if (s.segment == SymbolSegment::Text && s.value == e) {
      push_listing_label_line(walk.listing(),
                              emit_label_line(walk.result.defined_labels, context.options, s.name, e));
    }
  }
  if (walk.is_label_target(e) && !walk.labels_at.contains(e)) walk.write_label_lines(e);
  return std::move(walk.result);
}

}  // namespace zuviz
