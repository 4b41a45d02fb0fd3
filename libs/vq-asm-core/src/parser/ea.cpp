/*
 * Reads 68k operands from the parser's token stream and builds AsmOperand values from them. The
 * first token of an operand selects a reader for registers, immediates, parenthesised forms or
 * memory indirection, and whatever is left over goes through the expression parser and then
 * parse_after_displacement, which looks for a base register or a size behind it. The readers share
 * the parser's cursor and leave it behind the last token they took. The '(' case and
 * try_parse_register_list_operand may have to rewind, and then restore macdef_references along
 * with the cursor. Errors go to the sink and an operand is still returned, so the list loop can
 * carry on.
 */
#include "vq/assembler/ea.hpp"

#include <fmt/format.h>

#include "vq/assembler/expr.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using O = OperandKind;

// The ')' that closes an operand. GNU as and the Atari assemblers reject
// "(a1" and "(a1,d0.w"; read silently, such an operand would become the
// complete one.
void close_paren(AsmParser& p, DiagnosticSink& sink) {
  // The ')' is taken whether or not this is an instruction operand; the flag decides just whether
  // a missing one is reported. On an error nothing is consumed, so the caller goes on at the
  // offending token.
  if (accept_kind(p, K::RParen) || !p.instruction_operands) return;
  const AsmToken& t = p.current();
  push_asm_error(sink, Cat::SyntaxError, p.file_name, t.start, t.end, "expected ')'");
}

// End offset of the last consumed token, which excludes blanks between it and the current one.
// With nothing consumed yet there is no such token and the result is 0.
std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

// Stretches the operand to the last consumed token and keeps an end that already lies further on.
// It looks at the cursor at the time of the call, so it has to run after the closing token is
// taken.
AsmOperand finish(AsmOperand o, const AsmParser& p) {
  o.end = std::max(o.end, previous_end(p));
  return o;
}

// The range starts out empty at start, and finish supplies the end. Calling this before the ')' or
// '+' is consumed would leave that token out of the operand's range.
AsmOperand make(O kind, std::uint32_t start, const AsmParser& p) {
  return finish(AsmOperand::of(kind, start, start), p);
}

// Zero-width literal 0 for a displacement that the source does not write, so that later stages
// find an expression in the operand.
ExprNode zero_at(std::uint32_t at) { return ExprNode::int_literal(0, at, at); }

bool is_ident(const AsmToken& t) { return t.kind == K::Ident; }

// A0-A7, R8-R15, SP or an alias of an address register: its number.
std::optional<std::uint8_t> address_name_or_alias(const AsmParser& p, const AsmToken& t) {
  if (!is_ident(t)) return std::nullopt;
  if (const auto a = address_register_number(t.text)) return *a;
  if (is_stack_pointer_name(t.text)) return 7;
  // Alias codes run from 0 to 15, data registers first. Code 13 is therefore an address register,
  // and 13 & 7 gives 5, that is A5; codes below 8 are refused here.
  const auto alias = lookup_register_alias(p, t.text);
  if (alias && *alias >= 8) return static_cast<std::uint8_t>(*alias & 7);
  return std::nullopt;
}

// Dn/Rn or an alias of a data register: its number.
std::optional<std::uint8_t> data_name_or_alias(const AsmParser& p, std::string_view text) {
  if (const auto d = data_register_number(text)) return *d;
  // The counterpart of the address lookup: an alias code below 8 is already the register number
  // and needs no masking.
  const auto alias = lookup_register_alias(p, text);
  if (alias && *alias < 8) return *alias;
  return std::nullopt;
}

// A name that may follow '/' in a register list: a data, address, SP or
// FPn name, or an alias.
bool list_member(const AsmParser& p, const AsmToken& t) {
  if (!is_ident(t)) return false;
  const std::string_view s = t.text;
  return data_register_number(s) || address_register_number(s) || is_stack_pointer_name(s) ||
         fp_register_number(s) || lookup_register_alias(p, s);
}

// A '-' may also be a subtraction, so starts_register_range decides about it. A slash or backslash
// counts when a register name follows; otherwise it stays unread for the caller.
bool continues_list(const AsmParser& p) {
  const K k = p.kind();
  if (k == K::Minus) return starts_register_range(p);
  return (k == K::Slash || k == K::Backslash) && list_member(p, p.peek(1));
}

bool is_pc_ident(const AsmToken& t) { return is_ident(t) && is_pc_name(t.text); }

bool register_or_alias_text(const AsmParser& p, std::string_view text) {
  return classify_register_name(text).kind != kRegisterNone || lookup_register_alias(p, text).has_value();
}

// The first register is already consumed, so its class and number are passed on and
// parse_register_mask continues from the separator.
AsmOperand reg_list(AsmParser& p, std::uint32_t start, std::uint8_t cls, std::uint8_t n) {
  AsmOperand o = AsmOperand::of(O::RegList, start, start);
  o.mask = parse_register_mask(p, cls, n);
  return finish(std::move(o), p);
}

AsmOperand with_reg(O kind, std::uint8_t reg, std::uint32_t start, const AsmParser& p) {
  AsmOperand o = make(kind, start, p);
  o.reg = reg;
  return o;
}

// Dh:Dl, the colon touching the first register.
std::optional<AsmOperand> data_pair(AsmParser& p, const AsmToken& t, std::uint8_t n) {
  // With t already consumed, "d0:d1" is a pair but "d0 :d1" is not, because the colon must start
  // where t ends. Both tokens are checked by lookahead before either is taken, so a refusal leaves
  // the colon to the caller.
  if (p.kind() != K::Colon || p.current().start != t.end || !is_ident(p.peek(1))) return std::nullopt;
  const auto m = data_name_or_alias(p, p.peek(1).text);
  if (!m) return std::nullopt;
  p.advance();
  p.advance();
  AsmOperand o = make(O::DataRegPair, t.start, p);
  o.first = n;
  o.second = *m;
  return o;
}

// Takes the register name first, because the pair and list checks look at the token behind it.
AsmOperand data_register(AsmParser& p, const AsmToken& t, std::uint8_t n) {
  p.advance();
  if (auto pair = data_pair(p, t, n)) return std::move(*pair);
  if (continues_list(p)) return reg_list(p, t.start, kRegisterData, n);
  return with_reg(O::DataReg, n, t.start, p);
}

AsmOperand address_register(AsmParser& p, const AsmToken& t, std::uint8_t n) {
  p.advance();
  if (continues_list(p)) return reg_list(p, t.start, kRegisterAddress, n);
  return with_reg(O::AddrReg, n, t.start, p);
}

// Unlike data_register, this expects the alias name to be consumed already. An address alias
// returns before the pair check, since a pair is made of data registers.
AsmOperand alias_register(AsmParser& p, const AsmToken& t, std::uint8_t code) {
  const std::uint8_t cls = code < 8 ? kRegisterData : kRegisterAddress;
  const auto n = static_cast<std::uint8_t>(code & 7);
  if (continues_list(p)) return reg_list(p, t.start, cls, n);
  if (cls == kRegisterAddress) return with_reg(O::AddrReg, n, t.start, p);
  if (auto pair = data_pair(p, t, n)) return std::move(*pair);
  return with_reg(O::DataReg, n, t.start, p);
}

AsmOperand fp_register(AsmParser& p, const AsmToken& t, std::uint8_t n) {
  p.advance();
  // The same adjacency rule as for data pairs: the colon must touch the first register. If the
  // name behind it is no FP register, nothing is consumed and the colon remains.
  if (p.kind() == K::Colon && p.current().start == t.end && is_ident(p.peek(1))) {
    if (const auto m = fp_register_number(p.peek(1).text)) {
      p.advance();
      p.advance();
      AsmOperand o = make(O::FpRegPair, t.start, p);
      o.first = n;
      o.second = *m;
      return o;
    }
  }
  // A separator is handed to the list parser without a look at what follows it, unlike the integer
  // registers, which go through continues_list.
  if (p.kind() == K::Minus || p.kind() == K::Slash || p.kind() == K::Backslash) {
    AsmOperand o = AsmOperand::of(O::FpRegList, t.start, t.end);
    o.mask = parse_fp_register_list(p, n);
    return finish(std::move(o), p);
  }
  return with_reg(O::FpReg, n, t.start, p);
}

AsmOperand expression_operand(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  ExprNode e = parse_expr(p, 0, sink);
  // The end of the expression is passed separately because parse_after_displacement must know
  // whether a "\w" suffix touches it.
  return parse_after_displacement(p, std::move(e), start, previous_end(p), sink);
}

// The index register of a0@(d1:l:4), from the expression read for it.
AsmIndexReg gas_index(const AsmParser& p, const ExprNode& e) {
  AsmIndexReg r;
  r.start = e.start;
  r.end = e.end;
  // A register in this position has been read by the expression parser as a plain name. Anything
  // but a single name keeps the default register fields and contributes its source range.
  if (e.kind != ExprKind::GlobalName) return r;
  r.name = e.name;
  if (const auto d = data_register_number(e.name)) {
    r.reg = *d;
  } else if (const auto a = address_register_number(e.name)) {
    r.kind = kRegisterAddress;
    r.reg = *a;
  } else if (const auto alias = lookup_register_alias(p, e.name)) {
    r.kind = *alias < 8 ? kRegisterData : kRegisterAddress;
    r.reg = static_cast<std::uint8_t>(*alias & 7);
  } else {
    // Neither a register nor a known alias: the kind says so, and the text stays available in
    // r.name.
    r.kind = kRegisterNamed;
  }
  return r;
}

// a0@, a0@+, a0@-, a0@(d) and a0@(Xn:s:scale) of the MIT syntax.
std::optional<AsmOperand> mit_operand(AsmParser& p, const AsmToken& t, DiagnosticSink& sink) {
  // Drops the '@'. The caller has made sure that the name ends in it and has something in front,
  // so base is not empty.
  const std::string_view base = t.text.substr(0, t.text.size() - 1);
  std::optional<std::uint8_t> an;
  if (const auto a = address_register_number(base)) an = *a;
  else if (is_stack_pointer_name(base)) an = 7;
  else if (equals_ascii_nocase(base, "FP")) an = 6;
  else if (const auto alias = lookup_register_alias(p, base); alias && *alias >= 8) an = static_cast<std::uint8_t>(*alias & 7);
  // Returns before consuming anything, which lets identifier_operand read the same token as an
  // expression.
  if (!an) return std::nullopt;
  p.advance();
  switch (p.kind()) {
    case K::Plus: p.advance(); return with_reg(O::AddrPostInc, *an, t.start, p);
    case K::Minus: p.advance(); return with_reg(O::AddrPreDec, *an, t.start, p);
    case K::LParen: {
      p.advance();
      // Displacement and index both start out as an expression, and the token behind it tells them
      // apart. In "a0@(8)" a ')' follows and 8 is the displacement; in "a0@(d1:l:4)" a ':'
      // follows, so the name becomes index register 1, size long, scale 4.
      ExprNode e = parse_expr(p, 0, sink);
      if (p.kind() == K::RParen) {
        p.advance();
        AsmOperand o = with_reg(O::AddrDisp, *an, t.start, p);
        o.expr = std::move(e);
        return o;
      }
      if (p.kind() == K::Colon) {
        p.advance();
        AsmIndexReg idx = gas_index(p, e);
        if (p.kind() == K::Ident) {
          const std::string_view s = p.current().text;
          // An identifier other than L or B is read as word size.
          idx.size = equals_ascii_nocase(s, "L") ? kSizeLong : equals_ascii_nocase(s, "B") ? kSizeByte : kSizeWord;
          p.advance();
        }
        if (p.kind() == K::Colon) {
          p.advance();
          if (p.kind() == K::Int) {
            idx.scale = static_cast<std::uint8_t>(p.current().value & 0xFF);
            p.advance();
          }
        }
        close_paren(p, sink);
        AsmOperand o = with_reg(O::AddrIndex, *an, t.start, p);
        // The index form has no displacement of its own, so a zero is placed right behind the
        // "a0@".
        o.expr = zero_at(t.end);
        o.index = std::move(idx);
        return o;
      }
      close_paren(p, sink);
      AsmOperand o = with_reg(O::AddrDisp, *an, t.start, p);
      o.expr = std::move(e);
      return o;
    }
    default: return with_reg(O::AddrInd, *an, t.start, p);
  }
}

AsmOperand identifier_operand(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  const std::string_view s = t.text;
  // Checked first, since the '@' is part of the token and the register tests below compare the
  // whole text. A lone "@" is not taken here.
  if (p.features.gas_syntax != 0 && s.size() > 1 && s.back() == '@') {
    if (auto o = mit_operand(p, t, sink)) return std::move(*o);
    return expression_operand(p, sink);
  }
  // Built-in register names are tested before aliases, so an alias of the same name cannot replace
  // them. A name that matches nothing falls through to the expression parser as a symbol.
  if (const auto d = data_register_number(s)) return data_register(p, t, *d);
  if (const auto a = address_register_number(s)) return address_register(p, t, *a);
  // FP means A6 under these two feature flags. Without them the name goes through the remaining
  // tests and may end up as an ordinary symbol.
  if ((p.features.gas_rule != 0 || p.features.mri != 0) && equals_ascii_nocase(s, "FP")) {
    p.advance();
    return with_reg(O::AddrReg, 6, t.start, p);
  }
  if (is_stack_pointer_name(s)) {
    p.advance();
    // SP stands for A7 when it opens a list, as in "sp/d0". Alone it gets the kind StackReg
    // instead of AddrReg, so code that accepts address registers has to handle both.
    if (p.kind() == K::Minus || p.kind() == K::Slash || p.kind() == K::Backslash) {
      return reg_list(p, t.start, kRegisterAddress, 7);
    }
    return make(O::StackReg, t.start, p);
  }
  if (const auto f = fp_register_number(s)) return fp_register(p, t, *f);
  if (is_special_register_name(s)) {
    p.advance();
    // Control registers that have a bit can be combined, so they go to the list reader with the
    // first bit; other special registers are passed on by name.
    if (const auto bit = fpu_control_register_bit(s)) return parse_fpu_control_list(p, t, *bit);
    AsmOperand o = make(O::SpecialReg, t.start, p);
    o.name = s;
    return o;
  }
  if (const auto alias = lookup_register_alias(p, s)) {
    p.advance();
    return alias_register(p, t, *alias);
  }
  return expression_operand(p, sink);
}

// The parenthesised forms; nothing here rewinds.
AsmOperand parenthesised(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken open = p.current();
  const std::uint32_t start = open.start;
  // (Rn):(Rm)
  {
    // The pair is seven tokens: '(', Rn, ')', ':', '(', Rm, ')'. All of them are checked by
    // lookahead, with Rm at index 5, before the loop takes them, so "(a0)" followed by something
    // else still has its cursor on the '(' for the cases below.
    const AsmToken& r1 = p.peek(1);
    const bool first_register =
        is_ident(r1) && (data_name_or_alias(p, r1.text) || address_name_or_alias(p, r1).has_value());
    if (first_register && p.kind_at(2) == K::RParen && p.kind_at(3) == K::Colon && p.kind_at(4) == K::LParen &&
        p.kind_at(6) == K::RParen) {
      const RegisterRef second = parse_register_token(p, p.peek(5));
      if (second.kind == kRegisterData || second.kind == kRegisterAddress) {
        const RegisterRef first = parse_register_token(p, r1);
        for (int i = 0; i < 7; ++i) p.advance();
        AsmOperand o = make(O::IndirectPair, start, p);
        o.first_is_addr = first.kind == kRegisterAddress;
        o.first = first.reg;
        o.second_is_addr = second.kind == kRegisterAddress;
        o.second = second.reg;
        return o;
      }
    }
  }
  p.advance();
  const AsmToken t2 = p.current();
  // An address register directly behind the '(' settles the form: it is the base, and no
  // expression is tried.
  if (const auto an = address_name_or_alias(p, t2)) {
    p.advance();
    if (p.kind() != K::Comma) {
      close_paren(p, sink);
      // The '+' can be tested only once the ')' is gone: "(a0)+" is post-increment, "(a0)" plain
      // indirect.
      if (p.kind() == K::Plus) {
        p.advance();
        return with_reg(O::AddrPostInc, *an, start, p);
      }
      return with_reg(O::AddrInd, *an, start, p);
    }
    p.advance();
    // The base may come before the displacement. A number, '(' or '-' after the comma starts one,
    // so "(a0,8)" equals "(8,a0)"; otherwise an index register is expected.
    if (p.kind() == K::Int || p.kind() == K::LParen || p.kind() == K::Minus) {
      ExprNode d = parse_expr(p, 0, sink);
      const std::uint8_t s = parse_dot_size_bwl(p);
      close_paren(p, sink);
      AsmOperand o = with_reg(O::AddrDisp, *an, start, p);
      o.size = s;
      o.expr = std::move(d);
      return o;
    }
    AsmIndexReg idx = parse_index_register(p, sink);
    // A size that still follows the index is consumed and dropped, so that the ')' check does not
    // stumble over it.
    parse_dot_size_bwl(p);
    close_paren(p, sink);
    AsmOperand o = with_reg(O::AddrIndex, *an, start, p);
    o.expr = zero_at(t2.end);
    o.index = std::move(idx);
    return o;
  }
  if (is_pc_ident(t2)) {
    p.advance();
    if (eat_comma(p)) {
      AsmIndexReg idx = parse_index_register(p, sink);
      close_paren(p, sink);
      AsmOperand o = make(O::PcIndex, start, p);
      o.expr = zero_at(t2.end);
      o.index = std::move(idx);
      return o;
    }
    close_paren(p, sink);
    AsmOperand o = make(O::PcDisp, start, p);
    o.expr = zero_at(t2.end);
    return o;
  }
  // An index without a base. The '*' or ',' is required so that a name alone in parentheses is not
  // taken for one. "(d0*4,16)" yields index d0 with scale 4 and displacement 16; with no second
  // part the displacement is zero.
  if (is_ident(t2) && register_or_alias_text(p, split_size_suffix(t2.text).base) &&
      (p.kind_at(1) == K::Star || p.kind_at(1) == K::Comma)) {
    AsmIndexReg idx = parse_index_register(p, sink);
    ExprNode d = eat_comma(p) ? parse_sized_expression(p, sink).first : zero_at(t2.start);
    close_paren(p, sink);
    AsmOperand o = make(O::NoBaseIndex, start, p);
    o.expr = std::move(d);
    o.index = std::move(idx);
    return o;
  }
  switch (t2.kind) {
    case K::RParen:
      p.advance();
      {
        AsmOperand o = make(O::Immediate, start, p);
        o.expr = zero_at(start);
        return o;
      }
    case K::LBracket: {
      // The bracket reader also takes the index and outer displacement behind the ']', so just the
      // ')' is left. finish runs again afterwards to bring that ')' into the range.
      AsmOperand m = parse_memory_indirect(p, sink, start, start);
      close_paren(p, sink);
      return finish(std::move(m), p);
    }
    // A macro parameter in place of the register, such as "(\reg)". The parameter name belongs to
    // it only when it touches the backslash. Which register it means is not known here, so the
    // number is 0.
    case K::Backslash: {
      p.advance();
      if (p.kind() == K::Ident && p.current().start == t2.end) p.advance();
      parse_dot_size_bwl(p);
      close_paren(p, sink);
      if (p.kind() == K::Plus) {
        p.advance();
        return with_reg(O::AddrPostInc, 0, start, p);
      }
      return with_reg(O::AddrInd, 0, start, p);
    }
    case K::Ident:
    case K::Int:
    case K::MacroArg:
    case K::LocalLabelRef:
    case K::Hash:
    case K::LParen:
    case K::Plus:
    case K::Minus:
    case K::Caret:
    case K::Dot:
    case K::Star: break;  // the location counter, as in (*+20,pc)
    default: {
      // The token cannot begin an expression. Skipping past the ')' keeps the rest of this operand
      // from being read as further operands, and an absolute zero fills its place.
      push_asm_error(sink, Cat::SyntaxError, p.file_name, t2.start, t2.end, "unexpected token in indirect EA");
      skip_past_close_paren(p);
      AsmOperand o = make(O::Absolute, start, p);
      o.expr = zero_at(start);
      return o;
    }
  }

  // The displacement comes first.
  ExprNode d = parse_expr(p, 0, sink);
  std::uint8_t s = parse_dot_size_bwl(p);
  if (p.kind() != K::Comma) {
    close_paren(p, sink);
    // "(name)+" is read as post-increment through a name that is not known as a register, with
    // number 0. If an identifier, number, '#' or '(' follows the '+', as in "(name)+4", it is an
    // addition instead: the result is Absolute, and parse_effective_address reads the whole
    // operand again as an expression. A macro argument is not subject to that check.
    const bool single_name = d.kind == ExprKind::GlobalName;
    if ((t2.kind == K::MacroArg && p.kind() == K::Plus) ||
        (single_name && p.kind() == K::Plus && p.kind_at(1) != K::Ident && p.kind_at(1) != K::Int &&
         p.kind_at(1) != K::Hash && p.kind_at(1) != K::LParen)) {
      p.advance();
      return with_reg(O::AddrPostInc, 0, start, p);
    }
    if (p.kind() == K::Dot && p.kind_at(1) == K::Ident && p.peek(1).text.size() == 1) {
      // A size behind the parenthesis, as in "(4).w". W and S select the short form, L and B the
      // ordinary one, and long_form is set for L alone. Another letter leaves the dot unread.
      const char letter = ascii_upper(p.peek(1).text[0]);
      if (letter == 'W' || letter == 'S' || letter == 'L' || letter == 'B') {
        p.advance();
        p.advance();
        AsmOperand o = make(letter == 'L' || letter == 'B' ? O::Absolute : O::AbsShort, start, p);
        o.long_form = letter == 'L';
        o.expr = std::move(d);
        return o;
      }
    }
    // "(4)(a0)": the parenthesised part was just the displacement, and the base is still to come.
    if (p.kind() == K::LParen) return parse_after_displacement(p, std::move(d), start, previous_end(p), sink);
    AsmOperand o = make(O::Absolute, start, p);
    o.expr = std::move(d);
    return o;
  }
  p.advance();
  // When no size was written behind the displacement, the expression itself is asked for one.
  if (s == kSizeNone) s = expr_size_suffix(d);
  const AsmToken t3 = p.current();
  // An address register followed by '*' is a scaled index and not a base, so "(8,a1*2)" is left to
  // the index case further down.
  if (const auto an = address_name_or_alias(p, t3); an && p.kind_at(1) != K::Star) {
    p.advance();
    if (eat_comma(p)) {
      AsmIndexReg idx = parse_index_register(p, sink);
      close_paren(p, sink);
      AsmOperand o = with_reg(O::AddrIndex, *an, start, p);
      o.size = s;
      o.expr = std::move(d);
      o.index = std::move(idx);
      return o;
    }
    close_paren(p, sink);
    AsmOperand o = with_reg(O::AddrDisp, *an, start, p);
    o.size = s;
    o.expr = std::move(d);
    return o;
  }
  if (is_ident(t3) && is_pc_name(split_size_suffix(t3.text).base)) {
    // pc.l is read as pc, without a size of its own.
    const bool suffixed = t3.text.size() > 2;
    p.advance();
    if (eat_comma(p)) {
      AsmIndexReg idx = parse_index_register(p, sink);
      close_paren(p, sink);
      AsmOperand o = make(O::PcIndex, start, p);
      o.size = suffixed ? kSizeNone : s;
      o.expr = std::move(d);
      o.index = std::move(idx);
      return o;
    }
    close_paren(p, sink);
    AsmOperand o = make(O::PcDisp, start, p);
    o.expr = std::move(d);
    return o;
  }
  if (is_ident(t3) && register_or_alias_text(p, split_size_suffix(t3.text).base)) {
    // An index without a base register is PC-relative.
    AsmIndexReg idx = parse_index_register(p, sink);
    close_paren(p, sink);
    AsmOperand o = make(O::PcIndex, start, p);
    o.expr = std::move(d);
    o.index = std::move(idx);
    return o;
  }
  if (is_ident(t3)) {
    const std::string_view base = split_size_suffix(t3.text).base;
    // ZA0 to ZA7 mark a suppressed base register. "(8,za1,d0.w)" becomes an index without a base,
    // with zan_reg 1 preserving what was written.
    if (base.size() == 3 && ascii_upper(base[0]) == 'Z' && ascii_upper(base[1]) == 'A' && is_ascii_digit(static_cast<unsigned char>(base[2]))) {
      p.advance();
      std::uint8_t n = static_cast<std::uint8_t>(base[2] - '0');
      // The digit can be 8 or 9 here. Those are reported and replaced by 0, which keeps zan_reg
      // within 0 to 7 and lets the rest of the operand be read.
      if (n > 7) {
        push_asm_error_owned(sink, Cat::OperandError, p.file_name, t3.start, t3.end,
                             fmt::format("invalid suppressed base register '{}'; expected ZA0..ZA7",
                                         ascii_uppercase(base)));
        n = 0;
      }
      if (eat_comma(p)) {
        AsmIndexReg idx = parse_index_register(p, sink);
        parse_dot_size_bwl(p);
        close_paren(p, sink);
        AsmOperand o = make(O::NoBaseIndex, start, p);
        o.written_with_zan = true;
        o.zan_reg = n;
        o.expr = std::move(d);
        o.index = std::move(idx);
        return o;
      }
      // A suppressed base without an index is expressed as memory indirect with a zero outer
      // displacement.
      close_paren(p, sink);
      AsmOperand o = make(O::MemIndirectPost, start, p);
      o.expr = std::move(d);
      o.outer = zero_at(previous_end(p));
      return o;
    }
  }
  if (t3.kind == K::MacroSpecial || t3.kind == K::MacroArg) {
    // The base register comes with a macro argument.
    p.advance();
    // A size written on the argument is skipped without being recorded. The register number stays
    // 0, as the argument's value is not looked at.
    if (p.kind() == K::Dot && p.kind_at(1) == K::Ident) {
      p.advance();
      p.advance();
    }
    if (eat_comma(p)) {
      AsmIndexReg idx = parse_index_register(p, sink);
      close_paren(p, sink);
      AsmOperand o = with_reg(O::AddrIndex, 0, start, p);
      o.expr = std::move(d);
      o.index = std::move(idx);
      return o;
    }
    close_paren(p, sink);
    AsmOperand o = with_reg(O::AddrDisp, 0, start, p);
    o.expr = std::move(d);
    return o;
  }
  if (t3.kind == K::LBracket) {
    AsmOperand m = parse_memory_indirect(p, sink, start, start);
    close_paren(p, sink);
    // In "(d,[...])" the displacement stands outside the brackets, so it becomes the outer one and
    // replaces what the bracket reader put there. The value inside the brackets stays in m.expr.
    if (m.kind == O::MemIndirectPost || m.kind == O::MemIndirectPre) m.outer = std::move(d);
    return finish(std::move(m), p);
  }
  // Reported under its own category, because the name may be a register alias that is not
  // resolved. The displacement is kept in an absolute operand and the rest up to the ')' is
  // skipped.
  push_asm_diagnostic(sink, Cat::EqurUnresolved, p.file_name, t3.start, t3.end, "expected An or PC in indirect EA");
  skip_past_close_paren(p);
  AsmOperand o = make(O::Absolute, start, p);
  o.expr = std::move(d);
  return o;
}

// Operators that, right after a ')', show that the parentheses were the first part of a larger
// expression. A '+' arrives here only if the parenthesised reader did not take it as
// post-increment.
bool continues_expression(K k) {
  switch (k) {
    case K::Plus:
    case K::Minus:
    case K::Star:
    case K::Slash:
    case K::Amp:
    case K::Pipe:
    case K::Caret:
    case K::Shl:
    case K::Shr: return true;
    default: return false;
  }
}

std::optional<std::uint8_t> bitfield_register(const AsmParser& p) {
  if (p.kind() != K::Ident) return std::nullopt;
  return data_name_or_alias(p, p.current().text);
}

// A bitfield offset or width, with or without a '#'. A data register is tried first, since the
// expression parser would accept its name as a symbol.
AsmOperand bitfield_value(AsmParser& p, DiagnosticSink& sink) {
  if (p.kind() == K::Hash) p.advance();
  const AsmToken t = p.current();
  if (const auto d = bitfield_register(p)) {
    p.advance();
    AsmOperand o = AsmOperand::of(O::DataReg, t.start, t.end);
    o.reg = *d;
    return o;
  }
  AsmOperand o = AsmOperand::of(O::Immediate, t.start, t.end);
  o.expr = parse_expr(p, 0, sink);
  return o;
}

}  // namespace

AsmOperand parse_effective_address(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  switch (t.kind) {
    case K::Ident: return identifier_operand(p, sink);
    case K::Hash: {
      // "#{" starts a raw FPU constant. Just the '#' is consumed here, so its reader begins at the
      // brace.
      if (p.kind_at(1) == K::LBrace) {
        if (p.fpu_instruction) {
          p.advance();
          return parse_fpu_raw_immediate(p, t.start, t.end, sink);
        }
        // Outside FPU instructions the constant is still read after the error, to move the cursor
        // past it. Its value is discarded and zero is used.
        const AsmToken brace = p.peek(1);
        push_asm_error(sink, Cat::SyntaxError, p.file_name, brace.start, brace.end,
                       "raw FPU immediate `#{$...}` is only valid on an FPU instruction");
        p.advance();
        (void)parse_fpu_raw_immediate(p, t.start, t.end, sink);
        AsmOperand o = AsmOperand::of(O::Immediate, t.start, t.end);
        o.expr = ExprNode::int_literal(0, t.start, t.end);
        return o;
      }
      p.advance();
      AsmOperand o = AsmOperand::of(O::Immediate, t.start, t.end);
      o.expr = parse_expr(p, 0, sink);
      return finish(std::move(o), p);
    }
    case K::Minus:
      if (p.kind_at(1) == K::LParen) {
        // "-(a0)" is recognised by lookahead, then '-', '(' and the register are taken together.
        // Without an address register nothing is consumed, so "-(4+2)" reaches the expression
        // parser as a negation.
        if (const auto an = address_name_or_alias(p, p.peek(2))) {
          p.advance();
          p.advance();
          p.advance();
          close_paren(p, sink);
          return with_reg(O::AddrPreDec, *an, t.start, p);
        }
      }
      break;
    case K::Shl:
    case K::Shr: {
      const K n = p.kind_at(1);
      // A shift sign on its own, ending at a comma or the end of the line, is a complete operand.
      // With anything else behind it, it goes to the expression parser.
      if (n == K::Comma || n == K::Newline || n == K::Eof) {
        p.advance();
        AsmOperand o = make(O::MacShift, t.start, p);
        o.left = t.kind == K::Shl;
        return o;
      }
      break;
    }
    case K::MacroSpecial:
    case K::MacroArg:
      // A macro argument followed by '+' is taken as post-increment through a register still
      // unknown, hence number 0.
      if (p.kind_at(1) == K::Plus) {
        p.advance();
        p.advance();
        return with_reg(O::AddrPostInc, 0, t.start, p);
      }
      break;
    case K::LParen: {
      // Both positions are needed for a second reading: without cutting macdef_references back,
      // references from the first one would be recorded twice.
      const std::size_t open = p.cursor;
      const std::size_t macdefs = p.macdef_references.size();
      // The first reading's messages wait until it stands: when the
      // parenthesis turns out to open an expression, it is read again.
      DiagnosticSink first = new_diagnostic_sink(sink.levels);
      AsmOperand o = parenthesised(p, first);
      // "(4+2)*8" first comes back as Absolute 6 with the cursor on '*'. The state is then reset
      // to the '(' and the expression parser reads it in full; the messages in first are dropped,
      // since the second reading makes its own.
      if (o.kind == O::Absolute && continues_expression(p.kind())) {
        p.cursor = open;
        p.macdef_references.resize(macdefs);
        return expression_operand(p, sink);
      }
      extend_diagnostics(sink, first.records);
      return o;
    }
    case K::LBracket: return parse_memory_indirect(p, sink, t.start, t.end);
    default: break;
  }
  return expression_operand(p, sink);
}

AsmOperand parse_after_displacement(AsmParser& p, ExprNode d, std::uint32_t start, std::uint32_t end,
                                    DiagnosticSink& sink) {
  // The old style with the displacement in front: "8(a0)", "8(a0,d1.w)", "8(pc)". The '(' is
  // consumed once the name behind it is known to fit; otherwise it stays, and the expression is
  // treated as an absolute address.
  if (p.kind() == K::LParen && p.kind_at(1) == K::Ident) {
    const AsmToken r = p.peek(1);
    if (const auto an = address_name_or_alias(p, r)) {
      p.advance();
      p.advance();
      if (eat_comma(p)) {
        AsmIndexReg idx = parse_index_register(p, sink);
        close_paren(p, sink);
        AsmOperand o = with_reg(O::AddrIndex, *an, start, p);
        o.expr = std::move(d);
        o.index = std::move(idx);
        return o;
      }
      close_paren(p, sink);
      AsmOperand o = with_reg(O::AddrDisp, *an, start, p);
      o.expr = std::move(d);
      return o;
    }
    if (is_pc_name(r.text)) {
      p.advance();
      p.advance();
      if (eat_comma(p)) {
        AsmIndexReg idx = parse_index_register(p, sink);
        close_paren(p, sink);
        // A size after the closing parenthesis is accepted and ignored. It must be consumed here,
        // or it would be left in front of the next comma.
        parse_size_suffix(p);
        AsmOperand o = make(O::PcIndex, start, p);
        o.expr = std::move(d);
        o.index = std::move(idx);
        return o;
      }
      close_paren(p, sink);
      parse_size_suffix(p);
      AsmOperand o = make(O::PcDisp, start, p);
      o.expr = std::move(d);
      return o;
    }
    // For "8(d1.w,a0)" the comma has to be at index 2 and the address register at index 3, so an
    // index with a scale does not match this form.
    if (data_name_or_alias(p, split_size_suffix(r.text).base) && p.kind_at(2) == K::Comma) {
      if (const auto an = address_name_or_alias(p, p.peek(3))) {
        // The old index-first form d(Xn,An).
        p.advance();
        AsmIndexReg idx = parse_index_register(p, sink);
        eat_comma(p);
        p.advance();
        close_paren(p, sink);
        AsmOperand o = with_reg(O::AddrIndex, *an, start, p);
        o.expr = std::move(d);
        o.index = std::move(idx);
        return o;
      }
    }
  }
  std::uint8_t size = parse_size_suffix(p);
  // The size may also follow a backslash, as in "label\w". The backslash has to touch the
  // expression, and the single letter has to be a size; otherwise both tokens stay unread.
  if (size == kSizeNone && p.kind() == K::Backslash && p.current().start == end && p.kind_at(1) == K::Ident &&
      p.peek(1).text.size() == 1) {
    const std::uint8_t code = size_code_of_letter(p.peek(1).text[0]);
    if (code != kSizeNone) {
      size = code;
      p.advance();
      p.advance();
    }
  }
  if (size == kSizeNone && d.kind == ExprKind::GlobalName) {
    const std::size_t dot = d.name.rfind('.');
    // A suffix may be part of the name token. In "foo.w" the last dot is at 3 and 3 + 2 equals the
    // length 5, so exactly one letter follows. W and L are cut off, leaving the symbol "foo";
    // another letter remains part of the name.
    if (dot != std::string_view::npos && dot + 2 == d.name.size()) {
      const char letter = ascii_upper(d.name[dot + 1]);
      if (letter == 'W' || letter == 'L') {
        size = letter == 'W' ? kSizeWord : kSizeLong;
        d.name = d.name.substr(0, dot);
      }
    }
  }
  AsmOperand o = AsmOperand::of(size == kSizeWord ? O::AbsShort : O::Absolute, start, end);
  // Tells an explicit ".l" from an address without a size; both have the kind Absolute.
  o.long_form = size == kSizeLong;
  o.expr = std::move(d);
  return finish(std::move(o), p);
}

// Expects the cursor on the '['. Reads the inside in order, then an optional index and outer
// displacement behind the ']'. The closing ')' of an enclosing parenthesis is the caller's to
// take.
AsmOperand parse_memory_indirect(AsmParser& p, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end) {
  AsmOperand o = AsmOperand::of(O::MemIndirectPost, start, end);
  const std::uint32_t open_end = p.current().end;
  p.advance();
  // The inner displacement is zero unless one is read below, so "[a0]" gets a zero just behind the
  // bracket.
  o.expr = zero_at(open_end);
  const AsmToken first = p.current();
  // A local label arrives as a dot and a name. Both are taken together, with the size split off
  // the name and the source range starting at the dot.
  if (first.kind == K::Dot && p.kind_at(1) == K::Ident) {
    const AsmToken name = p.peek(1);
    const SizeSplit split = split_size_suffix(name.text);
    o.expr = ExprNode::named(ExprKind::LocalName, split.base, first.start, name.end);
    o.size = split.size;
    p.advance();
    p.advance();
  } else if (const auto an = address_name_or_alias(p, first); an && p.kind_at(1) != K::Star) {
    o.has_base = true;
    o.reg = *an;
    p.advance();
  } else if (is_pc_ident(first)) {
    o.pc_base = true;
    p.advance();
  } else if (is_ident(first) && split_size_suffix(first.text).size != kSizeNone &&
             !register_or_alias_text(p, split_size_suffix(first.text).base) &&
             !is_pc_name(split_size_suffix(first.text).base)) {
    const SizeSplit split = split_size_suffix(first.text);
    o.expr = ExprNode::named(ExprKind::GlobalName, split.base, first.start, first.end);
    o.size = split.size;
    p.advance();
  } else {
    o.expr = parse_expr(p, 0, sink);
    o.size = parse_dot_size_bwl(p);
  }
  bool index_inside = false;
  while (p.kind() == K::Comma) {
    p.advance();
    if (p.kind() == K::RBracket || p.kind() == K::Eof) break;
    const AsmToken e = p.current();
    // A bare name may be the base as long as none has been seen; afterwards, or with a size or
    // '*', it is an index. In "[8,a0,a1]" a0 becomes the base and a1 the index. A bare data
    // register passes both base tests below and ends up as the index.
    const bool is_index = !is_ident(e) || o.has_base || o.pc_base || split_size_suffix(e.text).size != kSizeNone ||
                          p.kind_at(1) == K::Star;
    if (!is_index) {
      if (const auto an = address_name_or_alias(p, e)) {
        o.has_base = true;
        o.reg = *an;
        p.advance();
        continue;
      }
      if (is_pc_name(e.text)) {
        o.pc_base = true;
        p.advance();
        continue;
      }
    }
    AsmIndexReg idx = parse_index_register(p, sink);
    // The scale may be written as a separate last item: in "[8,a0,d1.l,4]" the 4 goes into
    // idx.scale. The ']' is checked too, so that the number is taken just in that position.
    if (p.kind() == K::Comma && p.kind_at(1) == K::Int && p.kind_at(2) == K::RBracket) {
      p.advance();
      idx.scale = static_cast<std::uint8_t>(p.current().value & 0xFF);
      p.advance();
    }
    o.index = std::move(idx);
    index_inside = true;
    break;
  }
  accept_kind(p, K::RBracket);
  if (p.kind() == K::Comma) {
    p.advance();
    const AsmToken e = p.current();
    // Behind the ']' comes an index, an outer displacement or both. Besides registers and aliases,
    // an unknown name counts as an index if a comma follows it or its scale, since the outer
    // displacement would then be the next item. A lone unknown name is an outer displacement.
    const bool looks_like_index =
        is_ident(e) && (classify_register_name(e.text).kind != kRegisterNone ||
                        classify_register_name(split_size_suffix(e.text).base).kind != kRegisterNone ||
                        lookup_register_alias(p, e.text) || lookup_register_alias(p, split_size_suffix(e.text).base) ||
                        p.kind_at(1) == K::Comma || (p.kind_at(1) == K::Star && p.kind_at(3) == K::Comma));
    // "[8,a0],d1.w*4,16" gives a post-index and outer displacement 16. With an index already
    // inside the brackets, what follows can be the outer displacement and nothing else.
    if (looks_like_index && !index_inside) {
      o.index = parse_index_register(p, sink);
      if (eat_comma(p)) o.outer = parse_sized_expression(p, sink).first;
    } else {
      o.outer = parse_sized_expression(p, sink).first;
    }
  }
  if (!o.outer) o.outer = zero_at(previous_end(p));
  // The position of the index decides: inside the brackets means pre-indexed. Without an index the
  // operand stays post-indexed.
  o.kind = index_inside ? O::MemIndirectPre : O::MemIndirectPost;
  return finish(std::move(o), p);
}

std::vector<AsmOperand> parse_operand_list(AsmParser& p, DiagnosticSink& sink) {
  std::vector<AsmOperand> ops;
  if (p.at_line_end() || (p.kind() == K::RBrace && p.features.brace_blocks != 0)) return ops;
  // Commas before the first operand are skipped and leave no Omitted entry, unlike those between
  // operands.
  while (p.kind() == K::Comma) {
    p.advance();
    if (p.at_line_end()) return ops;
  }
  for (;;) {
    ops.push_back(parse_effective_address(p, sink));
    if (p.kind() == K::LBrace) {
      const AsmToken brace = p.current();
      // The brace must touch the operand to open a bitfield. After a blank the rest of the line is
      // taken as a comment and skipped, so that its words are not parsed as operands.
      if (brace.start > ops.back().end) {
        push_asm_diagnostic_owned(sink, Cat::ParserHeuristic, p.file_name, brace.start, brace.end,
                                  "'{' after whitespace treated as trailing comment; use '{offset:width}' directly "
                                  "after operand for bitfield");
        while (!p.at_line_end()) p.advance();
        return ops;
      }
      p.advance();
      // Offset and width are appended as operands of their own: "d0{4:8}" adds a data register,
      // then the immediates 4 and 8. Code that uses the list has to count them.
      ops.push_back(bitfield_value(p, sink));
      if (p.kind() == K::Colon) {
        p.advance();
        ops.push_back(bitfield_value(p, sink));
      }
      accept_kind(p, K::RBrace);
    }
    // Stops at the first token that is no comma and leaves it to the caller.
    if (p.kind() != K::Comma) return ops;
    const AsmToken comma = p.current();
    p.advance();
    if (p.at_line_end()) {
      // "move.l d0," would otherwise become a move with one operand.
      if (p.instruction_operands) {
        push_asm_error(sink, Cat::SyntaxError, p.file_name, comma.start, comma.end, "missing operand after ','");
      }
      return ops;
    }
    while (p.kind() == K::Comma) {
      const std::uint32_t at = p.current().start;
      // One comma is already consumed, so each further one stands for an empty place. "d0,,d1"
      // gives d0, Omitted, d1, which keeps d1 in third position.
      ops.push_back(AsmOperand::of(O::Omitted, at, at));
      p.advance();
      if (p.at_line_end()) return ops;
    }
  }
}

RegisterListOperand try_parse_register_list_operand(AsmParser& p) {
  const std::size_t cursor = p.cursor;
  const std::size_t macdefs = p.macdef_references.size();
  // Messages of the trial go to a private sink and are dropped; what counts is whether there was
  // an error.
  DiagnosticSink quiet = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const AsmOperand o = parse_effective_address(p, quiet);
  // Puts the parser back where it was, so the caller can read the same tokens in another way. On
  // success the cursor stays behind the list.
  const auto refuse = [&]() {
    p.cursor = cursor;
    p.macdef_references.resize(macdefs);
    return RegisterListOperand{};
  };
  if (quiet.has_errors) return refuse();
  std::uint16_t mask = 0;
  switch (o.kind) {
    // Bit n stands for Dn and bit 8 + n for An: D2 gives 0x0004, A1 gives 0x0200, and SP, being
    // A7, gives 0x8000. A single register is thus a list of one.
    case O::DataReg: mask = static_cast<std::uint16_t>(1u << o.reg); break;
    case O::AddrReg: mask = static_cast<std::uint16_t>(1u << (8 + o.reg)); break;
    case O::StackReg: mask = 0x8000; break;
    case O::RegList: mask = o.mask; break;
    default: return refuse();
  }
  const K k = p.kind();
  // The list has to be the whole operand field or end at a ':'. With a comma behind it, as in
  // "d0,d1", it is refused and the cursor goes back.
  if (k != K::Colon && k != K::Newline && k != K::Eof) return refuse();
  return {true, mask};
}

}  // namespace vq::assembler
