// The directive rows of conditional assembly, repeats, macros, processor
// selection, files, listing control and the stack shorthands.
#include <fmt/format.h>

#include "directive_rows.hpp"

namespace vq::assembler {

namespace directive_rows {

namespace {

// The condition of IF and IFNE, with a comparison between two expressions.
Condition if_condition(Row& r) {
  // A comparison is turned into a test of a difference against zero. IF 5 >= 3 becomes IfGe with
  // the value 5 - 3 = 2, which holds. Without an operator the condition stays IfNe on the
  // expression itself.
  Condition c;
  c.kind = ConditionKind::IfNe;
  ExprNode a = r.expression();
  ConditionKind by = ConditionKind::IfNe;
  switch (r.p.kind()) {
    case K::Ge: by = ConditionKind::IfGe; break;
    case K::Le: by = ConditionKind::IfLe; break;
    case K::Eq: by = ConditionKind::IfEq; break;
    case K::Gt: by = ConditionKind::IfGt; break;
    case K::Lt: by = ConditionKind::IfLt; break;
    // No comparison follows, so the single expression is the whole condition and nothing more is
    // consumed.
    default: c.value = std::move(a); return c;
  }
  r.p.advance();
  c.kind = by;
  // The left side was parsed into a local before this call, because C++ does not fix the order in
  // which arguments are evaluated.
  c.value = make_subtraction(std::move(a), r.expression());
  return c;
}

// Parses the arms of a conditional whose condition has already been read. The brace form is chosen
// by the caller, and only the IF row can ask for it.
DirectiveResult conditional(Row& r, Condition c, bool brace_form) {
  AsmStatement s = brace_form ? parse_brace_conditional(r.p, std::move(c), r.sink, r.call.no_evaluation)
                              : parse_conditional_statement(r.p, std::move(c), r.sink, r.call.no_evaluation);
  return r.made(std::move(s));
}

// IIF condition, statement: a conditional of one statement on one line.
[[gnu::noinline]] DirectiveResult iif(Row& r) {
  AsmParser& p = r.p;
  Condition c = if_condition(r);
  accept_kind(p, K::Comma);
  const bool no_eval = r.call.no_evaluation;
  // The snapshot is taken before the statement is parsed, as that statement may change what the
  // parser knows. With evaluation off there is no snapshot, and truth stays Unknown.
  std::optional<KnowledgeSnapshot> snapshot;
  StaticTruth truth = StaticTruth::Unknown;
  if (!no_eval) {
    snapshot = take_knowledge_snapshot(p);
    truth = condition_truth_at_parse(p, c, r.sink);
  }
  // A condition known to be false has its statement parsed but not acted on. In IIF 0, followed by
  // SETSTR NAME,"x", parse_named_setstr sees a skip depth above zero and records nothing, yet the
  // statement still lands in the block.
  if (truth == StaticTruth::False) ++p.skip_depth;
  std::optional<AsmStatement> inner;
  {
    // The statement of the line is a body of one: IIF 1, IIF 1, ... nests.
    // Refused, the rest of the line is dropped with the nesting message.
    const BodyNesting nesting(p, r.sink);
    if (nesting.refused()) {
      skip_line(p);
    } else if (!p.at_line_end()) {
      inner = parse_statement(p, r.sink, no_eval);
    }
  }
  // This undoes the increment above under the same test, so truth must not change between the two.
  if (truth == StaticTruth::False) --p.skip_depth;
  if (snapshot) {
    // The arm is closed against the snapshot with the truth of the condition, and the outcome is
    // installed as the parser's knowledge. Both steps belong together and run only when a snapshot
    // was taken.
    close_knowledge_arm(p, *snapshot, truth);
    install_knowledge(p, *snapshot);
  }
  auto block = std::make_unique<ConditionalBlock>();
  block->condition = std::move(c);
  // The body stays empty when nothing follows the condition or when the nesting was refused; the
  // conditional itself is returned either way.
  if (inner) block->then_body.push_back(std::move(*inner));
  return r.with(S::Conditional, ConditionalPayload{std::move(block)});
}

// The depths a body runs at, from its count known while parsing.
struct BodyDepth {
  AsmParser& p;
  bool skip = false;
  bool repeat = false;
  // The depths go up here and come down in the destructor, so a block scope around the parsing of
  // a body is enough to keep them balanced on every way out. The flags are stored because the
  // destructor must undo just what was done.
  BodyDepth(AsmParser& parser, bool skip_it, bool repeat_it) : p(parser), skip(skip_it), repeat(repeat_it) {
    if (skip) ++p.skip_depth;
    if (repeat) ++p.repeat_depth;
  }
  ~BodyDepth() {
    if (skip) --p.skip_depth;
    if (repeat) --p.repeat_depth;
  }
  // A copy would lower the depths a second time. Functions can still return a BodyDepth by value,
  // since the returned temporary is built directly in the caller's variable.
  BodyDepth(const BodyDepth&) = delete;
  BodyDepth& operator=(const BodyDepth&) = delete;
};

// The body is parsed once; what it knows holds only when it runs exactly
// once. A body that runs again sees the values its own first run left
// (CNT SET CNT*2 three times is 8, not 2), so it is read as a repeat
// body: what it sets is not known while parsing.
BodyDepth counted_depth(Row& r, const ExprNode& count, bool is_while) {
  if (r.call.no_evaluation) return BodyDepth(r.p, false, true);
  // A count that cannot be worked out while parsing is treated like several passes, the cautious
  // reading: the body is parsed, but what it sets is not taken as known.
  const auto v = eval_expr_at_parse(r.p, count, nullptr, r.sink);
  if (!v) return BodyDepth(r.p, false, true);
  // A repeat runs for a count of 1 or more, a while for anything but 0. A value of -2 therefore
  // skips a repeat body but not a while body.
  const bool live = is_while ? *v != 0 : *v >= 1;
  if (!live) return BodyDepth(r.p, true, false);
  // For a repeat, 0 skips the body, 1 runs it as ordinary code and 3 makes it a repeat body. A
  // while that is live is always a repeat body, as its condition says nothing about the number of
  // passes.
  return BodyDepth(r.p, false, is_while || *v != 1);
}

// Tokens before a brace are skipped; at a line end the statement end runs.
void up_to_brace(Row& r) {
  AsmParser& p = r.p;
  while (!p.at_line_end() && p.kind() != K::LBrace) p.advance();
  if (p.at_line_end()) finish_statement(p, r.sink);
}

DirectiveResult genpc_repeat(Row& r) {
  AsmParser& p = r.p;
  // What follows the word selects the form. An operand is a count with a braced body, while a
  // brace or a line end starts the form that closes with UNTIL.
  if (p.kind() != K::LBrace && !p.at_line_end()) {
    ExprNode count = r.expression();
    up_to_brace(r);
    std::vector<AsmStatement> body;
    {
      // The inner block ends the raised depth as soon as the body is parsed. The count is also
      // evaluated here, before it is moved into the payload.
      const BodyDepth depth = counted_depth(r, count, false);
      body = parse_brace_body(p, r.sink, r.call.no_evaluation);
    }
    return r.with(S::Repeat, BodyPayload{std::move(count), std::move(body)});
  }
  up_to_brace(r);
  std::vector<AsmStatement> body;
  {
    // The condition comes after the body, so the number of passes is not known yet and the body is
    // read as one that repeats.
    const BodyDepth depth(p, false, true);
    body = parse_brace_body(p, r.sink, r.call.no_evaluation);
  }
  if (!next_is_until(p)) {
    const AsmToken& at = p.current();
    push_asm_error(r.sink, Cat::SyntaxError, p.file_name, at.start, at.end, "UNTIL expected after REPEAT { … }");
    skip_line_ends(p);
    // Running out of input here means the UNTIL may simply not have been typed yet. The flag tells
    // that apart from a plain mistake; in both cases the error is given and the parsed body is
    // dropped.
    if (p.kind() == K::Eof) p.incomplete = true;
    return r.none();
  }
  skip_line_ends(p);
  // Steps over the word UNTIL, which next_is_until has only looked at.
  p.advance();
  // The tokens after the condition are skipped up to the line end or a right brace. The brace is
  // left in place, because it may close a body that surrounds this one.
  ExprNode condition = r.expression();
  while (!p.at_line_end() && p.kind() != K::RBrace) p.advance();
  return r.with(S::RepeatUntil, BodyPayload{std::move(condition), std::move(body)});
}

DirectiveResult repeat_block(Row& r, bool note) {
  AsmParser& p = r.p;
  if (note) r.note_g1("REPT");
  ExprNode count = r.expression();
  // The line of the count has to be finished before the body parser starts, so that the body
  // begins with the next statement.
  finish_statement(p, r.sink);
  std::vector<AsmStatement> body;
  {
    // Example: REPT 0 parses its lines as skipped, REPT 1 as if they stood outside, and REPT 4
    // with their definitions uncertain.
    const BodyDepth depth = counted_depth(r, count, false);
    body = parse_repeat_body(p, r.sink, r.call.no_evaluation);
  }
  return r.with(S::Repeat, BodyPayload{std::move(count), std::move(body)});
}

[[gnu::noinline]] DirectiveResult irp_block(Row& r, bool characters) {
  AsmParser& p = r.p;
  r.note_g3(characters ? "IRPC" : "IRP");
  const std::string_view symbol = expect_identifier(p, r.sink).value_or(std::string_view{});
  accept_kind(p, K::Comma);
  std::vector<std::string_view> values;
  std::string_view text;
  // IRPC runs over the characters of one string and IRP over a list of values. From here on both
  // need only to know whether there are no values, one or several.
  if (characters) {
    text = parse_irpc_string(p, r.sink);
  } else {
    values = parse_irp_values(p);
  }
  finish_statement(p, r.sink);
  const bool empty = characters ? text.empty() : values.empty();
  // A body run for more than one value runs again after itself.
  const bool several = characters ? text.size() > 1 : values.size() > 1;
  std::vector<AsmStatement> body;
  {
    // No values skip the body and several make it a repeat body, while a single one leaves both
    // depths alone. IRPC over "ab" has two characters and counts as several. With evaluation off
    // neither depth is raised.
    const BodyDepth depth(p, empty && !r.call.no_evaluation, several && !r.call.no_evaluation);
    body = parse_repeat_body(p, r.sink, r.call.no_evaluation);
  }
  if (characters) return r.with(S::Irpc, IrpcPayload{symbol, text, std::move(body)});
  return r.with(S::Irp, IrpPayload{symbol, std::move(values), std::move(body)});
}

// Turns PUSH and POP into a movem of longwords between the registers and the stack. The operands
// swap sides: a push writes the list to -(A7), a pop reads (A7)+ into the list.
DirectiveResult stack_shorthand(Row& r, bool push, bool all) {
  AsmParser& p = r.p;
  const AsmToken first = p.current();
  AsmOperand list = AsmOperand::of(OperandKind::RegList, first.start, first.start);
  if (all) {
    // This sets bits 0 to 14, which are D0 to D7 and A0 to A6. Bit 15 is the stack register, which
    // the transfer itself is moving.
    list.mask = 0x7FFF;
  } else {
    const RegisterListOperand probe = try_parse_register_list_operand(p);
    // Operands that do not form a register list are parsed as ordinary ones and kept as an
    // instruction named PUSH or POP, so the line is not lost and no movem is made up for it.
    if (!probe.ok) {
      InstructionPayload op;
      op.operands = parse_operand_list(p, r.sink);
      op.mnemonic = push ? "PUSH" : "POP";
      op.size = kSizeLong;
      op.end_start = p.current().start;
      op.end_end = p.current().end;
      return r.with(S::Instruction, std::move(op));
    }
    list.mask = probe.mask;
    list.end = previous_end(p);
  }
  // The stack operand has no text in the source, so it gets an empty span at the first operand
  // token.
  AsmOperand stack = AsmOperand::of(push ? OperandKind::AddrPreDec : OperandKind::AddrPostInc, first.start, first.start);
  stack.reg = 7;
  InstructionPayload op;
  if (push) {
    op.operands.push_back(std::move(list));
    op.operands.push_back(std::move(stack));
  } else {
    op.operands.push_back(std::move(stack));
    op.operands.push_back(std::move(list));
  }
  op.mnemonic = "movem";
  op.size = kSizeLong;
  op.end_start = first.start;
  op.end_end = first.end;
  return r.with(S::Instruction, std::move(op));
}

// Drops everything up to a line that begins with EREM, with or without a dot. Reaching the end of
// the input closes the block without a message.
DirectiveResult rem_block(Row& r) {
  AsmParser& p = r.p;
  finish_statement(p, r.sink);
  for (;;) {
    if (p.kind() == K::Eof) return r.none();
    const bool dotted = p.kind() == K::Dot;
    // In the dotted form the word is one token further on, and it is only looked at here; the
    // advances follow once it is known to be EREM.
    const AsmToken& w = dotted ? p.peek(1) : p.current();
    if (w.kind == K::Ident && equals_ascii_nocase(w.text, "EREM")) {
      if (dotted) p.advance();
      p.advance();
      return r.none();
    }
    // Skipping to the line end and then over it means that only the first word of each line is
    // tested. EREM in the middle of a line does not end the block.
    skip_line(p);
    p.advance();
  }
}

// Accepts a file name alone or a number before it, with an optional comma between. A line without
// a name is accepted and leaves no statement, even when a number was read.
DirectiveResult source_file(Row& r) {
  AsmParser& p = r.p;
  if (p.kind() == K::Str) {
    const std::string_view name = p.current().text;
    p.advance();
    skip_line(p);
    return r.with(S::SourceFile, SourceFilePayload{std::nullopt, name});
  }
  if (p.at_line_end()) return r.accepted();
  ExprNode number = r.expression();
  accept_kind(p, K::Comma);
  if (p.kind() != K::Str) return r.accepted();
  const std::string_view name = p.current().text;
  p.advance();
  skip_line(p);
  return r.with(S::SourceFile, SourceFilePayload{std::move(number), name});
}

DirectiveResult module_name(Row& r, bool any_form) {
  AsmParser& p = r.p;
  std::string_view name;
  const AsmToken t = p.current();
  if (t.kind == K::Ident) {
    name = t.text;
  } else if (any_form && t.kind == K::Str) {
    name = t.text;
  } else if (any_form) {
    const std::string_view s = token_source(p, t);
    // A name in single quotes can arrive as a token that is not a string, so its source text is
    // cut by hand: 'ab' has 4 characters, of which 2 are kept from position 1. The length test
    // keeps a single quote mark from counting as both ends and making the length wrap below zero.
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') name = s.substr(1, s.size() - 2);
  }
  skip_line(p);
  return r.with(S::Module, TextPayload{name});
}

DirectiveResult fail_statement(Row& r) {
  AsmParser& p = r.p;
  std::string_view text;
  if (p.kind() == K::Str) {
    text = p.current().text;
    p.advance();
  }
  // The text is optional and stays empty if there is none. The last argument keeps whether the
  // directive was written with a dot.
  return r.with(S::Fail, TextPayload{text}, r.call.dotted ? 1 : 0);
}

// The rows that own a body of statements. Each has a frame of its own off
// the path that nested bodies take through the dispatcher at every level.
[[gnu::noinline]] DirectiveResult conditional_row(Row& r, Dir id) {
  AsmParser& p = r.p;
  switch (id) {
    case Dir::IfDef:
    case Dir::IfNotDef: {
      Condition cond;
      cond.kind = id == Dir::IfDef ? ConditionKind::IfDef : ConditionKind::IfNotDef;
      // IFDEF and IFNDEF read their operand through a symbol parser of their own, whereas the
      // macro tests below take a plain identifier. A missing macro name becomes an empty one.
      cond.name = parse_defined_symbol(p, r.sink);
      return conditional(r, std::move(cond), false);
    }
    case Dir::IfMacroDef:
    case Dir::IfMacroNotDef: {
      Condition cond;
      cond.kind = id == Dir::IfMacroDef ? ConditionKind::IfMacroDef : ConditionKind::IfMacroNotDef;
      cond.name = expect_identifier(p, r.sink).value_or(std::string_view{});
      return conditional(r, std::move(cond), false);
    }
    case Dir::IfEq:
    case Dir::IfGt:
    case Dir::IfGe:
    case Dir::IfLt:
    case Dir::IfLe: {
      Condition cond;
      cond.kind = id == Dir::IfEq   ? ConditionKind::IfEq
                  : id == Dir::IfGt ? ConditionKind::IfGt
                  : id == Dir::IfGe ? ConditionKind::IfGe
                  : id == Dir::IfLt ? ConditionKind::IfLt
                                    : ConditionKind::IfLe;
      // These forms compare one expression with zero, so the directive itself supplies the
      // comparison and no operator is looked for, unlike in IF.
      cond.value = r.expression();
      return conditional(r, std::move(cond), false);
    }
    // IF and IFNE are the only conditionals that may use braces, and do so only under genpc.
    case Dir::If: return conditional(r, if_condition(r), r.genpc());
    case Dir::IfC:
    case Dir::IfNc: {
      r.note_g1(id == Dir::IfC ? "IFC" : "IFNC");
      Condition cond;
      cond.kind = id == Dir::IfC ? ConditionKind::IfC : ConditionKind::IfNc;
      // The operands are compared as text and are therefore not read as expressions. IFB and IFNB
      // use the same reader for their single operand.
      cond.first = parse_text_operand(p);
      accept_kind(p, K::Comma);
      cond.second = parse_text_operand(p);
      return conditional(r, std::move(cond), false);
    }
    case Dir::IfB:
    case Dir::IfNb: {
      Condition cond;
      cond.kind = id == Dir::IfB ? ConditionKind::IfB : ConditionKind::IfNb;
      cond.first = parse_text_operand(p);
      return conditional(r, std::move(cond), false);
    }
    default: return r.not_directive();
  }
}

[[gnu::noinline]] DirectiveResult repeat_row(Row& r, Dir id) {
  AsmParser& p = r.p;
  const DirectiveCall& c = r.call;
  switch (id) {
    case Dir::Rept: return repeat_block(r, true);
    case Dir::Rep:
      // REP counts as a repeat only with a dot. A dotted REP with nothing after it is taken
      // without opening a body.
      if (!c.dotted) return r.not_directive();
      if (p.at_line_end()) return r.none();
      return repeat_block(r, false);
    case Dir::Rpt: return r.genpc() ? genpc_repeat(r) : r.not_directive();
    case Dir::Repeat: {
      // The order of the dialect tests matters: genpc has its braced forms, Devpac refuses the
      // word, and what is left uses the form that ends with UNTIL.
      if (r.genpc()) return genpc_repeat(r);
      if (r.devpac()) return r.devpac_rejection();
      finish_statement(p, r.sink);
      UntilBody until;
      {
        const BodyDepth depth(p, false, true);
        // The condition is parsed together with the body, so it is read at the repeat depth too.
        // The result is declared outside the block so that it outlives the depth.
        until = parse_until_body(p, r.sink, c.no_evaluation);
      }
      return r.with(S::RepeatUntil, BodyPayload{std::move(until.condition), std::move(until.body)});
    }
    case Dir::While: {
      if (!r.genpc()) return r.not_directive();
      ExprNode condition = r.expression();
      up_to_brace(r);
      std::vector<AsmStatement> body;
      {
        // The condition is evaluated once here, with what is known before the loop. If it is zero
        // the body is skipped; any other outcome makes it a repeat body.
        const BodyDepth depth = counted_depth(r, condition, true);
        body = parse_brace_body(p, r.sink, c.no_evaluation);
      }
      return r.with(S::While, BodyPayload{std::move(condition), std::move(body)});
    }
    default: return r.not_directive();
  }
}

[[gnu::noinline]] DirectiveResult macro_row(Row& r) {
  AsmParser& p = r.p;
  // The label in front of MACRO is the macro's name, not a label of this place. It is taken off
  // the parser before the body is read, so that it cannot be handled as a label as well.
  const std::optional<std::string_view> name = p.current_label;
  p.current_label.reset();
  auto s = parse_macro_directive(p, r.sink, name, r.call.name_start, r.call.name_end, r.call.no_evaluation);
  if (!s) return r.none();
  return r.made(std::move(*s));
}

}  // namespace

// Decides which rows the dispatcher sends to run_body_row. An id with a body that is missing here
// ends in run_block_row, which has no case for it and answers not_directive, so the list must
// follow the switches of the body rows.
bool is_body_row(Dir id) {
  switch (id) {
    case Dir::IfDef:
    case Dir::IfNotDef:
    case Dir::IfMacroDef:
    case Dir::IfMacroNotDef:
    case Dir::IfEq:
    case Dir::If:
    case Dir::IfGt:
    case Dir::IfGe:
    case Dir::IfLt:
    case Dir::IfLe:
    case Dir::IfC:
    case Dir::IfNc:
    case Dir::IfB:
    case Dir::IfNb:
    case Dir::Iif:
    case Dir::Rept:
    case Dir::Rep:
    case Dir::Rpt:
    case Dir::Repeat:
    case Dir::While:
    case Dir::Irp:
    case Dir::Irpc:
    case Dir::Macro: return true;
    default: return false;
  }
}

// Sends each id to its handler. The default takes the whole IF family, so an id listed in
// is_body_row but handled nowhere is refused by conditional_row.
DirectiveResult run_body_row(Row& r, Dir id) {
  switch (id) {
    case Dir::Iif: return iif(r);
    case Dir::Irp: return irp_block(r, false);
    case Dir::Irpc: return irp_block(r, true);
    case Dir::Macro: return macro_row(r);
    case Dir::Rept:
    case Dir::Rep:
    case Dir::Rpt:
    case Dir::Repeat:
    case Dir::While: return repeat_row(r, id);
    default: return conditional_row(r, id);
  }
}

// The last switch a directive can reach. Many rows test the dialect first and give the name back
// with not_directive; others are accepted without effect, so that sources written for another
// assembler still parse.
DirectiveResult run_block_row(Row& r, Dir id) {
  AsmParser& p = r.p;
  const DirectiveCall& c = r.call;
  switch (id) {
    case Dir::Endm:
      // A macro definition consumes its own ENDM, so one that arrives here stands alone. The
      // remark is left out when evaluation is off.
      if (!c.no_evaluation) {
        push_asm_diagnostic(r.sink, Cat::ParserHeuristic, p.file_name, r.after.start, r.after.end,
                            "ENDM outside macro definition");
      }
      return r.none();
    case Dir::MacroExit: return r.kind(S::MacroExit);
    case Dir::BlockEnd: return r.none();
    case Dir::UndefMac: {
      if (!(r.rmac() || r.madmac())) return r.not_directive();
      NameListPayload names;
      while (p.kind() == K::Ident) {
        names.names.push_back(p.current().text);
        p.advance();
        // Stops at the first name without a comma after it. A comma at the end of the line is
        // tolerated, since the loop then finds no identifier.
        if (!accept_kind(p, K::Comma)) break;
      }
      return r.with(S::UndefineMacros, std::move(names));
    }
    case Dir::AltMacro: return r.kind(S::AltMacro, 1);
    case Dir::NoAltMacro: return r.kind(S::AltMacro, 0);
    case Dir::Cargs: return r.made(parse_argument_offsets(p, r.sink, false));
    case Dir::Pargs:
      if (r.brainstorm()) return r.made(parse_argument_offsets(p, r.sink, true));
      if (r.madmac()) return r.made(parse_argument_offsets(p, r.sink, false));
      return r.not_directive();
    case Dir::Rem: return rem_block(r);
    case Dir::Assert: {
      if (r.gas()) return r.accepted();
      ExprListPayload conditions;
      conditions.values.push_back(r.expression());
      while (p.kind() == K::Comma) {
        p.advance();
        // A string after a comma is the message and ends the conditions; it is not stored. ASSERT
        // A,B,"text" gives two conditions.
        if (p.kind() == K::Str) break;
        conditions.values.push_back(r.expression());
      }
      return r.with(S::Assert, std::move(conditions));
    }

    case Dir::Cpu: return r.made(parse_cpu_target(p, r.sink));
    case Dir::Fpu: return r.made(parse_fpu_target(p, r.sink));
    case Dir::PushCpu: return r.made(parse_push_cpu(p, r.sink));
    case Dir::PopCpu: return r.kind(S::PopCpu);
    case Dir::Mc68000:
    case Dir::Mc68008:
    case Dir::Mc68010:
    case Dir::Mc68020:
    case Dir::Mc68030:
    case Dir::Mc68040:
    case Dir::Mc68060:
    case Dir::Mc68881:
    case Dir::Mc68882:
    case Dir::Mc68851: {
      // Only RMAC switches the processor with these names. Devpac refuses them and other dialects
      // accept them without effect.
      if (!r.rmac()) return r.devpac() ? r.devpac_rejection() : r.accepted();
      switch (id) {
        case Dir::Mc68000:
        // The 68008 shares code 0 with the 68000, and the rest count up to 5 for the 68060. The
        // 68881 and 68882 set the FPU to 1 and 2 instead, and the 68851 makes no statement.
        case Dir::Mc68008: return r.kind(S::Cpu, 0);
        case Dir::Mc68010: return r.kind(S::Cpu, 1);
        case Dir::Mc68020: return r.kind(S::Cpu, 2);
        case Dir::Mc68030: return r.kind(S::Cpu, 3);
        case Dir::Mc68040: return r.kind(S::Cpu, 4);
        case Dir::Mc68060: return r.kind(S::Cpu, 5);
        case Dir::Mc68881: return r.kind(S::Fpu, 1);
        case Dir::Mc68882: return r.kind(S::Fpu, 2);
        default: return r.none();
      }
    }
    case Dir::Machine:
      r.note_g3("MACHINE");
      // At this level a processor given as a bare number is an error, while a name such as MC68020
      // passes. The line is accepted in both cases.
      if (r.f().genst_level == 2 && p.kind() == K::Int) {
        push_asm_error(r.sink, Cat::SyntaxError, p.file_name, r.after.start, r.after.end, "wrong processor");
      }
      return r.accepted();
    case Dir::Inform: r.note_g3("INFORM"); return r.accepted();
    case Dir::Pic: {
      // Position-independent code counts as on unless the word is off, so a missing or wrong word
      // gives an error and a statement with the value 1.
      std::uint8_t on = 1;
      if (p.kind() == K::Ident && equals_ascii_nocase(p.current().text, "off")) {
        on = 0;
        p.advance();
      } else if (p.kind() == K::Ident && equals_ascii_nocase(p.current().text, "on")) {
        p.advance();
      } else {
        push_asm_error(r.sink, Cat::SyntaxError, p.file_name, r.after.start, r.after.end,
                       "expected 'on' or 'off' after pic");
      }
      return r.kind(S::Pic, on);
    }
    case Dir::Opt: return r.made(r.rmac() ? parse_option_words(p, r.sink) : parse_devpac_options(p, r.sink));
    case Dir::Default:
      if (r.genpc()) {
        const bool word = p.kind() == K::Ident && (equals_ascii_nocase(p.current().text, "BYTE") ||
                                                   equals_ascii_nocase(p.current().text, "WORD"));
        if (!word) {
          push_asm_error(r.sink, Cat::SyntaxError, p.file_name, r.after.start, r.after.end,
                         "expected BYTE or WORD after DEFAULT");
        }
        return r.accepted();
      }
      // Outside genpc the word is taken only before a number. Otherwise it is given back, so that
      // it can still be the name of something else.
      return p.kind() == K::Int ? r.accepted() : r.not_directive();
    case Dir::Relocation: {
      if (!r.genpc()) return r.not_directive();
      const bool ok = p.kind() == K::Ident &&
                      (equals_ascii_nocase(p.current().text, "ON") || equals_ascii_nocase(p.current().text, "OFF"));
      if (!ok) {
        push_asm_error(r.sink, Cat::SyntaxError, p.file_name, r.after.start, r.after.end,
                       "expected ON or OFF after RELOCATION");
      }
      return r.accepted();
    }

    case Dir::Include: {
      // A line refused by the strict check is accepted without a statement, so the file is not
      // included.
      if (!check_strict_include(p, r.sink, r.after.start, r.after.end)) return r.accepted();
      const auto path = read_path_operand(p, r.sink, "INCLUDE", false);
      if (!path) return r.none();
      return r.with(S::Include, TextPayload{*path});
    }
    case Dir::IncDir: {
      const auto path = read_path_operand(p, r.sink, "INCDIR", false);
      if (!path) return r.none();
      return r.with(S::IncludeDirectory, TextPayload{*path});
    }
    case Dir::IncBin: return r.made(parse_binary_include(p, r.sink));
    case Dir::Lst:
    case Dir::Ls: {
      if (!r.genpc()) return r.not_directive();
      const auto path = read_path_operand(p, r.sink, id == Dir::Lst ? "LST" : "LS", false);
      if (!path) return r.none();
      return r.with(S::PathDirective, TextPayload{*path}, id == Dir::Lst ? 1 : 0);
    }
    case Dir::Print: return r.made(parse_print_list(p, r.sink));
    // ERROR is taken as a directive only with a string or a dot. Without either the name is given
    // back.
    case Dir::Error: return (r.after.kind == K::Str || c.dotted) ? fail_statement(r) : r.not_directive();
    case Dir::Fail:
      if (r.after.kind == K::Str || c.dotted) return fail_statement(r);
      // A string or a dot settles that FAIL is the directive. Only a bare FAIL can be a user
      // macro, and it is the directive when there is none.
      return r.macro_named("FAIL") ? r.not_directive() : fail_statement(r);
    case Dir::Module: r.note_g1("MODULE"); return module_name(r, false);
    case Dir::Modul: return (r.f().easyrider != 0 || r.string_operand()) ? module_name(r, true) : r.not_directive();
    case Dir::File: return source_file(r);
    case Dir::Loc: {
      if (!(r.gas() || c.dotted)) return r.not_directive();
      SourceLocationPayload loc;
      loc.file = r.expression();
      accept_kind(p, K::Comma);
      loc.line = r.expression();
      // The column is optional and needs its comma, whereas the comma between file and line may be
      // missing.
      if (accept_kind(p, K::Comma)) loc.column = r.expression();
      return r.with(S::SourceLocation, std::move(loc));
    }
    case Dir::End: return r.kind(S::End);
    case Dir::Page:
      if (r.rmac() || r.madmac()) {
        push_asm_error(r.sink, Cat::SyntaxError, p.file_name, r.after.start, r.after.end, "unknown op '.page'");
      }
      return r.accepted();
    case Dir::Run:
      if (r.macro_named("RUN")) return r.not_directive();
      return r.devpac_rejection();
    case Dir::DevpacRejected: return r.devpac_rejection();
    case Dir::Easyrider: return r.f().easyrider != 0 ? r.accepted() : r.not_directive();
    case Dir::Accepted: return r.accepted();
    case Dir::Push:
    case Dir::Pop:
      // The shorthand always moves longwords, so a form with a size, such as PUSH.W, is not taken.
      // A user macro of the same name wins here and for PUSHALL and POPALL.
      if (c.size != kSizeNone || r.macro_named(c.key)) return r.not_directive();
      return stack_shorthand(r, id == Dir::Push, false);
    case Dir::PushAll:
    case Dir::PopAll:
      if (r.macro_named(c.key)) return r.not_directive();
      return stack_shorthand(r, id == Dir::PushAll, true);
    default: return r.not_directive();
  }
}

}  // namespace directive_rows

using directive_rows::previous_end;
using directive_rows::skip_line;
namespace {
using K = AsmTokenKind;  // unnamed, like the others: clang reads two named ones in a unity batch as shadowing
}  // namespace

// Reads the name, the parameters and the body of a macro, and records on the parser what the
// definition changes. The name is the label passed in or, without one, the first identifier of the
// operand. A dialect without macro support gives nullopt, and only the current line is dropped.
std::optional<AsmStatement> parse_macro_directive(AsmParser& p, DiagnosticSink& sink,
                                                  std::optional<std::string_view> name, std::uint32_t start,
                                                  std::uint32_t end, bool no_evaluation) {
  if (!check_macro_support(p, sink, start, end)) {
    skip_line(p);
    return std::nullopt;
  }
  std::string_view macro_name;
  if (name) {
    macro_name = strip_dot_size(*name);
  } else if (p.kind() == K::Ident) {
    macro_name = strip_dot_size(p.current().text);
    p.advance();
  }
  // The name is recorded before the body is parsed, unlike the effects, which need the finished
  // body.
  record_macro_name(p, no_evaluation, macro_name);
  MacroParameters params = parse_macro_parameters(p);
  MacroBody body = parse_macro_body(p, sink);
  // The effects are stored under the upper-case name, while the record below keeps the spelling of
  // the source. Skipped code leaves none. This has to come before the body is moved into the
  // record.
  if (!no_evaluation && p.skip_depth == 0) record_macro_effects(p, ascii_uppercase(macro_name), body.body);
  auto record = std::make_unique<MacroDefinitionRecord>();
  record->parameters = std::move(params.names);
  record->defaults = std::move(params.defaults);
  record->body = std::move(body.body);
  record->name = macro_name;
  record->brace = body.braced != 0;
  record->open = body.open;
  record->close = body.close;
  // The span runs at least to the end the caller gave, even when previous_end reports an earlier
  // place.
  AsmStatement s(StatementKindCode::MacroDefinition, start, std::max(end, previous_end(p)));
  s.payload = MacroDefinitionPayload{std::move(record)};
  return s;
}

}  // namespace vq::assembler
