#include <fmt/format.h>

#include <array>

#include "vq/assembler/keywords.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

// The blanks of a call line are every Unicode white-space character: an
// editor may leave a no-break space where a tab was meant.
std::string_view trim_call_blanks(std::string_view s) { return vq::trim_white_space(s); }

// The call's name: up to the first white-space character or ','.
std::string_view call_name(std::string_view t) {
  std::size_t e = 0;
  while (e < t.size() && t[e] != ',') {
    const std::string_view c = vq::utf8_char_at(t, e);
    if (c.empty()) break;
    if (trim_call_blanks(c).empty()) break;
    e += c.size();
  }
  return t.substr(0, e);
}

// The body's lines: split at "\n", a trailing "\r" removed, the text after
// the last "\n" a line only when not empty.
std::vector<std::string_view> body_lines(std::string_view body) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t nl = body.find('\n', at);
    const bool last = nl == std::string_view::npos;
    if (last) nl = body.size();
    std::string_view line = body.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (last) break;
    at = nl + 1;
  }
  return out;
}

// The resolved key: exact, else the first case-insensitive match.
const std::string* macro_key(const MacroState& state, std::string_view name) {
  const auto it = state.definitions.find(std::string(name));
  if (it != state.definitions.end()) return &it->first;
  for (const auto& [key, def] : state.definitions) {
    if (equals_ascii_nocase(key, name)) return &key;
  }
  return nullptr;
}

std::string expand_lines(MacroState& state, const MacroDef& def, std::string_view body, const MacroArgs& in) {
  const std::string_view terminator = body.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string out;
  out.reserve(body.size());
  int cursor = 1;
  for (const std::string_view line : body_lines(body)) {
    if (state.aborted || out.size() > kMaxLineExpansionOutput) {
      state.aborted = true;
      break;
    }
    MacroArgs li = in;
    li.question_escapes = line_has_question_escape(line);
    li.block_escapes = false;
    const std::string line2 = substitute_macro_args(line, li, state, cursor);
    // A line that is itself a macro call is expanded in place.
    const std::string_view t = trim_call_blanks(line2);
    bool call = !t.empty() && t.front() != '*' && t.front() != ';' && t.find(':') == std::string_view::npos &&
                t.find('=') == std::string_view::npos;
    std::string_view name;
    if (call) {
      name = call_name(t);
      call = !name.empty() && is_macro_name(state, name);
    }
    if (call) {
      const std::string_view rest = trim_call_blanks(t.substr(name.size()));
      std::vector<std::string_view> args;
      if (!rest.empty()) {
        std::size_t at = 0;
        for (;;) {
          const std::size_t comma = rest.find(',', at);
          args.push_back(trim_call_blanks(
              rest.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at)));
          if (comma == std::string_view::npos) break;
          at = comma + 1;
        }
      }
      std::optional<std::string> nested;
      if (state.depth > kMaxInlineMacroDepth) {
        // left as text
      } else if (state.nested_total >= kMaxNestedExpansions) {
        state.aborted = true;
      } else {
        ++state.nested_total;
        ++state.depth;
        nested = expand_macro(state, name, args, {});
        --state.depth;
      }
      if (nested) {
        if (out.size() + nested->size() > kMaxLineExpansionOutput) {
          state.aborted = true;
          break;
        }
        out += *nested;
        if (nested->empty() || nested->back() != '\n') out += terminator;
        continue;
      }
    }
    out += line2;
    out += terminator;
  }
  (void)def;
  return out;
}

// Quote-aware scan of one line: `found` is asked at every character
// outside quotes until ';' ends the scan.
template <typename Found>
bool scan_outside_quotes(std::string_view line, bool start_in_quote, Found&& found) {
  char quote = 0;
  std::size_t i = 0;
  if (start_in_quote && !line.empty() && (line[0] == '"' || line[0] == '\'')) {
    quote = line[0];
    i = 1;
  }
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (c == ';') return false;
    if (found(i)) return true;
  }
  return false;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pattern position: any byte, some bits given, or the byte itself.
struct PatternItem {
  std::uint8_t mask = 0xFF;
  std::uint8_t value = 0;
};

void encode_item(const PatternItem& item, std::vector<std::uint8_t>& out) {
  if (item.mask == 0) {
    out.push_back(0xAA);
  } else if (item.mask == 0xFF) {
    out.push_back(item.value);
    if (item.value == 0xAA) out.push_back(0xAA);
    if (item.value == 0xAB) out.push_back(0x00);
  } else {
    out.insert(out.end(), {0xAB, item.mask, item.value});
  }
}

std::optional<std::vector<PatternItem>> parse_pattern(std::string_view p) {
  std::vector<PatternItem> items;
  if (p.empty()) return std::nullopt;
  if (p[0] == '$') {
    const std::string_view digits = p.substr(1);
    if (digits.size() < 2) return std::nullopt;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
      const char a = digits[i];
      const char b = digits[i + 1];
      const int ha = hex_digit(a);
      const int hb = hex_digit(b);
      if (a == '?' && b == '?') {
        items.push_back({0x00, 0x00});
      } else if (a == '?' && hb >= 0) {
        items.push_back({0x0F, static_cast<std::uint8_t>(hb)});
      } else if (ha >= 0 && b == '?') {
        items.push_back({0xF0, static_cast<std::uint8_t>(ha << 4)});
      } else if (ha >= 0 && hb >= 0) {
        items.push_back({0xFF, static_cast<std::uint8_t>(ha << 4 | hb)});
      } else {
        return std::nullopt;
      }
    }
  } else if (p[0] == '%') {
    const std::string_view digits = p.substr(1);
    if (digits.size() < 8) return std::nullopt;
    for (std::size_t i = 0; i + 8 <= digits.size(); i += 8) {
      PatternItem item{0, 0};
      for (std::size_t b = 0; b < 8; ++b) {
        const char c = digits[i + b];
        const auto bit = static_cast<std::uint8_t>(0x80u >> b);
        if (c == '1') {
          item.mask |= bit;
          item.value |= bit;
        } else if (c == '0') {
          item.mask |= bit;
        } else if (c != '?') {
          return std::nullopt;
        }
      }
      items.push_back(item);
    }
  } else {
    return std::nullopt;
  }
  if (items.empty()) return std::nullopt;
  return items;
}

bool starts_comment_word(std::string_view w) {
  return w.starts_with("#") || w.starts_with("*") || w.starts_with("|") || w.starts_with("//");
}

std::string_view without_colons(std::string_view w) {
  while (!w.empty() && w.back() == ':') w.remove_suffix(1);
  return w;
}

// Block comments blanked outside quotes; line feeds stay.
std::string blank_block_comments(std::string_view body) {
  std::string out(body);
  char quote = 0;
  bool comment = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (comment) {
      if (c == '*' && i + 1 < out.size() && out[i + 1] == '/') {
        out[i] = ' ';
        out[i + 1] = ' ';
        ++i;
        comment = false;
      } else if (c != '\n') {
        out[i] = ' ';
      }
      continue;
    }
    if (quote != 0) {
      if (c == quote || c == '\n') quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      out[i] = ' ';
      out[i + 1] = ' ';
      ++i;
      comment = true;
    }
  }
  return out;
}

// The line up to its comment, each quoted run as '_' and blanks.
std::string cleaned_line(std::string_view line) {
  std::string out;
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      out += ' ';
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '|' || c == '#' || c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
    if (c == '"' || c == '\'') {
      quote = c;
      out += '_';
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> apply_size_placeholder(std::string_view body, std::string_view size_suffix) {
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < body.size();) {
    if (i + 5 <= body.size() && equals_ascii_nocase(body.substr(i, 5), ".size")) {
      any = true;
      if (!size_suffix.empty()) {
        out += '.';
        out.append(size_suffix);
      }
      i += 5;
      continue;
    }
    out += body[i++];
  }
  if (!any) return std::nullopt;
  return out;
}

bool body_uses_backslash_refs(std::string_view body) {
  for (const std::string_view line : body_lines(body)) {
    if (line.empty() || line.front() == '*') continue;
    const bool found = scan_outside_quotes(line, false, [&line](std::size_t i) {
      if (line[i] != '\\' || i + 1 >= line.size()) return false;
      const char n = line[i + 1];
      return (n >= '0' && n <= '9') || is_ascii_letter(static_cast<unsigned char>(n)) || n == '_' || n == '{';
    });
    if (found) return true;
  }
  return false;
}

bool line_has_question_escape(std::string_view line) {
  if (!line.empty() && (line.front() == '*' || line.front() == ';')) return false;
  return scan_outside_quotes(line, true, [&line](std::size_t i) {
    return line[i] == '?' && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9' &&
           (i == 0 || line[i - 1] != '\\');
  });
}

std::optional<std::string> emit_macro_end_lines(std::string_view pattern, std::string_view text, std::uint32_t n) {
  const auto items = parse_pattern(pattern);
  if (!items) return std::nullopt;
  std::vector<std::uint8_t> first;
  encode_item(items->front(), first);
  std::vector<std::uint8_t> rest;
  const std::uint8_t f = first.front();
  if (f == 0xAA || f == 0xAB) rest = first;
  for (std::size_t i = 1; i < items->size(); ++i) encode_item((*items)[i], rest);
  std::string out = fmt::format(" DC.W .L_end_{}-*\n DC.B ${:02X}\n DC.B (.L_com_{}-*)-1\n", n, f, n);
  if (!rest.empty()) {
    out += " DC.B ";
    for (std::size_t i = 0; i < rest.size(); ++i) out += fmt::format("{}${:02X}", i == 0 ? "" : ",", rest[i]);
    out += '\n';
  }
  out += fmt::format(".L_com_{}:\n DC.B {},0\n EVEN\n.L_end_{}:\n", n, text, n);
  return out;
}

bool make_com_body_selects_builtin(std::string_view body) {
  const std::string blanked = blank_block_comments(body);
  for (const std::string_view line : body_lines(blanked)) {
    if (!line.empty() && (line.front() == '#' || line.front() == '*' || line.front() == ';' || line.front() == '|')) {
      continue;
    }
    if (line.starts_with("//")) continue;
    const std::string clean = cleaned_line(line);
    std::vector<std::string_view> words;
    std::string_view rest = clean;
    while (words.size() < 3) {
      const std::size_t s = rest.find_first_not_of(" \t\r\f\v");
      if (s == std::string_view::npos) break;
      const std::size_t e = rest.find_first_of(" \t\r\f\v", s);
      words.push_back(rest.substr(s, e == std::string_view::npos ? std::string_view::npos : e - s));
      if (e == std::string_view::npos) break;
      rest = rest.substr(e);
    }
    if (words.empty() || starts_comment_word(words[0])) continue;
    const std::string_view w1 = words[0];
    if (!equals_ascii_nocase(without_colons(w1), "SETSTR")) {
      if (words.size() < 3) continue;
      const std::string_view w2 = words[1];
      if (starts_comment_word(w2) || w2.ends_with(":") || !equals_ascii_nocase(w2, "SETSTR")) continue;
      std::string_view label = without_colons(w1);
      label = label.substr(0, label.find('.'));
      const std::string upper = ascii_uppercase(label);
      if (!is_instruction_mnemonic(upper) && !is_directive_keyword(upper)) return true;
      continue;
    }
    if (equals_ascii_nocase(w1, "SETSTR") && words.size() >= 2) return true;
  }
  return false;
}

std::optional<std::string> expand_macro(MacroState& state, std::string_view name,
                                        const std::vector<std::string_view>& args, std::string_view size_suffix) {
  if (state.depth == 0) {
    state.nested_total = 0;
    state.aborted = false;
  }
  const std::string* key = macro_key(state, name);
  if (equals_ascii_nocase(name, "make_com") && args.size() >= 2) {
    const MacroDef* user = key != nullptr ? find_macro(state, *key) : nullptr;
    if (user == nullptr || make_com_body_selects_builtin(user->body)) {
      std::string text;
      for (std::size_t i = 1; i < args.size(); ++i) {
        if (i > 1) text += ',';
        text.append(args[i]);
      }
      if (auto record = emit_macro_end_lines(args[0], text, state.expansion_number)) {
        ++state.expansion_number;
        return record;
      }
    }
  }
  if (key == nullptr) return std::nullopt;
  const MacroDef def = state.definitions.at(*key);
  std::vector<std::string_view> list = args;
  if (def.kind == MacroKind::Named) {
    for (std::size_t k = args.size(); k < def.params.size(); ++k) {
      list.push_back(k < def.defaults.size() && def.defaults[k] ? std::string_view(*def.defaults[k])
                                                                 : std::string_view{});
    }
  }
  const std::uint32_t n = state.expansion_number++;
  const std::optional<std::string> sized = apply_size_placeholder(def.body, size_suffix);
  const std::string_view body2 = sized ? std::string_view(*sized) : std::string_view(def.body);
  const bool bare = !body_uses_backslash_refs(body2);
  if (def.kind == MacroKind::Named) {
    return substitute_named_args(body2, def.params, def.locals, list, n, state.altmacro, state);
  }
  MacroArgs in;
  in.params = &def.params;
  in.defaults = &def.defaults;
  in.locals = &def.locals;
  in.args = list;
  in.number = n;
  in.size_suffix = size_suffix;
  in.bare = bare;
  if (def.kind == MacroKind::Block) {
    in.question_escapes = true;
    in.block_escapes = true;
    int cursor = 1;
    return substitute_macro_args(body2, in, state, cursor);
  }
  return expand_lines(state, def, body2, in);
}

}  // namespace vq::assembler
