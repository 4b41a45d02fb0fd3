/*
 * Helpers that reserve section space, evaluate fill values, name definitions, cut operand text out
 * of the source and answer questions about symbols and statement trees. Those that take the
 * Assembler work from what it holds at the time of the call, such as scope_label and the symbol
 * table, so a local name can resolve differently once the scope has changed. The tree queries
 * recurse into the bodies of repeats.
 */
#include <fmt/format.h>

#include <algorithm>

#include "vq/assembler/execute.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view t) {
  while (!t.empty() && is_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
  return t;
}

// In UTF-8 a byte of the form 10xxxxxx continues a character, so in the two bytes C3 A9 offset 0
// is a boundary and offset 1 is not. The end of the text and anything past it count as boundaries.
bool on_char_boundary(std::string_view text, std::uint32_t offset) {
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

std::int64_t eval_fill(const EvalContext& context, bool final_pass, DiagnosticSink& sink, std::string_view file,
                       const ExprNode& expression, std::string_view name) {
  const ExprValue v = eval_expr(context, expression);
  if (v.kind == ExprValue::Kind::Int) return v.value;
  // Only the final pass reports the fallback; an earlier pass returns the same 0 silently.
  if (final_pass) {
    push_asm_diagnostic_owned(sink, DiagnosticCategory::ExprFallback, file, expression.start, expression.end,
                              fmt::format("{} does not evaluate to a constant; using {}", name, 0));
  }
  return 0;
}

const std::vector<AsmStatement>* body_of(const AsmStatement& s) {
  if (const auto* b = std::get_if<BodyPayload>(&s.payload)) return &b->body;
  return nullptr;
}

}  // namespace

bool reserve_bytes(Assembler& a, std::uint64_t n, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  // The limit is tested on the 64-bit count before narrowing; otherwise 0x100000001 would reach
  // reserve_space as 1.
  if (n <= kSectionLimit && reserve_space(a, static_cast<std::uint32_t>(n))) return true;
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::LayoutError, a.source_name, start, end,
                                         section_limit_message(n)));
  return false;
}

bool align_or_report(Assembler& a, std::uint32_t n, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink) {
  if (align_section_reserve(a, n)) return true;
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::LayoutError, a.source_name, start, end,
                                         section_limit_message(n)));
  return false;
}

std::int64_t eval_fill_byte(const EvalContext& context, bool final_pass, DiagnosticSink& sink, std::string_view file,
                            const ExprNode& expression) {
  return eval_fill(context, final_pass, sink, file, expression, "RORG fill");
}

std::int64_t eval_fill_word(const EvalContext& context, bool final_pass, DiagnosticSink& sink, std::string_view file,
                            const ExprNode& expression) {
  return eval_fill(context, final_pass, sink, file, expression, "ALIGN fill");
}

std::optional<std::string> definition_name(const Assembler& a, const AsmStatement& s) {
  if (s.kind != K::Equate && s.kind != K::Assign) return std::nullopt;
  // A name in the payload wins over the label. A local label is qualified with the current
  // scope_label, so call this while that scope is still in force.
  if (const auto* p = std::get_if<NamedValuePayload>(&s.payload); p != nullptr && !p->name.empty()) {
    return std::string(p->name);
  }
  if (!s.label) return std::nullopt;
  if (!s.label->is_local) return std::string(s.label->name);
  const bool dotted_l = dialect_features_for_options(a.options).gas_syntax != 0;
  return qualify_local_name(a.scope_label, s.label->name, dotted_l);
}

bool is_relocatable_term(const Assembler& a, const SymbolTerm& term) {
  if (term.kind == SymbolTerm::Kind::Location) return true;
  const std::string name =
      term.kind == SymbolTerm::Kind::Local
          ? qualify_local_name(a.scope_label, term.name, dialect_features_for_options(a.options).gas_syntax != 0)
          : std::string(term.name);
  const AsmSymbol* symbol = find_symbol(a.symbols, name);
  // An unknown name counts as not relocatable, and so does one whose section is absolute.
  return symbol != nullptr && symbol->section.tag != SymbolSection::kAbsolute;
}

bool pass_records_equal(std::span<const PassRecord> first, std::span<const PassRecord> second, std::size_t count) {
  // The size test must come first, since std::equal is given no end for the second span and would
  // read past a shorter one.
  if (first.size() < count || second.size() < count) return false;
  return std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(count), second.begin());
}


std::vector<std::string> operand_texts(std::span<const AsmOperand> operands, std::string_view source) {
  std::vector<std::string> out;
  out.reserve(operands.size());
  for (const AsmOperand& op : operands) {
    // A bad range gives an empty string rather than being skipped, so results keep the same index
    // as their operands. Start is compared with end because the unsigned subtraction below would
    // wrap.
    if (op.start > op.end || op.end > source.size() || !on_char_boundary(source, op.start) ||
        !on_char_boundary(source, op.end)) {
      out.emplace_back();
      continue;
    }
    std::string_view t = source.substr(op.start, op.end - op.start);
    while (!t.empty() && is_space(t.back())) t.remove_suffix(1);
    char quote = 0;
    std::optional<std::size_t> comment;
    // A semicolon starts a comment only outside quotes, and an asterisk only when nothing but
    // blanks comes before it: 'a;b' ; x is cut to 'a;b', 2*3 stays whole, and * x becomes empty.
    for (std::size_t i = 0; i < t.size() && !comment; ++i) {
      const char c = t[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == ';') {
        comment = i;
      } else if (c == '*' && std::all_of(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(i), is_blank)) {
        comment = i;
      }
    }
    if (comment) {
      t = t.substr(0, *comment);
      while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
    }
    t = trim(t);
    // Only the outer pair of angle brackets goes. The comment must be cut first, or the closing
    // bracket would not be last.
    if (t.size() >= 2 && t.front() == '<' && t.back() == '>') t = trim(t.substr(1, t.size() - 2));
    out.emplace_back(t);
  }
  return out;
}

std::optional<std::string_view> first_unresolved_equr_name(std::span<const std::string_view> words,
                                                            const Assembler& a) {
  for (std::string_view raw : words) {
    // The size suffix is removed for the test only; the caller gets the word as written.
    if (is_unresolved_alias_word(a, split_size_suffix(raw).base)) return raw;
  }
  return std::nullopt;
}

void truncate_statements_at(std::vector<AsmStatement>& statements, std::uint32_t position) {
  // With position 40, a statement that starts at 39 is kept even if it extends past 40, and one
  // that starts at 40 is removed.
  std::erase_if(statements, [&](const AsmStatement& s) { return s.start >= position; });
}

void remove_name(std::vector<std::string>& names, std::string_view name) {
  std::erase_if(names, [&](const std::string& n) { return n == name; });
}

// Each result has one element more than its list, with 0 first: 3, -1, 4 gives 0, 3, 2, 6. The sum
// of elements i up to but not including j is then sums[j] - sums[i].
std::vector<std::vector<std::int32_t>> prefix_sums_per_list(std::span<const std::vector<std::int32_t>> lists) {
  std::vector<std::vector<std::int32_t>> out;
  out.reserve(lists.size());
  for (const auto& list : lists) {
    std::vector<std::int32_t>& sums = out.emplace_back();
    sums.reserve(list.size() + 1);
    // Unsigned, because overflow then wraps, where a signed sum would be undefined.
    std::uint32_t running = 0;
    sums.push_back(0);
    for (std::int32_t v : list) {
      running += static_cast<std::uint32_t>(v);
      sums.push_back(static_cast<std::int32_t>(running));
    }
  }
  return out;
}

std::vector<std::vector<std::int32_t>> fenwick_trees_per_list(std::span<const std::vector<std::int32_t>> lists) {
  std::vector<std::vector<std::int32_t>> out;
  out.reserve(lists.size());
  for (const auto& list : lists) out.push_back(build_fenwick_tree(list));
  return out;
}

std::vector<SymbolState> symbol_states_of_names(const AsmSymbolTable& symbols, std::span<const std::string> names) {
  std::vector<SymbolState> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    SymbolState state;
    if (const AsmSymbol* s = find_symbol(symbols, name)) {
      state.section = s->section;
      state.value = s->value;
    } else {
      // A missing symbol still gets an entry, so the states stay parallel to names.
      state.section.tag = kNoSuchSymbolTag;
    }
    // Looked up for missing symbols too, as a name can be pending global without a symbol entry.
    state.pending_global = symbols.pending_globals.contains(name);
    out.push_back(state);
  }
  return out;
}

std::optional<std::uint8_t> captured_string_byte(std::span<const CapturedString> values, std::uint32_t key_first,
                                                 std::uint32_t key_second, std::int64_t position) {
  for (const CapturedString& c : values) {
    if (c.key_first != key_first || c.key_second != key_second) continue;
    // The first entry with both keys decides: if it has no value the search ends, with the same
    // result as for no match.
    if (!c.value) return std::nullopt;
    return string_value_byte_at(*c.value, position);
  }
  return std::nullopt;
}

bool defines_macro_or_incdir(const AsmStatement& s) {
  if (s.kind == K::MacroDefinition || s.kind == K::IncludeDirectory) return true;
  // Repeat bodies are searched at every nesting level; a statement of another kind answers false
  // without a look inside.
  if (s.kind != K::Repeat) return false;
  const std::vector<AsmStatement>* body = body_of(s);
  return body != nullptr && std::any_of(body->begin(), body->end(), defines_macro_or_incdir);
}

bool definition_depends_on(const AsmStatement& s, ExpressionPredicate predicate, const void* context) {
  if (s.kind == K::Equate || s.kind == K::Assign) {
    const auto* p = std::get_if<NamedValuePayload>(&s.payload);
    return p != nullptr && predicate(p->value, context);
  }
  if (s.kind != K::Repeat) return false;
  const auto* p = std::get_if<BodyPayload>(&s.payload);
  if (p == nullptr) return false;
  // A repeat depends on its own value as well as on the definitions in its body, so both are put
  // to the predicate.
  if (predicate(p->value, context)) return true;
  return std::any_of(p->body.begin(), p->body.end(),
                     [&](const AsmStatement& b) { return definition_depends_on(b, predicate, context); });
}

}  // namespace vq::assembler
