// The dialect guess for sources of unknown origin. Each rule looks for a
// sign that only one family of assemblers leaves in its sources; the order
// of the rules settles texts that carry several signs (an mwc source may
// well use '%' register names, a gas source may hold a csect word).
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "vq/assembler/dialect.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Calls `test` on each line of `text` (split at line feeds, the CR before a
// line feed dropped, leading white space trimmed) until it answers true.
template <typename Test>
bool any_line(std::string_view text, Test&& test) {
  std::size_t at = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == npos ? npos : lf - at);
    if (lf != npos && line.ends_with('\r')) line.remove_suffix(1);
    if (test(trim_white_space_start(line))) return true;
    if (lf == npos) return false;
    at = lf + 1;
  }
}

bool starts_nocase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && equals_ascii_nocase(text.substr(0, word.size()), word);
}

// What may follow a directive word that stands alone.
bool is_word_break(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ';'; }

bool is_name_char(char c) { return c == '_' || is_ascii_alnum(static_cast<unsigned char>(c)); }

// `word` (any case) at the start of `line`, alone or followed by a
// character that `ends` accepts.
template <typename Ends>
bool line_starts_with_word(std::string_view line, std::string_view word, Ends&& ends) {
  return starts_nocase(line, word) && (line.size() == word.size() || ends(line[word.size()]));
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (const std::string_view n : needles) {
    if (text.find(n) != npos) return true;
  }
  return false;
}

// --- gas -----------------------------------------------------------------

// Whether `found(line, i)` holds at some position of `line` outside quoted
// text; a quote of either kind opens a string that only the same kind
// closes.
template <typename Found>
bool found_outside_quotes(std::string_view line, Found&& found) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (found(line, i)) return true;
  }
  return false;
}

// A 0x literal: "0x" or "0X" not glued to the end of a name or number.
bool hex_literal_at(std::string_view s, std::size_t i) {
  return s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
         (i == 0 || !is_name_char(s[i - 1]));
}

// A 0b literal: "0b" or "0B" and a binary digit, not glued to a name, a
// number or a '$' (where "$0b1" is a hexadecimal number).
bool binary_literal_at(std::string_view s, std::size_t i) {
  return s[i] == '0' && i + 2 < s.size() && (s[i + 1] == 'b' || s[i + 1] == 'B') &&
         (s[i + 2] == '0' || s[i + 2] == '1') && (i == 0 || (!is_name_char(s[i - 1]) && s[i - 1] != '$'));
}

struct PrefixedLiterals {
  bool hex = false;
  bool binary = false;
};

// The 0x and 0b literals of the code before the first END line; comment
// lines and the comment after a ';' do not count.
PrefixedLiterals prefixed_literals(std::string_view text) {
  PrefixedLiterals found;
  any_line(text, [&](std::string_view line) {
    if (is_end_line(line)) return true;
    if (line.starts_with(';') || line.starts_with('*')) return false;
    line = line.substr(0, line.find(';'));
    if (line.size() >= 2 && !found.hex) found.hex = found_outside_quotes(line, hex_literal_at);
    if (line.size() >= 3 && !found.binary) found.binary = found_outside_quotes(line, binary_literal_at);
    return found.hex && found.binary;
  });
  return found;
}

bool is_gas_source(std::string_view text) {
  const PrefixedLiterals literals = prefixed_literals(text);
  const bool percent_registers = contains_any(text, {"%d", "%a", "%sp", "%pc", "%fp"});
  const bool bar_comments = any_line(text, [](std::string_view line) {
    return line.starts_with('|') && !line.starts_with("||");
  });
  const bool markers = contains_any(text, {".macro", ".MACRO", ".text\n", ".TEXT\n", ".data\n", ".DATA\n",
                                           "#NO_APP", "gcc_compiled."});
  // A C comment opening a line is a gas sign unless star comments show an
  // assembler that opens comments with '*' (and may close a C-style block).
  const bool c_comment_line = any_line(text, [](std::string_view line) { return line.starts_with("/*"); });
  if (c_comment_line) {
    const bool star_comment_line = any_line(text, [](std::string_view line) {
      return line.starts_with('*') && !line.starts_with("*/");
    });
    if (!star_comment_line) return true;
  }
  return literals.hex || literals.binary || percent_registers || bar_comments || markers;
}

// --- the others ------------------------------------------------------------

bool is_mwc_source(std::string_view text) {
  return any_line(text, [](std::string_view line) {
    for (const std::string_view section : {".prvi", ".shri", ".prvd", ".shrd", ".bssi", ".bssd"}) {
      if (line_starts_with_word(line, section, is_word_break)) return true;
    }
    return false;
  });
}

bool is_rmac_source(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kProcessors = {".68000", ".68008", ".68010", ".68020", ".68030",
                                                                  ".68040", ".68060", ".68881", ".68882"};
  return any_line(text, [](std::string_view line) {
    if (line.size() < 2 || line[0] != '.') return false;
    for (const std::string_view p : kProcessors) {
      if (line.starts_with(p)) return true;
    }
    // ".opt" with one space and an option string or a +/~ switch: "off" and
    // other bare words belong to other assemblers' .opt.
    if (line.size() >= 5 && starts_nocase(line, ".opt") && line[4] == ' ') {
      const std::string_view rest = trim_white_space_start(line.substr(5));
      return !rest.empty() && (rest[0] == '"' || rest[0] == '\'' || rest[0] == '+' || rest[0] == '~');
    }
    return false;
  });
}

bool is_madmac_source(std::string_view text) {
  return contains_any(text, {"^^defined", "^^referenced", "^^date"}) ||
         any_line(text, [](std::string_view line) { return starts_nocase(line, ".iif"); });
}

bool is_aztec_source(std::string_view text) {
  const auto not_alnum = [](char c) { return !is_ascii_alnum(static_cast<unsigned char>(c)); };
  return any_line(text, [&](std::string_view line) {
    return line_starts_with_word(line, "dseg", not_alnum) || line_starts_with_word(line, "cseg", not_alnum);
  });
}

// --- Easy Rider ------------------------------------------------------------

// Any fixed lower-case text serves: a header comment that names it and the
// ER68_ASS symbol is taken as the assembler's own.
constexpr std::string_view kEasyRiderAuthor = "er68 team";

bool is_easy_rider_header(std::string_view comment_line) {
  const std::string lower = ascii_lowercase(comment_line);
  return lower.find("er68_ass") != npos && contains_any(lower, {"quelltext", "autor:", kEasyRiderAuthor});
}

bool is_white_at_end(std::string_view text) { return trim_white_space_end(text).size() != text.size(); }

// The code of `line` with quoted text reduced to its two quote characters
// and the comment cut off. `open_double` carries a double-quoted string left
// open by the line before into this line and out of it; an open single
// quote ends with its line.
std::string code_part(std::string_view line, bool& open_double) {
  std::string code;
  char quote = 0;
  if (open_double) {
    code.push_back('"');
    quote = '"';
  }
  std::size_t i = 0;
  while (i < line.size()) {
    if (quote != 0) {
      const std::size_t close = line.find(quote, i);
      if (close == npos) break;
      code.push_back(quote);
      quote = 0;
      i = close + 1;
      continue;
    }
    const char c = line[i];
    if (c == '"' || c == '\'') {
      code.push_back(c);
      quote = c;
      ++i;
      continue;
    }
    if (c == ';' || (c == '/' && line.substr(i).starts_with("//"))) break;
    // A star after white space (or first) opens a comment; after anything
    // else it is the multiplication of an expression.
    if (c == '*' && (trim_white_space(code).empty() || is_white_at_end(code))) break;
    code.push_back(c);
    ++i;
  }
  open_double = quote == '"';
  return code;
}

// Up to the first three words of `text`, split at white space.
std::array<std::string_view, 3> first_words(std::string_view text) {
  std::array<std::string_view, 3> words{};
  text = trim_white_space_start(text);
  for (std::string_view& word : words) {
    if (text.empty()) break;
    std::size_t end = 0;
    while (end < text.size() && trim_white_space_start(text.substr(end)).size() == text.size() - end) {
      end += utf8_char_at(text, end).size();
    }
    word = text.substr(0, end);
    text = trim_white_space_start(text.substr(end));
  }
  return words;
}

bool is_er68_ass_word(std::string_view text) {
  return line_starts_with_word(text, "er68_ass", [](char c) { return !is_name_char(c); });
}

bool is_easy_rider_code(std::string_view code) {
  // ER68_ASS defined: alone, as a label, or by '=', SET or EQU.
  if (is_er68_ass_word(code)) {
    std::string_view rest = code.substr(8);
    while (rest.starts_with(':')) rest.remove_prefix(1);
    rest = trim_white_space_start(rest);
    if (rest.empty() || rest[0] == '=') return true;
    const std::string_view verb = first_words(rest)[0];
    if (equals_ascii_nocase(verb, "set") || equals_ascii_nocase(verb, "equ")) return true;
  }
  // ER68_ASS used after a label.
  if (const std::size_t colon = code.find(':'); colon != npos) {
    if (is_er68_ass_word(trim_white_space_start(code.substr(colon + 1)))) return true;
  }
  const auto [w1, w2, w3] = first_words(code);
  if (w2.empty()) return false;
  if (equals_ascii_nocase(w1, "mac_buffl")) {
    const char c = w2[0];
    return is_ascii_digit(static_cast<unsigned char>(c)) || c == '$' || c == '%' || c == '@';
  }
  if (equals_ascii_nocase(w2, "setstr")) return !w3.empty();
  return w1.ends_with(':') && equals_ascii_nocase(w2, "mac_buffl") && !w3.empty();
}

}  // namespace

bool is_end_line(std::string_view line) {
  line = trim_white_space_start(line);
  if (line.starts_with('.')) line.remove_prefix(1);
  if (!line_starts_with_word(line, "end", is_word_break)) return false;
  const std::string_view rest = trim_white_space_start(line.substr(3));
  return rest.empty() || rest[0] == ';' || rest[0] == '*';
}

bool has_csect_line(std::string_view text) {
  return any_line(text, [](std::string_view line) {
    return line_starts_with_word(line, "csect", [](char c) { return !is_name_char(c); });
  });
}

bool detect_source_header_dialect(std::string_view text) {
  bool open_double = false;
  return any_line(text, [&](std::string_view line) {
    if (!open_double && (line.starts_with(';') || line.starts_with('*') || line.starts_with("//"))) {
      return is_easy_rider_header(line);
    }
    const std::string code = code_part(line, open_double);
    return is_easy_rider_code(trim_white_space(code));
  });
}

AsmDialect translate_dialect_source(std::string_view text) {
  if (is_mwc_source(text)) return AsmDialect::Mwc;
  if (is_gas_source(text)) return AsmDialect::Gas;
  if (is_rmac_source(text)) return AsmDialect::Rmac;
  if (is_madmac_source(text)) return AsmDialect::Madmac;
  if (is_aztec_source(text)) return AsmDialect::Aztec;
  if (text.find("@@") != npos) return AsmDialect::Turboasm;
  if (has_csect_line(text)) return AsmDialect::Lattice;
  if (detect_source_header_dialect(text)) return AsmDialect::Easyrider;
  return AsmDialect::Vasm;
}

}  // namespace vq::assembler
