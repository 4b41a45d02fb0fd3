/*
 * Keeps the macro definitions and expands macro bodies as text. substitute_macro_args works in
 * passes whose order matters: named parameters, local labels, NARG, then one scan of the backslash
 * escapes, so what an early pass inserts is seen by the later ones. substitute_named_args resolves
 * its escapes in a single scan, and the IRP helpers call it with one parameter. MacroState carries
 * what outlives a call: the definitions, a cached set of their names, the expansion counter, the
 * stack of unique labels and the flag for text cut at kMaxExpansionText.
 */
#include "vq/assembler/macro.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include <fmt/format.h>

#include "vq/assembler/names.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using D = AsmDialect;

// Indexed by the numeric value of AsmDialect, so the entries must stay in the order of that enum.
constexpr std::array<MacroKind, kAsmDialectCount> kMacroKinds{
    MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Line,
    MacroKind::Line,  MacroKind::Named, MacroKind::Block, MacroKind::Block, MacroKind::Line,  MacroKind::Line,
    MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Block, MacroKind::Block, MacroKind::Line,
    MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Line,  MacroKind::Line,
};

bool is_letter(char c) { return is_ascii_letter(static_cast<unsigned char>(c)); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
// What continues a word for the whole-word rules.
bool is_word_char(char c) { return is_name_char(c) || c == '@' || c == '.'; }

// `name` at `i` with a word boundary on both sides: before, no word
// character or backslash (a '?' counts as a boundary unless a backslash
// precedes it); after, no word character.
bool whole_word_at(std::string_view text, std::size_t i, std::string_view name) {
  // Near the end compare sees a shorter tail, which simply differs. The index i must not lie past
  // the end of text, or compare throws.
  if (text.compare(i, name.size(), name) != 0) return false;
  if (i > 0) {
    const char prev = text[i - 1];
    if (prev == '?') {
      // In \?size the name belongs to an escape that escape_pass reads later, so it must not be
      // replaced here.
      if (i >= 2 && text[i - 2] == '\\') return false;
    } else if (is_word_char(prev) || prev == '\\') {
      return false;
    }
  }
  const std::size_t end = i + name.size();
  return end >= text.size() || !is_word_char(text[end]);
}

// Six digits are a minimum width: 1 gives _000001, and 1234567 gives _1234567.
std::string label_of(std::uint64_t x) { return fmt::format("_{:06}", x); }

// Every occurrence of `from`, left to right, not overlapping.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would be found at the same place again and again, and the loop would not end.
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(at, hit - at));
    out.append(to);
    at = hit + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// A text past the expansion budget is cut there and the state marked. Not
// inlined: GCC 12 at -O3 takes the cut for an overflow of a short string.
[[gnu::noinline]] bool over_budget(std::string& text, MacroState& state) {
  if (text.size() <= kMaxExpansionText) return false;
  text.resize(kMaxExpansionText);
  state.aborted = true;
  return true;
}

// Takes a zero-based index. An argument that was passed wins even if it is empty; the default
// serves only an index past the passed arguments. The view points into the arguments or defaults,
// which must outlive it.
std::string_view param_value(const MacroArgs& in, std::size_t k) {
  if (k < in.args.size()) return in.args[k];
  if (in.defaults != nullptr && k < in.defaults->size() && (*in.defaults)[k]) return *(*in.defaults)[k];
  return {};
}

// Takes a one-based number and ignores defaults; a number out of range gives empty text.
std::string_view argument(const MacroArgs& in, std::int64_t n) {
  if (n < 1 || static_cast<std::size_t>(n) > in.args.size()) return {};
  return in.args[static_cast<std::size_t>(n - 1)];
}

std::optional<std::size_t> param_index(const std::vector<std::string>* params, std::string_view name) {
  if (params == nullptr) return std::nullopt;
  const auto it = std::find(params->begin(), params->end(), name);
  if (it == params->end()) return std::nullopt;
  return static_cast<std::size_t>(it - params->begin());
}

std::string narg_pass(std::string_view text, std::size_t count) {
  if (text.find("NARG") == std::string_view::npos && text.find("narg") == std::string_view::npos) {
    return std::string(text);
  }
  // The upper-case copy is only searched; its offsets are used to cut the pieces from text, which
  // keeps their letter case.
  const std::string upper = ascii_uppercase(text);
  const std::string number = std::to_string(count);
  std::string out;
  std::size_t at = 0;
  for (std::size_t p = upper.find("NARG"); p != std::string::npos; p = upper.find("NARG", p + 1)) {
    if (p < at) continue;
    // NARG counts only as a whole word: with three arguments NARG-1 becomes 3-1, while NARGS
    // stays.
    const bool before = p == 0 || !is_word_char(text[p - 1]);
    const bool after = p + 4 >= text.size() || !is_word_char(text[p + 4]);
    if (!before || !after) continue;
    out.append(text.substr(at, p - at));
    out.append(number);
    at = p + 4;
  }
  out.append(text.substr(at));
  return out;
}

// Appends the expansion number to each local name, so loop in expansion 7 becomes loop7. A name
// used only on LOCAL lines stays as it is; once it is used elsewhere, its whole-word occurrences
// on LOCAL lines change too.
void rename_locals(std::string& text, const std::vector<std::string>* locals, std::uint32_t number) {
  if (locals == nullptr) return;
  for (const std::string& l : *locals) {
    if (references_outside_local(text, l)) text = replace_whole_word(text, l, l + std::to_string(number));
  }
}

// Scans t once from left to right. Values inserted here are not scanned again, so a backslash
// inside an argument survives. The cursor for \+, \- and \. belongs to the caller and keeps its
// position between calls.
std::string escape_pass(std::string_view t, const MacroArgs& in, MacroState& state, int& cursor) {
  std::string out;
  const std::size_t count = in.args.size();
  // Widened before the addition, so the highest number cannot wrap to 0.
  const std::string n_label = label_of(std::uint64_t{in.number} + 1);
  std::size_t i = 0;
  while (i < t.size()) {
    const char ch = t[i];
    // ?0 gives the unique label and ?1 to ?9 an argument; before another character the '?' is
    // plain text.
    if (ch == '?' && in.question_escapes) {
      if (i + 1 >= t.size()) {
        out += '?';
        ++i;
        continue;
      }
      const char c = t[i + 1];
      if (c == '0') {
        out += n_label;
        i += 2;
      } else if (c >= '1' && c <= '9') {
        out.append(argument(in, c - '0'));
        i += 2;
      } else {
        out += '?';
        ++i;
      }
      continue;
    }
    if (ch != '\\') {
      out += ch;
      ++i;
      continue;
    }
    if (i + 1 >= t.size()) {
      out += '\\';
      ++i;
      continue;
    }
    const char c = t[i + 1];
    std::size_t next = i + 2;
    switch (c) {
      case '!':
        if (in.block_escapes) {
          if (!in.size_suffix.empty()) {
            out += '.';
            out.append(in.size_suffix);
          }
        } else {
          out += '\\';
          // Only the backslash is consumed, so the '!' is read next as an ordinary character.
          next = i + 1;
        }
        break;
      case '#': out += std::to_string(count); break;
      case '+':
        // Reads first and moves afterwards: with the cursor at 2 this inserts argument 2 and
        // leaves 3. Past the last argument the text is empty.
        out.append(argument(in, cursor == 0 ? 1 : cursor));
        ++cursor;
        break;
      case '-':
      case '.':
        // \- moves back before it reads, and \. reads in place: with the cursor at 3, \- inserts
        // argument 2 and leaves 2. The cursor is not moved below 1.
        if (c == '-' && cursor > 1) --cursor;
        out.append(argument(in, cursor == 0 ? 1 : cursor));
        break;
      case '0':
        // The meaning depends on the call: the tenth argument with block escapes, otherwise the
        // size suffix if there is one, otherwise all arguments joined with ", ".
        if (in.block_escapes) {
          if (count >= 10) out.append(in.args[9]);
        } else if (!in.size_suffix.empty()) {
          out.append(in.size_suffix);
        } else {
          for (std::size_t k = 0; k < count; ++k) {
            if (k != 0) out += ", ";
            out.append(in.args[k]);
          }
        }
        break;
      case '?': {
        const char d = i + 2 < t.size() ? t[i + 2] : '\0';
        if (is_digit(d)) {
          // Gives the length of an argument in bytes: if argument 2 is abc, \?2 becomes 3. \?0 and
          // numbers past the last argument give 0.
          out += d == '0' ? std::string("0")
                          : (static_cast<std::size_t>(d - '0') <= count
                                 ? std::to_string(in.args[static_cast<std::size_t>(d - '1')].size())
                                 : std::string("0"));
          next = i + 3;
        } else if (in.block_escapes) {
          std::size_t at = i + 2;
          const std::string name = read_param_name(t, at);
          if (name.empty()) {
            out += "\\?";
            next = i + 2;
          } else {
            const auto k = param_index(in.params, name);
            // Tests the passed arguments only, so a parameter filled from its default counts as 0.
            out += (k && *k < count && !in.args[*k].empty()) ? "1" : "0";
            next = at;
          }
        } else {
          out += "\\?";
          next = i + 2;
        }
        break;
      }
      case '@': {
        const char d = i + 2 < t.size() ? t[i + 2] : '\0';
        if (d == '!') {
          // Remembers this number so that a later \@@, even in another expansion, can produce the
          // same label.
          state.unique_stack.push_back(in.number);
          out += n_label;
          next = i + 3;
        } else if (d == '?') {
          if (state.unique_stack.empty()) {
            state.unique_stack.push_back(in.number);
          } else {
            // Goes in just below the top: a stack of 4, 9 becomes 4, 12, 9 for number 12, so the
            // next \@@ still takes 9.
            state.unique_stack.insert(state.unique_stack.end() - 1, in.number);
          }
          out += n_label;
          next = i + 3;
        } else if (d == '@') {
          if (state.unique_stack.empty()) {
            out += n_label;
          } else {
            // The label is built from the number on top, not from the current one: 9 on top gives
            // _000010 and is removed.
            out += label_of(std::uint64_t{state.unique_stack.back()} + 1);
            state.unique_stack.pop_back();
          }
          next = i + 3;
        } else {
          out += n_label;
        }
        break;
      }
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      // Zero-based here, and unlike \+ or ?1 it falls back to the parameter's default.
      case '9': out.append(param_value(in, static_cast<std::size_t>(c - '1'))); break;
      case '\\': out += '\\'; break;
      case '~': out += fmt::format("M{}", in.number); break;
      default:
        if (state.lowercase_args && c >= 'a' && c <= 'z') {
          // \a is argument 10 and \z argument 35. This comes before the lookup by name and
          // consumes just the one letter.
          out.append(argument(in, 10 + (c - 'a')));
        } else if (is_letter(c) || c == '{' || c == '_') {
          // Starts on the letter, underscore or brace itself, so at least one character is
          // consumed and the scan advances even if the name is empty.
          std::size_t at = i + 1;
          const std::string name = read_param_name(t, at);
          if (const auto k = param_index(in.params, name); k && !name.empty()) {
            out.append(param_value(in, *k));
          } else {
            out += '\\';
            out += name;
          }
          next = at;
        } else {
          out += '\\';
          next = i + 1;
        }
        break;
    }
    i = next;
    // Tested after each backslash escape, because two characters can insert a long argument. The
    // rest of t is dropped once the limit is passed.
    if (out.size() > kMaxExpansionText) {
      out.resize(kMaxExpansionText);
      state.aborted = true;
      break;
    }
  }
  return out;
}

}  // namespace

MacroKind macro_kind_for_dialect(AsmDialect dialect) {
  const auto i = static_cast<std::size_t>(dialect);
  // A value outside the table uses the entry at index 0.
  return kMacroKinds[i < kAsmDialectCount ? i : 0];
}

// The key is the name as strip_dot_size returns it, and an earlier definition under that key is
// replaced. The cached name set is dropped because it may lack the new name.
void define_macro(MacroState& state, std::string_view name, std::string body, std::vector<std::string> params,
                  std::vector<std::optional<std::string>> defaults, std::vector<std::string> locals,
                  MacroKind kind) {
  state.definitions.insert_or_assign(
      std::string(strip_dot_size(name)),
      MacroDef{std::move(body), std::move(params), std::move(defaults), std::move(locals), kind});
  state.snapshot_cache.reset();
}

bool macro_table_contains(const MacroState& state, std::string_view name) {
  if (state.definitions.contains(std::string(name))) return true;
  // The exact lookup is the quick path; only a miss costs this pass over the whole table, which
  // ignores case.
  return std::any_of(state.definitions.begin(), state.definitions.end(),
                     [name](const auto& e) { return equals_ascii_nocase(e.first, name); });
}

bool is_macro_name(const MacroState& state, std::string_view name) {
  // make_com counts as a macro name even without an entry in the table, so find_macro can still
  // return null for it.
  return macro_table_contains(state, name) || equals_ascii_nocase(name, "make_com");
}

// Case matters here, so a name that macro_table_contains accepts can still give null. The pointer
// leads into the table and must not be kept across undefine_macro or clear_macros.
const MacroDef* find_macro(const MacroState& state, std::string_view name) {
  const auto it = state.definitions.find(std::string(name));
  return it == state.definitions.end() ? nullptr : &it->second;
}

// An exact match goes first; only without one is a single entry removed that differs in case. With
// Foo and FOO both defined, undefining FOO leaves Foo.
void undefine_macro(MacroState& state, std::string_view name) {
  if (state.definitions.erase(std::string(name)) == 0) {
    const auto it = std::find_if(state.definitions.begin(), state.definitions.end(),
                                 [name](const auto& e) { return equals_ascii_nocase(e.first, name); });
    if (it != state.definitions.end()) state.definitions.erase(it);
  }
  state.snapshot_cache.reset();
}

void clear_macros(MacroState& state) {
  state.definitions.clear();
  state.snapshot_cache.reset();
}

// Code that changes the definitions directly has to call this, or macro_table_snapshot goes on
// returning the old names.
void invalidate_macro_snapshot(MacroState& state) { state.snapshot_cache.reset(); }

MacroSnapshot macro_table_snapshot(MacroState& state) {
  if (state.snapshot_cache) return *state.snapshot_cache;
  NameSet names;
  names.reserve(state.definitions.size());
  // Names are stored in upper case, so lookups in the snapshot need upper case too, and Foo and
  // FOO become one entry.
  for (const auto& [key, def] : state.definitions) names.insert(ascii_uppercase(key));
  state.snapshot_cache = MacroSnapshot(std::move(names));
  return *state.snapshot_cache;
}

std::string replace_whole_word(std::string_view text, std::string_view name, std::string_view replacement) {
  if (name.empty()) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Boundaries are tested in the original text, so a replacement does not affect its neighbours:
    // with name x and value 5, x+x1 becomes 5+x1.
    if (whole_word_at(text, i, name)) {
      out.append(replacement);
      i += name.size();
      continue;
    }
    out += text[i];
    ++i;
  }
  return out;
}

bool references_outside_local(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    // Without this a line holding only LOCAL and a CR would not be recognized, since the CR would
    // stay part of the word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t w = line.find_first_not_of(" \t");
    std::string_view word;
    if (w != std::string_view::npos) {
      const std::size_t e = line.find_first_of(" \t", w);
      word = line.substr(w, e == std::string_view::npos ? std::string_view::npos : e - w);
    }
    if (!equals_ascii_nocase(word, "LOCAL") && !name.empty()) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (whole_word_at(line, i, name)) return true;
      }
    }
    if (nl >= text.size()) break;
    at = nl + 1;
  }
  return false;
}

// Moves at past what it reads: {abc} gives abc and leaves at behind the brace. A missing closing
// brace is accepted, and the name is empty if no name character follows.
std::string read_param_name(std::string_view text, std::size_t& at) {
  bool braced = false;
  if (at < text.size() && text[at] == '{') {
    braced = true;
    ++at;
  }
  const std::size_t start = at;
  while (at < text.size() && is_name_char(text[at])) ++at;
  std::string name(text.substr(start, at - start));
  if (braced && at < text.size() && text[at] == '}') ++at;
  return name;
}

std::string substitute_macro_args(std::string_view text, const MacroArgs& in, MacroState& state, int& cursor) {
  std::string t(text);
  const bool has_params = in.params != nullptr && !in.params->empty();
  const bool has_locals = in.locals != nullptr && !in.locals->empty();
  if (has_params || has_locals) {
    if (in.params != nullptr) {
      // Each parameter is replaced over the whole text so far, in declared order, so the value of
      // one is open to the replacements of the next. v points into the arguments or defaults, not
      // into t, and stays valid while t changes.
      for (std::size_t k = 0; k < in.params->size(); ++k) {
        const std::string& name = (*in.params)[k];
        const std::string_view v = param_value(in, k);
        t = replace_all(t, "\\{" + name + "}", v);
        // One replacement can multiply the text, so the size is checked after each step; a cut
        // text skips the remaining passes.
        if (over_budget(t, state)) return t;
        if (t.find('&') != std::string::npos) t = replace_all(t, "&" + name, v);
        if (over_budget(t, state)) return t;
        if (in.bare) t = replace_whole_word(t, name, v);
        if (over_budget(t, state)) return t;
      }
    }
    // Runs after the parameters, so a local name inside an inserted value is renamed as well.
    rename_locals(t, in.locals, in.number);
    if (over_budget(t, state)) return t;
  }
  t = narg_pass(t, in.args.size());
  if (over_budget(t, state)) return t;
  return escape_pass(t, in, state, cursor);
}

std::string substitute_named_args(std::string_view text, const std::vector<std::string>& params,
                                  const std::vector<std::string>& locals, const std::vector<std::string_view>& args,
                                  std::uint32_t number, bool altmacro, MacroState& state) {
  std::string t(text);
  // Locals are renamed before the arguments go in, so inserted argument text keeps its names,
  // unlike in substitute_macro_args.
  rename_locals(t, &locals, number);
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] != '\\') {
      out += t[i++];
      continue;
    }
    if (i + 1 >= t.size()) {
      out += '\\';
      ++i;
      continue;
    }
    const char c = t[i + 1];
    if (c == '@') {
      out += label_of(std::uint64_t{number} + 1);
      i += 2;
      // The three stack forms of \@ give the plain label here; the stack in MacroState is not
      // touched.
      if (i < t.size() && (t[i] == '!' || t[i] == '?' || t[i] == '@')) ++i;
    } else if (c == '~') {
      out += fmt::format("M{}", number);
      i += 2;
    } else if (is_letter(c) || c == '_') {
      std::size_t e = i + 1;
      while (e < t.size() && is_name_char(t[e])) ++e;
      const std::string_view id = std::string_view(t).substr(i + 1, e - i - 1);
      if (const auto k = param_index(&params, id)) {
        // A known parameter without an argument becomes empty text, while an unknown name below is
        // kept with its backslash.
        if (*k < args.size()) out.append(args[*k]);
      } else {
        out += '\\';
        out.append(id);
      }
      i = e;
    } else if (c == '\\') {
      out += '\\';
      i += 2;
    } else {
      // Both characters are copied, so numbered escapes such as \1 come through unchanged.
      out += '\\';
      out += c;
      i += 2;
    }
    if (over_budget(out, state)) return out;
  }
  // Replaces parameter names written without a backslash too, longest first; the stable sort keeps
  // declared order among equal lengths. This works on the finished text, so names inside inserted
  // arguments are replaced as well.
  if (altmacro && !params.empty()) {
    std::vector<std::size_t> order(params.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&params](std::size_t a, std::size_t b) { return params[a].size() > params[b].size(); });
    for (const std::size_t k : order) {
      out = replace_whole_word(out, params[k], k < args.size() ? args[k] : std::string_view{});
      if (over_budget(out, state)) return out;
    }
  }
  return out;
}

std::string instantiate_irp_body(MacroState& state, std::string_view body, std::string_view symbol,
                                 std::string_view item) {
  // Each call takes a fresh number, so \@ labels differ from one item to the next.
  const std::uint32_t n = state.expansion_number++;
  return substitute_named_args(body, {std::string(symbol)}, {}, {item}, n, state.altmacro, state);
}

// Expands the body with altmacro off and on, and returns text only if both agree. For symbol x and
// item 5, "dc.b \x" gives "dc.b 5" both ways, while "dc.b x" changes only with altmacro on and
// gives no result.
std::optional<std::string> instantiate_irp_body_stable(MacroState& state, std::string_view body,
                                                       std::string_view symbol, std::string_view item) {
  const std::uint32_t n = state.expansion_number;
  const std::vector<std::string> params{std::string(symbol)};
  const std::vector<std::string_view> args{item};
  std::string off = substitute_named_args(body, params, {}, args, n, false, state);
  std::string on = substitute_named_args(body, params, {}, args, n, true, state);
  if (off != on) return std::nullopt;
  // The number is used up only on success, so after a mismatch a call to instantiate_irp_body
  // still gets the same one.
  state.expansion_number = n + 1;
  return on;
}

}  // namespace vq::assembler
