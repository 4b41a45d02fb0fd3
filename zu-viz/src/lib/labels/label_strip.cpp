#include "labels/label_strip.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/text_fields.hpp"
#include "core/listing_readback.hpp"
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

// The value of each hexadecimal digit, and kNotHex for every other byte:
// every definition and every mention of a large listing has its digits
// read, and a test per character and a second reading for the number cost
// more than the rest of the sweep.
constexpr std::uint8_t kNotHex = 0xFF;
constexpr auto kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  for (std::size_t c = 0; c < t.size(); ++c) {
    const int value = vq::hex_digit_value(static_cast<unsigned char>(c));
    t[c] = value < 0 ? kNotHex : static_cast<std::uint8_t>(value);
  }
  return t;
}();

constexpr bool is_hex_digit(char c) { return kHexValue[static_cast<unsigned char>(c)] != kNotHex; }

// 4 to 8 hexadecimal digits, then optionally "_" and one or more decimal
// digits (the repeat counter of a name given twice).
bool is_synthetic_body(std::string_view rest) {
  const auto underscore = rest.find('_');
  const std::string_view head = rest.substr(0, underscore);
  if (head.size() < 4 || head.size() > 8 ||
      !std::all_of(head.begin(), head.end(), is_hex_digit)) {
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
  // Most lines end in an ASCII character that is neither white space nor a
  // colon, which settles them without the full trim; a byte above ASCII may
  // belong to white space of another script and takes the full one.
  const auto ascii_white = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t end = line.size();
  while (end > 0 && ascii_white(static_cast<unsigned char>(line[end - 1]))) --end;
  if (end == 0) return std::nullopt;
  const auto last = static_cast<unsigned char>(line[end - 1]);
  if (last < 0x80 && last != ':') return std::nullopt;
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

// Where a mention ends whose `digits` hexadecimal digits end at `hex_end`:
// behind them an optional "_" and decimal digits; npos when the digits
// cannot make a generated name (4 to 8 of them) or a word goes on behind.
std::size_t mention_end(std::string_view line, std::size_t digits, std::size_t hex_end) {
  if (digits < 4 || digits > 8) return std::string_view::npos;
  std::size_t end = hex_end;
  if (end + 1 < line.size() && line[end] == '_' && vq::is_ascii_digit(line[end + 1])) {
    end = run_end(line, end + 1, vq::is_ascii_digit);
  }
  return end == line.size() || !joins_word(line[end]) ? end : std::string_view::npos;
}

// Calls `found(token, hex_digits)` for every synthetic label token of
// `line` that starts with `form`; `hex_digits` is the length of its run of
// hexadecimal digits, which a repeat counter may follow.
template <typename Found>
void collect_tokens(std::string_view line, std::string_view form, Found&& found) {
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
    if (const std::size_t end = mention_end(line, digits, hex_end); end != std::string_view::npos) {
      found(line.substr(s, end - s), digits);
    }
    s = std::max(s + 1, hex_end);
  }
}

// `collect_tokens` for the two default forms "_L" and "_l" in one sweep of
// the line, handing on the value of the hexadecimal digits as well (the
// low 64 bits of it when there are more than 16 digits): every listing
// line is read for label mentions, and a search per form read each line
// twice. A token of one form never starts inside a
// token of the other ("_" is no hexadecimal digit), so each "_" is looked
// at on its own, as the two searches would.
template <typename Found>
void collect_default_tokens(std::string_view line, Found&& found) {
  constexpr std::size_t kForm = 2;
  std::size_t s = 0;
  while (s + kForm + 4 <= line.size()) {
    const void* hit = std::memchr(line.data() + s, '_', line.size() - s);
    if (hit == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
    if (at + kForm + 4 > line.size()) return;
    s = at + 1;
    if (line[at + 1] != 'L' && line[at + 1] != 'l') continue;
    if (at != 0 && joins_word(line[at - 1])) continue;
    const std::size_t hex_begin = at + kForm;
    std::size_t hex_end = hex_begin;
    std::uint64_t value = 0;
    for (; hex_end < line.size(); ++hex_end) {
      const std::uint8_t v = kHexValue[static_cast<unsigned char>(line[hex_end])];
      if (v == kNotHex) break;
      value = value * 16 + v;
    }
    const std::size_t digits = hex_end - hex_begin;
    if (const std::size_t end = mention_end(line, digits, hex_end); end != std::string_view::npos) {
      found(line.substr(at, end - at), digits, value);
    }
    s = std::max(s, hex_end);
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

// A definition line of the listing, by the place of its label name in the
// text until the stripped lines are known, then by its line start and line
// end (the text's end for a last line without one). Two offsets are all a
// line takes: there is one per label of a large program.
struct Candidate {
  std::size_t begin;
  std::size_t end;
  std::string_view name(std::string_view text) const { return text.substr(begin, end - begin); }
};

// Where the line holding `at` starts and where its line end is.
std::size_t line_begin(std::string_view text, std::size_t at) {
  const std::size_t lf = text.rfind('\n', at);
  return lf == std::string_view::npos ? 0 : lf + 1;
}
std::size_t line_end(std::string_view text, std::size_t at) {
  return std::min(text.find('\n', at), text.size());
}

// The references of the default prefix ("_L" and "_l" only), looked up by
// number: a plain generated name ("_L" or "_l", then the label number in
// four or more digits without a leading zero beyond four, no repeat counter)
// is one bit over the numbers the candidates span, so the hundreds of
// thousands of mentions of a large listing cost no entry and no hash each.
// The other names, and the mentions of the same form, go through a set of
// names as before. Two names of this prefix are the same name, case aside,
// exactly when their digits and counters are, so the numbers decide as the
// names would.
class NumberedMentions {
 public:
  // Whether the candidates' numbers lie close enough for a table of bits;
  // when they do not, `try_build` leaves the set empty and answers false.
  bool try_build(std::string_view text, std::span<const Candidate> candidates) {
    std::uint32_t lo = 0xFFFFFFFFu;
    std::uint32_t hi = 0;
    std::size_t plain = 0;
    for (const auto& c : candidates) {
      const std::string_view name = c.name(text);
      if (const auto n = plain_number(name, name.size() - 2)) {
        lo = std::min(lo, *n);
        hi = std::max(hi, *n);
        ++plain;
      }
    }
    const std::uint64_t span = plain == 0 ? 0 : std::uint64_t{hi} - lo + 1;
    if (span > std::max<std::uint64_t>(kMinTableBits, std::uint64_t{64} * plain)) return false;
    base_ = lo;
    wanted_.assign(static_cast<std::size_t>((span + 63) / 64), 0);
    seen_.assign(wanted_.size(), 0);
    for (const auto& c : candidates) {
      const std::string_view name = c.name(text);
      if (const auto n = plain_number(name, name.size() - 2)) {
        set(wanted_, *n - base_);
      } else {
        other_wanted_.insert(name);
      }
    }
    return true;
  }

  void mention(std::string_view token, std::size_t hex_digits) {
    if (const auto n = plain_number(token, hex_digits)) {
      if (*n >= base_ && std::uint64_t{*n} - base_ < std::uint64_t{wanted_.size()} * 64 &&
          test(wanted_, *n - base_)) {
        set(seen_, *n - base_);
      }
    } else if (other_wanted_.contains(token)) {
      other_seen_.insert(token);
    }
  }

  // `mention` for a token whose `hex_digits` digits are known to read as
  // `value`.
  void mention_read(std::string_view token, std::size_t hex_digits, std::uint64_t value) {
    if (is_plain(token, hex_digits)) {
      if (value >= base_ && value - base_ < std::uint64_t{wanted_.size()} * 64 &&
          test(wanted_, static_cast<std::uint32_t>(value - base_))) {
        set(seen_, static_cast<std::uint32_t>(value - base_));
      }
    } else if (other_wanted_.contains(token)) {
      other_seen_.insert(token);
    }
  }

  bool referenced(std::string_view name) const {
    if (const auto n = plain_number(name, name.size() - 2)) return test(seen_, *n - base_);
    return other_seen_.contains(name);
  }

 private:
  static constexpr std::uint64_t kMinTableBits = std::uint64_t{1} << 24;

  // The number of a name of two prefix characters and `hex_digits` digits
  // when it is a plain generated name.
  static bool is_plain(std::string_view name, std::size_t hex_digits) {
    return name.size() == 2 + hex_digits && hex_digits >= 4 && hex_digits <= 8 &&
           !(hex_digits > 4 && name[2] == '0');
  }
  static std::optional<std::uint32_t> plain_number(std::string_view name, std::size_t hex_digits) {
    if (!is_plain(name, hex_digits)) return std::nullopt;
    std::uint32_t n = 0;
    for (const char c : name.substr(2)) {
      const std::uint8_t v = kHexValue[static_cast<unsigned char>(c)];
      if (v == kNotHex) return std::nullopt;
      n = n * 16 + v;
    }
    return n;
  }
  static void set(std::vector<std::uint64_t>& bits, std::uint32_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }
  static bool test(const std::vector<std::uint64_t>& bits, std::uint32_t i) {
    return i / 64 < bits.size() && ((bits[i / 64] >> (i % 64)) & 1u) != 0;
  }

  std::uint32_t base_ = 0;
  std::vector<std::uint64_t> wanted_;
  std::vector<std::uint64_t> seen_;
  MentionSet other_wanted_;
  MentionSet other_seen_;
};

}  // namespace

// The candidates of `text` in line order. A definition line ends in a colon
// with only white space behind it, and a listing has a colon on few of its
// lines, so the lines are found from their colons rather than by reading
// every line end: a colon with anything but white space behind it on its
// line decides nothing, and the last colon of a line is the only one that
// can end its trimmed text.
std::vector<Candidate> find_candidates(std::string_view text, const std::unordered_set<std::string>& kept,
                                       std::optional<std::string_view> prefix) {
  std::vector<Candidate> found;
  std::size_t s = 0;
  while (s < text.size()) {
    const void* hit = std::memchr(text.data() + s, ':', text.size() - s);
    if (hit == nullptr) break;
    const auto colon = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const void* lf = std::memchr(text.data() + colon, '\n', text.size() - colon);
    const std::size_t end =
        lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data());
    s = colon + 1;
    if (!trim_white_start(text.substr(colon + 1, end - colon - 1)).empty()) continue;
    const std::size_t begin = line_begin(text, colon);
    std::string_view line = text.substr(begin, end - begin);
    if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto name = strip_candidate(line, kept, prefix)) {
      const auto at = static_cast<std::size_t>(name->data() - text.data());
      found.push_back({at, at + name->size()});
    }
    s = end;
  }
  return found;
}

ListingWriter strip_unreferenced_auto_labels(ListingWriter listing,
                                             const std::unordered_set<std::string>& kept_label_names,
                                             std::optional<std::string_view> label_prefix) {
  std::vector<Candidate> candidates = find_candidates(listing.text, kept_label_names, label_prefix);
  if (candidates.empty()) return listing;

  const std::vector<std::string> forms = prefix_forms(label_prefix);
  // With a prefix of the user's, one spelling may read as either prefix, and
  // only the names themselves decide.
  NumberedMentions numbered;
  const bool by_number = !label_prefix && numbered.try_build(listing.text, candidates);
  MentionSet referenced;
  const bool default_forms = forms == std::vector<std::string>{"_L", "_l"};
  if (default_forms) {
    // The default forms are looked for in each stretch of lines between two
    // definition lines at once rather than line by line: no mention spans a
    // line end (a line end is neither a hexadecimal digit nor a character
    // that joins a word), so a stretch gives the mentions its lines give.
    const std::string_view text = listing.text;
    const auto mentions_in = [&](std::string_view stretch) {
      if (by_number) {
        collect_default_tokens(stretch,
                               [&](std::string_view token, std::size_t digits, std::uint64_t value) {
                                 numbered.mention_read(token, digits, value);
                               });
      } else {
        collect_default_tokens(stretch, [&](std::string_view token, std::size_t, std::uint64_t) {
          referenced.insert(token);
        });
      }
    };
    std::size_t from = 0;
    for (const auto& c : candidates) {
      const std::size_t begin = line_begin(text, c.begin);
      mentions_in(text.substr(from, begin - from));
      from = line_end(text, c.end);
    }
    mentions_in(text.substr(from));
  } else {
    std::size_t next = 0;
    for_each_listing_line(listing.text, [&](std::size_t, std::string_view line) {
      const auto begin = static_cast<std::size_t>(line.data() - listing.text.data());
      if (next < candidates.size() && line_begin(listing.text, candidates[next].begin) == begin) {
        ++next;
        return;
      }
      for (const auto& form : forms) {
        if (by_number) {
          collect_tokens(line, form, [&](std::string_view token, std::size_t digits) {
            numbered.mention(token, digits);
          });
        } else {
          collect_tokens(line, form, [&](std::string_view token, std::size_t) { referenced.insert(token); });
        }
      }
    });
  }

  // The candidates keep the stripped lines alone, as line start and line
  // end, all found before any line moves.
  std::erase_if(candidates, [&](const Candidate& c) {
    const std::string_view name = c.name(listing.text);
    return by_number ? numbered.referenced(name) : referenced.contains(name);
  });
  if (candidates.empty()) return listing;
  for (Candidate& c : candidates) {
    c = {line_begin(listing.text, c.begin), line_end(listing.text, c.end)};
  }
  const std::vector<Candidate>& stripped = candidates;
  // These hold views into the text, which the lines move over next.
  referenced = MentionSet{};
  numbered = NumberedMentions{};

  // The kept lines move down over the stripped ones in place: a second
  // listing alive beside the first was the peak of a large program's run.
  // Each line lands at or before where it was, and its line end at or
  // before its old one, so no line is overwritten before it is read.
  std::string& text = listing.text;
  std::vector<std::optional<std::uint32_t>>& addresses = listing.line_addresses;
  const auto move_down = [&text](std::size_t write, std::size_t from, std::size_t size) {
    if (from != write && size != 0) std::memmove(text.data() + write, text.data() + from, size);
  };
  std::size_t write = 0;
  if (!listing.track_addresses && text.find('\r') == std::string::npos) {
    // Without line addresses to carry and with every line end a bare
    // "\n", the kept lines between two stripped ones are already as the
    // rewrite writes them and move as one block.
    std::size_t from = 0;
    for (const auto& [begin, end] : stripped) {
      move_down(write, from, begin - from);
      write += begin - from;
      from = std::min(end + 1, text.size());
    }
    move_down(write, from, text.size() - from);
    write += text.size() - from;
    text.resize(write);
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    addresses.clear();
    listing.pending_address.reset();
    return listing;
  }
  if (listing.track_addresses) {
    std::size_t line_count = 0;
    for_each_listing_line(text, [&](std::size_t, std::string_view) { ++line_count; });
    if (addresses.size() < line_count) addresses.resize(line_count);
  }
  std::size_t kept = 0;
  std::size_t next = 0;
  for_each_listing_line(text, [&](std::size_t i, std::string_view line) {
    const std::size_t from = static_cast<std::size_t>(line.data() - text.data());
    if (next < stripped.size() && stripped[next].begin == from) {
      ++next;
      return;
    }
    move_down(write, from, line.size());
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
