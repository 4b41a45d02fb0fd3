/*
 * Turns operand tokens into registers, register masks, index registers, sized expressions and FPU
 * operands. Register names are matched against the built-in names and the parser's alias map,
 * where codes 0 to 7 mean data registers and 8 to 15 address registers. Functions that take a
 * const parser only look at tokens, while the others move its cursor past what they accept. Size
 * suffixes may sit inside an identifier or follow as separate tokens, so several functions try
 * both forms.
 */
#include "vq/assembler/operand.hpp"

#include <fmt/format.h>

#include "vq/assembler/expr.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;

// Gives the source offset where the last consumed token ends, or 0 when nothing has been consumed.
std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

// A register name that ends a size-suffixed name's claim to be a symbol.
bool is_register_or_alias(const AsmParser& p, std::string_view base) {
  return classify_register_name(base).kind != kRegisterNone || lookup_register_alias(p, base).has_value();
}

}  // namespace

std::optional<std::uint8_t> lookup_register_alias(const AsmParser& p, std::string_view name) {
  const RegisterAliasMap& map = p.register_aliases;
  if (map.empty()) return std::nullopt;
  // The exact spelling is tried first, so it wins over an alias that differs only in case. The
  // scan below is the slower fallback that ignores case.
  if (const auto it = map.find(name); it != map.end()) return it->second;
  for (const auto& [alias, code] : map) {
    if (alias.size() == name.size() && names_equal_nocase(alias, name)) return code;
  }
  return std::nullopt;
}

// The order of tests decides clashes: an alias for a data register beats a built-in address
// register name, while an alias for an address register is used only after those names fail. Alias
// code 10 gives address register 2. The token is not consumed, and kRegisterNamed means no
// register was recognised.
RegisterRef parse_register_token(const AsmParser& p, const AsmToken& t) {
  const RegisterRef none{kRegisterNamed, 0};
  if (t.kind != K::Ident) return none;
  if (const auto d = data_register_number(t.text)) return {kRegisterData, *d};
  const auto alias = lookup_register_alias(p, t.text);
  if (alias && *alias < 8) return {kRegisterData, *alias};
  if (const auto a = address_register_number(t.text)) return {kRegisterAddress, *a};
  if (alias) return {kRegisterAddress, static_cast<std::uint8_t>((*alias - 8) & 7)};
  if (is_stack_pointer_name(t.text)) return {kRegisterAddress, 7};
  return none;
}

// Numbers registers in one range, data registers 0 to 7 and address registers 8 to 15, as
// parse_register_mask needs for its bits. Unlike parse_register_token, built-in names all come
// before aliases here.
std::optional<std::uint8_t> list_register_index(const AsmParser& p, const AsmToken& t) {
  if (t.kind != K::Ident) return std::nullopt;
  if (const auto d = data_register_number(t.text)) return *d;
  if (const auto a = address_register_number(t.text)) return static_cast<std::uint8_t>(8 + *a);
  if (is_stack_pointer_name(t.text)) return 15;
  if (const auto alias = lookup_register_alias(p, t.text)) return static_cast<std::uint8_t>(*alias & 15);
  return std::nullopt;
}

std::uint8_t parse_size_suffix(AsmParser& p) {
  if (p.kind() != K::Dot) return kSizeNone;
  // The dot must touch the token before it, so a dot after a space is not taken as a suffix.
  if (p.cursor > 0 && p.current().start != p.at(p.cursor - 1).end) return kSizeNone;
  const std::size_t at_dot = p.cursor;
  p.advance();
  if (p.kind() == K::Ident && p.current().text.size() == 1) {
    const std::uint8_t size = size_code_of_letter(p.current().text[0]);
    if (size != kSizeNone) {
      p.advance();
      return size;
    }
  }
  // The dot was consumed to look behind it; putting the cursor back leaves it for the caller when
  // no size letter follows.
  p.cursor = at_dot;
  return kSizeNone;
}

// Looks ahead at both tokens before moving, so a failed match consumes nothing. S is accepted as
// another spelling of word size.
std::uint8_t parse_dot_size_bwl(AsmParser& p) {
  if (p.kind() != K::Dot || p.kind_at(1) != K::Ident || p.peek(1).text.size() != 1) return kSizeNone;
  std::uint8_t size = kSizeNone;
  switch (ascii_upper(p.peek(1).text[0])) {
    case 'B': size = kSizeByte; break;
    case 'W':
    case 'S': size = kSizeWord; break;
    case 'L': size = kSizeLong; break;
    default: return kSizeNone;
  }
  p.advance();
  p.advance();
  return size;
}

// Reads a register, an optional size and an optional scale, as in d1.l*4. An unknown name is kept
// as kRegisterNamed without a diagnostic. If the token cannot start an index register, the error
// is reported, the token stays unread and the default register fields are returned.
AsmIndexReg parse_index_register(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  AsmIndexReg r;
  r.start = t.start;
  r.end = t.end;
  std::uint8_t size = kSizeNone;
  if (t.kind == K::MacroSpecial || t.kind == K::MacroArg) {
    p.advance();
  } else if (t.kind != K::Ident) {
    push_asm_error(sink, Cat::OperandError, p.file_name, t.start, t.end, "expected index register");
  } else {
    const SizeSplit split = split_size_suffix(t.text);
    const std::string_view base = split.base;
    size = split.size;
    r.name = base;
    bool macro_form = false;
    if (const auto d = data_register_number(base)) {
      r.kind = kRegisterData;
      r.reg = *d;
    } else if (const auto a = address_register_number(base)) {
      r.kind = kRegisterAddress;
      r.reg = *a;
    } else if (is_stack_pointer_name(base)) {
      r.kind = kRegisterAddress;
      r.reg = 7;
    } else if (const auto alias = lookup_register_alias(p, base)) {
      r.kind = *alias < 8 ? kRegisterData : kRegisterAddress;
      // Alias code 13 gives address register 5: bit 3 selects the class and the low three bits the
      // number.
      r.reg = static_cast<std::uint8_t>(*alias & 7);
    } else if (base.size() == 1 && (ascii_upper(base[0]) == 'A' || ascii_upper(base[0]) == 'D') &&
               (p.kind_at(1) == K::MacroSpecial || p.kind_at(1) == K::MacroArg) && p.peek(1).start == t.end) {
      // d\1 or a\@ in a macro body: the register comes with the argument.
      r.kind = ascii_upper(base[0]) == 'A' ? kRegisterAddress : kRegisterData;
      r.reg = 0;
      macro_form = true;
    } else {
      r.kind = kRegisterNamed;
      r.reg = 0;
    }
    p.advance();
    // The macro token touching the letter belongs to the same register, so it has to be consumed
    // too, or the suffix and scale checks below would see it instead.
    if (macro_form) p.advance();
  }
  // A suffix found inside the identifier wins; separate tokens are tried only when there was none.
  // With neither, the index counts as word sized.
  if (size == kSizeNone) size = parse_size_suffix(p);
  r.size = size == kSizeNone ? kSizeWord : size;
  if (p.kind() == K::Star) {
    p.advance();
    if (p.kind() == K::Int) {
      const AsmToken v = p.current();
      p.advance();
      r.scale = static_cast<std::uint8_t>(v.value & 0xFF);
      if (v.value != 1 && v.value != 2 && v.value != 4 && v.value != 8) {
        push_asm_error_owned(sink, Cat::OperandError, p.file_name, v.start, v.end,
                             fmt::format("index scale must be 1, 2, 4, or 8 (got {})", v.value));
      }
    } else {
      // A scale that is not a plain integer is kept as an expression, and the numeric field is set
      // to 1 beside it.
      r.scale_expr = parse_primary(p, sink);
      r.scale = 1;
    }
  }
  return r;
}

// Follows the right edge of the tree to the last name and takes the size off it, because a suffix
// at the end of an expression was read as part of that name. For a+b.w it goes from the binary
// node to b.w, renames it to b and returns word size. Global names whose base is a register or the
// program counter keep their suffix; local names are not tested for that.
std::uint8_t expr_size_suffix(ExprNode& e) {
  ExprNode* n = &e;
  for (;;) {
    switch (n->kind) {
      case ExprKind::GlobalName:
      case ExprKind::LocalName: {
        const SizeSplit split = split_size_suffix(n->name);
        if (split.size == kSizeNone) return kSizeNone;
        if (n->kind == ExprKind::GlobalName &&
            (classify_register_name(split.base).kind != kRegisterNone || is_pc_name(split.base))) {
          return kSizeNone;
        }
        n->name = split.base;
        return split.size;
      }
      case ExprKind::Unary:
        if (!n->left) return kSizeNone;
        n = n->left.get();
        break;
      case ExprKind::Binary:
        if (!n->right) return kSizeNone;
        n = n->right.get();
        break;
      default: return kSizeNone;
    }
  }
}

std::pair<ExprNode, std::uint8_t> parse_sized_expression(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  if (t.kind == K::Ident) {
    const SizeSplit split = split_size_suffix(t.text);
    // A suffixed symbol is returned at once as a global name without its suffix. Register names
    // and aliases are left to parse_expr, so d0.w does not become a symbol called d0.
    if (split.size != kSizeNone && !is_register_or_alias(p, split.base)) {
      p.advance();
      return {ExprNode::named(ExprKind::GlobalName, split.base, t.start, t.end), split.size};
    }
  }
  ExprNode e = parse_expr(p, 0, sink);
  std::uint8_t size = parse_dot_size_bwl(p);
  // The tree is searched only when no separate suffix followed, since expr_size_suffix changes the
  // name it finds.
  if (size == kSizeNone) size = expr_size_suffix(e);
  return {std::move(e), size};
}

bool eat_comma(AsmParser& p) { return accept_kind(p, K::Comma); }

// Consumes up to and including the next closing parenthesis, but stops at the line end, so
// recovery from a bad operand cannot run into the next statement.
void skip_past_close_paren(AsmParser& p) {
  while (!p.at_line_end()) {
    const bool close = p.kind() == K::RParen;
    p.advance();
    if (close) return;
  }
}

// Expects the first register to be consumed already and the cursor to be on a separator. Bit n
// stands for index n from list_register_index, so d0 is bit 0 and a7 bit 15. For d0-d2/a0 the
// range sets bits 0 to 2 and a0 sets bit 8, giving 0x0107.
std::uint16_t parse_register_mask(AsmParser& p, std::uint8_t first_class, std::uint8_t first_number) {
  std::uint8_t current = static_cast<std::uint8_t>((first_class == kRegisterData ? 0 : 8) + (first_number & 7));
  auto mask = static_cast<std::uint16_t>(1u << current);
  while (p.kind() == K::Minus || p.kind() == K::Slash || p.kind() == K::Backslash) {
    const bool range = p.kind() == K::Minus;
    p.advance();
    const AsmToken end = p.current();
    std::optional<std::uint8_t> index;
    if (range && end.kind == K::Int) {
      // A bare number after the minus takes its class from the register before it: a0-3 has
      // current 8, so the index is 8 + 3 = 11, which is a3.
      index = static_cast<std::uint8_t>((current & 8) + (end.value & 7));
    } else {
      index = list_register_index(p, end);
    }
    if (!index) break;
    p.advance();
    if (range) {
      for (unsigned i = current; i <= *index; ++i) mask = static_cast<std::uint16_t>(mask | (1u << i));
    } else {
      mask = static_cast<std::uint16_t>(mask | (1u << *index));
    }
    // The last register read becomes the start of a following range, so d0/d3-d5 sets bits 0, 3, 4
    // and 5.
    current = *index;
  }
  return mask;
}

// Uses the reverse bit order of parse_register_mask: register 0 is bit 7 and register 7 is bit 0.
// The list fp0-fp1 thus gives 0x80 | 0x40 = 0xC0.
std::uint8_t parse_fp_register_list(AsmParser& p, std::uint8_t first_number) {
  std::uint8_t current = first_number & 7;
  auto mask = static_cast<std::uint8_t>(1u << (7 - current));
  while (p.kind() == K::Minus || p.kind() == K::Slash || p.kind() == K::Backslash) {
    const bool range = p.kind() == K::Minus;
    p.advance();
    const auto n = p.kind() == K::Ident ? fp_register_number(p.current().text) : std::nullopt;
    if (!n) break;
    p.advance();
    if (range) {
      for (unsigned k = current; k <= *n; ++k) mask = static_cast<std::uint8_t>(mask | (1u << (7 - k)));
    } else {
      mask = static_cast<std::uint8_t>(mask | (1u << (7 - *n)));
    }
    current = *n;
  }
  return mask;
}

// Decides whether the minus under the cursor joins two registers or subtracts. A space or tab
// before it means subtraction, so d0-d3 is a range and d0 -d3 is not. Otherwise a number, register
// name or alias must follow.
bool starts_register_range(const AsmParser& p) {
  const AsmToken& minus = p.current();
  if (minus.start > 0 && minus.start <= p.source.size()) {
    const char before = p.source[minus.start - 1];
    if (before == ' ' || before == '\t') return false;
  }
  if (!p.has_next()) return false;
  const AsmToken& n = p.peek(1);
  if (n.kind == K::Int) return true;
  if (n.kind != K::Ident) return false;
  if (fp_register_number(n.text) || data_register_number(n.text) || address_register_number(n.text) ||
      is_stack_pointer_name(n.text)) {
    return true;
  }
  return lookup_register_alias(p, n.text).has_value();
}

// Skips the token under the cursor, then reads words separated by commas up to a closing brace.
// Errors are reported but an operand is still returned, with byte_count covering just the words
// that were stored.
AsmOperand parse_fpu_raw_immediate(AsmParser& p, std::uint32_t hash_start, std::uint32_t hash_end,
                                   DiagnosticSink& sink) {
  AsmOperand o = AsmOperand::of(OperandKind::FpuRawImmediate, hash_start, hash_end);
  const auto error = [&](Cat cat, const AsmToken& at, std::string_view message) {
    push_asm_error(sink, cat, p.file_name, at.start, at.end, message);
  };
  p.advance();
  std::size_t words = 0;
  for (;;) {
    const AsmToken t = p.current();
    if (t.kind != K::Int) {
      error(Cat::SyntaxError, t, "FPU raw immediate must be one to three 32-bit words");
      break;
    }
    if (t.value > 0xFFFFFFFFull) {
      error(Cat::ImmediateRange, t, "FPU raw immediate word exceeds 32 bits");
    } else {
      // Stores the word with its high byte first, so 0x3FC00000 becomes 3F C0 00 00 whatever the
      // byte order of the host.
      for (int b = 0; b < 4; ++b) o.bytes[words * 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(t.value >> (24 - 8 * b));
      ++words;
    }
    p.advance();
    if (p.kind() != K::Comma) break;
    p.advance();
    // Tested before the next word is read, so a fourth one is not written at bytes 12 to 15.
    if (words == 3) {
      error(Cat::SyntaxError, p.current(), "FPU raw immediate takes at most three 32-bit words");
      break;
    }
  }
  if (p.kind() == K::RBrace) {
    p.advance();
  } else {
    error(Cat::SyntaxError, p.current(), "FPU raw immediate is missing its closing `}`");
  }
  if (words == 0) error(Cat::SyntaxError, p.current(), "FPU raw immediate must contain at least one 32-bit word");
  o.byte_count = static_cast<std::uint8_t>(words * 4);
  o.end = std::max(hash_end, previous_end(p));
  return o;
}

AsmOperand parse_fpu_control_list(AsmParser& p, const AsmToken& first_name, std::uint8_t first_bit) {
  std::uint8_t mask = first_bit;
  std::uint32_t end = first_name.end;
  while ((p.kind() == K::Backslash || p.kind() == K::Slash) && p.kind_at(1) == K::Ident) {
    // The separator and name are checked by lookahead, so an unknown name leaves both unread for
    // the caller.
    const auto bit = fpu_control_register_bit(p.peek(1).text);
    if (!bit) break;
    end = p.peek(1).end;
    p.advance();
    p.advance();
    mask = static_cast<std::uint8_t>(mask | *bit);
  }
  // The operand becomes a list only if another register added a bit. Otherwise it is a single
  // special register that keeps its name.
  if (mask != first_bit) {
    AsmOperand o = AsmOperand::of(OperandKind::FpuControlList, first_name.start, end);
    o.mask = mask;
    return o;
  }
  AsmOperand o = AsmOperand::of(OperandKind::SpecialReg, first_name.start, first_name.end);
  o.name = first_name.text;
  return o;
}

}  // namespace vq::assembler
