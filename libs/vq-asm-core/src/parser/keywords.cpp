/*
 * Answers whether a word is a directive, an instruction, a structure keyword or a register, and
 * splits size suffixes off mnemonics. The table lookups compare bytes, so callers pass words
 * already in upper case, for example from upcase_keyword. Dialect flags of the parser decide which
 * directives count. The three is_..._name functions at the end put the same tests behind the
 * parser's mnemonic synonyms through follow_aliases, so a synonym is judged by the word it finally
 * leads to.
 */
#include "vq/assembler/keywords.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "parser/keyword_tables.hpp"
#include "vq/assembler/conditions.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

// Takes the array by value, so the table keeps its own order and the sorted copy is what gets
// returned. As the results initialise constexpr constants, the sorting happens at compile time.
template <std::size_t N>
constexpr std::array<std::string_view, N> sorted(std::array<std::string_view, N> words) {
  std::sort(words.begin(), words.end());
  return words;
}

constexpr auto kSortedMnemonics = sorted(detail::kInstructionMnemonics);
constexpr auto kSortedStructure = sorted(detail::kStructureKeywords);

// Needs words in ascending byte order, so it is meant for the sorted copies above; the unsorted
// short lists below go through one_of.
template <std::size_t N>
bool in_sorted(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::binary_search(words.begin(), words.end(), w);
}

constexpr std::array<std::string_view, 15> kOperandless{
    "NOP",  "RTS",   "RTE",   "RTR",   "TPF",     "BGND",    "HALT",    "FNOP",
    "RESET", "TRAPV", "PULSE", "VSYNC", "PFLUSHA", "ILLEGAL", "PFLUSHAN"};

constexpr std::array<std::string_view, 10> kRmacProcessors{"MC68000", "MC68008", "MC68010", "MC68020", "MC68030",
                                                           "MC68040", "MC68060", "MC68881", "MC68882", "MC68851"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool is_stack_shorthand(std::string_view w) { return w == "PUSH" || w == "POP" || w == "PUSHALL" || w == "POPALL"; }

// Follows the synonyms of `word` until `base` holds for one, a synonym
// cycle closes or the chain ends.
template <typename Base>
bool follow_aliases(const AsmParser& parser, std::string_view word, Base base) {
  if (base(word)) return true;
  const MnemonicAliasMap& map = parser.mnemonic_aliases;
  if (map.empty()) return false;
  // The word is looked up as spelled first. The upper-case retry is made only when there is a
  // lower-case letter to change, since otherwise it would repeat the same lookup.
  auto it = map.find(word);
  if (it == map.end()) {
    const bool has_lower = std::any_of(word.begin(), word.end(), [](char c) {
      return is_ascii_lower(static_cast<unsigned char>(c));
    });
    if (!has_lower) return false;
    it = map.find(ascii_uppercase(word));
    if (it == map.end()) return false;
  }
  std::vector<std::string> visited{std::string(word)};
  for (;;) {
    // A synonym's target may carry a size, so a target of "move.l" is tested as "MOVE".
    const std::string candidate = ascii_uppercase(split_size_suffix(it->second).base);
    if (base(candidate)) return true;
    // Ends cycles. With A standing for B and B for A, starting at A visits B, then meets A again
    // and gives false. Without this check the loop would not end.
    if (std::find(visited.begin(), visited.end(), candidate) != visited.end()) return false;
    visited.push_back(candidate);
    it = map.find(candidate);
    if (it == map.end()) return false;
  }
}

}  // namespace

std::uint8_t size_code_of_letter(char letter) {
  switch (ascii_lower(letter)) {
    case 'b': return kSizeByte;
    case 'w': return kSizeWord;
    case 'l': return kSizeLong;
    case 's': return kSizeSingle;
    case 'd': return kSizeDouble;
    case 'x': return kSizeExtended;
    case 'p': return kSizePacked;
    default: return kSizeNone;
  }
}

// Splits at the last dot and returns a view into word. "MOVE.W" gives "MOVE" with the word size,
// and "FOO." gives "FOO" without a size. "EVEN.Q" stays whole, because q is no size letter, and so
// matches its own entry in the directive table.
SizeSplit split_size_suffix(std::string_view word) {
  const std::size_t dot = word.rfind('.');
  if (dot == std::string_view::npos) return {word, kSizeNone};
  if (dot + 1 == word.size()) return {word.substr(0, dot), kSizeNone};
  if (dot + 2 == word.size()) {
    const std::uint8_t size = size_code_of_letter(word[dot + 1]);
    if (size != kSizeNone) return {word.substr(0, dot), size};
  }
  return {word, kSizeNone};
}

// The result points into buffer, so it lasts only as long as the buffer and until its next use.
// Longer words are cut to the buffer size, which is_macro_in_snapshot allows for.
std::string_view upcase_keyword(std::string_view word, KeywordBuffer& buffer) {
  std::size_t n = word.size();
  if (n > kKeywordBufferBytes) {
    n = kKeywordBufferBytes;
    // Never cut inside a character: step back to its first byte.
    while (n > 0 && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) --n;
  }
  for (std::size_t i = 0; i < n; ++i) buffer[i] = ascii_upper(word[i]);
  return std::string_view(buffer.data(), n);
}

std::span<const std::string_view> directive_keywords() { return detail::kDirectiveKeywords; }
std::span<const std::string_view> instruction_mnemonics() { return detail::kInstructionMnemonics; }
std::span<const std::string_view> structure_keywords() { return detail::kStructureKeywords; }

bool is_directive_keyword(std::string_view w) {
  std::size_t lo = 0;
  std::size_t hi = detail::kDirectiveKeywords.size();
  while (lo < hi) {
    // With 215 words the first probe is entry 107, "INCDIR", and a smaller word goes on to entry
    // 53, "ENDMOD". At most eight probes are needed.
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::string_view k = detail::kDirectiveKeywords[mid];
    if (k == w) return true;
    if (k < w) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

bool recognize_directive(const AsmParser& parser, std::string_view w) {
  const DialectFeatures& f = parser.features;
  const bool genpc = f.brace_blocks != 0;
  const bool gas = f.gas_rule != 0;
  const bool madmac_or_rmac = f.madmac_family != 0 || f.rmac != 0;
  const bool rmac = f.rmac != 0;
  const bool easyrider = f.easyrider != 0;
  const bool lattice = f.lattice != 0;
  // The words tied to a dialect are settled before the general lookup at the end, which would
  // accept those in the table for every dialect.
  if (w == "LS" || w == "LST" || w == "RUN" || w == "WHILE") return genpc && is_directive_keyword(w);
  // These words are not in the directive table, so the dialect flag alone decides.
  if (w == "RPT" || w == "DEFAULT" || w == "RELOCATION") return genpc;
  if (w == "TYPE" || w == "SIZE" || w == "FILL" || w == "HIDDEN") return gas && is_directive_keyword(w);
  if (w == "ABS" || w == "GOTO" || w == "INIT" || w == "CARGS" || w == "UNDEFMAC") {
    return madmac_or_rmac && is_directive_keyword(w);
  }
  if (one_of(kRmacProcessors, w)) return rmac;
  if (w == "MAC_BUFFL" || w == "MODUL" || w == "ER68_ASS") return easyrider && is_directive_keyword(w);
  if (w == "CSECT") return lattice;
  // A macro of the same name takes precedence over the stack shorthand.
  if (is_stack_shorthand(w)) return !parser.macros.contains(w);
  return is_directive_keyword(w);
}

bool is_operandless_mnemonic(std::string_view w) {
  if (one_of(kOperandless, w)) return true;
  if (trapcc_condition(w)) return true;
  // "FTRAP" has five letters, so the length test makes sure that something is left over to be read
  // as a condition.
  return w.size() > 5 && fpcc_suffix_condition(w, "FTRAP").has_value();
}

bool is_instruction_mnemonic(std::string_view w) {
  // The words in the mnemonic table have two to eight letters, so other lengths skip the search. A
  // longer word added to the table would need a wider range here.
  if (w.size() < 2 || w.size() > 8) return is_operandless_mnemonic(w);
  return in_sorted(kSortedMnemonics, w) || is_operandless_mnemonic(w);
}

bool is_rare_operandless_mnemonic(std::string_view w, bool gas) {
  if (gas) return false;
  return w == "TPF" || w == "BGND" || w == "PULSE" || w == "VSYNC";
}

bool is_register_name(std::string_view word) {
  // This check also keeps the copy below within the four bytes of u.
  if (word.size() < 2 || word.size() > 4) return false;
  char u[4];
  for (std::size_t i = 0; i < word.size(); ++i) u[i] = ascii_upper(word[i]);
  const std::string_view w(u, word.size());
  const auto digit = [](char c, char hi) { return c >= '0' && c <= hi; };
  switch (w.size()) {
    case 2:
      if ((w[0] == 'D' || w[0] == 'A') && digit(w[1], '7')) return true;
      if (w[0] == 'R' && digit(w[1], '9')) return true;
      return w == "PC" || w == "SP" || w == "SR";
    case 3:
      if (w == "CCR" || w == "DFC" || w == "SFC" || w == "ISP" || w == "MSP" || w == "USP" || w == "VBR") return true;
      if (w[0] == 'F' && w[1] == 'P' && digit(w[2], '7')) return true;
      // R10 to R15; R0 to R9 were handled with the two-letter names.
      return w[0] == 'R' && w[1] == '1' && digit(w[2], '5');
    default: return w == "FPCR" || w == "FPSR" || w == "CAAR" || w == "CACR";
  }
}

bool is_structure_keyword(std::string_view w) { return in_sorted(kSortedStructure, w); }

// Returns the text between the brackets without surrounding white space: "[ foo ]" gives "foo".
// "[]" is too short and gives nullopt, whereas "[ ]" gives an empty view.
std::optional<std::string_view> strip_bracket_name(std::string_view word, std::string_view source) {
  if (word.size() < 3 || word.front() != '[' || word.back() != ']') return std::nullopt;
  // A word inside the source that does not start it must not follow a quote.
  const char* const base = source.data();
  // The byte before the word may be read only if the word lies inside source and past its start. A
  // word held in some other buffer skips the quote test.
  if (word.data() > base && word.data() < base + source.size()) {
    const char before = word.data()[-1];
    if (before == '"' || before == '\'') return std::nullopt;
  }
  std::string_view inner = word.substr(1, word.size() - 2);
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!inner.empty() && white(inner.front())) inner.remove_prefix(1);
  while (!inner.empty() && white(inner.back())) inner.remove_suffix(1);
  return inner;
}

bool is_macro_in_snapshot(const MacroSnapshot& snapshot, std::string_view word, std::string_view upper_word) {
  if (snapshot.contains(upper_word)) return true;
  // A word that fits the buffer was not cut by upcase_keyword, so the first lookup was final. A
  // longer one is looked up again in full.
  if (word.size() <= kKeywordBufferBytes) return false;
  return snapshot.contains(ascii_uppercase(word));
}

bool is_instruction_name(const AsmParser& parser, std::string_view w) {
  return follow_aliases(parser, w, [](std::string_view x) { return is_instruction_mnemonic(x); });
}

bool is_directive_name(const AsmParser& parser, std::string_view w) {
  // The dialect rules apply to the end of the synonym chain as well: a synonym for WHILE is a
  // directive only where WHILE itself is one.
  return follow_aliases(parser, w, [&](std::string_view x) { return recognize_directive(parser, x); });
}

bool is_operandless_name(const AsmParser& parser, std::string_view w) {
  return follow_aliases(parser, w, [](std::string_view x) { return is_operandless_mnemonic(x); });
}

}  // namespace vq::assembler
