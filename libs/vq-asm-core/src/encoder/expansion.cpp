#include "vq/assembler/expansion.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/assembler/alias_reparse.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = StatementKindCode;

bool on_char_boundary(std::string_view text, std::uint32_t offset) {
  return offset <= text.size() && (offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// The text of the current expansion, and the depth, for exactly as long as
// its statements run.
class ExpansionScope {
 public:
  ExpansionScope(Assembler& a, std::string_view text)
      : a_(a), saved_text_(std::move(a.current_source_text)), saved_main_(a.exec.current_is_main) {
    a.current_source_text = std::string(text);
    a.exec.current_is_main = false;
    ++a.exec.expansion_depth;
  }
  ExpansionScope(const ExpansionScope&) = delete;
  ExpansionScope& operator=(const ExpansionScope&) = delete;
  ~ExpansionScope() {
    --a_.exec.expansion_depth;
    a_.current_source_text = std::move(saved_text_);
    a_.exec.current_is_main = saved_main_;
  }

 private:
  Assembler& a_;
  std::string saved_text_;
  bool saved_main_;
};

DialectFeatures generated_features(const Assembler& a) {
  DialectFeatures f = dialect_features_for_options(a.options);
  f.column1_labels = 1;
  return f;
}

bool same_expr(const ExprNode* x, const ExprNode* y) {
  if (x == nullptr || y == nullptr) return x == y;
  return x->kind == y->kind && x->op == y->op && x->int_value == y->int_value && x->name == y->name &&
         x->name2 == y->name2 && x->local_number == y->local_number && x->direction == y->direction &&
         x->bytes == y->bytes && (x->float_value == y->float_value) && same_expr(x->left.get(), y->left.get()) &&
         same_expr(x->right.get(), y->right.get());
}

const ExprNode* opt(const std::optional<ExprNode>& e) { return e ? &*e : nullptr; }

bool same_operand(const AsmOperand& x, const AsmOperand& y) {
  if (x.kind != y.kind || x.reg != y.reg || !same_expr(opt(x.expr), opt(y.expr)) ||
      !same_expr(opt(x.outer), opt(y.outer)) || x.index.has_value() != y.index.has_value()) {
    return false;
  }
  if (!x.index) return true;
  const AsmIndexReg& i = *x.index;
  const AsmIndexReg& j = *y.index;
  return i.kind == j.kind && i.reg == j.reg && i.name == j.name && i.size == j.size && i.scale == j.scale &&
         same_expr(opt(i.scale_expr), opt(j.scale_expr));
}

bool names_alias(const Assembler& a, std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  return a.exec.register_aliases.contains(upper);
}

bool expr_names_alias(const Assembler& a, const ExprNode* e) {
  return e != nullptr && expression_names_any(*e, a.exec.register_aliases);
}

std::string_view line_from(std::string_view text, std::uint32_t from) {
  if (from >= text.size()) return {};
  const std::string_view rest = text.substr(from);
  return rest.substr(0, std::min(rest.find_first_of("\r\n"), rest.size()));
}

}  // namespace

std::vector<AsmToken> lex_line_from(const Assembler& a, std::string_view text, std::uint32_t from,
                                    DiagnosticSink& sink) {
  const LexerConfiguration c = source_lexer_configuration(a.options.dialect, generated_features(a));
  AsmLexer lexer(text, a.source_name, c.lexer);
  lexer.position = std::min<std::uint32_t>(from, static_cast<std::uint32_t>(text.size()));
  std::vector<AsmToken> tokens;
  for (;;) {
    AsmToken t = scan_token(lexer, sink);
    const bool end = t.kind == AsmTokenKind::Newline || t.kind == AsmTokenKind::Eof;
    if (end) {
      t.kind = AsmTokenKind::Eof;
      t.text = {};
      tokens.push_back(t);
      return tokens;
    }
    tokens.push_back(t);
  }
}

std::vector<AsmStatement> parse_generated_tokens(Assembler& a, std::vector<AsmToken> tokens, std::string_view text,
                                                 DiagnosticSink& sink, GeneratedParseOptions options) {
  std::vector<RegisterAliasPair> aliases;
  aliases.reserve(a.exec.register_aliases.size());
  for (const auto& [name, code] : a.exec.register_aliases) aliases.push_back({name, code});
  AsmParser p = new_parser(std::move(tokens), a.source_name, text, generated_features(a), aliases,
                           macro_table_snapshot(a.macros));
  if (!a.mnemonic_aliases.empty()) p = parser_with_alias_map(std::move(p), a.mnemonic_aliases);
  if (options.share_setstr && a.exec.setstr) {
    p = parser_with_setstr(std::move(p), share_setstr_state(snapshot_setstr_tables(*a.exec.setstr)));
  }
  if (options.with_scope) p.scope = a.scope_label;
  return parse_statements(std::move(p), sink).statements;
}

std::vector<AsmStatement> parse_generated_text(Assembler& a, std::string_view text, DiagnosticSink& sink) {
  const LexerConfiguration c = source_lexer_configuration(a.options.dialect, generated_features(a));
  AsmLexer lexer(text, a.source_name, c.lexer);
  std::vector<AsmToken> tokens = scan_all_tokens(lexer, sink);
  return parse_generated_tokens(a, std::move(tokens), text, sink);
}

void run_generated_statements(Assembler& a, std::string_view text, std::span<const AsmStatement> statements,
                              std::uint32_t start, std::uint32_t end, bool final_pass, DiagnosticSink& sink) {
  const std::size_t before = sink.records.size();
  {
    const ExpansionScope scope(a, text);
    execute_rmac_goto(a, statements, final_pass, sink);
  }
  for (std::size_t i = before; i < sink.records.size(); ++i) {
    sink.records[i].start = start;
    sink.records[i].end = end;
  }
}

void execute_irp(Assembler& a, std::string text, std::uint32_t start, std::uint32_t end, bool final_pass,
                 DiagnosticSink& sink) {
  if (a.exec.expansion_depth >= kMaxExpansionDepth) {
    push_diagnostic(sink, diag_error_owned(DiagnosticCategory::MacroError, a.source_name, start, end,
                                           fmt::format("IRP/IRPC exceeded recursion limit of {}", kMaxExpansionDepth)));
    return;
  }
  const std::optional<std::string_view> stored = store_expansion_text(a, std::move(text), start, end, sink);
  if (!stored) return;
  const std::size_t before = sink.records.size();
  const std::vector<AsmStatement> statements = parse_generated_text(a, *stored, sink);
  for (std::size_t i = before; i < sink.records.size(); ++i) {
    sink.records[i].start = start;
    sink.records[i].end = end;
  }
  run_generated_statements(a, *stored, statements, start, end, final_pass, sink);
}

std::optional<std::vector<AsmStatement>> reparse_label_macro_call(Assembler& a, const AsmStatement& s,
                                                                  DiagnosticSink& sink) {
  if (generated_features(a).gas_rule == 0 || !s.label) return std::nullopt;
  const std::string_view text = a.current_source_text;
  const AsmLabel& label = *s.label;
  if (!macro_table_contains(a.macros, label.name) || label_has_colon(text, label) ||
      !on_char_boundary(text, label.start) || label.start >= text.size()) {
    return std::nullopt;
  }
  DiagnosticSink mine = new_diagnostic_sink(sink.levels);
  std::vector<AsmToken> tokens = lex_line_from(a, text, label.start, mine);
  std::vector<AsmStatement> statements =
      parse_generated_tokens(a, std::move(tokens), text, mine, GeneratedParseOptions{.share_setstr = false});
  if (statements.empty() || statements.front().label) return std::nullopt;
  extend_diagnostics(sink, mine.records);
  return statements;
}

std::optional<std::vector<AsmStatement>> reparse_register_alias_statement(Assembler& a, const AsmStatement& s) {
  const bool instruction = s.kind == K::Instruction || s.kind == K::BangInstruction;
  const auto* equ = s.kind == K::Equate && s.argument == 1 ? std::get_if<NamedValuePayload>(&s.payload) : nullptr;
  if (!instruction && equ == nullptr) return std::nullopt;
  const std::string_view text = a.current_source_text;
  const std::uint32_t from = s.label ? s.label->start : s.start;
  if (!on_char_boundary(text, from)) return std::nullopt;
  const std::string_view line = line_from(text, from);

  bool trigger = source_range_names_any(text, from, from + static_cast<std::uint32_t>(line.size()),
                                        a.exec.register_aliases);
  const auto* insn = instruction ? std::get_if<InstructionPayload>(&s.payload) : nullptr;
  if (equ != nullptr) {
    trigger = trigger || expr_names_alias(a, &equ->value);
  } else if (insn != nullptr) {
    for (const AsmOperand& op : insn->operands) {
      if (expr_names_alias(a, opt(op.expr)) || (op.index && !op.index->name.empty() && names_alias(a, op.index->name))) {
        trigger = true;
      }
    }
    trigger = trigger || line_mentions_declared_alias(a, s);
  }
  if (!trigger) return std::nullopt;

  DiagnosticSink mine = new_default_sink();
  std::vector<AsmToken> tokens = lex_line_from(a, text, from, mine);
  std::vector<AsmStatement> statements =
      parse_generated_tokens(a, std::move(tokens), text, mine, GeneratedParseOptions{.with_scope = true});
  if (mine.has_errors || statements.empty()) return std::nullopt;
  AsmStatement& first = statements.front();
  if (insn != nullptr) {
    auto* fresh = first.kind == K::Instruction || first.kind == K::BangInstruction
                      ? std::get_if<InstructionPayload>(&first.payload)
                      : nullptr;
    if (fresh == nullptr) return statements;
    fresh->flags = insn->flags;
    const bool same = fresh->operands.size() == insn->operands.size() &&
                      std::equal(fresh->operands.begin(), fresh->operands.end(), insn->operands.begin(), same_operand);
    if (same) return std::nullopt;
    return statements;
  }
  const auto* fresh = first.kind == K::Equate && first.argument == 1 ? std::get_if<NamedValuePayload>(&first.payload)
                                                                     : nullptr;
  if (fresh == nullptr) return std::nullopt;
  const ExprNode& x = fresh->value;
  const ExprNode& y = equ->value;
  const bool differs = x.kind != y.kind || x.int_value != y.int_value || x.name != y.name;
  return differs ? std::optional(std::move(statements)) : std::nullopt;
}

std::optional<AsmStatement> reparse_instruction_line(Assembler& a, const AsmStatement& instruction,
                                                     DiagnosticSink& sink) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  if (insn == nullptr) return std::nullopt;
  const std::string_view text = a.current_source_text;
  std::uint32_t from = insn->operands.empty() ? instruction.start : insn->operands.front().start;
  from = std::min<std::uint32_t>(from, static_cast<std::uint32_t>(text.size()));
  while (from > 0 && text[from - 1] != '\n' && text[from - 1] != '\r') --from;
  if (!on_char_boundary(text, from)) return std::nullopt;
  std::vector<AsmToken> tokens = lex_line_from(a, text, from, sink);
  std::vector<AsmStatement> statements = parse_generated_tokens(a, std::move(tokens), text, sink);
  for (AsmStatement& s : statements) {
    if (s.kind != K::Instruction && s.kind != K::BangInstruction) continue;
    auto* fresh = std::get_if<InstructionPayload>(&s.payload);
    if (fresh == nullptr) continue;
    fresh->flags = insn->flags;
    return std::move(s);
  }
  return std::nullopt;
}

}  // namespace vq::assembler
