/*
 * Turns a token stream of DSP assembler source into a list of statements, each with its optional
 * label and its line number. A line is handled in a fixed order: a label is taken first, then the
 * body is matched as listing control, directive or instruction, and the line must end there. The
 * parse methods share one token cursor and are not rewound when they fail. They return an empty
 * optional instead, and the main loop then drops the rest of that line and goes on with the next.
 */
#include "vq/dsp_asm/statement.hpp"

#include <fmt/format.h>

#include <array>

#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {

namespace {

// The entries with an inner dot are needed because without_dot() strips only a leading one:
// ".rs.w" is looked up as "rs.w". A word added here also needs a branch in directive(), which
// handles any word it has no branch for as "end".
constexpr std::array<std::string_view, 14> kDirectiveWords = {
    "equ", "org", "dc", "ds", "dsm", "bsc", "align", "rs", "rs.b", "rs.w", "rs.l", "rsset", "rsreset", "end",
};

// The operands of these words are skipped unparsed, so nothing written after them can cause a
// parse error.
constexpr std::array<std::string_view, 21> kListingControlWords = {
    "opt",  "page", "ident", "nolist",  "list",   "title", "stitle", "prctl", "lstcol", "mode", "msg",
    "warn", "global", "xdef", "xref", "comment", "symobj", "local", "radix", "fail", "force",
};

// The result points into the caller's buffer, which must outlive it.
std::string_view without_dot(std::string_view word) {
  if (word.starts_with('.')) word.remove_prefix(1);
  return word;
}

bool in(std::span<const std::string_view> words, std::string_view word) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

// Eof counts as a line end so that a last line without a newline parses like any other.
bool line_ends(const DspParser& p) { return p.at(DspTokenKind::Newline) || p.at(DspTokenKind::Eof); }

// Stops in front of the newline and leaves it for run() to consume.
void skip_line(DspParser& p) {
  while (!line_ends(p)) p.advance();
}

class StatementParser {
 public:
  StatementParser(std::span<const DspToken> tokens, std::string_view source, DspDiagnosticSink& sink)
      : p_(tokens, source, sink) {}

  // Returns only when the cursor shows Eof. Each pass deals with one line and must leave the
  // cursor at a line end, or the next pass would start in the middle of a statement.
  std::vector<DspStatement> run() {
    std::vector<DspStatement> out;
    for (;;) {
      while (p_.at(DspTokenKind::Newline)) p_.advance();
      if (p_.at(DspTokenKind::Eof)) return out;
      // Read before take_label() moves the cursor.
      const std::uint32_t line = p_.current().line;
      std::optional<std::string> label = take_label();
      // The label goes in by reference because "equ NAME,value" supplies it from inside the body.
      std::optional<DspStatementKind> kind = body(label);
      // A statement that parsed but left tokens behind is thrown away whole: in "align 4 5" the 5
      // is left over, so no alignment is recorded.
      if (kind && !line_ends(p_)) {
        p_.error("unexpected tokens after statement");
        kind.reset();
      }
      // The label is dropped together with a failed statement, so it does not appear in the
      // result.
      if (!kind) {
        skip_line(p_);
      } else {
        out.push_back(DspStatement{std::move(label), std::move(*kind), line});
      }
      if (p_.at(DspTokenKind::Newline)) p_.advance();
    }
  }

 private:
  // A name followed by a colon is a label in any column, even if it is spelled like a mnemonic or
  // directive. Without the colon it must start in column 0 and pass the tests below. Nothing is
  // consumed when there is no label.
  std::optional<std::string> take_label() {
    const DspToken& t = p_.current();
    if (t.kind != DspTokenKind::Ident) return std::nullopt;
    if (p_.ahead(1).kind == DspTokenKind::Colon) {
      std::string name = t.text();
      p_.advance();
      p_.advance();
      return name;
    }
    if (t.column != 0) return std::nullopt;
    const std::string lower = dsp_lower(t.text());
    if (is_dsp_directive_word(lower)) return std::nullopt;
    // A mnemonic in column 0 is normally an instruction. It is read as a label only if the next
    // token rules that out: either another mnemonic follows, or something follows a mnemonic that
    // takes no operands.
    if (classify_dsp_mnemonic(lower)) {
      const DspToken& next = p_.ahead(1);
      const bool next_is_mnemonic =
          next.kind == DspTokenKind::Ident && classify_dsp_mnemonic(dsp_lower(next.text())).has_value();
      const bool bare_control = is_dsp_no_operand_mnemonic(lower) && next.kind != DspTokenKind::Newline &&
                                next.kind != DspTokenKind::Eof;
      if (!next_is_mnemonic && !bare_control) return std::nullopt;
    }
    std::string name = t.text();
    p_.advance();
    return name;
  }

  std::optional<DspStatementKind> body(std::optional<std::string>& label) {
    const DspToken& t = p_.current();
    // A label is always present here: run() has skipped blank lines, so the cursor can only be at
    // a line end if take_label() consumed something.
    if (line_ends(p_)) return DspStmtLabelOnly{};
    if (t.kind == DspTokenKind::EqEq) {
      p_.advance();
      auto e = expr();
      if (!e) return std::nullopt;
      return DspStmtEqu{std::move(*e)};
    }
    if (t.kind != DspTokenKind::Ident) {
      p_.error("expected a mnemonic or directive");
      return std::nullopt;
    }
    // This string must stay alive through the calls below, since word is a view into it. The
    // instruction branch gets the full spelling, because a leading dot is ignored only for listing
    // control words and directives.
    const std::string lower = dsp_lower(t.text());
    const std::string_view word = without_dot(lower);
    p_.advance();
    if (in(kListingControlWords, word)) {
      skip_line(p_);
      return DspStmtListingControl{};
    }
    if (in(kDirectiveWords, word)) return directive(word, label);
    return instruction(lower);
  }

  std::optional<DspExpr> expr() { return dsp_parse_expr(p_, 0); }

  // A space letter and its colon, consumed; nothing consumed otherwise.
  std::optional<DspAsmSpace> space_prefix() {
    const DspToken& t = p_.current();
    // The colon is what tells the space in "x:$10" from a symbol named x, so it is checked before
    // anything is consumed.
    if (t.kind != DspTokenKind::Ident || p_.ahead(1).kind != DspTokenKind::Colon) return std::nullopt;
    const auto space = parse_dsp_space(t.text());
    if (!space) return std::nullopt;
    p_.advance();
    p_.advance();
    return space;
  }

  DspAsmSpace optional_space() { return space_prefix().value_or(DspAsmSpace::None); }

  // Expects the word in lower case without its leading dot, and the cursor on the token after it.
  // Operands are kept as unevaluated expressions.
  std::optional<DspStatementKind> directive(std::string_view word, std::optional<std::string>& label) {
    if (word == "equ") {
      // Here the name is the first operand: "equ COUNT,4" gives the same label and value as "COUNT
      // equ 4". It is tried only when the line has no label of its own.
      if (!label && p_.at(DspTokenKind::Ident) && p_.ahead(1).kind == DspTokenKind::Comma) {
        label = p_.current().text();
        p_.advance();
        p_.advance();
      }
      auto e = expr();
      if (!e) return std::nullopt;
      return DspStmtEqu{std::move(*e)};
    }
    if (word == "org") {
      // Without a space letter org means P, while the data directives below record None.
      const DspAsmSpace space = space_prefix().value_or(DspAsmSpace::P);
      auto address = expr();
      if (!address) return std::nullopt;
      if (p_.at(DspTokenKind::Comma)) {
        // The load address after the run address is read and dropped.
        p_.advance();
        (void)space_prefix();
        // The load address is dropped, but a malformed one still rejects the whole org.
        if (!expr()) return std::nullopt;
      }
      return DspStmtOrg{space, std::move(*address)};
    }
    if (word == "dc") {
      DspStmtDc dc{optional_space(), {}};
      // At least one value is required, and each comma must be followed by another.
      for (;;) {
        auto e = expr();
        if (!e) return std::nullopt;
        dc.values.push_back(std::move(*e));
        if (!p_.at(DspTokenKind::Comma)) break;
        p_.advance();
      }
      return dc;
    }
    if (word == "ds" || word == "dsm") {
      const DspAsmSpace space = optional_space();
      auto count = expr();
      if (!count) return std::nullopt;
      if (word == "ds") return DspStmtDs{space, std::move(*count)};
      return DspStmtDsm{space, std::move(*count)};
    }
    if (word == "bsc") {
      const DspAsmSpace space = optional_space();
      auto count = expr();
      if (!count) return std::nullopt;
      // The fill value is 0 when only a count is given.
      DspExpr fill = DspExpr::num(0);
      if (p_.at(DspTokenKind::Comma)) {
        p_.advance();
        auto f = expr();
        if (!f) return std::nullopt;
        fill = std::move(*f);
      }
      return DspStmtBsc{space, std::move(*count), std::move(fill)};
    }
    if (word == "align") {
      auto e = expr();
      if (!e) return std::nullopt;
      return DspStmtAlign{std::move(*e)};
    }
    if (word == "rsset" || word == "rsreset") {
      // Only rsreset may stand without an operand, which is passed on as an empty optional. With
      // an operand it acts exactly like rsset.
      if (word == "rsreset" && line_ends(p_)) return DspStmtRsSet{std::nullopt};
      auto e = expr();
      if (!e) return std::nullopt;
      return DspStmtRsSet{std::move(*e)};
    }
    // Counts are doubled for the long form: "rs.l 3" becomes the expression 3 * 2, and a bare
    // "rs.l" gives 2. The product stays an expression because the count may contain symbols.
    if (word == "rs.l") {
      if (line_ends(p_)) return DspStmtRs{DspExpr::num(2)};
      auto e = expr();
      if (!e) return std::nullopt;
      return DspStmtRs{DspExpr::binary(DspBinOp::Mul, std::move(*e), DspExpr::num(2))};
    }
    // The byte form counts the same as the word form, and a missing operand means one.
    if (word == "rs" || word == "rs.b" || word == "rs.w") {
      if (line_ends(p_)) return DspStmtRs{DspExpr::num(1)};
      auto e = expr();
      if (!e) return std::nullopt;
      return DspStmtRs{std::move(*e)};
    }
    // "end": the rest of the line is not read.
    skip_line(p_);
    // This does not stop run(), so statements on later lines still reach the result.
    return DspStmtEnd{};
  }

  // Commas join operands into a group, and a missing comma starts the next group. For example,
  // "mac x0,y0,a x:(r0)+,x0" gives the groups {x0, y0, a} and {x:(r0)+, x0}.
  std::optional<DspStatementKind> instruction(std::string mnemonic) {
    DspStmtInstruction ins{std::move(mnemonic), {}};
    if (line_ends(p_)) return ins;
    DspOperandGroup group;
    for (;;) {
      auto op = operand();
      if (!op) return std::nullopt;
      group.push_back(std::move(*op));
      if (p_.at(DspTokenKind::Comma)) {
        p_.advance();
        continue;
      }
      ins.groups.push_back(std::move(group));
      // The group was just moved from, so it is cleared to give it a known state before reuse.
      group.clear();
      if (line_ends(p_)) break;
    }
    return ins;
  }

  // Both "<<" and "<" select the short form, and ">" the long one.
  static std::optional<DspForce> force_of(DspTokenKind kind) {
    if (kind == DspTokenKind::Shl || kind == DspTokenKind::Lt) return DspForce::Short;
    if (kind == DspTokenKind::Gt) return DspForce::Long;
    return std::nullopt;
  }

  std::optional<DspForce> take_force() {
    const auto f = force_of(p_.current().kind);
    if (f) p_.advance();
    return f;
  }

  // Looks ahead without consuming. "(r0" begins an address while "(LABEL" is left to the
  // expression parser. A leading "-(" is always read as a pre-decrement, so an operand without "#"
  // cannot be an expression that starts that way.
  bool ea_ahead() const {
    if (p_.at(DspTokenKind::Minus) && p_.ahead(1).kind == DspTokenKind::LParen) return true;
    return p_.at(DspTokenKind::LParen) && p_.ahead(1).kind == DspTokenKind::Ident &&
           is_dsp_address_register(p_.ahead(1).text());
  }

  // The order of the tests decides the reading: immediate, space prefix, register address,
  // register name, and expression last. A register name therefore never reaches the expression
  // parser as the start of a plain operand.
  std::optional<DspOperand> operand() {
    if (p_.at(DspTokenKind::Hash)) {
      p_.advance();
      const DspForce force = take_force().value_or(DspForce::None);
      auto e = expr();
      if (!e) return std::nullopt;
      return DspOperandImmediate{force, std::move(*e)};
    }
    const std::optional<DspForce> before = take_force();
    if (const auto space = space_prefix()) {
      const std::optional<DspForce> after = take_force();
      // The force sign may stand on either side of the space letter, as in ">x:$10" or "x:>$10".
      // If both are present, the one in front wins.
      const DspForce force = before.value_or(after.value_or(DspForce::None));
      if (ea_ahead()) {
        auto ea = effective_address();
        if (!ea) return std::nullopt;
        return DspOperandMemory{*space, force, *ea};
      }
      auto e = expr();
      if (!e) return std::nullopt;
      return DspOperandMemory{*space, force, std::move(*e)};
    }
    const DspForce force = before.value_or(DspForce::None);
    if (ea_ahead()) {
      auto ea = effective_address();
      if (!ea) return std::nullopt;
      return DspOperandMemory{DspAsmSpace::None, force, *ea};
    }
    if (p_.at(DspTokenKind::Ident) && is_dsp_register(p_.current().text())) {
      std::string name = p_.current().text();
      p_.advance();
      return DspOperandRegister{std::move(name)};
    }
    auto e = expr();
    if (!e) return std::nullopt;
    // A force sign turns a plain expression into a memory operand without a space. Without the
    // sign it stays an expression.
    if (before) return DspOperandMemory{DspAsmSpace::None, force, std::move(*e)};
    return DspOperandExpression{std::move(*e)};
  }

  // Consumes the token only on success and reports its own error otherwise, so callers just
  // return.
  std::optional<std::uint8_t> address_register() {
    const DspToken& t = p_.current();
    if (t.kind == DspTokenKind::Ident) {
      if (const auto r = parse_dsp_register(t.text()); r && r->code == dsp56k::DspReg::Rn) {
        p_.advance();
        return r->index;
      }
    }
    p_.error("expected an address register (R0-R7)");
    return std::nullopt;
  }

  // The offset register's number when the current token names one.
  std::optional<std::uint8_t> offset_register() const {
    const DspToken& t = p_.current();
    if (t.kind != DspTokenKind::Ident) return std::nullopt;
    const auto r = parse_dsp_register(t.text());
    if (!r || r->code != dsp56k::DspReg::Nn) return std::nullopt;
    return r->index;
  }

  // Consumes the token that offset_register() only looked at. A mismatch is reported but does not
  // stop the parse: "(r1)+n2" logs an error and still gives an operand on register 1, so an error
  // in the sink does not imply a missing statement.
  void take_offset(std::uint8_t n, std::uint8_t offset) {
    p_.advance();
    if (offset != n) {
      p_.error(fmt::format("address register R{} must pair with offset N{}, not N{}", n, n, offset));
    }
  }

  bool expect_rparen() { return dsp_expect(p_, DspToken::plain(DspTokenKind::RParen)); }

  // Recognises "-(r3)", "(r3+n3)", "(r3)", "(r3)+", "(r3)-", "(r3)+n3" and "(r3)-n3". Only the
  // address register number is stored, since the offset register must have the same number.
  std::optional<DspEa> effective_address() {
    if (p_.at(DspTokenKind::Minus)) {
      p_.advance();
      if (!dsp_expect(p_, DspToken::plain(DspTokenKind::LParen))) return std::nullopt;
      const auto n = address_register();
      if (!n || !expect_rparen()) return std::nullopt;
      return DspEa{DspEaMode::PreDec, *n};
    }
    if (!dsp_expect(p_, DspToken::plain(DspTokenKind::LParen))) return std::nullopt;
    const auto n = address_register();
    if (!n) return std::nullopt;
    if (p_.at(DspTokenKind::Plus)) {
      p_.advance();
      const auto offset = offset_register();
      if (!offset) {
        p_.error("expected an offset register (N0-N7)");
        return std::nullopt;
      }
      take_offset(*n, *offset);
      if (!expect_rparen()) return std::nullopt;
      return DspEa{DspEaMode::Indexed, *n};
    }
    if (!p_.at(DspTokenKind::RParen)) {
      p_.error("malformed effective address");
      return std::nullopt;
    }
    p_.advance();
    const bool plus = p_.at(DspTokenKind::Plus);
    if (plus || p_.at(DspTokenKind::Minus)) {
      p_.advance();
      if (const auto offset = offset_register()) {
        take_offset(*n, *offset);
        return DspEa{plus ? DspEaMode::PostIncN : DspEaMode::PostDecN, *n};
      }
      // Whatever follows the sign is left alone, because it may begin the next operand group, as
      // in "x:(r0)+ y0,b".
      return DspEa{plus ? DspEaMode::PostInc : DspEaMode::PostDec, *n};
    }
    return DspEa{DspEaMode::Indirect, *n};
  }

  DspParser p_;
};

}  // namespace

// Takes exactly one letter in either case. An empty result tells space_prefix() that the name
// before a colon is no memory space.
std::optional<DspAsmSpace> parse_dsp_space(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  switch (name[0]) {
    case 'p': case 'P': return DspAsmSpace::P;
    case 'x': case 'X': return DspAsmSpace::X;
    case 'y': case 'Y': return DspAsmSpace::Y;
    case 'l': case 'L': return DspAsmSpace::L;
    default: return std::nullopt;
  }
}

bool is_dsp_listing_control_word(std::string_view word) { return in(kListingControlWords, without_dot(word)); }

// The comparison is exact and the tables are in lower case, so the caller must lower the word
// first.
bool is_dsp_directive_word(std::string_view word) {
  const std::string_view w = without_dot(word);
  return in(kDirectiveWords, w) || in(kListingControlWords, w);
}

// Lexer and parser report to the same sink, so one error count covers both steps. classify_line()
// depends on that to reject a doubtful line.
std::vector<DspStatement> dsp_parse_source(std::string_view text, std::string_view source_name, DspDiagnosticSink& sink) {
  const std::vector<DspToken> tokens = dsp_tokenize(text, source_name, ';', sink);
  return dsp_parse_statement(tokens, source_name, sink);
}

std::vector<DspStatement> dsp_parse_statement(std::span<const DspToken> tokens, std::string_view source_name,
                                              DspDiagnosticSink& sink) {
  // Answered here so that the parser is never built without a token to look at.
  if (tokens.empty()) return {};
  return StatementParser(tokens, source_name, sink).run();
}

}  // namespace vq::dsp_asm
