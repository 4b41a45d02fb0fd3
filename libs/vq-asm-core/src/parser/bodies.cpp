// Bodies of statements: repeat and macro bodies and brace blocks.
#include "vq/assembler/blocks.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/stmt_end.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

bool reads(const AsmToken& t, std::string_view word) {
  return t.kind == K::Ident && t.text.size() == word.size() && equals_ascii_nocase(t.text, word);
}

void skip_newlines(AsmParser& p) {
  while (p.kind() == K::Newline && p.has_next()) p.advance();
}

// ENDR or ENDM (or one of them after a dot) at the cursor, consumed.
bool take_end_word(AsmParser& p, bool endr_too) {
  const bool dotted = p.kind() == K::Dot;
  const AsmToken& w = dotted ? p.peek(1) : p.current();
  if (!(reads(w, "ENDM") || (endr_too && reads(w, "ENDR")))) return false;
  if (dotted) p.advance();
  p.advance();
  return true;
}

bool is_until_word(const AsmToken& t) {
  if (t.kind != K::Ident) return false;
  for (std::string_view w : {"UNTIL", "UNTILEQ", "UNTILNE", "UNTILLT", "UNTILGT", "UNTILLE", "UNTILGE"}) {
    if (reads(t, w)) return true;
  }
  return false;
}

void refuse_nesting(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken& t = p.current();
  push_asm_error(p.diagnostics, Cat::ExprError, p.file_name, t.start, t.end, "conditional nesting too deep");
  push_asm_error(sink, Cat::ExprError, p.file_name, t.start, t.end, "conditional nesting too deep");
}

// The lines of a repeat body (up to ENDR or ENDM) or of a macro body (up
// to ENDM only), with or without their dots, or to the end of input. A line
// that yields no statement (taken as a comment, or refused with its own
// message) is skipped when the cursor moved; the body ends there when it
// did not, and a macro body also when the line ran to the end of input.
std::vector<AsmStatement> parse_lines_to_end_word(AsmParser& p, DiagnosticSink& sink, bool no_evaluation,
                                                  bool macro_body) {
  std::vector<AsmStatement> body;
  for (;;) {
    skip_newlines(p);
    if (take_end_word(p, !macro_body)) return body;
    if (p.kind() == K::Eof) {
      p.incomplete = true;
      return body;
    }
    const std::size_t before = p.cursor;
    auto s = parse_label_field(p, sink, no_evaluation);
    if (s) {
      body.push_back(std::move(*s));
      continue;
    }
    if (p.cursor == before || (macro_body && p.kind() == K::Eof)) return body;
  }
}

}  // namespace

BodyNesting::BodyNesting(AsmParser& p, DiagnosticSink& sink) : parser_(p) {
  if (p.body_depth >= kMaxBodyDepth) {
    refused_ = true;
    const AsmToken& t = p.current();
    push_asm_error(p.diagnostics, Cat::SyntaxError, p.file_name, t.start, t.end, "statement body nesting too deep");
    push_asm_error(sink, Cat::SyntaxError, p.file_name, t.start, t.end, "statement body nesting too deep");
    return;
  }
  ++p.body_depth;
}

BodyNesting::~BodyNesting() {
  if (!refused_) --parser_.body_depth;
}

std::vector<AsmStatement> parse_repeat_body(AsmParser& p, DiagnosticSink& sink, bool no_evaluation) {
  const BodyNesting nesting(p, sink);
  if (nesting.refused()) return {};
  return parse_lines_to_end_word(p, sink, no_evaluation, false);
}

UntilBody parse_until_body(AsmParser& p, DiagnosticSink& sink, bool no_evaluation) {
  UntilBody out;
  const BodyNesting nesting(p, sink);
  if (nesting.refused()) {
    out.condition = ExprNode::int_literal(1, p.current().start, p.current().end);
    return out;
  }
  for (;;) {
    skip_newlines(p);
    if (is_until_word(p.current())) {
      p.advance();
      out.condition = parse_expr(p, 0, sink);
      if (accept_kind(p, K::Comma)) out.condition = parse_expr(p, 0, sink);
      return out;
    }
    if (p.kind() == K::Eof) {
      p.incomplete = true;
      out.condition = ExprNode::int_literal(1, p.current().start, p.current().end);
      return out;
    }
    const std::size_t before = p.cursor;
    auto s = parse_label_field(p, sink, no_evaluation);
    if (s) {
      out.body.push_back(std::move(*s));
      continue;
    }
    if (p.cursor == before) {
      out.condition = ExprNode::int_literal(1, p.current().start, p.current().end);
      return out;
    }
  }
}

BraceBlock parse_brace_block(AsmParser& p, DiagnosticSink& sink, bool no_evaluation) {
  BraceBlock b;
  const BodyNesting nesting(p, sink);
  if (nesting.refused()) return b;
  skip_newlines(p);
  if (p.kind() != K::LBrace) {
    if (p.kind() == K::Eof) p.incomplete = true;
    push_asm_error(sink, Cat::SyntaxError, p.file_name, p.current().start, p.current().end, "'{' expected");
    return b;
  }
  b.braced = 1;
  b.open = p.current().end;
  p.advance();
  for (;;) {
    skip_newlines(p);
    if (p.kind() == K::Eof) {
      p.incomplete = true;
      push_asm_error(sink, Cat::SyntaxError, p.file_name, p.current().start, p.current().end,
                     no_evaluation ? "unclosed macro body \xE2\x80\x94 '}' expected"
                                   : "unclosed brace block \xE2\x80\x94 '}' expected");
      b.close = p.current().start;
      return b;
    }
    if (p.kind() == K::RBrace) {
      b.close = p.current().start;
      p.advance();
      return b;
    }
    const std::size_t before = p.cursor;
    auto s = parse_label_field(p, sink, no_evaluation);
    if (s) {
      b.body.push_back(std::move(*s));
      continue;
    }
    if (p.cursor == before || p.kind() == K::Eof) {
      b.close = p.current().start;
      return b;
    }
  }
}

std::vector<AsmStatement> parse_brace_body(AsmParser& p, DiagnosticSink& sink, bool no_evaluation) {
  ++p.conditional_depth;
  if (p.conditional_depth > kMaxConditionalDepth) {
    refuse_nesting(p, sink);
    --p.conditional_depth;
    return {};
  }
  BraceBlock b = parse_brace_block(p, sink, no_evaluation);
  --p.conditional_depth;
  return std::move(b.body);
}

MacroBody parse_macro_body(AsmParser& p, DiagnosticSink& sink) {
  MacroBody out;
  const bool brace = p.features.brace_blocks != 0;
  if (!brace || p.kind() != K::LBrace) finish_statement(p, sink);
  // What the body's lines define is not known until the macro is expanded:
  // the knowledge goes back to what it was, macro names aside.
  KnowledgeSnapshot snapshot = take_knowledge_snapshot(p);
  if (brace) {
    BraceBlock b = parse_brace_block(p, sink, true);
    out.body = std::move(b.body);
    out.braced = b.braced;
    out.open = b.open;
    out.close = b.close;
  } else {
    const BodyNesting nesting(p, sink);
    if (!nesting.refused()) out.body = parse_lines_to_end_word(p, sink, true, true);
  }
  install_after_macro_body(p, snapshot);
  p.pending_equr = false;
  p.pending_string_value.reset();
  return out;
}

std::optional<AsmStatement> parse_statement_with_macros(AsmParser& p, MacroSnapshot macros, DiagnosticSink& sink) {
  p.macros = std::move(macros);
  std::optional<AsmStatement> result;
  for (;;) {
    skip_newlines(p);
    if (p.kind() == K::Eof) break;
    const std::size_t before = p.cursor;
    result = parse_label_field(p, sink, false);
    if (result) break;
    if (p.cursor == before) break;
  }
  extend_diagnostics(sink, p.diagnostics.records);
  p.diagnostics.records.clear();
  return result;
}

}  // namespace vq::assembler
