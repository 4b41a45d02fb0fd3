/*
 * Writes an embedded DSP program into the 68k listing as a framed block of assembler source. A P56
 * image is walked record by record, P words becoming code where they decode cleanly and data lines
 * where they do not; a cooked image becomes its header fields, one folded code listing and rows of
 * X and Y longwords. The helpers share one writer through BlockLines, and some blank lines depend
 * on what that writer already holds, so the order of output matters. A refused block gives an
 * empty rendering, an accepted one also the number of bytes it covers.
 */
#include "dsp/embedded_dsp_render.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/comment_column.hpp"
#include "core/dis_options.hpp"
#include "dsp/dsp_input.hpp"
#include "dsp/dsp_text_forms.hpp"
#include "dsp/host_dsp_block.hpp"
#include "vq/dsp56k/decode.hpp"
#include "vq/dsp56k/onchip.hpp"

namespace zuviz {

namespace {

// Three 24-bit words: space, origin and word count.
constexpr std::size_t kBlockRecordHeader = 9;
// Six longwords, one word and two bytes: 24 + 2 + 2.
constexpr std::size_t kBlockCookedHeader = 28;
constexpr std::uint8_t kBlockP56Format = 6;
constexpr std::uint8_t kBlockCookedFormat = 5;

// Reads one 24-bit DSP word, high byte first, with no range check: the caller must know that three
// bytes are there. Bytes 00 01 20 give $000120.
std::uint32_t block_be24(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 16) | (std::uint32_t{b[at + 1]} << 8) | b[at + 2];
}

std::uint32_t block_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

std::string_view block_trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view block_trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A line is empty when two newlines end the text; a text that is just one newline counts as well,
// while an empty text does not.
bool ends_with_empty_line(const ListingWriter& w) { return w.text.ends_with("\n\n") || w.text == "\n"; }

// The writer of one block: lines with an optional comment at the comment
// column and an optional 68k address.
class BlockLines {
 public:
  // Both are kept as references, so the writer and the settings must outlive this object.
  BlockLines(ListingWriter& w, const DspBlockSettings& s) : w_(w), s_(s) {}

  void line(std::string text, std::optional<std::uint32_t> at = std::nullopt,
            std::optional<std::string_view> comment = std::nullopt) {
    text += '\n';
    if (comment) append_aligned_comment(text, *comment);
    if (w_.track_addresses && at) w_.pending_address = *at;
    push_listing_str(w_, text);
  }
  void label(std::string_view name) { line(fmt::format("{}:", name)); }
  void blank() {
    if (s_.blank_lines) push_listing_str(w_, "\n");
  }
  void blank_unless_after_empty() {
    if (s_.blank_lines && !ends_with_empty_line(w_)) push_listing_str(w_, "\n");
  }
  void rule() { line(fmt::format("{}; {}", s_.indent, std::string(73, '='))); }
  // "dc.b" lines of up to 16 bytes each, each with its address.
  void byte_lines(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
      const auto chunk = bytes.subspan(at, std::min<std::size_t>(16, bytes.size() - at));
      line(fmt::format("{}dc.b{}{}", s_.indent, s_.separator, fmt::join(dsp_bytes_to_hex(chunk), ",")),
           static_cast<std::uint32_t>(address + at));
    }
  }

  ListingWriter& writer() { return w_; }
  const DspBlockSettings& settings() const { return s_; }

 private:
  ListingWriter& w_;
  const DspBlockSettings& s_;
};

std::string_view p56_space_letter(std::uint32_t space) {
  switch (space) {
    case 0: return "P";
    case 1: return "X";
    case 2: return "Y";
    default: return "?";
  }
}

// The on-chip tables count X 0, Y 1, P 2; P56 records count P 0, X 1, Y 2.
std::uint8_t onchip_space_of(std::uint32_t p56_space) {
  switch (p56_space) {
    case 0: return 2;
    case 1: return 0;
    case 2: return 1;
    default: return 255;
  }
}

// Starts from the location and value, then adds what applies: a decimal, three characters, a
// hardware note. $FFFFFE at P:$0040 has its sign bit 23 set and reads "P:$0040 = $FFFFFE (-2)";
// $414243 is 4276803, too large for the decimal, but gains 'ABC'.
std::string word_comment(std::uint32_t space, std::uint32_t dsp_address, std::uint32_t word, bool annotate_hw) {
  std::string c = fmt::format("{}:${:04X} = ${:06X}", p56_space_letter(space), dsp_address, word);
  const std::int32_t value = (word & 0x800000u) != 0 ? static_cast<std::int32_t>(word) - 0x1000000
                                                     : static_cast<std::int32_t>(word);
  if (value >= -99999 && value <= 99999) c += fmt::format(" ({})", value);
  const auto printable = [](std::uint32_t b) { return b >= 0x20 && b <= 0x7E; };
  const std::uint32_t hi = (word >> 16) & 0xFF;
  const std::uint32_t mid = (word >> 8) & 0xFF;
  const std::uint32_t lo = word & 0xFF;
  if (printable(hi) && printable(mid) && printable(lo)) {
    c += fmt::format(" '{}{}{}'", static_cast<char>(hi), static_cast<char>(mid), static_cast<char>(lo));
  }
  // At most one note is added, tried in this order: the register at this address, the X register
  // whose address the word holds, the interrupt vector of a P address from 0 to 63.
  if (annotate_hw) {
    const vq::dsp56k::DspPeripheralRegister* reg = nullptr;
    if (dsp_address >= 0xFFC0 && dsp_address <= 0xFFFF) {
      reg = vq::dsp56k::peripheral_register_at(onchip_space_of(space), dsp_address);
    }
    if (reg != nullptr) {
      c += fmt::format(" [{}]", reg->name);
    } else if (const auto* target = word >= 0xFFC0 && word <= 0xFFFF
                                        ? vq::dsp56k::peripheral_register_at(0, word)
                                        : nullptr) {
      c += fmt::format(" [-> {}]", target->name);
    } else if (space == 0 && dsp_address <= 63) {
      if (const auto* vector = vq::dsp56k::dsp_interrupt_vector(dsp_address)) c += fmt::format(" [{}]", vector->name);
    }
  }
  return c;
}

// The three words of a P56 record header, each with its comment.
void p56_header_lines(BlockLines& out, std::span<const std::uint8_t> record, std::uint32_t a,
                      std::string_view words_label) {
  const DspBlockSettings& s = out.settings();
  // The caller has checked the fields, so the space is 0, 1 or 2 and the last case below can only
  // be Y.
  const std::uint32_t space = block_be24(record, 0);
  const std::uint32_t org = block_be24(record, 3);
  const std::uint32_t count = block_be24(record, 6);
  const std::string space_comment =
      fmt::format("Space: {}", space == 0 ? "P (program)" : space == 1 ? "X (data)" : "Y (data)");
  const std::string org_comment = fmt::format("Org: ${:04X}", org);
  const std::string count_comment = fmt::format("Count: {} words ({} bytes)", count, 3 * count);
  if (s.macro) {
    out.line(fmt::format("{}{}{}{}", s.indent, *s.macro, s.separator, space), a, space_comment);
    out.line(fmt::format("{}{}{}${:04X}", s.indent, *s.macro, s.separator, org), a + 3, org_comment);
    // The count is written as a label and not as a number: `p56_body` defines it from the labels
    // around the words, so the assembler works it out again when words are added or removed.
    out.line(fmt::format("{}{}{}{}", s.indent, *s.macro, s.separator, words_label), a + 6, count_comment);
    return;
  }
  const std::string_view comments[] = {space_comment, org_comment, count_comment};
  for (std::size_t k = 0; k < 3; ++k) {
    out.line(fmt::format("{}dc.b{}${:02X},${:02X},${:02X}", s.indent, s.separator, record[3 * k],
                         record[3 * k + 1], record[3 * k + 2]),
             static_cast<std::uint32_t>(a + 3 * k), comments[k]);
  }
}

// Whether the record's P words, decoded from the first, end exactly on its
// last word (false when the last instruction needs words past it).
bool p_record_ends_cleanly(std::span<const std::uint8_t> words_bytes, std::uint32_t count) {
  // The zero that stands in behind the last word only completes the pair for the decoder. With 3
  // words and two instructions of 2 words each, i goes 0, 2, 4, and 4 is not 3, so the record does
  // not end cleanly. A word count of 0 is taken as 1, or the loop would not move on.
  std::uint64_t i = 0;
  while (i < count) {
    const std::uint32_t pair[2] = {block_be24(words_bytes, static_cast<std::size_t>(3 * i)),
                                   i + 1 < count ? block_be24(words_bytes, static_cast<std::size_t>(3 * (i + 1)))
                                                 : 0u};
    const auto insn = vq::dsp56k::decode_dsp_instruction(pair, 0);
    i += std::max<std::uint32_t>(1, insn.word_count);
  }
  return i == count;
}

// The P56 body; answers the bytes it covers.
std::size_t p56_body(BlockLines& out, std::span<const std::uint8_t> bytes, std::size_t available,
                     std::size_t length, std::uint32_t address) {
  const DspBlockSettings& s = out.settings();
  const std::size_t usable = std::min(available, length);
  std::size_t pos = 0;
  std::uint32_t n = 1;
  // Set when a P record ends inside an instruction, whose remaining words may open the next
  // record. That next record is then written as words too, even if it decodes cleanly, and the one
  // after it may be code again. An X or Y record in between clears the flag.
  bool spill = false;
  // The records load together: a jump from one into another names the
  // label the other defines.
  const std::map<std::uint32_t, std::string> shared =
      shared_dsp_p_labels(bytes.first(usable), DspSniff{kBlockP56Format, 0}, s.listing);
  while (pos + kBlockRecordHeader <= usable) {
    const std::uint32_t space = block_be24(bytes, pos);
    const std::uint32_t org = block_be24(bytes, pos + 3);
    const std::uint32_t count = block_be24(bytes, pos + 6);
    // A header with impossible fields ends the walk, and everything from it on becomes plain bytes
    // below. The subtraction cannot wrap, as the loop condition has left room for the header.
    if (space > 2 || org > 0xFFFF || count == 0 || std::uint64_t{3} * count > usable - pos - kBlockRecordHeader) {
      break;
    }
    const auto a = static_cast<std::uint32_t>(address + pos);
    const std::size_t record_size = kBlockRecordHeader + std::size_t{3} * count;
    const auto record = bytes.subspan(pos, record_size);
    out.line(fmt::format("{}; --- Block {}: Space {} ({}), Org ${:04X}, Count {} words ({} bytes) ---", s.indent, n,
                         space, space == 0 ? "P program" : space == 1 ? "X data" : "Y data", org, count,
                         std::uint64_t{3} * count));
    const std::string w_label = fmt::format(".WORDS_{:04X}", a);
    const std::string s_label = fmt::format(".START_{:04X}", a);
    const std::string e_label = fmt::format(".END_{:04X}", a);
    if (s.macro) {
      out.line(fmt::format("{} {} ({}-{})/3", w_label, "equ", e_label, s_label));
      out.blank();
    }
    p56_header_lines(out, record, a, w_label);
    out.blank();
    // Placed after the header, so that END - START spans the words alone and a third of it is the
    // word count.
    if (s.macro) out.label(s_label);
    const auto words = record.subspan(kBlockRecordHeader);
    bool listed = false;
    if (space == 0) {
      if (!p_record_ends_cleanly(words, count)) {
        spill = true;
      } else if (!spill) {
        const auto listing = render_dsp_block_listing(record, DspSniff{kBlockP56Format, 0}, s.listing, shared);
        if (listing) {
          out.line(fmt::format("{}pushcpu{}56001, packed, noeven", s.indent, s.separator), a + 9);
          fold_dsp_listing(*listing, s.indent, s.blank_lines, out.writer());
          out.line(fmt::format("{}popcpu", s.indent));
          out.blank();
          listed = true;
        }
        spill = false;
      } else {
        spill = false;
      }
    } else {
      spill = false;
    }
    // Data records, P records held back by the spill rule and P code that gave no listing all end
    // up here, so a record's words are not lost.
    if (!listed) render_dsp_word_lines(words, a + 9, space, org, s, out.writer());
    if (s.macro) out.label(e_label);
    pos += record_size;
    ++n;
    if (pos + kBlockRecordHeader <= usable) out.blank();
  }
  // What is left after the last good record, be it a broken header or fewer than 9 bytes, is kept
  // as dc.b lines.
  if (pos < usable) {
    out.blank_unless_after_empty();
    out.byte_lines(bytes.subspan(pos, usable - pos), static_cast<std::uint32_t>(address + pos));
  }
  // An odd image followed by a zero byte gets an `even` in place of that byte, which then counts
  // as covered: with 309 bytes (9 + 3 * 100) and a zero behind them, the answer is 310. Another
  // value there is left to the caller.
  if (length % 2 == 1 && length < available && bytes[length] == 0) {
    out.line(fmt::format("{}even", s.indent));
    return length + 1;
  }
  return usable;
}

// One X or Y section of a cooked image as dc.l lines of four longwords.
void cooked_section(BlockLines& out, std::span<const std::uint8_t> bytes, std::size_t usable, std::uint32_t offset,
                    std::uint32_t size, std::uint32_t address, std::string_view name) {
  // An empty section writes nothing, nor does one whose header fields reach past the usable bytes;
  // the sum is 64-bit, so it cannot wrap.
  if (size == 0 || std::uint64_t{offset} + size > usable) return;
  const DspBlockSettings& s = out.settings();
  out.line(fmt::format("{}; sDspBinary {}-space data ({} bytes)", s.indent, name, size), address + offset);
  const std::vector<std::string> longs = dsp_longwords_to_hex(bytes.subspan(offset, size));
  for (std::size_t i = 0; i < longs.size(); i += 4) {
    const auto row = std::span(longs).subspan(i, std::min<std::size_t>(4, longs.size() - i));
    out.line(fmt::format("{}dc.l{}{}", s.indent, s.separator, fmt::join(row, ",")));
  }
}

// The cooked body; none when the image does not render.
std::optional<std::size_t> cooked_body(BlockLines& out, std::span<const std::uint8_t> bytes, std::size_t available,
                                       std::size_t length, std::uint32_t address) {
  const DspBlockSettings& s = out.settings();
  const std::size_t usable = std::min(available, length);
  // Asked for before this function writes a line; without a listing the whole block is given up.
  // The header reads below rely on the caller having checked for 28 bytes.
  const auto listing = disassemble_dsp_input(bytes.first(usable), DspSniff{kBlockCookedFormat, 0}, s.listing);
  if (!listing) return std::nullopt;
  std::uint32_t field[6];
  for (std::size_t k = 0; k < 6; ++k) field[k] = block_be32(bytes, 4 * k);
  out.line(fmt::format("{}; sDspBinary structure header (28 bytes)", s.indent));
  static constexpr std::string_view kFieldComments[6] = {
      "mpCode: P-code offset (+{} bytes)",   "mpXInit: X-init offset (+{} bytes)",
      "mpYInit: Y-init offset (+{} bytes)",  "mCodeBytes: P-code size ({} bytes)",
      "mXInitBytes: X-init size ({} bytes)", "mYInitBytes: Y-init size ({} bytes)"};
  for (std::size_t k = 0; k < 6; ++k) {
    out.line(fmt::format("{}dc.l{}${:08X}", s.indent, s.separator, field[k]),
             static_cast<std::uint32_t>(address + 4 * k),
             fmt::format(fmt::runtime(kFieldComments[k]), field[k]));
  }
  const std::uint32_t entry = (std::uint32_t{bytes[24]} << 8) | bytes[25];
  out.line(fmt::format("{}dc.w{}${:04X}", s.indent, s.separator, entry), address + 24,
           fmt::format("mEntryWord: entry P-word offset (+${:04X})", entry));
  out.line(fmt::format("{}dc.b{}${:02X}", s.indent, s.separator, bytes[26]), address + 26,
           fmt::format("mAbility: dispatcher slot ability ({})", bytes[26]));
  out.line(fmt::format("{}dc.b{}${:02X}", s.indent, s.separator, bytes[27]), address + 27,
           fmt::format("mFlags: binary flags (${:02X})", bytes[27]));
  // The code carries the address its header offset states, which need not be right behind the
  // header.
  out.line(fmt::format("{}pushcpu{}56001, unpacked", s.indent, s.separator), address + field[0]);
  fold_dsp_listing(*listing, s.indent, s.blank_lines, out.writer());
  out.line(fmt::format("{}popcpu", s.indent));
  out.blank();
  // The folded listing stops where the X or Y data starts, so the two sections are written here,
  // from the raw bytes.
  cooked_section(out, bytes, usable, field[1], field[4], address, "X");
  cooked_section(out, bytes, usable, field[2], field[5], address, "Y");
  return usable;
}

}  // namespace

DspBlockSettings dsp_block_settings(const DisOptions& options, std::string_view indent) {
  DspBlockSettings s;
  s.indent = std::string(indent);
  s.separator = indent.starts_with('\t') ? "\t" : "    ";
  s.blank_lines = options.spacing;
  s.macro = options.dsp_word_macro;
  s.annotate_hw = options.annotate_hw;
  s.listing.annotate = options.annotate_hw;
  // Not tied to an option, unlike the other switches: vector annotation is on for each listing
  // made with these settings.
  s.listing.annotate_vectors = true;
  s.listing.annotate_cycles = options.annotate_cycles;
  s.listing.spacing = options.spacing;
  s.listing.jump_tables = options.jump_tables;
  s.listing.strings = options.strings;
  return s;
}

EmbeddedDspRendering render_embedded_dsp_block(std::span<const std::uint8_t> bytes,
                                               std::size_t available,
                                               const EmbeddedDspBlock& block,
                                               const std::optional<DspProgramReference>& reference,
                                               std::string_view indent, std::uint32_t address,
                                               const DisOptions& options, bool track_addresses) {
  // An upload the 68k code sends is listed by the host-transfer block.
  if (block.host_transfer) {
    return render_host_transfer_entry(bytes, available, *block.host_transfer, indent, options, track_addresses);
  }
  return render_embedded_dsp_block(bytes, available, block, reference, address, dsp_block_settings(options, indent),
                                   track_addresses);
}

EmbeddedDspRendering render_embedded_dsp_block(std::span<const std::uint8_t> bytes,
                                               std::size_t available,
                                               const EmbeddedDspBlock& block,
                                               const std::optional<DspProgramReference>& reference,
                                               std::uint32_t address, const DspBlockSettings& settings,
                                               bool track_addresses) {
  // The answer to a refused block. It is kept apart from `out`, which already holds the opening
  // banner when the cooked body fails.
  EmbeddedDspRendering none;
  none.listing.track_addresses = track_addresses;
  const EmbeddedDspFinding& f = block.finding;
  if (f.candidate_note) {
    // An upload is listed from its own record by the host-transfer block
    // (the form that takes the run's options routes it there); without
    // that record its bytes stay ordinary data.
    return none;
  }
  // Clamped so that no later read relies on a count larger than the span.
  available = std::min(available, bytes.size());
  const std::size_t length = f.byte_size;
  const std::size_t usable = std::min(available, length);
  // The format name is not enough: the header must be there in full, since `cooked_body` reads its
  // fields without further checks.
  const bool p56 = f.format == "p56" && usable >= kBlockRecordHeader;
  const bool cooked = f.format == "cooked" && usable >= kBlockCookedHeader;
  if (!p56 && !cooked) return none;

  EmbeddedDspRendering out;
  out.listing.track_addresses = track_addresses;
  BlockLines lines(out.listing, settings);
  const std::string_view in = settings.indent;
  lines.rule();
  lines.line(fmt::format("{}; Embedded Motorola DSP56001 microkernel ({} format, {} P-words)", in, f.format,
                         f.p_words));
  if (reference) lines.line(fmt::format("{}; Referenced by {} at ${:06X}", in, reference->call_name,
                                        reference->trap_address));
  lines.rule();
  lines.blank();
  std::size_t covered = 0;
  if (p56) {
    covered = p56_body(lines, bytes, available, length, address);
  } else {
    const auto c = cooked_body(lines, bytes, available, length, address);
    if (!c) return none;
    covered = *c;
  }
  lines.blank_unless_after_empty();
  lines.rule();
  lines.line(fmt::format("{}; End of embedded Motorola DSP56001 microkernel", in));
  lines.rule();
  lines.blank();
  // One more than `byte_size` when the P56 body took in a pad byte.
  out.consumed = static_cast<std::uint32_t>(covered);
  return out;
}

void render_dsp_word_lines(std::span<const std::uint8_t> bytes, std::uint32_t address, std::uint32_t space,
                           std::uint32_t dsp_address, const DspBlockSettings& settings, ListingWriter& w) {
  BlockLines out(w, settings);
  // Bytes that do not fill a word are left for the end: 10 bytes give 3 words and one plain dc.b
  // byte without a comment.
  const std::size_t whole = bytes.size() / 3;
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint32_t word = block_be24(bytes, 3 * i);
    // The two addresses advance at different rates, three bytes against one word: with the words
    // at $1009 and origin $0040, word 2 is at $100F and DSP address $0042.
    const auto at = static_cast<std::uint32_t>(address + 3 * i);
    const auto dsp = static_cast<std::uint32_t>(dsp_address + i);
    const std::string comment = word_comment(space, dsp, word, settings.annotate_hw);
    if (settings.macro) {
      out.line(fmt::format("{}{}{}${:06X}", settings.indent, *settings.macro, settings.separator, word), at, comment);
    } else {
      out.line(fmt::format("{}dc.b{}${:02X},${:02X},${:02X}", settings.indent, settings.separator, bytes[3 * i],
                           bytes[3 * i + 1], bytes[3 * i + 2]),
               at, comment);
    }
  }
  if (const std::size_t rest = bytes.size() - 3 * whole; rest != 0) {
    out.line(fmt::format("{}dc.b{}{}", settings.indent, settings.separator,
                         fmt::join(dsp_bytes_to_hex(bytes.subspan(3 * whole)), ",")),
             static_cast<std::uint32_t>(address + 3 * whole));
  }
}

// Copies a DSP listing into the 68k one: code gets the 68k indent, plain labels go to the left
// edge, and runs of blank lines shrink to one.
void fold_dsp_listing(const DspListing& listing, std::string_view indent, bool blank_lines, ListingWriter& w) {
  using vq::dsp_dis::DspLineKind;
  const std::vector<DspLineKind>& kinds = listing.line_kinds;
  // For each line, whether a line of code follows it before the X or Y
  // data starts: only then does an empty line stand between two others.
  std::vector<bool> code_follows(kinds.size() + 1, false);
  // Filled from the end, since a blank line takes its answer from the line behind it; the extra
  // last entry stays false. For Body, Blank, Blank, Body, Blank, DataOrigin the first blank is
  // written, the second is dropped because the text already ends with an empty line, and the last
  // because no code follows.
  for (std::size_t i = kinds.size(); i-- > 0;) {
    code_follows[i] = kinds[i] == DspLineKind::Blank ? code_follows[i + 1] : kinds[i] != DspLineKind::DataOrigin;
  }
  const auto put = [&w](std::string_view text) {
    push_listing_str(w, fmt::format("{}\n", text));
  };
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    switch (kinds[i]) {
      case DspLineKind::Blank:
        if (blank_lines && !ends_with_empty_line(w) && code_follows[i + 1]) push_listing_str(w, "\n");
        break;
      case DspLineKind::DataOrigin:
        // Leaves the whole function and not just the switch, so nothing from the first data origin
        // on is copied.
        return;
      case DspLineKind::CodeOrigin:
        put(fmt::format("{}{}", indent, block_trim(vq::dsp_dis::dsp_line_body(listing, i))));
        if (blank_lines) push_listing_str(w, "\n");
        break;
      case DspLineKind::Body:
        put(fmt::format("{}{}", indent, block_trim(vq::dsp_dis::dsp_line_body(listing, i))));
        break;
      case DspLineKind::Label:
        put(fmt::format("{}:", vq::dsp_dis::dsp_label_name(listing, i)));
        break;
      case DspLineKind::NotedLabel:
        put(block_trim_right(vq::dsp_dis::dsp_listing_line(listing, i)));
        break;
    }
  }
}

}  // namespace zuviz
