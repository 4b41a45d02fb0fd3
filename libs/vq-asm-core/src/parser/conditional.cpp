// Conditional assembly: blocks with their arms and the knowledge kept
// across them, and the conditional keyword at the start of a line.
#include <fmt/format.h>

#include "vq/assembler/blocks.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/stmt_end.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using S = StatementKindCode;

void skip_newlines(AsmParser& p) {
  while (p.kind() == K::Newline && p.has_next()) p.advance();
}

bool refuse_depth(AsmParser& p, DiagnosticSink& sink) {
  ++p.conditional_depth;
  if (p.conditional_depth <= kMaxConditionalDepth) return false;
  const AsmToken& t = p.current();
  push_asm_error(p.diagnostics, Cat::ExprError, p.file_name, t.start, t.end, "conditional nesting too deep");
  push_asm_error(sink, Cat::ExprError, p.file_name, t.start, t.end, "conditional nesting too deep");
  --p.conditional_depth;
  return true;
}

struct Arms {
  std::vector<AsmStatement> then_body;
  std::vector<AsmDiagnostic> then_diagnostics;
  std::vector<AsmStatement> else_body;
  std::vector<AsmDiagnostic> else_diagnostics;
};

struct ElseIfArm {
  ExprNode condition;
  std::vector<AsmStatement> body;
  DiagnosticSink sink;
};

Arms parse_block(AsmParser& p, const Condition& condition, DiagnosticSink& sink, bool no_evaluation) {
  Arms out;
  if (refuse_depth(p, sink)) return out;
  std::optional<KnowledgeSnapshot> snapshot;
  StaticTruth truth = StaticTruth::Unknown;
  if (!no_evaluation) {
    snapshot = take_knowledge_snapshot(p);
    truth = condition_truth_at_parse(p, condition, sink);
  }
  bool raised = truth == StaticTruth::False;
  if (raised) ++p.skip_depth;
  bool earlier_true = truth == StaticTruth::True;
  bool earlier_unknown = truth == StaticTruth::Unknown;
  DiagnosticSink then_sink;
  DiagnosticSink else_sink;
  std::vector<ElseIfArm> else_ifs;
  enum class Current { Then, Else, ElseIf } current = Current::Then;
  const auto arm_body = [&]() -> std::vector<AsmStatement>& {
    return current == Current::Then ? out.then_body : current == Current::Else ? out.else_body : else_ifs.back().body;
  };
  const auto arm_sink = [&]() -> DiagnosticSink& {
    return current == Current::Then ? then_sink : current == Current::Else ? else_sink : else_ifs.back().sink;
  };
  const auto close_arm = [&]() {
    if (raised) --p.skip_depth;
    raised = false;
    if (snapshot) {
      close_knowledge_arm(p, *snapshot, truth);
      restore_knowledge_for_next_arm(p, *snapshot);
    }
  };
  const auto open_arm = [&](StaticTruth t) {
    truth = t;
    if (t == StaticTruth::True) earlier_true = true;
    if (t == StaticTruth::Unknown) earlier_unknown = true;
    raised = t == StaticTruth::False;
    if (raised) ++p.skip_depth;
  };
  const auto else_truth = [&]() {
    if (earlier_true) return StaticTruth::False;
    return earlier_unknown ? StaticTruth::Unknown : StaticTruth::True;
  };
  for (;;) {
    skip_newlines(p);
    if (p.kind() == K::Eof) {
      p.incomplete = true;
      break;
    }
    const ConditionalKeyword kw = peek_conditional_keyword(p);
    if (kw.cls == 255) {
      const std::size_t before = p.cursor;
      auto s = parse_label_field(p, arm_sink(), no_evaluation);
      if (s) arm_body().push_back(std::move(*s));
      if (p.cursor == before) p.advance();
      continue;
    }
    // The labels in front of the keyword.
    if (kw.index > p.cursor) {
      std::vector<AsmLabel> labels;
      const AsmToken first = p.current();
      while (p.cursor < kw.index) {
        if (p.kind() == K::LocalLabelDef) {
          if (auto s = parse_label_field(p, arm_sink(), no_evaluation)) arm_body().push_back(std::move(*s));
          continue;
        }
        const std::size_t before = p.cursor;
        if (auto l = parse_label(p, arm_sink())) labels.push_back(*l);
        if (p.cursor == before) p.advance();
      }
      if (!labels.empty()) {
        const std::optional<AsmLabel> head = labels.front();
        record_statement_labels(p, head, std::span<const AsmLabel>(labels).subspan(1), no_evaluation);
        AsmStatement s(S::LabelsOnly, first.start, first.end);
        s.label = labels.front();
        s.extra_labels.assign(labels.begin() + 1, labels.end());
        arm_body().push_back(std::move(s));
      }
    }
    const bool dotted = p.kind() == K::Dot;
    const AsmToken word = dotted ? p.peek(1) : p.current();
    if (p.kind_at(dotted ? 2 : 1) == K::Colon) {
      if (auto s = parse_label_field(p, arm_sink(), no_evaluation)) arm_body().push_back(std::move(*s));
      continue;
    }
    const std::string upper = ascii_uppercase(word.text);
    const AsmToken keyword_start = p.current();
    const auto consume_keyword = [&]() {
      if (dotted) p.advance();
      p.advance();
    };
    if (kw.cls == 2) {
      consume_keyword();
      break;
    }
    close_arm();
    if (kw.cls == 1 && upper == "ELSEIF" && p.features.genst_level == 0) {
      push_asm_diagnostic(sink, Cat::DirectiveIgnored, p.file_name, keyword_start.start, keyword_start.end,
                          "ELSEIF is not in GenST v1 (Devpac ST v1)");
    }
    consume_keyword();
    if (kw.cls == 0 || p.at_line_end()) {
      current = Current::Else;
      open_arm(else_truth());
      continue;
    }
    ExprNode cond = parse_expr(p, 0, sink);
    finish_statement(p, sink);
    StaticTruth t = StaticTruth::Unknown;
    if (earlier_true) {
      t = StaticTruth::False;
    } else if (!no_evaluation) {
      if (const auto v = eval_expr_at_parse(p, cond, nullptr, sink)) {
        t = *v == 0 ? StaticTruth::False : (earlier_unknown ? StaticTruth::Unknown : StaticTruth::True);
      }
    }
    else_ifs.push_back(ElseIfArm{std::move(cond), {}, DiagnosticSink{}});
    current = Current::ElseIf;
    open_arm(t);
  }
  if (raised) --p.skip_depth;
  if (snapshot) {
    close_knowledge_arm(p, *snapshot, truth);
    install_knowledge(p, *snapshot);
  }
  --p.conditional_depth;
  out.then_diagnostics = std::move(then_sink.records);
  out.else_diagnostics = std::move(else_sink.records);
  // ELSEIF arms become conditionals nested in the else-arm, the last
  // innermost.
  for (std::size_t i = else_ifs.size(); i-- > 0;) {
    ElseIfArm& arm = else_ifs[i];
    auto block = std::make_unique<ConditionalBlock>();
    block->condition.kind = ConditionKind::IfNe;
    const std::uint32_t start = arm.condition.start;
    const std::uint32_t end = arm.condition.end;
    block->condition.value = std::move(arm.condition);
    block->then_body = std::move(arm.body);
    block->then_diagnostics = std::move(arm.sink.records);
    block->else_body = std::move(out.else_body);
    block->else_diagnostics = std::move(out.else_diagnostics);
    AsmStatement nested(S::Conditional, start, end);
    nested.payload = ConditionalPayload{std::move(block)};
    out.else_body = std::vector<AsmStatement>{};
    out.else_body.push_back(std::move(nested));
    out.else_diagnostics.clear();
  }
  return out;
}

}  // namespace


ConditionalKeyword peek_conditional_keyword(AsmParser& p) {
  const std::size_t saved = p.cursor;
  DiagnosticSink scratch;
  for (;;) {
    if (p.kind() == K::LocalLabelDef) {
      p.advance();
      continue;
    }
    const std::size_t before = p.cursor;
    if (!parse_label(p, scratch) || p.cursor == before) break;
    if (p.at_line_end()) break;
  }
  ConditionalKeyword out;
  const std::size_t index = p.cursor;
  if (p.kind() == K::Dot) p.advance();
  const AsmToken& t = p.current();
  if (t.kind == K::Ident) {
    const std::string w = ascii_uppercase(t.text);
    if (w == "ELSE" || w == "ELSEC") {
      out.cls = 0;
    } else if (w == "ENDC" || w == "ENDIF") {
      out.cls = 2;
    } else if (w == "ELIF" || w == "ELSEIF") {
      out.cls = is_line_end_kind(p.kind_at(1)) ? 0 : 1;
    }
  }
  if (out.cls != 255) out.index = index;
  p.cursor = saved;
  return out;
}

std::optional<SplitConditionalLine> split_conditional_line(AsmParser& p) {
  const ConditionalKeyword kw = peek_conditional_keyword(p);
  if (kw.cls == 255) return std::nullopt;
  const std::size_t saved = p.cursor;
  SplitConditionalLine out;
  out.cls = kw.cls;
  DiagnosticSink scratch;
  while (p.cursor < kw.index) {
    if (p.kind() == K::LocalLabelDef) {
      out.labels += fmt::format("{}: ", p.current().local_number);
      p.advance();
      continue;
    }
    const std::size_t before = p.cursor;
    if (auto l = parse_label(p, scratch)) {
      if (l->is_local && !l->name.starts_with('.')) out.labels.push_back('.');
      out.labels += l->name;
      out.labels += ": ";
    }
    if (p.cursor == before) p.advance();
  }
  p.cursor = kw.index;
  if (p.kind() == K::Dot) p.advance();
  const std::uint32_t rest = p.current().end;
  out.rest = rest <= p.source.size() ? p.source.substr(rest) : std::string_view{};
  p.cursor = saved;
  return out;
}

AsmStatement parse_conditional_statement(AsmParser& p, Condition condition, DiagnosticSink& sink,
                                         bool no_evaluation) {
  const std::uint32_t start = p.current().start;
  while (!p.at_line_end()) p.advance();
  Arms arms = parse_block(p, condition, sink, no_evaluation);
  auto block = std::make_unique<ConditionalBlock>();
  block->condition = std::move(condition);
  block->then_body = std::move(arms.then_body);
  block->then_diagnostics = std::move(arms.then_diagnostics);
  block->else_body = std::move(arms.else_body);
  block->else_diagnostics = std::move(arms.else_diagnostics);
  AsmStatement s(S::Conditional, start, start);
  s.payload = ConditionalPayload{std::move(block)};
  return s;
}

AsmStatement parse_brace_conditional(AsmParser& p, Condition condition, DiagnosticSink& sink, bool no_evaluation) {
  const std::uint32_t start = p.current().start;
  if (refuse_depth(p, sink)) return AsmStatement(S::Empty, start, start);
  while (!p.at_line_end() && p.kind() != K::LBrace) p.advance();
  if (p.at_line_end()) finish_statement(p, sink);
  struct Tables {
    SetstrTables strings;
    MnemonicAliasMap aliases;
  };
  const auto copy = [&]() { return Tables{snapshot_setstr_tables(*p.setstr), p.mnemonic_aliases}; };
  const auto put = [&](const Tables& t) {
    {
      SetstrGuard g = lock_setstr_state(*p.setstr);
      g.tables() = t.strings;
    }
    p.mnemonic_aliases = t.aliases;
  };
  std::optional<Tables> s0;
  StaticTruth truth = StaticTruth::Unknown;
  if (!no_evaluation) {
    s0 = copy();
    truth = condition_truth_at_parse(p, condition, sink);
  }
  if (truth == StaticTruth::False) ++p.skip_depth;
  BraceBlock then_block = parse_brace_block(p, sink, no_evaluation);
  if (truth == StaticTruth::False) --p.skip_depth;
  std::optional<Tables> s1;
  if (!no_evaluation) s1 = copy();
  std::vector<AsmStatement> else_body;
  std::size_t look = p.cursor;
  while (p.at(look).kind == K::Newline) ++look;
  const AsmToken& after = p.at(look);
  if (after.kind == K::Ident && equals_ascii_nocase(after.text, "ELSE")) {
    if (s0) put(*s0);
    p.cursor = look;
    p.advance();
    while (!p.at_line_end() && p.kind() != K::LBrace) p.advance();
    if (p.at_line_end()) finish_statement(p, sink);
    if (truth == StaticTruth::True) ++p.skip_depth;
    BraceBlock else_block = parse_brace_block(p, sink, no_evaluation);
    if (truth == StaticTruth::True) --p.skip_depth;
    else_body = std::move(else_block.body);
  }
  if (!no_evaluation) {
    if (truth == StaticTruth::True) {
      put(*s1);
    } else if (truth == StaticTruth::False && else_body.empty()) {
      p.mnemonic_aliases = s0->aliases;
    }
  }
  --p.conditional_depth;
  auto block = std::make_unique<ConditionalBlock>();
  block->condition = std::move(condition);
  block->then_body = std::move(then_block.body);
  block->else_body = std::move(else_body);
  AsmStatement s(S::Conditional, start, start);
  s.payload = ConditionalPayload{std::move(block)};
  return s;
}

}  // namespace vq::assembler
