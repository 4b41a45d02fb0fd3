/*
 * Turns one operand's expression into the extension words that follow an opcode, with the
 * relocations and messages that go with them. emit_ea_extension picks a writer by operand kind,
 * and emit_immediate does the same job for immediates. The writers evaluate the expression and
 * branch on the kind of value: a constant becomes bits, while a pending or relocatable value
 * becomes a field plus an entry in the current section. Field offsets and PC distances are read
 * before the word is emitted, since emission moves the section's end. Messages raised here wait
 * for the final pass, while words are written in earlier passes too.
 */
#include "vq/assembler/ea_extension.hpp"

#include <fmt/format.h>

#include <bit>

#include "ea_words.hpp"
#include "vq/assembler/data_values.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/indexed_extension.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace ea_words {

bool dotted_l(const EvalContext& c) { return (c.features & eval_feature::kDottedL) != 0; }

namespace {
RelocSection reloc_section_of(SymbolSection s) { return RelocSection{s.tag, s.index, s.external}; }
}  // namespace

// Files one relocation with the current section. The section is filled in when there is no symbol,
// so a caller may pass `{}` for it once it has a name. The addend is reduced to 32 bits with
// wraparound, so 0xFFFFFFFC is stored as -4.
void push_reloc(Assembler& a, std::optional<std::string> symbol, SymbolSection section, std::uint32_t offset,
                std::int64_t addend, AsmRelocKind kind, std::uint32_t start, std::uint32_t end) {
  AsmReloc r;
  r.symbol = std::move(symbol);
  if (!r.symbol) r.section = reloc_section_of(section);
  r.start = start;
  r.end = end;
  r.offset = offset;
  r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(addend));
  r.kind = kind;
  push_section_reloc(a, std::move(r));
}

// A relocation against the name, or against the value's section when the
// name is empty.
std::optional<std::string> named(std::string name) {
  if (name.empty()) return std::nullopt;
  return name;
}

// The value is cut to the chosen width without a range check, so a caller that wants a message
// must test the range itself.
void emit_sized(Assembler& a, bool long_form, std::uint64_t value) {
  if (long_form) {
    emit_long(a, static_cast<std::uint32_t>(value));
  } else {
    emit_word(a, static_cast<std::uint16_t>(value));
  }
}

// A context whose section id is 0 matches nothing, so values are then treated as lying in another
// section and get a relocation instead of a resolved distance.
bool in_current_section(const EvalContext& c, const ExprValue& v) {
  return v.is(ExprValue::Kind::Reloc) && c.section_id != 0 && section_id_of(v.section) == c.section_id;
}

// value - P, where P is the address of the extension word; both are 32-bit
// addresses, the difference is taken in 64 bits.
std::int64_t distance_from(const Assembler& a, std::int64_t value) {
  // section_address is the end of what has been emitted, so this must run before the extension
  // word goes out. With the word at 0x1000 and a target of 0x1010 the result is 0x10; called after
  // emit_word it would be 0x0E.
  return value - static_cast<std::int64_t>(section_address(a));
}

}  // namespace ea_words

namespace {

using ea_words::distance_from;
using ea_words::dotted_l;
using ea_words::emit_sized;
using ea_words::in_current_section;
using ea_words::named;
using ea_words::push_reloc;

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;

constexpr std::string_view kPicAbsolute =
    "absolute 32-bit relocation not allowed in PIC mode; use PC-relative addressing";
constexpr std::string_view kRawImmediate = "raw FPU immediate is only valid on an FPU instruction";

// Does nothing unless the target is both undeclared and named. The qualified call reaches the
// overload of the enclosing namespace, which this function's own name hides here.
void report_implicit_extern(const RelocTarget& t, DiagnosticSink& sink, std::string_view file, std::uint32_t start,
                            std::uint32_t end) {
  if (!t.undeclared || !t.symbol) return;
  vq::assembler::report_implicit_extern(true, std::string_view(*t.symbol), sink, file, start, end);
}

// Writes the word of a (d16,An) operand, or hands the operand to the full-format writer when its
// displacement was promoted. Constants are range checked, a symbol difference becomes a pair of
// relocations, and other values fall back to 0.
void emit_displacement(const AsmOperand& o, Assembler& a, AsmSymbolTable& symbols, EvalContext& c,
                       DiagnosticSink& sink, std::string_view file) {
  if (!o.expr) return;
  if (displacement_promoted(o, c)) {
    emit_full_format_operand(o, a, symbols, c, sink, file);
    return;
  }
  const ExprNode& e = *o.expr;
  // Recorded ahead of the word, while the section offset still names the place where the
  // displacement will go.
  record_displacement_fixup(a, c, o, false);
  const ExprValue v = eval_expr(c, e);
  // With this optimisation on, a displacement of constant 0 takes no extension word at all, so
  // code that sizes or encodes the operand has to agree that the word is absent.
  if ((c.opt_flags & opt_flag::kZeroDisplacement) != 0 && v.is(K::Int) && v.value == 0) return;
  if (!v.is(K::Int)) {
    // Reached when the difference did not evaluate to an integer, for example because one of its
    // names is not defined here. The match works on the shape of the expression, not on its value.
    if (const auto d = match_symbol_difference(e)) {
      const std::uint32_t at = section_offset(a);
      emit_word(a, 0);
      // The zero word is already out at this point, so the operand keeps its two bytes whether or
      // not the pair can be expressed.
      if ((c.features & eval_feature::kRelocPairs) == 0) {
        if (c.final_pass) push_asm_error_owned(sink, Cat::None, file, e.start, e.end, symbol_difference_message());
        return;
      }
      // Both relocations address the same word: the first adds the minuend and the constant, the
      // second subtracts the other symbol. For `a-b+4` that is Abs16 against a with addend 4, then
      // Sub16 against b with addend 0.
      push_reloc(a, named(reloc_symbol_name(*d->minuend, symbols, c.scope, dotted_l(c))), {}, at, d->constant,
                 AsmRelocKind::Abs16, e.start, e.end);
      push_reloc(a, named(reloc_symbol_name(*d->subtrahend, symbols, c.scope, dotted_l(c))), {}, at, 0,
                 AsmRelocKind::Sub16, e.start, e.end);
      return;
    }
  }
  if (v.is(K::Int)) {
    // Signed and unsigned spellings of a 16-bit pattern are both accepted, so 65535 and -1 both
    // give the word 0xFFFF.
    if (v.value >= -32768 && v.value <= 65535) {
      emit_word(a, static_cast<std::uint16_t>(v.value));
      return;
    }
    if (c.final_pass) {
      const std::string_view suffix =
          (c.features & eval_feature::kFullExtension) != 0
              ? " (drop the .W hint to use the 68020+ full extension format)"
              : " (this target has no full extension format; load the displacement into a register, or build for "
                "68020+)";
      push_asm_diagnostic_owned(
          sink, Cat::ImmediateRange, file, e.start, e.end,
          fmt::format("displacement {} out of range for (d16,An) — must fit a 16-bit displacement{}", v.value,
                      suffix));
    }
    // A zero word stands in for the rejected value, so the offsets of everything after it stay the
    // same.
    emit_word(a, 0);
    return;
  }
  if (c.final_pass) {
    push_asm_diagnostic(sink, Cat::ExprFallback, file, e.start, e.end,
                        "displacement does not evaluate to a constant; using 0");
  }
  emit_word(a, 0);
}

// A (d16,PC) word whose target lies beyond its reach would silently point
// elsewhere: the final pass says so.
void report_pc_reach(std::int64_t d, const EvalContext& c, DiagnosticSink& sink, std::string_view file,
                     const ExprNode& e) {
  // The range is strictly signed, unlike that of (d16,An): a distance of 40000 would be read by
  // the processor as a negative one.
  if (!c.final_pass || (d >= -32768 && d <= 32767)) return;
  push_asm_error_owned(
      sink, Cat::ImmediateRange, file, e.start, e.end,
      fmt::format("displacement {} out of range for (d16,PC) — must fit a 16-bit displacement", d));
}

// Writes the word of a (d16,PC) operand. A target in the current section is resolved on the spot,
// while one that is pending, external or in another section leaves a zero word and a Pc16
// relocation.
void emit_pc_displacement(const AsmOperand& o, Assembler& a, AsmSymbolTable& symbols, EvalContext& c,
                          DiagnosticSink& sink, std::string_view file) {
  if (!o.expr) return;
  const ExprNode& e = *o.expr;
  const ExprValue v = eval_expr(c, e);
  const std::uint32_t at = section_offset(a);
  switch (v.kind) {
    // A plain integer is taken as the displacement itself; no address is subtracted from it.
    case K::Int: emit_word(a, static_cast<std::uint16_t>(v.value)); return;
    case K::Pending:
      emit_word(a, 0);
      push_reloc(a, named(reloc_symbol_name(e, symbols, c.scope, dotted_l(c))), {}, at, 0, AsmRelocKind::Pc16,
                 e.start, e.end);
      return;
    case K::Reloc:
      if (in_current_section(c, v)) {
        // Taken before emit_word, because the processor counts from the address of the extension
        // word itself.
        const std::int64_t d = distance_from(a, v.value);
        report_pc_reach(d, c, sink, file, e);
        emit_word(a, static_cast<std::uint16_t>(d));
        // Some outputs want the relocation even though the distance is known. The word then holds
        // the distance, and the entry carries the target's value as its addend against the
        // section.
        if ((c.features & eval_feature::kPcRelRelocs) != 0) {
          push_reloc(a, std::nullopt, v.section, at, v.value, AsmRelocKind::Pc16, e.start, e.end);
        }
        return;
      }
      emit_word(a, 0);
      // An external target is named by symbol. For a target in another section of this program the
      // name is left out, and push_reloc falls back to the section.
      push_reloc(a,
                 v.section.tag == SymbolSection::kExternal
                     ? named(reloc_symbol_name(e, symbols, c.scope, dotted_l(c)))
                     : std::nullopt,
                 v.section, at, v.value, AsmRelocKind::Pc16, e.start, e.end);
      return;
    case K::Float:
    case K::Error: emit_word(a, 0); return;
  }
}

// Writes an absolute operand in one of two forms: as a PC distance when the operand was converted
// to PC-relative, or as a word or long address. The operand's start position is the key that ties
// it to the choices made earlier.
void emit_absolute_operand(const AsmOperand& o, Assembler& a, AsmSymbolTable& symbols, EvalContext& c,
                           DiagnosticSink& sink, std::string_view file) {
  if (!o.expr) return;
  const ExprNode& e = *o.expr;
  if (take_operand_slot(c.pcrel_converted, o.start)) {
    const ExprValue v = eval_expr(c, e);
    if (v.is(K::Reloc)) {
      // The fixup comes before the word, while the offset still points at the place to be written.
      record_pcrel_conversion_fixup(a, c, o, v);
      const std::uint32_t at = section_offset(a);
      const std::int64_t d = distance_from(a, v.value);
      report_pc_reach(d, c, sink, file, e);
      emit_word(a, static_cast<std::uint16_t>(d));
      if ((c.features & eval_feature::kPcRelRelocs) != 0 && in_current_section(c, v)) {
        push_reloc(a, std::nullopt, v.section, at, v.value, AsmRelocKind::Pc16, e.start, e.end);
      }
      return;
    }
  }
  // The mode check made the one word-or-long decision; the words follow it.
  const bool word = !o.long_form && take_absolute_short_choice(c, o.start);
  // An operand with an explicit long form has no size left to choose, so it neither asks for the
  // short choice nor records a fixup.
  if (!o.long_form) record_absolute_fixup(a, c, o);
  emit_absolute_address(a, e, !word, c, symbols, sink, file, o.start, o.end);
}

void report_immediate(DiagnosticSink& sink, const EvalContext& c, bool always_warning, std::string_view file,
                      const ExprNode& e, std::string message) {
  if (!c.final_pass) return;
  if (always_warning) {
    push_asm_warning(sink, Cat::ImmediateRange, file, e.start, e.end, message);
  } else {
    push_asm_diagnostic_owned(sink, Cat::ImmediateRange, file, e.start, e.end, std::move(message));
  }
}

// Writes a constant immediate, with size 0 for byte, 1 for word and 2 for long. An out-of-range
// value is still emitted, cut to the field, so the instruction length does not depend on the
// message. Under the Devpac feature, word and long overflow is reported as a plain warning about
// truncation.
void emit_constant_immediate(Assembler& a, std::uint8_t size, std::int64_t g, const EvalContext& c,
                             DiagnosticSink& sink, std::string_view file, const ExprNode& e) {
  const bool devpac = (c.features & eval_feature::kDevpac) != 0;
  switch (size) {
    case 0:
      // A byte occupies the low half of its word and the high half is cleared, so -1 is written as
      // 0x00FF and not 0xFFFF.
      if (g >= -128 && g <= 255) {
        emit_word(a, static_cast<std::uint16_t>(g & 0xFF));
        return;
      }
      // Past the byte range the full 16 bits are kept: 0x1234 goes out as it stands, and a message
      // follows when the value does not fit a word either.
      emit_word(a, static_cast<std::uint16_t>(g));
      if (g < -32768 || g > 65535) {
        report_immediate(sink, c, false, file, e, fmt::format("byte immediate {} out of range (16-bit extension word)", g));
      }
      return;
    case 1: {
      const auto pattern = static_cast<std::uint64_t>(g);
      // The second range admits negative words written as 32-bit patterns. 0xFFFFFFFE is above
      // 65535 but is the 32-bit form of -2, so it passes and is emitted as 0xFFFE.
      if (!((g >= -32768 && g <= 65535) || (pattern >= 0xFFFF8000u && pattern <= 0xFFFFFFFFu))) {
        report_immediate(sink, c, devpac, file, e,
                         devpac ? fmt::format("word immediate {} truncated to 16 bits (-32768..=65535)", g)
                                : fmt::format("word immediate {} out of range (-32768..=65535)", g));
      }
      emit_word(a, static_cast<std::uint16_t>(g));
      return;
    }
    case 2:
      if (g < -2147483648LL || g > 4294967295LL) {
        report_immediate(sink, c, devpac, file, e,
                         devpac ? fmt::format("long immediate {} truncated to 32 bits", g)
                                : fmt::format("long immediate {} out of range (32-bit)", g));
      }
      emit_long(a, static_cast<std::uint32_t>(g));
      return;
    default:
      if (c.final_pass) push_asm_diagnostic(sink, Cat::NonstandardSize, file, e.start, e.end, "unsupported immediate size");
      return;
  }
}

}  // namespace

std::string symbol_difference_message() {
  return "a symbol-difference displacement needs a relocation pair, which only the ELF container can hold. "
         "Assemble with `--obj=elf`, or write the displacement as a constant. (Emitting it anyway would drop the "
         "subtracting half in some containers and ship an object that resolves the field to the minuend's "
         "absolute address.)";
}

void collect_expr_names(const ExprNode& expression, std::string_view scope, bool dotted_l_rule,
                        std::vector<std::string>& names) {
  qualify_expr_names(expression, scope, dotted_l_rule, names);
}

// Picks the one name a relocation can be made against. The first name that is undefined or
// external wins, since the linker has to supply it; otherwise the first name in the expression is
// used. With `local+ext`, where local is defined here, the result is ext. An expression without
// names gives an empty string, which named() turns into no symbol.
std::string reloc_symbol_name(const ExprNode& expression, const AsmSymbolTable& symbols, std::string_view scope,
                              bool dotted_l_rule) {
  std::vector<std::string> names;
  collect_expr_names(expression, scope, dotted_l_rule, names);
  for (const std::string& n : names) {
    const AsmSymbol* s = find_symbol(symbols, n);
    if (s == nullptr || is_external_name(symbols, n) || s->section.tag == SymbolSection::kExternal) return n;
  }
  return names.empty() ? std::string{} : names.front();
}

// Decides whether a value is relocated against a symbol or its section, and with which addend. In
// fixed sections the result has no symbol and the addend is the offset itself.
RelocTarget relocation_target(SymbolSection section, std::int64_t offset, const ExprNode& expression,
                              const AsmSymbolTable& symbols, std::string_view scope, bool dotted_l_rule) {
  RelocTarget t;
  t.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset));
  if (section.tag == SymbolSection::kNamed) {
    std::string n = reloc_symbol_name(expression, symbols, scope, dotted_l_rule);
    // Labels of the .L form keep the section as their base: the symbol stays empty and the addend
    // remains the full offset.
    if (n.empty() || is_dot_l_label(n)) return t;
    if (const AsmSymbol* s = find_symbol(symbols, n)) {
      // The linker will add the symbol's own value, so it is taken out here. For `label+4` with
      // label at 0x20 the offset is 0x24 and the addend becomes 4. The subtraction is unsigned, so
      // an offset below the symbol wraps to a negative addend.
      t.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) - s->value);
    }
    t.symbol = std::move(n);
    return t;
  }
  if (section.tag == SymbolSection::kExternal) {
    std::string n = reloc_symbol_name(expression, symbols, scope, dotted_l_rule);
    // Looked up before the name is moved into the target. An external value without a table entry
    // is what report_implicit_extern later reports.
    t.undeclared = find_symbol(symbols, n) == nullptr;
    if (!n.empty()) t.symbol = std::move(n);
  }
  return t;
}

std::optional<SymbolPlusConstant> match_symbol_plus_constant(const ExprNode& e) {
  // Literals peeled off the right, as deep as the chain goes.
  std::int64_t k = 0;
  // The returned name points into the expression tree, so the result must not outlive it.
  const ExprNode* n = &e;
  while (n->kind == ExprKind::Binary && n->left && n->right && n->right->kind == ExprKind::IntLiteral &&
         (n->binary_op() == BinaryOp::Add || n->binary_op() == BinaryOp::Sub)) {
    const std::int64_t lit = n->right->int_value;
    // Walking inwards from the right, `a+4-1` first gives k = -1 and then 3. If the sum leaves 64
    // bits, the expression counts as no match rather than wrapping.
    if (n->binary_op() == BinaryOp::Add ? __builtin_add_overflow(k, lit, &k) : __builtin_sub_overflow(k, lit, &k)) {
      return std::nullopt;
    }
    n = n->left.get();
  }
  // What remains after peeling must be a bare name. `4+a` therefore does not match, since its
  // right side is not a literal.
  if (n->kind != ExprKind::GlobalName && n->kind != ExprKind::LocalName) return std::nullopt;
  return SymbolPlusConstant{n, k};
}

// Recognises `minuend - subtrahend` with literals added or subtracted on either side. For
// `a+2-b+4` the loop peels the 4, meets the subtraction of b, and matches `a+2` on the left, which
// gives a total of 6.
std::optional<SymbolDifference> match_symbol_difference(const ExprNode& e) {
  std::int64_t k = 0;
  const ExprNode* n = &e;
  while (n->kind == ExprKind::Binary && n->left && n->right) {
    const BinaryOp op = n->binary_op();
    if (op == BinaryOp::Sub &&
        (n->right->kind == ExprKind::GlobalName || n->right->kind == ExprKind::LocalName)) {
      // The left side may hold one name and literals, so `a-b-c` is refused: a pair of relocations
      // has room for two symbols.
      const auto left = match_symbol_plus_constant(*n->left);
      if (!left) return std::nullopt;
      std::int64_t total = 0;
      if (__builtin_add_overflow(k, left->constant, &total)) return std::nullopt;
      return SymbolDifference{left->name, n->right.get(), total};
    }
    if ((op != BinaryOp::Add && op != BinaryOp::Sub) || n->right->kind != ExprKind::IntLiteral) return std::nullopt;
    const std::int64_t lit = n->right->int_value;
    if (op == BinaryOp::Add ? __builtin_add_overflow(k, lit, &k) : __builtin_sub_overflow(k, lit, &k)) {
      return std::nullopt;
    }
    n = n->left.get();
  }
  return std::nullopt;
}

// Writes an absolute address as a word or a long, together with its relocation. The caller has
// already settled the width; nothing here changes it to suit the value.
void emit_absolute_address(Assembler& a, const ExprNode& e, bool long_form, EvalContext& c, AsmSymbolTable& symbols,
                           DiagnosticSink& sink, std::string_view file, std::uint32_t start, std::uint32_t end) {
  // A true result means the long has been dealt with, so going on would write it twice.
  if (long_form && emit_image_relative_long(a, e, c)) return;
  const ExprValue v = eval_expr(c, e);
  const std::uint32_t at = section_offset(a);
  const AsmRelocKind kind = long_form ? AsmRelocKind::Abs32 : AsmRelocKind::Abs16;
  // Covers long addresses in PIC mode during the final pass. It reports and returns, and the field
  // is still written, so the layout matches the earlier passes.
  const auto pic_refusal = [&] {
    if (long_form && (c.features & eval_feature::kPic) != 0 && c.final_pass) {
      push_asm_error(sink, Cat::PicReloc, file, start, end, kPicAbsolute);
    }
  };
  switch (v.kind) {
    case K::Int: emit_sized(a, long_form, static_cast<std::uint64_t>(v.value)); return;
    case K::Float:
      if (c.final_pass) push_asm_error(sink, Cat::OperandError, file, start, end, "float in address expression");
      return;
    case K::Pending:
      pic_refusal();
      emit_sized(a, long_form, 0);
      push_reloc(a, named(reloc_symbol_name(e, symbols, c.scope, dotted_l(c))), {}, at, 0, kind, e.start, e.end);
      return;
    case K::Reloc: {
      RelocTarget t = relocation_target(v.section, v.value, e, symbols, c.scope, dotted_l(c));
      // Must come before the symbol is moved into push_reloc, because the report needs the name.
      if (c.final_pass) report_implicit_extern(t, sink, file, start, end);
      pic_refusal();
      // The addend is stored in the field as well as in the relocation entry, so the two agree
      // whichever one an object writer uses.
      emit_sized(a, long_form, static_cast<std::uint32_t>(t.addend));
      push_reloc(a, std::move(t.symbol), v.section, at, t.addend, kind, e.start, e.end);
      return;
    }
    case K::Error:
      if (c.final_pass) push_asm_error_owned(sink, Cat::ExprError, file, e.start, e.end, v.error);
      emit_sized(a, long_form, 0);
      return;
  }
}

// Entry point for everything except plain immediates. Kinds that are not listed add no extension
// words here and fall to the default. For indexed modes, an operand size of 2 is passed on as a
// flag.
void emit_ea_extension(const AsmOperand& o, Assembler& a, AsmSymbolTable& symbols, EvalContext& c,
                       DiagnosticSink& sink, std::string_view file) {
  switch (o.kind) {
    case OK::AddrDisp: emit_displacement(o, a, symbols, c, sink, file); return;
    case OK::AddrIndex: emit_indexed_extension(a, o, false, o.size == 2, symbols, c, sink, file); return;
    case OK::PcIndex: emit_indexed_extension(a, o, true, o.size == 2, symbols, c, sink, file); return;
    case OK::NoBaseIndex:
    case OK::MemIndirectPost:
    case OK::MemIndirectPre: emit_full_format_operand(o, a, symbols, c, sink, file); return;
    case OK::PcDisp: emit_pc_displacement(o, a, symbols, c, sink, file); return;
    case OK::AbsShort:
      if (o.expr) emit_absolute_address(a, *o.expr, false, c, symbols, sink, file, o.start, o.end);
      return;
    case OK::Absolute: emit_absolute_operand(o, a, symbols, c, sink, file); return;
    case OK::FpuRawImmediate:
      if (c.final_pass) push_asm_error(sink, Cat::OperandError, file, o.start, o.end, kRawImmediate);
      return;
    default: return;
  }
}

// Writes an immediate by size code: 0, 1 and 2 are byte, word and long, while 3 and 4 are single
// and double precision. Operands of another kind, or without an expression, write nothing.
void emit_immediate(const AsmOperand& o, std::uint8_t size, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                    DiagnosticSink& sink, std::string_view file) {
  if (o.kind == OK::FpuRawImmediate) {
    if (c.final_pass) push_asm_error(sink, Cat::OperandError, file, o.start, o.end, kRawImmediate);
    return;
  }
  if (o.kind != OK::Immediate || !o.expr) return;
  const ExprNode& e = *o.expr;
  if (size == 2 && emit_image_relative_long(a, e, c)) return;
  const ExprValue v = eval_expr(c, e);
  const std::uint32_t at = section_offset(a);
  const auto pic_refusal = [&] {
    if ((c.features & eval_feature::kPic) != 0 && c.final_pass) {
      push_asm_error(sink, Cat::PicReloc, file, e.start, e.end,
                     "absolute 32-bit immediate relocation not allowed in PIC mode; use PC-relative addressing");
    }
  };
  switch (v.kind) {
    case K::Int: emit_constant_immediate(a, size, v.value, c, sink, file, e); return;
    case K::Float:
      if (size == 3) {
        emit_long(a, double_to_single_bits(v.float_value));
      } else if (size == 4) {
        // A double goes out as two longs with the high half first, which is the big-endian order
        // the 68k reads.
        const auto bits = std::bit_cast<std::uint64_t>(v.float_value);
        emit_long(a, static_cast<std::uint32_t>(bits >> 32));
        emit_long(a, static_cast<std::uint32_t>(bits));
      } else if (c.final_pass) {
        push_asm_error(sink, Cat::OperandError, file, e.start, e.end, "float immediate with non-FP size");
      }
      return;
    case K::Pending: {
      // A byte not known yet is patched by the linker at the word's low byte.
      const std::string name = reloc_symbol_name(e, symbols, c.scope, dotted_l(c));
      if (size == 0) {
        emit_word(a, 0);
        // The relocated byte is the second one of the big-endian word: with the word at offset
        // 0x10 the entry points at 0x11.
        push_reloc(a, named(name), {}, at + 1, 0, AsmRelocKind::Abs8, e.start, e.end);
      } else if (size == 1) {
        emit_word(a, 0);
        push_reloc(a, named(name), {}, at, 0, AsmRelocKind::Abs16, e.start, e.end);
      } else if (size == 2) {
        pic_refusal();
        emit_long(a, 0);
        push_reloc(a, named(name), {}, at, 0, AsmRelocKind::Abs32, e.start, e.end);
      }
      return;
    }
    case K::Reloc: {
      RelocTarget t = relocation_target(v.section, v.value, e, symbols, c.scope, dotted_l(c));
      if (size > 2) return;
      if (c.final_pass) report_implicit_extern(t, sink, file, e.start, e.end);
      if (size == 0) {
        emit_word(a, static_cast<std::uint16_t>(v.value & 0xFF));
        push_reloc(a, std::move(t.symbol), v.section, at + 1, t.addend, AsmRelocKind::Abs8, e.start, e.end);
      } else if (size == 1) {
        emit_word(a, static_cast<std::uint16_t>(t.addend));
        push_reloc(a, std::move(t.symbol), v.section, at, t.addend, AsmRelocKind::Abs16, e.start, e.end);
      } else {
        pic_refusal();
        emit_long(a, static_cast<std::uint32_t>(t.addend));
        push_reloc(a, std::move(t.symbol), v.section, at, t.addend, AsmRelocKind::Abs32, e.start, e.end);
      }
      return;
    }
    case K::Error:
      if (c.final_pass) push_asm_error_owned(sink, Cat::ExprError, file, e.start, e.end, v.error);
      // Zeros of the operand's width hold its place, so the error does not shift the code that
      // follows.
      if (size <= 1) emit_word(a, 0);
      if (size == 2) emit_long(a, 0);
      return;
  }
}

}  // namespace vq::assembler
