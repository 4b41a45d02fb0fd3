// The statement dispatcher: tests at the start of a statement and the
// resolution of the statement's name.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "vq/assembler/defs.hpp"
#include "vq/assembler/dispatch.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/knowledge.hpp"
#include "vq/assembler/operand.hpp"
#include "vq/assembler/operands_cpu.hpp"
#include "vq/assembler/operands_text.hpp"
#include "vq/base/ascii.hpp"
#include "vq/m68k/spellings.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using S = StatementKindCode;

constexpr std::size_t kMaxAliasLookups = 16;

std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

void skip_line(AsmParser& p) {
  while (!p.at_line_end()) p.advance();
}

void heuristic(AsmParser& p, DiagnosticSink& sink, const AsmToken& at, std::string_view message) {
  push_asm_diagnostic(sink, Cat::ParserHeuristic, p.file_name, at.start, at.end, message);
}

// A line taken as a comment: the message, and no statement.
std::optional<AsmStatement> comment_line(AsmParser& p, DiagnosticSink& sink, const AsmToken& at,
                                         std::string_view message) {
  heuristic(p, sink, at, message);
  skip_line(p);
  return std::nullopt;
}

bool ident_reads(const AsmToken& t, std::string_view word) {
  return t.kind == K::Ident && equals_ascii_nocase(t.text, word);
}

AsmStatement with_value(S kind, std::string_view name, ExprNode value, std::uint32_t start, const AsmParser& p) {
  AsmStatement s(kind, start, std::max(start, previous_end(p)));
  s.payload = NamedValuePayload{name, std::move(value)};
  return s;
}

// A statement that begins with \name, \{name} or \1: a definition in a
// macro body.
std::optional<AsmStatement> macro_parameter_definition(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  std::string_view text;
  if (const auto ref = peek_macro_parameter(p)) {
    text = ref->text;
    for (std::size_t i = 0; i < ref->token_count; ++i) p.advance();
  } else {
    p.advance();
  }
  accept_kind(p, K::Colon);
  const AsmToken t = p.current();
  if (t.kind == K::Eq || ident_reads(t, "set")) {
    p.advance();
    ExprNode e = parse_expr(p, 0, sink);
    return with_value(S::Assign, text, std::move(e), start, p);
  }
  if (ident_reads(t, "equ")) {
    p.advance();
    ExprNode e = parse_expr(p, 0, sink);
    return with_value(S::Equate, text, std::move(e), start, p);
  }
  skip_line(p);
  return std::nullopt;
}

bool is_definition_keyword(const AsmToken& t) {
  if (t.kind != K::Ident) return false;
  for (std::string_view w : {"EQU", "SET", "EQUR", "MACRO", "OPSYN", "SETSTR"}) {
    if (equals_ascii_nocase(t.text, w)) return true;
  }
  return false;
}

struct NameState {
  AsmToken token;                 // the identifier
  std::uint32_t start = 0;        // the dot when dotted
  std::uint32_t message_start = 0;
  std::uint32_t message_end = 0;
  std::string_view raw;           // the identifier as written
  std::string_view base;          // without its size suffix
  std::string key;                // upper-case, after alias and glue
  std::uint8_t size = 255;
  bool suffix_written = false;    // the name or its alias target carried .x
  std::string_view glued_stem;    // movel: MOVE
  bool dotted = false;
  bool column1 = false;
};

// The definitions that own no body are read in frames of their own: a
// MACRO definition's body passes through `definition_by_keyword` at every
// level of nesting.
[[gnu::noinline]] std::optional<AsmStatement> value_definition(AsmParser& p, DiagnosticSink& sink,
                                                                const NameState& n, S kind) {
  ExprNode e = parse_expr(p, 0, sink);
  return with_value(kind, n.raw, std::move(e), n.start, p);
}

[[gnu::noinline]] std::optional<AsmStatement> register_definition(AsmParser& p, DiagnosticSink& sink,
                                                                   const NameState& n) {
  const std::uint8_t code = parse_register_equate(p, sink);
  AsmStatement s(S::Equr, n.start, std::max(n.start, previous_end(p)));
  s.argument = code;
  s.payload = TextPayload{n.raw};
  if (p.skip_depth == 0 && p.repeat_depth == 0) define_register_alias(p, n.raw, code);
  return s;
}

// Steps 12 and 16: a definition named by the statement's word.
std::optional<AsmStatement> definition_by_keyword(AsmParser& p, DiagnosticSink& sink, const NameState& n,
                                                  bool no_evaluation, bool with_equr) {
  const AsmToken t = p.current();
  if (t.kind != K::Ident) return std::nullopt;
  const std::string word = ascii_uppercase(t.text);
  if (word == "EQU" || word == "SET") {
    p.advance();
    return value_definition(p, sink, n, word == "EQU" ? S::Equate : S::Assign);
  }
  if (word == "MACRO") {
    p.advance();
    return parse_macro_directive(p, sink, n.raw, t.start, t.end, no_evaluation);
  }
  if (word == "OPSYN") {
    p.advance();
    return parse_opsyn_directive(p, sink, n.raw, n.start, no_evaluation);
  }
  if (word == "SETSTR") {
    p.advance();
    return parse_named_setstr(p, sink, n.raw, n.start, no_evaluation);
  }
  if (with_equr && word == "EQUR") {
    p.advance();
    return register_definition(p, sink, n);
  }
  return std::nullopt;
}

std::optional<AsmStatement> assignment(AsmParser& p, DiagnosticSink& sink, const NameState& n) {
  if (p.kind() != K::Eq) return std::nullopt;
  const AsmToken eq = p.current();
  p.advance();
  ExprNode e = parse_expr(p, 0, sink);
  AsmStatement assign = with_value(S::Assign, n.raw, std::move(e), n.start, p);
  const bool global = eq.end - eq.start == 2 && (p.features.rmac != 0 || p.features.madmac_family != 0);
  if (!global) return assign;
  const std::uint32_t start = assign.start;
  const std::uint32_t end = assign.end;
  return make_global_equate(std::move(assign), n.raw, start, end);
}

// An EQU with its value glued on: EQU5.
std::optional<AsmStatement> fused_equ(AsmParser& p, DiagnosticSink& sink, const NameState& n) {
  const std::string_view key = n.key;
  if (key.size() <= 3 || key.substr(0, 3) != "EQU") return std::nullopt;
  const std::string_view digits = key.substr(3);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  const AsmToken& next = p.current();
  if (next.kind == K::Eq || is_definition_keyword(next)) return std::nullopt;
  std::uint64_t value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  push_asm_diagnostic_owned(
      sink, Cat::ParserHeuristic, p.file_name, next.start, next.end,
      fmt::format("'{}' interpreted as EQU with fused value; add whitespace between EQU and the value", n.raw));
  ExprNode e = continue_expr(p, ExprNode::int_literal(static_cast<std::int64_t>(value), next.start, next.end), sink);
  return with_value(S::Equate, {}, std::move(e), n.start, p);
}

// A statement settled before the directive table, or nothing settled.
struct Settled {
  bool settled = false;
  std::optional<AsmStatement> statement;
};

Settled settled(std::optional<AsmStatement> s) { return {true, std::move(s)}; }

// Steps 7 to 11. Out of the frame of `name_path`, which nested bodies pass
// through at every level.
[[gnu::noinline]] Settled resolve_name(AsmParser& p, DiagnosticSink& sink, NameState& n, bool& branch_excluded) {
  // 7. The name and its size.
  n.token = p.current();
  p.advance();
  n.raw = n.token.text;
  const SizeSplit split = split_size_suffix(n.raw);
  n.base = split.base;
  n.size = split.size;
  n.suffix_written = n.size != kSizeNone;
  KeywordBuffer buffer;
  n.key = std::string(upcase_keyword(n.base, buffer));
  const std::uint32_t name_off = n.token.start;
  n.column1 = name_off == 0 || (name_off <= p.source.size() &&
                                (p.source[name_off - 1] == '\n' || p.source[name_off - 1] == '\r'));

  // 8. Synonyms.
  if (!p.mnemonic_aliases.empty()) {
    std::vector<std::string> visited;
    std::string current = n.key;
    for (std::size_t lookups = 0; lookups < kMaxAliasLookups; ++lookups) {
      if (std::find(visited.begin(), visited.end(), current) != visited.end()) break;
      const auto it = p.mnemonic_aliases.find(current);
      if (it == p.mnemonic_aliases.end()) break;
      visited.push_back(current);
      const SizeSplit target = split_size_suffix(it->second);
      if (target.size != kSizeNone) {
        n.suffix_written = true;
        if (n.size == kSizeNone) n.size = target.size;
      }
      current = ascii_uppercase(target.base);
    }
    n.key = current;
  }

  // 9. Targets of rmac this assembler does not have.
  if (n.dotted && p.features.rmac != 0 &&
      (n.key == "TOM" || n.key == "JERRY" || n.key == "6502" || n.key == "56001")) {
    push_asm_error_owned(sink, Cat::SyntaxError, p.file_name, n.message_start, n.message_end,
                         fmt::format("RMAC target '{}' is not supported in vq-asm (680x0 only)", n.key));
    skip_line(p);
    return settled(std::nullopt);
  }

  // 10. EQU with a glued value.
  if (auto s = fused_equ(p, sink, n)) return settled(std::move(s));

  // 11. The size code from what follows the name.
  if (n.size == kSizeNone) {
    n.size = parse_size_suffix(p);
    if (n.size == kSizeNone) {
      if (!n.raw.empty() && n.raw.back() == '.' && p.kind() == K::MacroArg) {
        p.advance();
      } else if (p.features.gas_rule != 0 || p.features.gas_syntax != 0) {
        if (const auto glued = glued_size_letters(n.key)) {
          n.glued_stem = glued->stem;
          n.key = std::string(glued->stem);
          n.size = glued->size;
        }
      }
    }
  }

  branch_excluded = is_branch_name(n.key) && !at_line_start_definition(p, name_off);
  return {};
}

// Steps 12 to 14.
[[gnu::noinline]] Settled definitions_before_directives(AsmParser& p, DiagnosticSink& sink, bool no_evaluation,
                                                        const NameState& n, bool branch_excluded) {
  // 12. A definition keyword after the name.
  if (!n.suffix_written && !branch_excluded) {
    if (auto s = definition_by_keyword(p, sink, n, no_evaluation, false)) return settled(std::move(s));
  }

  // 13. name = value.
  if (auto s = assignment(p, sink, n)) return settled(std::move(s));

  // 14. name EQUR register.
  if (n.size == kSizeNone && !branch_excluded &&
      (n.column1 || (!is_instruction_mnemonic(n.key) && !is_directive_name(p, n.key))) &&
      ident_reads(p.current(), "EQUR")) {
    if (auto s = definition_by_keyword(p, sink, n, no_evaluation, true)) return settled(std::move(s));
  }
  return {};
}

// Step 16: what is not a directive.
[[gnu::noinline]] std::optional<AsmStatement> after_directives(AsmParser& p, DiagnosticSink& sink, bool no_evaluation,
                                                                const NameState& n, bool branch_excluded) {
  if (n.size == kSizeNone && !branch_excluded) {
    if (auto s = definition_by_keyword(p, sink, n, no_evaluation, true)) return s;
  }
  if (auto s = assignment(p, sink, n)) return s;
  if (n.dotted) {
    push_asm_diagnostic_owned(sink, Cat::DirectiveDropped, p.file_name, n.message_start, n.message_end,
                              fmt::format("unknown dot-directive '.{}' silently ignored", n.base));
    skip_line(p);
    return std::nullopt;
  }
  // Glued letters leave the stem as the mnemonic; a synonym does not
  // change it.
  const std::string_view mnemonic = n.glued_stem.empty() ? n.base : n.glued_stem;
  // A macro call runs its body here: what that body sets is not known.
  if (!no_evaluation && p.skip_depth == 0 && is_macro_in_snapshot(p.macros, n.base, n.key)) {
    forget_macro_effects(p, n.key);
  }
  return build_operation_statement(p, sink, n.key, mnemonic, n.size, n.start);
}

std::optional<AsmStatement> name_path(AsmParser& p, DiagnosticSink& sink, bool no_evaluation, NameState n) {
  bool branch_excluded = false;
  {
    Settled early = resolve_name(p, sink, n, branch_excluded);
    if (early.settled) return std::move(early.statement);
  }
  {
    Settled early = definitions_before_directives(p, sink, no_evaluation, n, branch_excluded);
    if (early.settled) return std::move(early.statement);
  }

  // 15. Directives.
  DirectiveCall call;
  call.key = n.key;
  call.raw_name = n.raw;
  call.size = n.size;
  call.dotted = n.dotted;
  call.no_evaluation = no_evaluation;
  call.name_start = n.message_start;
  call.name_end = n.message_end;
  DirectiveResult d = dispatch_directive(p, sink, call);
  if (d.outcome == DirectiveOutcome::Statement) return std::move(d.statement);
  if (d.outcome == DirectiveOutcome::NoStatement) return std::nullopt;

  // 16. Not a directive.
  return after_directives(p, sink, no_evaluation, n, branch_excluded);
}

}  // namespace

bool is_branch_name(std::string_view n) { return m68k::is_branch_spelling(n); }

std::optional<AsmStatement> parse_statement(AsmParser& p, DiagnosticSink& sink, bool no_evaluation) {
  // A numeric label in a dialect without them goes on with the rest of the
  // line: a loop, so that 1: 2: 3: ... does not nest.
  for (;;) {
    const AsmToken t = p.current();
    switch (t.kind) {
      case K::Ident: {
        NameState n;
        n.start = t.start;
        n.message_start = t.start;
        n.message_end = t.end;
        return name_path(p, sink, no_evaluation, std::move(n));
      }
      case K::Int:
        if (p.kind_at(1) == K::Colon) {
          const AsmToken colon = p.peek(1);
          push_asm_diagnostic_owned(sink, Cat::NumericLocalDialect, p.file_name, t.start, colon.end,
                                    fmt::format("numeric local '{}:' needs a dialect with numeric locals (GAS); "
                                                "'{}' is not defined as a label here",
                                                t.value, t.value));
          p.advance();
          p.advance();
          if (p.at_line_end()) return std::nullopt;
          continue;
        }
        return comment_line(p, sink, t, "integer at start of statement; treating line as comment");
      case K::Comma:
        return comment_line(p, sink, t, "unexpected ',' at start of statement; treating line as comment");
      case K::LParen:
        return comment_line(p, sink, t, "'(' at start of statement treated as parenthesised comment");
      case K::LBracket:
        return comment_line(p, sink, t, "'[' at start of statement treated as comment block");
      case K::Minus:
        if (p.kind_at(1) == K::Minus) {
          return comment_line(p, sink, t, "decorative separator line ('----...') treated as comment");
        }
        break;
      case K::Slash:
        return comment_line(p, sink, t, "'/' at start of statement treated as GAS comment");
      case K::Tilde:
        return comment_line(p, sink, t, "'~' at start of statement treated as comment");
      case K::Eq: {
        p.advance();
        ExprNode e = parse_expr(p, 0, sink);
        return with_value(S::Assign, {}, std::move(e), t.start, p);
      }
      case K::Gt:
      case K::Lt:
        return comment_line(p, sink, t, "unexpected '>'/'<' at start of statement; treating line as comment");
      // \1 to \9 are parameter references as much as \name is.
      case K::Backslash:
      case K::MacroArg: return macro_parameter_definition(p, sink);
      case K::Dot: {
        p.advance();
        const AsmToken n = p.current();
        switch (n.kind) {
          case K::Newline:
          case K::Eof: return std::nullopt;
          case K::Dot: skip_line(p); return std::nullopt;
          case K::Eq:
            return comment_line(p, sink, t, "'.=expr' (SunOS location-counter assignment) treated as space reservation");
          case K::Int: {
            const std::uint64_t v = n.value;
            const bool cpu = v == 68000 || v == 68008 || v == 68010 || v == 68020 || v == 68030 || v == 68040 ||
                             v == 68060 || v == 68881 || v == 68882;
            const bool foreign =
                (v == 6502 || v == 56001) && (p.features.rmac != 0 || p.features.madmac_family != 0);
            if (cpu || foreign) {
              p.advance();
              return parse_cpu_number_directive(p, sink, p.file_name, v, t.start, n.end);
            }
            push_asm_error(sink, Cat::SyntaxError, p.file_name, n.start, n.end, "expected directive name after '.'");
            skip_line(p);
            return std::nullopt;
          }
          case K::Ident: {
            NameState name;
            name.dotted = true;
            name.start = t.start;
            name.message_start = t.start;
            name.message_end = t.end;
            return name_path(p, sink, no_evaluation, std::move(name));
          }
          default:
            push_asm_error(sink, Cat::SyntaxError, p.file_name, n.start, n.end, "expected directive name after '.'");
            skip_line(p);
            return std::nullopt;
        }
      }
      default: break;
    }
    push_asm_error(sink, Cat::SyntaxError, p.file_name, t.start, t.end, "expected directive or instruction mnemonic");
    skip_line(p);
    return std::nullopt;
  }
}

}  // namespace vq::assembler
