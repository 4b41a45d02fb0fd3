/*
 * Rewrites a finished listing line by line, in two independent ways, both steered by a table that
 * pairs line i of the text with the input address it renders, or with none. One path writes each
 * address, less a base, into the line's comment; it follows the switches between 68k and DSP code,
 * because they decide how a new comment is placed. The other path merges pending texts in front of
 * the lines that render their addresses, and extends the table along with the text so that both
 * stay in step. The helpers for splitting a line into words and finding its comment treat a ";"
 * inside quotes as code.
 */
#include "labels/offsets.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/comment_column.hpp"
#include "vq/base/ascii.hpp"
#include "vq/dsp_dis/layout.hpp"

namespace zuviz {
namespace {

// "\r" counts as a blank, so a line handed over with its CR still attached gives the same words as
// one without it.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Offset of the first ";" outside a quoted string, or npos.
std::size_t comment_start(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      // Only the quote character that opened the string closes it: in `dc.b "it's;"` the
      // apostrophe is plain text and the ";" starts no comment.
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string_view code_part(std::string_view line) {
  const std::size_t at = comment_start(line);
  return at == std::string_view::npos ? line : line.substr(0, at);
}

// The runs of non-blank characters of `code`, the first `limit` of them.
std::vector<std::string_view> code_words(std::string_view code, std::size_t limit) {
  // The words are views into `code`, so they are valid only as long as the line's own text is.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < code.size() && words.size() < limit) {
    while (i < code.size() && is_blank(code[i])) ++i;
    const std::size_t from = i;
    while (i < code.size() && !is_blank(code[i])) ++i;
    // Blanks at the end of the code leave an empty run here, which is not a word.
    if (i > from) words.push_back(code.substr(from, i - from));
  }
  return words;
}

bool first_word_is(std::string_view line, std::string_view word) {
  // The comment is cut off first, so a directive that is merely mentioned after a ";" does not
  // count.
  const auto words = code_words(code_part(line), 1);
  return !words.empty() && vq::equals_ascii_nocase(words[0], word);
}

std::string_view trim_left(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  return s.substr(i);
}

// The listing's lines without their endings: "\n", and a "\r" before it.
std::vector<std::string_view> split_listing_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // A text that ends in "\n" yields no empty line after it, and an empty text yields no lines at
  // all.
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    // A "\r" goes only when a "\n" followed it; on an unterminated last line it is kept as
    // content.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

enum class ListingFlavour : std::uint8_t { Plain68k, EmbedsDsp, Dsp };

// A "pushcpu" to the DSP anywhere outranks the marks of a pure DSP listing, so the scan runs on
// after a mark is found and then looks for that line alone.
ListingFlavour listing_flavour(std::span<const std::string_view> lines) {
  bool dsp_marks = false;
  for (const std::string_view line : lines) {
    if (is_pushcpu_dsp_line(line)) return ListingFlavour::EmbedsDsp;
    if (dsp_marks) continue;
    const std::string_view lead = trim_left(line);
    if (lead.starts_with("; DSP56001") ||
        (lead.starts_with("; zu-viz") && lead.find("DSP56001", 8) != std::string_view::npos) ||
        org_space_of_line(line)) {
      dsp_marks = true;
    }
  }
  return dsp_marks ? ListingFlavour::Dsp : ListingFlavour::Plain68k;
}


// One pending text and the table index it goes in front of. `text` is a view into the caller's
// list, which has to outlive the merge.
struct Placement {
  std::size_t line = 0;
  std::uint32_t address = 0;
  std::size_t order = 0;  // position in the caller's list
  std::string_view text;
};

// The first table entry whose address is at or above each asked address.
// Only an entry that exceeds every address before it can be such a first
// entry, so the running maxima, which ascend, answer by halving.
class FirstAtOrAbove {
 public:
  explicit FirstAtOrAbove(const std::vector<std::optional<std::uint32_t>>& table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i] && (maxima_.empty() || *table[i] > maxima_.back().first)) {
        maxima_.emplace_back(*table[i], i);
      }
    }
  }

  // (line index, its address), or none when every address is lower.
  std::optional<std::pair<std::size_t, std::uint32_t>> find(std::uint32_t address) const {
    const auto it = std::lower_bound(
        maxima_.begin(), maxima_.end(), address,
        [](const std::pair<std::uint32_t, std::size_t>& m, std::uint32_t a) { return m.first < a; });
    if (it == maxima_.end()) return std::nullopt;
    return std::pair{it->second, it->first};
  }

 private:
  std::vector<std::pair<std::uint32_t, std::size_t>> maxima_;  // (address, line)
};

void put_text(std::string& text, std::vector<std::optional<std::uint32_t>>& entries,
              std::string_view block) {
  if (block.empty()) return;
  text.append(block);
  if (block.back() != '\n') text.push_back('\n');
  // Each inserted line gets an entry without an address; otherwise every later entry would belong
  // to the wrong line.
  entries.insert(entries.end(), count_listing_lines(block), std::nullopt);
}

}  // namespace

std::string format_offset_field(unsigned width, std::uint32_t value) {
  // The inner braces take `width` as the second argument: width 6 and value 0x1A2B give "$001A2B".
  return fmt::format("${:0{}X}", value, width);
}

bool is_pushcpu_dsp_line(std::string_view line) {
  const auto words = code_words(code_part(line), std::string_view::npos);
  if (words.empty() || !vq::equals_ascii_nocase(words[0], "pushcpu")) return false;
  // The processor name may be any later word, so all words are read, and commas at the end of a
  // word are dropped before the comparison.
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string_view w = words[i];
    while (!w.empty() && w.back() == ',') w.remove_suffix(1);
    if (vq::equals_ascii_nocase(w, "dsp56001") || vq::equals_ascii_nocase(w, "dsp56k") || w == "56001") return true;
  }
  return false;
}

std::optional<char> org_space_of_line(std::string_view line) {
  const auto words = code_words(code_part(line), 2);
  if (words.size() < 2 || !vq::equals_ascii_nocase(words[0], "org")) return std::nullopt;
  const std::string_view operand = words[1];
  // The space letter must be directly followed by ":" within the operand: "p:$40" gives 'P', while
  // "$40" gives none.
  if (operand.size() < 2 || operand[1] != ':') return std::nullopt;
  const char space = vq::ascii_upper(operand[0]);
  if (space != 'P' && space != 'X' && space != 'Y') return std::nullopt;
  return space;
}

std::optional<std::pair<std::string_view, std::string_view>> split_line_comment(
    std::string_view line) {
  const std::size_t at = comment_start(line);
  if (at == std::string_view::npos) return std::nullopt;
  // The ";" belongs to neither half; when it is the line's last character the second half is
  // empty.
  return std::pair{line.substr(0, at), line.substr(at + 1)};
}

OffsetAnnotatedListing line_offsets_from_addresses(
    std::span<const std::optional<std::uint32_t>> line_addresses, unsigned width,
    std::uint32_t base) {
  OffsetAnnotatedListing out;
  out.width = width;
  out.offsets.reserve(line_addresses.size());
  for (const auto& a : line_addresses) {
    // The subtraction is unsigned and wraps: address 0x1000 with base 0x1200 gives 0xFFFFFE00,
    // which a field of width 6 then shows with all eight digits.
    out.offsets.push_back(a ? std::optional<std::uint32_t>(*a - base) : std::nullopt);
  }
  return out;
}

OffsetAnnotatedListing annotate_listing_offsets(
    std::string_view text, std::span<const std::optional<std::uint32_t>> line_addresses,
    unsigned width, std::uint32_t base) {
  OffsetAnnotatedListing out = line_offsets_from_addresses(line_addresses, width, base);
  const std::vector<std::string_view> lines = split_listing_lines(text);
  const ListingFlavour flavour = listing_flavour(lines);
  bool in_dsp = flavour == ListingFlavour::Dsp;
  std::optional<char> space;
  // A DSP block starts out in P space until an "org" line names another one.
  if (in_dsp) space = 'P';
  if (flavour == ListingFlavour::Dsp) out.spaces.emplace().reserve(lines.size());

  std::string& res = out.text;
  // A line that already has a comment grows by at most width + 5 characters while the value fits
  // the width: a blank, "$", the digits and " | ". The final 1 is for a last line that lacks its
  // "\n".
  res.reserve(text.size() + (std::size_t{width} + 5) * line_addresses.size() + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // The switches are handled before the line is written, so a "pushcpu" or "org" line already
    // counts as part of the state it sets, and a "popcpu" line as outside the block.
    if (is_pushcpu_dsp_line(line)) {
      in_dsp = true;
      space = 'P';
    } else if (first_word_is(line, "popcpu")) {
      in_dsp = false;
      space.reset();
    } else if (in_dsp) {
      if (const auto s = org_space_of_line(line)) space = s;
    }
    // A pointer, not a copied optional: GCC 12 at -O3 reads the copy's value
    // as maybe uninitialised behind the test below.
    const std::uint32_t* address =
        i < line_addresses.size() && line_addresses[i] ? &*line_addresses[i] : nullptr;
    // One entry is pushed for every line, addressed or not, so that `spaces` can be indexed by
    // line number.
    if (out.spaces) out.spaces->push_back(in_dsp && address ? space : std::nullopt);

    const std::size_t semi = comment_start(line);
    if (!address) {
      // A continuation comment keeps its bar under the bar of the field.
      if (semi != std::string_view::npos && line.substr(semi).starts_with(";     | ")) {
        res.append(line.substr(0, semi + 2));
        // This is the length of the inserted "$", digits and " | ": 10 blanks for width 6, the
        // same distance by which the text of an addressed comment moves.
        res.append(std::size_t{width} + 4, ' ');
        res.append(line.substr(semi + 2));
      } else {
        res.append(line);
      }
      res.push_back('\n');
      continue;
    }
    const std::string field = format_offset_field(width, *address - base);
    if (semi == std::string_view::npos) {
      const std::string note = field + " |";
      if (in_dsp) {
        // The DSP listing's own comment column, as its writer places it.
        std::string one(line);
        vq::dsp_dis::append_comment(one, note);
        res.append(one);
      } else {
        // The comment column is measured on the line alone, not on the text
        // written so far.
        std::string one(line);
        append_aligned_comment(one, note);
        res.append(one);
      }
    } else if (semi + 1 == line.size()) {
      // A bare ";" ends in " |" without a trailing blank, as nothing follows the bar.
      res.append(line);
      res.push_back(' ');
      res.append(field);
      res.append(" |");
    } else if (line[semi + 1] == ' ') {
      // The blank after the ";" is reused in front of the field, so "; foo" becomes "; $001A2B |
      // foo"; ";foo" gets the same result below by having a blank added.
      res.append(line.substr(0, semi + 2));
      res.append(field);
      res.append(" | ");
      res.append(line.substr(semi + 2));
    } else {
      res.append(line.substr(0, semi + 1));
      res.push_back(' ');
      res.append(field);
      res.append(" | ");
      res.append(line.substr(semi + 1));
    }
    res.push_back('\n');
  }
  return out;
}

ListingWriter insert_sorted_listing_lines(ListingWriter listing,
                                          std::span<const ListingInsertion> pending,
                                          ListingDefinitions* defined) {
  if (pending.empty() || !listing.track_addresses) return listing;
  const auto& table = listing.line_addresses;
  const FirstAtOrAbove first(table);

  std::vector<Placement> placements;
  placements.reserve(pending.size());
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const ListingInsertion& p = pending[i];
    const auto hit = first.find(p.address);
    // An exact hit takes the main text and counts as a label. Otherwise the later text is used and
    // counts as an equate; without one the entry is dropped and its name is not noted.
    if (hit && hit->second == p.address) {
      placements.push_back({hit->first, p.address, i, p.text});
      if (defined != nullptr) defined->labels.note(p.name);
    } else if (p.later_text) {
      // With no line at or above the address, the table's size serves as the line index, which
      // sorts the text behind all placements that found a line.
      placements.push_back({hit ? hit->first : table.size(), p.address, i, *p.later_text});
      if (defined != nullptr) defined->equates.note(p.name);
    }
  }
  // One pass that writes every placement in front of its line, instead of
  // one insertion per text from the top of the listing each time.
  std::sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
    // `order` differs for every placement, so the result is fully determined even though std::sort
    // is not stable. Later texts for 18 and 1C in front of a line at 20 come out ahead of the main
    // text for 20.
    if (a.line != b.line) return a.line < b.line;
    if (a.address != b.address) return a.address < b.address;
    return a.order < b.order;
  });

  const std::string_view old_text = listing.text;
  std::string text;
  text.reserve(old_text.size());
  std::vector<std::optional<std::uint32_t>> entries;
  entries.reserve(table.size() + placements.size());
  auto next = placements.begin();
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < old_text.size()) {
    // Placements go in before the old line is copied: with a table of 10, 20 and a one-line text
    // for 20, the new table is 10, none, 20.
    for (; next != placements.end() && next->line == line; ++next) put_text(text, entries, next->text);
    const std::size_t nl = old_text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? old_text.size() : nl + 1;
    text.append(old_text.substr(pos, end - pos));
    if (line < table.size()) entries.push_back(table[line]);
    pos = end;
    ++line;
  }
  // A table longer than the text (a writer fed by hand) keeps its entries.
  for (std::size_t i = line; i < table.size(); ++i) entries.push_back(table[i]);
  // Needed only when texts are still to come; otherwise an unterminated last line stays as it was.
  if (next != placements.end() && !text.empty() && text.back() != '\n') text.push_back('\n');
  for (; next != placements.end(); ++next) put_text(text, entries, next->text);

  // The old text and table are replaced only now, because `old_text` and `table` refer into
  // `listing` throughout the merge.
  listing.text = std::move(text);
  listing.line_addresses = std::move(entries);
  return listing;
}

}  // namespace zuviz
