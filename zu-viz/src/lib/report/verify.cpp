#include "report/verify.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/text_fields.hpp"
#include "core/listing_readback.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

bool is_blank(char c) { return c == '\t' || c == ' '; }

// The character classes the reader asks of every byte of a listing, from
// one table: a chain of comparisons per byte costs several times more.
enum CharClass : std::uint8_t {
  kAsciiWhite = 1u << 0,  // space, tab, LF, VT, FF, CR
  kNameChar = 1u << 1,    // what an assembler accepts inside a referenced name
  kHexDigit = 1u << 2,
};

constexpr std::array<std::uint8_t, 256> kCharClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t k = 0;
    if (c == ' ' || (c >= '\t' && c <= '\r')) k |= kAsciiWhite;
    if (vq::is_ascii_alnum(static_cast<unsigned char>(c)) || c == '!' || c == '.' || c == '?' ||
        c == '@' || c == '_') {
      k |= kNameChar;
    }
    if (vq::is_ascii_hex(static_cast<unsigned char>(c))) k |= kHexDigit;
    classes[c] = k;
  }
  return classes;
}();

bool has_class(char c, CharClass k) { return (kCharClasses[static_cast<unsigned char>(c)] & k) != 0; }

bool is_operand_name_char(char c) { return has_class(c, kNameChar); }

bool is_size_letter(char c) {
  switch (vq::ascii_upper(c)) {
    case 'B': case 'D': case 'L': case 'P': case 'S': case 'W': case 'X':
      return true;
    default:
      return false;
  }
}

// The run of letters, digits, "." and "_" at the start of `text`: the name
// an immediate or a Line-A operand spells.
std::string_view immediate_name_at(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() &&
         (vq::is_ascii_alnum(text[end]) || text[end] == '.' || text[end] == '_')) {
    ++end;
  }
  return text.substr(0, end);
}

// A register written with a size suffix (D1.W, A0.l) is still a register.
bool is_register_operand(std::string_view name) {
  if (is_register_name(name)) return true;
  if (name.size() < 2 || name[name.size() - 2] != '.') return false;
  switch (vq::ascii_upper(name.back())) {
    case 'B': case 'L': case 'S': case 'W':
      return is_register_name(name.substr(0, name.size() - 2));
    default:
      return false;
  }
}

// Calls `found(name)` for every name the operand text refers to, in order.
template <typename Found>
void scan_operands(std::string_view ops, Found&& found) {
  std::size_t i = 0;
  const std::size_t n = ops.size();
  while (i < n) {
    const char c = ops[i];
    if (c == ';') return;  // a comment follows
    if (c == '"' || c == '\'') {
      const auto close = ops.find(c, i + 1);
      if (close == std::string_view::npos) return;
      i = close + 1;
    } else if (c == '$') {
      ++i;
      while (i < n && has_class(ops[i], kHexDigit)) ++i;
    } else if (c == '.') {
      const bool suffix = i + 1 < n && is_size_letter(ops[i + 1]) &&
                          (i + 2 >= n || !is_operand_name_char(ops[i + 2]));
      i += suffix ? 2 : 1;
    } else if (vq::is_ascii_digit(c)) {
      while (i < n && vq::is_ascii_alnum(ops[i])) ++i;
    } else if (c == '@' && i + 1 < n && is_octal_digit(ops[i + 1])) {
      ++i;  // an octal number: its digits are skipped as a number next
    } else if (vq::is_ascii_letter(c) || c == '?' || c == '_' || c == '@') {
      const std::size_t start = i;
      while (i < n && is_operand_name_char(ops[i])) ++i;
      std::string_view name = ops.substr(start, i - start);
      while (!name.empty() && name.back() == '.') name.remove_suffix(1);
      if (!name.empty() && !is_register_operand(name)) found(name);
    } else {
      ++i;
    }
  }
}

// The white-space helpers of the reader, with their ASCII case inline: a
// listing is ASCII but for its comments, and the reader asks them of every
// line. The first byte that is not ASCII hands the rest to the full helper.
bool is_ascii_white(char c) { return has_class(c, kAsciiWhite); }

bool is_ascii_byte(char c) { return static_cast<unsigned char>(c) < 0x80; }

std::string_view skip_white(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_ascii_white(text[i])) ++i;
  if (i < text.size() && !is_ascii_byte(text[i])) return trim_white_start(text.substr(i));
  return text.substr(i);
}

std::string_view strip_white(std::string_view text) {
  const std::string_view start = skip_white(text);
  std::size_t tail = start.size();
  while (tail > 0 && is_ascii_white(start[tail - 1])) --tail;
  if (tail == 0 || is_ascii_byte(start[tail - 1])) return start.substr(0, tail);
  return trim_white(start);
}

std::optional<WhiteSpan> first_white(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_white(text[i])) return WhiteSpan{i, 1};
    if (!is_ascii_byte(text[i])) {
      auto white = find_white(text.substr(i));
      if (white) white->pos += i;
      return white;
    }
  }
  return std::nullopt;
}

// The references while the listing is read, keyed by views into it: a name
// is looked up once per use, so the ordered map of owned names is built once
// at the end, from the distinct names alone.
using ReferenceCounts = std::unordered_map<std::string_view, ReferenceCount>;

void add_reference(ReferenceCounts& counts, std::string_view name, std::uint64_t line) {
  const auto [it, inserted] = counts.try_emplace(name, ReferenceCount{line, 1});
  if (!inserted) ++it->second.count;
}

// Directives that carry no name an assembler would resolve.
bool is_skipped_directive(std::string_view mnemonic) {
  // Each begins with "O" or ".", and nearly every line is an instruction.
  if (mnemonic.empty() || (mnemonic.front() != 'O' && mnemonic.front() != '.')) return false;
  static constexpr std::array<std::string_view, 6> kSkipped = {"OPT",   ".cpu",  ".fpu",
                                                               ".text", ".data", ".bss"};
  return std::find(kSkipped.begin(), kSkipped.end(), mnemonic) != kSkipped.end();
}

// Lines whose "#" or names are data, never a reference to a label.
bool is_data_or_alignment(std::string_view mnemonic) {
  while (!mnemonic.empty() && mnemonic.front() == '.') mnemonic.remove_prefix(1);
  static constexpr std::array<std::string_view, 8> kData = {
      "align", "even", "dc.b", "dc.w", "dc.l", "ds.b", "ds.w", "ds.l"};
  return std::any_of(kData.begin(), kData.end(), [&](std::string_view d) {
    return mnemonic.size() == d.size() &&
           std::equal(mnemonic.begin(), mnemonic.end(), d.begin(),
                      [](char a, char b) { return vq::ascii_lower(a) == b; });
  });
}

// The pseudo instructions that take a Line-A or Line-F opcode as their
// operand, with or without "#".
bool is_line_af_base(std::string_view base) {
  static constexpr std::array<std::string_view, 6> kBases = {"LINE_A", "LINE_F", "LINEA",
                                                             "ALINE",  "LINEF",  "FLINE"};
  return std::any_of(kBases.begin(), kBases.end(),
                     [&](std::string_view b) { return vq::equals_ascii_nocase(base, b); });
}

}  // namespace

NameSet collect_listing_labels(std::string_view text) {
  NameSet labels;
  for (const auto line : LineViews(text)) {
    // The line must end with the colon itself: "start: " defines nothing.
    if (!line.ends_with(':')) continue;
    if (const auto name = label_of_listing_line(line)) labels.emplace(*name);
  }
  return labels;
}

bool is_register_name(std::string_view name) {
  // Every register name has two or three letters: longer names are settled
  // before any comparison, and the numbered registers, the most common
  // operands, before the named ones.
  if (name.size() < 2 || name.size() > 3) return false;
  if (name.size() == 2) {
    const char r = vq::ascii_upper(name[0]);
    if ((r == 'D' || r == 'A') && vq::is_ascii_digit(name[1])) return true;
  } else if (vq::is_ascii_digit(name[2]) && vq::equals_ascii_nocase(name.substr(0, 2), "FP")) {
    return true;
  }
  static constexpr std::array<std::string_view, 8> kNamed = {"PC",  "SR",  "CCR", "USP",
                                                             "SP",  "VBR", "SFC", "DFC"};
  return std::any_of(kNamed.begin(), kNamed.end(),
                     [&](std::string_view r) { return vq::equals_ascii_nocase(name, r); });
}

std::optional<std::string_view> equate_statement_name(std::string_view line) {
  const auto white = find_white(line);
  if (!white) return std::nullopt;
  const auto rest = trim_white_start(line.substr(white->pos + white->len));
  const auto next_white = find_white(rest);
  const auto keyword = next_white ? rest.substr(0, next_white->pos) : rest;
  static constexpr std::array<std::string_view, 7> kKeywords = {"=",   "EQU",  "equ", "SET",
                                                                "set", ".equ", ".set"};
  if (std::find(kKeywords.begin(), kKeywords.end(), keyword) == kKeywords.end()) {
    return std::nullopt;
  }
  return line.substr(0, white->pos);
}

namespace {

// Reads one line of a listing (without its line end): `defined(name, label)`
// for the label or the equate it defines, `referenced(name)` for each name
// its statement refers to; all names are views into `line`.
template <typename Defined, typename Referenced>
void read_listing_line(std::string_view line, Defined&& defined, Referenced&& referenced) {
  const auto trimmed = skip_white(line);
  if (trimmed.empty() || trimmed.front() == ';') return;
  if (!is_blank(line.front())) {
    if (trimmed.back() == ':') {
      defined(trimmed.substr(0, trimmed.size() - 1), true);
    } else if (const auto name = equate_statement_name(trimmed)) {
      defined(*name, false);
    }
    return;
  }
  const auto white = first_white(trimmed);
  const auto mnemonic = white ? trimmed.substr(0, white->pos) : trimmed;
  const auto operands =
      white ? strip_white(trimmed.substr(white->pos + white->len)) : std::string_view{};
  if (is_skipped_directive(mnemonic)) return;
  if (mnemonic == ".globl") {
    if (!operands.empty()) referenced(operands);
    return;
  }
  // Every equate keyword ("=", "EQU", "SET", ".equ", ...) opens the
  // operand field with one of these characters: an instruction line is
  // passed over without the full test.
  if (!operands.empty() && std::string_view("=EeSs.").find(operands.front()) != std::string_view::npos) {
    if (const auto name = equate_statement_name(trimmed)) {
      defined(*name, false);
      return;
    }
  }
  scan_operands(operands, referenced);
}

// Reads the listing once: `defined(name)` for every label and equate it
// defines, and the references counted into `counts`; all names are views
// into `text`.
template <typename Defined>
void read_listing(std::string_view text, Defined&& defined, ReferenceCounts& counts) {
  std::uint64_t number = 0;
  for (const auto line : LineViews(text)) {
    ++number;
    read_listing_line(
        line, [&](std::string_view name, bool) { defined(name); },
        [&](std::string_view name) { add_reference(counts, name, number); });
  }
}

// Names that are pieces of one listing, in one open-addressed array at
// most three quarters full, each slot the name's offset and size in
// `Offset`s: a large listing defines tens of thousands of generated labels,
// and a node-based set spent a heap block on each. Every name held is
// longer than one character, so a size of 0 marks a free slot.
template <typename Offset>
class ViewSet {
 public:
  explicit ViewSet(const char* base) : base_(base) {}

  void insert(std::string_view name) {
    Slot& slot = slots_[find(name)];
    if (slot.size != 0) return;
    slot = Slot{static_cast<Offset>(name.data() - base_), static_cast<Offset>(name.size())};
    if (++size_ * 4 > slots_.size() * 3) grow();
  }

  bool contains(std::string_view name) const { return slots_[find(name)].size != 0; }

  // The names held, in no order.
  template <typename F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.size != 0) f(view(slot));
    }
  }

 private:
  struct Slot {
    Offset at = 0;
    Offset size = 0;
  };

  std::string_view view(const Slot& slot) const { return {base_ + slot.at, slot.size}; }

  std::size_t find(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.size == 0 || view(slot) == name) return i;
    }
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.size != 0) slots_[find(view(slot))] = slot;
    }
  }

  // The names are a few characters long: their first and last eight bytes
  // (which overlap or fall short for a short name) are mixed as two words
  // rather than byte by byte.
  static std::size_t hash(std::string_view name) {
    const std::size_t size = name.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::memcpy(&head, name.data(), std::min<std::size_t>(size, 8));
    if (size > 8) std::memcpy(&tail, name.data() + size - 8, 8);
    if (size > 16) {
      for (std::size_t i = 8; i + 8 < size; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + i, 8);
        tail = (tail ^ word) * 0x9E3779B97F4A7C15u;
      }
    }
    std::uint64_t h = (head * 0x9E3779B97F4A7C15u) ^ (tail * 0xC2B2AE3D27D4EB4Fu) ^ size;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9u;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  const char* base_;
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  std::size_t size_ = 0;
};

}  // namespace

ListingReadBack read_back_listing(std::string_view text) {
  ListingReadBack result;
  ReferenceCounts counts;
  read_listing(text, [&](std::string_view name) { result.defined_names.emplace(name); }, counts);
  for (const auto& [name, count] : counts) result.references.emplace(std::string(name), count);
  return result;
}

NameSet collect_listing_symbol_set(std::string_view text) {
  const auto read = read_back_listing(text);
  NameSet names;
  for (const auto& entry : read.references) names.insert(entry.first);
  return names;
}

std::vector<std::pair<std::string, ReferenceCount>> collect_listing_symbols(
    std::string_view text) {
  // Most names a listing refers to are its own labels: they are compared as
  // views, and only the names left over are copied.
  std::unordered_set<std::string_view> defined;
  ReferenceCounts counts;
  read_listing(text, [&](std::string_view name) { defined.insert(name); }, counts);
  std::vector<std::pair<std::string_view, ReferenceCount>> undefined;
  for (const auto& [name, count] : counts) {
    if (!defined.contains(name)) undefined.emplace_back(name, count);
  }
  std::sort(undefined.begin(), undefined.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, ReferenceCount>> symbols;
  symbols.reserve(undefined.size());
  for (const auto& [name, count] : undefined) symbols.emplace_back(std::string(name), count);
  return symbols;
}

namespace {

// `read_back_underscore_names` with names held as offsets of `Offset`s.
template <typename Offset>
UnderscoreNames read_underscore_names(std::string_view text, std::string_view heads) {
  std::array<bool, 256> is_head{};
  for (const char c : heads) is_head[static_cast<unsigned char>(c)] = true;
  const char* const data = text.data();
  const std::size_t n = text.size();
  const auto line_around = [&](std::size_t pos) {
    const void* lf_before = pos == 0 ? nullptr : memrchr(data, '\n', pos);
    const std::size_t begin =
        lf_before == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(lf_before) - data) + 1;
    const void* lf_after = std::memchr(data + pos, '\n', n - pos);
    const std::size_t end = lf_after == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(lf_after) - data);
    std::size_t size = end - begin;
    if (lf_after != nullptr && size > 0 && data[end - 1] == '\r') --size;
    return text.substr(begin, size);
  };

  // Every such name, wherever the reader takes it from (an operand, the
  // operand of ".globl", a label, an equate), is the run of name characters
  // from its "_", less the full stops that end it: a *mention*. A mention
  // that makes the whole line with the colon after it is a label; one that
  // is no label anywhere may be an undefined reference, and only its lines
  // are read in full.
  UnderscoreNames result;
  ViewSet<Offset> labels(text.data());
  // Where the mentions of names that no label defined when they were met
  // stand: the first uses of most labels, read again once all are known.
  std::vector<Offset> pending;
  const auto mention_at = [&](std::size_t at) {
    std::size_t end = at + 2;
    while (end < n && is_operand_name_char(data[end])) ++end;
    while (data[end - 1] == '.') --end;
    return std::string_view(data + at, end - at);
  };
  std::size_t s = 0;
  while (s + 1 < n) {
    const void* hit = std::memchr(data + s, '_', n - s - 1);
    if (hit == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    s = at + 1;
    if (!is_head[static_cast<unsigned char>(data[at + 1])]) continue;
    const std::string_view mention = mention_at(at);
    const std::size_t end = at + mention.size();
    const bool colon_ends_line =
        end < n && data[end] == ':' &&
        (end + 1 == n || data[end + 1] == '\n' || (data[end + 1] == '\r' && end + 2 < n && data[end + 2] == '\n'));
    if (colon_ends_line) {
      bool label = at == 0 || data[at - 1] == '\n';
      if (!label) {
        // White space of an unusual kind may open the line.
        read_listing_line(
            line_around(at), [&](std::string_view name, bool is_label) { label |= is_label && name == mention; },
            [](std::string_view) {});
      }
      if (label) {
        labels.insert(mention);
        continue;
      }
    }
    if (!labels.contains(mention)) pending.push_back(static_cast<Offset>(at));
  }

  ViewSet<Offset> unlabelled(text.data());
  std::erase_if(pending, [&](Offset at) { return labels.contains(mention_at(at)); });
  for (const Offset at : pending) unlabelled.insert(mention_at(at));
  ViewSet<Offset> defined(text.data());
  std::vector<std::string_view> referenced;
  std::size_t read_to = 0;  // the lines before here are read
  for (const Offset at : pending) {
    if (at < read_to) continue;
    const std::string_view line = line_around(at);
    read_to = static_cast<std::size_t>(line.data() - data) + line.size() + 1;
    read_listing_line(
        line,
        [&](std::string_view name, bool) {
          if (unlabelled.contains(name)) defined.insert(name);
        },
        [&](std::string_view name) {
          if (unlabelled.contains(name)) referenced.push_back(name);
        });
  }
  for (const std::string_view name : referenced) {
    if (!defined.contains(name)) result.undefined.push_back(name);
  }
  std::sort(result.undefined.begin(), result.undefined.end());
  result.undefined.erase(std::unique(result.undefined.begin(), result.undefined.end()), result.undefined.end());
  // The labels are wanted beside undefined names alone, and a list of them
  // all while the text is read would add to the peak of a large run.
  if (!result.undefined.empty()) {
    labels.for_each([&](std::string_view name) { result.labels.push_back(name); });
    std::ranges::sort(result.labels, {}, [](std::string_view name) { return name.data(); });
  }
  return result;
}

}  // namespace

UnderscoreNames read_back_underscore_names(std::string_view text, std::string_view heads) {
  // Offsets of 32 bits halve the tables of any listing that fits them.
  if (text.size() <= std::numeric_limits<std::uint32_t>::max()) {
    return read_underscore_names<std::uint32_t>(text, heads);
  }
  return read_underscore_names<std::size_t>(text, heads);
}

std::vector<LabelImmediate> find_referenced_label_names(std::string_view text,
                                                        const NameSet& names) {
  std::vector<LabelImmediate> found;
  if (names.empty()) return found;  // nothing to find: the text need not be read
  for (const auto line : LineViews(text)) {
    const auto code = line.substr(0, line.find(';'));
    const auto words = split_words(code);
    const std::string_view mnemonic = words.empty() ? std::string_view{} : words.front();
    if (is_data_or_alignment(mnemonic)) continue;
    auto record = [&](std::string_view name) {
      if (!name.empty() && names.contains(name)) found.push_back(LabelImmediate{mnemonic, name});
    };
    if (is_line_af_base(mnemonic.substr(0, mnemonic.find('.')))) {
      if (words.size() < 2) continue;
      std::string_view operand = words[1];
      if (operand.starts_with('#')) operand.remove_prefix(1);
      record(immediate_name_at(operand));
      continue;
    }
    std::size_t quotes = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (code[i] == '"') {
        ++quotes;
      } else if (code[i] == '#' && quotes % 2 == 0) {
        record(immediate_name_at(code.substr(i + 1)));
      }
    }
  }
  return found;
}

ListingNames read_listing_names(std::string_view text, bool with_references) {
  ListingNames names;
  names.defined = collect_listing_labels(text);
  if (with_references) names.referenced = collect_listing_symbol_set(text);
  names.undefined = collect_listing_symbols(text);
  return names;
}

}  // namespace zuviz
