#include "pipeline/label_strip.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "core/text_fields.hpp"
#include "core/listing_readback.hpp"
#include "render/operand_text.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

// Characters that continue an assembler word on either side of a token: a
// label mention glued to one of them is part of another name (X_L1234,
// .._L1234, @_L1234) or a sized operand (_L1234.w), not a reference.
constexpr bool joins_word(char c) {
  return vq::is_ascii_letter(c) || vq::is_ascii_digit(c) || c == '.' || c == '@' || c == '_';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return vq::ascii_lower(x) == vq::ascii_lower(y);
         });
}

std::size_t run_end(std::string_view text, std::size_t from, bool (*pred)(unsigned char)) {
  while (from < text.size() && pred(text[from])) ++from;
  return from;
}

// A set of label mentions that are views into the listing, compared as the
// assembler compares names, without regard to letter case: a listing
// mentions its labels hundreds of thousands of times, and a lower-cased copy
// of each cost more than the rest of the pass.
struct CaseBlindHash {
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char c : s) h = (h ^ static_cast<unsigned char>(vq::ascii_lower(c))) * 0x100000001b3u;
    return static_cast<std::size_t>(h);
  }
};

struct CaseBlindEqual {
  bool operator()(std::string_view a, std::string_view b) const { return equals_ignoring_case(a, b); }
};

using MentionSet = std::unordered_set<std::string_view, CaseBlindHash, CaseBlindEqual>;

// The name after its synthetic-label prefix, or none when it has no such
// prefix.
std::optional<std::string_view> without_prefix(std::string_view name,
                                               std::optional<std::string_view> prefix) {
  if (prefix && name.size() >= prefix->size() &&
      equals_ignoring_case(name.substr(0, prefix->size()), *prefix)) {
    return name.substr(prefix->size());
  }
  if (name.size() >= 2 && name[0] == '_' && vq::ascii_lower(name[1]) == 'l') return name.substr(2);
  return std::nullopt;
}

// 4 to 8 hexadecimal digits, then optionally "_" and one or more decimal
// digits (the repeat counter of a name given twice).
bool is_synthetic_body(std::string_view rest) {
  const auto underscore = rest.find('_');
  const std::string_view head = rest.substr(0, underscore);
  if (head.size() < 4 || head.size() > 8 ||
      !std::all_of(head.begin(), head.end(), vq::is_ascii_hex)) {
    return false;
  }
  if (underscore == std::string_view::npos) return true;
  const std::string_view tail = rest.substr(underscore + 1);
  return !tail.empty() && std::all_of(tail.begin(), tail.end(), vq::is_ascii_digit);
}

// The definition line's label name when the line defines a synthetic label
// that may be stripped.
std::optional<std::string_view> strip_candidate(std::string_view line,
                                                const std::unordered_set<std::string>& kept,
                                                std::optional<std::string_view> prefix) {
  const std::string_view trimmed = trim_white(line);
  if (trimmed.empty() || trimmed.back() != ':') return std::nullopt;
  const std::string_view name = trimmed.substr(0, trimmed.size() - 1);
  if (!kept.empty() && kept.contains(ascii_lowered(std::string(name)))) return std::nullopt;
  const auto rest = without_prefix(name, prefix);
  if (!rest || !is_synthetic_body(*rest)) return std::nullopt;
  return name;
}

// The spellings of the prefix a reference may use: as configured, all lower
// case, all upper case, then the default "_L" and "_l"; no spelling twice.
std::vector<std::string> prefix_forms(std::optional<std::string_view> prefix) {
  std::vector<std::string> forms;
  auto add = [&](std::string form) {
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  };
  if (prefix) {
    std::string as_is(*prefix);
    std::string lowered = as_is;
    std::string uppered = as_is;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), vq::ascii_lower);
    std::transform(uppered.begin(), uppered.end(), uppered.begin(), vq::ascii_upper);
    add(std::move(as_is));
    add(std::move(lowered));
    add(std::move(uppered));
  }
  add("_L");
  add("_l");
  return forms;
}

// Adds to `found` every synthetic label token of `line` that starts with
// `form`.
void collect_tokens(std::string_view line, std::string_view form, MentionSet& found) {
  std::size_t s = 0;
  // A token needs the prefix and at least four digits inside the line.
  while (s + form.size() + 4 <= line.size()) {
    const std::size_t at = line.find(form, s);
    if (at == std::string_view::npos || at + form.size() + 4 > line.size()) return;
    s = at;
    if (s != 0 && joins_word(line[s - 1])) {
      ++s;
      continue;
    }
    const std::size_t hex_begin = s + form.size();
    const std::size_t hex_end = run_end(line, hex_begin, vq::is_ascii_hex);
    const std::size_t digits = hex_end - hex_begin;
    if (digits >= 4 && digits <= 8) {
      std::size_t end = hex_end;
      if (end + 1 < line.size() && line[end] == '_' && vq::is_ascii_digit(line[end + 1])) {
        end = run_end(line, end + 1, vq::is_ascii_digit);
      }
      if (end == line.size() || !joins_word(line[end])) {
        found.insert(line.substr(s, end - s));
      }
    }
    s = std::max(s + 1, hex_end);
  }
}

// `f(index, line)` for each line of `text`, split as `collect_lines` splits
// a listing: without its "\n" or "\r\n", and no empty piece after a final
// line end. A listing has hundreds of thousands of lines, and a list of
// them cost 16 bytes a line at the peak of a run.
template <typename F>
void for_each_listing_line(std::string_view text, F&& f) {
  for (std::size_t i = 0; !text.empty(); ++i) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(i, line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

ListingWriter strip_unreferenced_auto_labels(ListingWriter listing,
                                             const std::unordered_set<std::string>& kept_label_names,
                                             std::optional<std::string_view> label_prefix) {
  std::vector<std::pair<std::size_t, std::string_view>> candidates;
  std::size_t line_count = 0;
  for_each_listing_line(listing.text, [&](std::size_t i, std::string_view line) {
    ++line_count;
    if (const auto name = strip_candidate(line, kept_label_names, label_prefix)) candidates.emplace_back(i, *name);
  });
  if (candidates.empty()) return listing;

  std::vector<bool> is_candidate(line_count, false);
  for (const auto& c : candidates) is_candidate[c.first] = true;
  const std::vector<std::string> forms = prefix_forms(label_prefix);
  MentionSet referenced;
  for_each_listing_line(listing.text, [&](std::size_t i, std::string_view line) {
    if (is_candidate[i]) return;
    for (const auto& form : forms) collect_tokens(line, form, referenced);
  });

  std::vector<bool> stripped(line_count, false);
  bool any = false;
  for (const auto& [line, name] : candidates) {
    if (!referenced.contains(name)) {
      stripped[line] = true;
      any = true;
    }
  }
  if (!any) return listing;
  // Both hold views into the text, which the lines move over next.
  candidates = {};
  referenced = MentionSet{};

  // The kept lines move down over the stripped ones in place: a second
  // listing alive beside the first was the peak of a large program's run.
  // Each line lands at or before where it was, and its line end at or
  // before its old one, so no line is overwritten before it is read.
  std::string& text = listing.text;
  std::vector<std::optional<std::uint32_t>>& addresses = listing.line_addresses;
  if (listing.track_addresses && addresses.size() < line_count) addresses.resize(line_count);
  std::size_t write = 0;
  std::size_t kept = 0;
  for_each_listing_line(text, [&](std::size_t i, std::string_view line) {
    if (stripped[i]) return;
    const std::size_t from = static_cast<std::size_t>(line.data() - text.data());
    if (from != write) std::memmove(text.data() + write, text.data() + from, line.size());
    write += line.size();
    text[write++] = '\n';
    if (listing.track_addresses) addresses[kept] = addresses[i];
    ++kept;
  });
  text.resize(write);
  if (listing.track_addresses) {
    addresses.resize(kept);
  } else {
    addresses.clear();
  }
  listing.pending_address.reset();
  return listing;
}

}  // namespace zuviz
