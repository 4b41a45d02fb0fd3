/*
 * Writes the extension words of indexed 68000-family operands: the brief word with its signed
 * 8-bit displacement, and the 68020 full format with word or long displacements and memory
 * indirection. emit_indexed_extension evaluates the displacement and picks a form by its value,
 * the size hint and the processor; emit_full_format_operand handles the operand kinds that need
 * the full format, mostly by describing them to emit_full_extension. Each path takes the index
 * register bits from index_descriptor. Names that do not resolve are reported only in the final
 * pass, as earlier passes may not know them yet, while constants out of range are reported in any
 * pass.
 */
#include "vq/assembler/indexed_extension.hpp"

#include <fmt/format.h>

#include "ea_words.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using ea_words::distance_from;
using ea_words::dotted_l;
using ea_words::in_current_section;
using ea_words::named;
using ea_words::push_reloc;

// The BD SIZE and I/IS size codes.
constexpr std::uint16_t kNull = 1;
constexpr std::uint16_t kWord = 2;
constexpr std::uint16_t kLong = 3;

// Bit 8 of the extension word tells the processor which format follows: set for full, clear for
// brief.
constexpr std::uint16_t kFullFormat = 0x0100;
constexpr std::uint16_t kBaseSuppress = 0x0080;
constexpr std::uint16_t kIndexSuppress = 0x0040;

bool fits_byte(std::int64_t v) { return v >= -128 && v <= 127; }
bool fits_word(std::int64_t v) { return v >= -32768 && v <= 32767; }
bool fits_long(std::int64_t v) { return v >= -2147483648LL && v <= 2147483647LL; }

bool full_extension(const EvalContext& c) { return (c.features & eval_feature::kFullExtension) != 0; }
bool word_displacements(std::uint32_t opt_flags) { return (opt_flags & 0x20) != 0; }

// A long or, where the options allow it and the value fits, a word.
std::uint16_t long_or_word(std::int64_t v, std::uint32_t opt_flags) {
  // With word displacements allowed, 1000 takes a word and 40000 a long; without them both take a
  // long.
  return word_displacements(opt_flags) && fits_word(v) ? kWord : kLong;
}

// A number inside the 32-bit range as its low 32 bits read signed; one
// outside is kept, for the range check to see.
std::int64_t as_signed_32(std::int64_t v) {
  // 0xFFFFFFFE becomes -2, which can then go out as a word, while 0x100000000 comes back unchanged
  // and fails fits_long.
  if (v < -2147483648LL || v > 4294967295LL) return v;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Size code 0 and kNull write nothing, so an absent displacement can be passed as well.
void emit_displacement_of_size(Assembler& a, std::uint16_t size, std::int64_t v) {
  if (size == kWord) emit_word(a, static_cast<std::uint16_t>(v));
  if (size == kLong) emit_long(a, static_cast<std::uint32_t>(v));
}

void write_full_word(Assembler& a, std::uint16_t descriptor, std::uint16_t bd_size, std::int64_t bd) {
  // The size code belongs in bits 4 and 5: a word displacement with an empty descriptor gives
  // 0x0120.
  emit_word(a, static_cast<std::uint16_t>(descriptor | kFullFormat | bd_size << 4));
  emit_displacement_of_size(a, bd_size, bd);
}

// Keeps only the low byte, so -2 is written as 0xFE. The range is the caller's to check.
void write_brief_word(Assembler& a, std::uint16_t descriptor, std::int64_t d) {
  emit_word(a, static_cast<std::uint16_t>(descriptor | (static_cast<std::uint64_t>(d) & 0xFF)));
}

constexpr std::string_view kAnRange =
    "displacement out of range for (d8,An,Xn) — too far for 8-bit (needs a 68020+ target for the full extension "
    "format)";
constexpr std::string_view kPcRange =
    "PC-relative displacement out of range for (d8,PC,Xn) — too far for 8-bit (needs a 68020+ target for the full "
    "extension format)";

// What the displacement of an indexed operand comes to: the value to write,
// and the relocation of its byte, when one is due.
struct IndexedDisplacement {
  // Stays 0 when neither flag below is set; the byte is then written as 0 and left to the
  // relocation, if there is one.
  std::int64_t d = 0;
  bool known = false;     // a constant
  bool relative = false;  // a distance into the current section
  std::optional<AsmReloc> relocation;
};

// An integer is taken as the displacement itself, not as a target address. A label in the current
// section becomes a distance, one elsewhere is left to a relocation, and a value not yet known
// gives an empty result. Must run before the extension word is emitted, because the relocation's
// offset is worked out from the current position.
IndexedDisplacement pc_displacement(const Assembler& a, const ExprNode& e, const ExprValue& v,
                                    AsmSymbolTable& symbols, const EvalContext& c, DiagnosticSink& sink,
                                    std::string_view file) {
  IndexedDisplacement out;
  const auto relocation = [&](std::optional<std::string> symbol) {
    AsmReloc r;
    r.symbol = std::move(symbol);
    // Without a symbol name the relocation refers to the section the value lies in.
    if (!r.symbol) r.section = RelocSection{v.section.tag, v.section.index, v.section.external};
    r.start = e.start;
    r.end = e.end;
    r.offset = section_offset(a) + 1;  // the low byte of the word
    // The distance counts from the start of the extension word, but the relocated byte lies one
    // further on, so the addend is one higher: a value of 10 gives 11. The sum is unsigned because
    // a signed one could overflow.
    r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value) + 1u);
    r.kind = AsmRelocKind::Pc8;
    return r;
  };
  if (v.is(K::Int)) {
    out.d = v.value;
    out.known = true;
    return out;
  }
  if (!v.is(K::Reloc)) return out;
  if (in_current_section(c, v)) {
    out.d = distance_from(a, v.value);
    out.relative = true;
    // The distance is written in any case; the relocation comes on top of it only when the options
    // ask for one.
    if ((c.features & eval_feature::kPcRelRelocs) != 0) out.relocation = relocation(std::nullopt);
    return out;
  }
  if (v.section.tag != SymbolSection::kExternal) {
    out.relocation = relocation(std::nullopt);
    return out;
  }
  std::string name = reloc_symbol_name(e, symbols, c.scope, dotted_l(c));
  if (c.final_pass) {
    report_implicit_extern(find_symbol(symbols, name) == nullptr, std::string_view(name), sink, file, e.start, e.end);
  }
  out.relocation = relocation(named(std::move(name)));
  return out;
}

}  // namespace

// Turns a scale of 1, 2, 4 or 8 into its power of two, 0 to 3, as the extension word stores it.
// Any other value falls back to 0, a scale of 1, so the operand keeps its length and assembly can
// go on.
std::uint8_t index_scale_code(const AsmIndexReg& index, const EvalContext& c, DiagnosticSink& sink,
                              std::string_view file, std::uint32_t start, std::uint32_t end) {
  std::int64_t scale = index.scale;
  // A number written as the scale was checked when it was read.
  const bool written_as_number = !index.scale_expr;
  if (!written_as_number) {
    const ExprValue v = eval_expr(c, *index.scale_expr);
    if (!v.is(K::Int)) {
      if (c.final_pass) {
        push_asm_error(sink, Cat::OperandError, file, start, end,
                       "symbolic index scale must evaluate to an integer (1, 2, 4, or 8)");
      }
      return 0;
    }
    scale = v.value;
  }
  switch (scale) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: break;
  }
  if (c.final_pass && !written_as_number) {
    push_asm_error_owned(sink, Cat::OperandError, file, start, end,
                         fmt::format("index scale must be 1, 2, 4, or 8 (got {})", scale));
  }
  return 0;
}

IndexRegister resolve_index_register(const AsmIndexReg& index, const EvalContext& c, DiagnosticSink& sink,
                                     std::string_view file, std::uint32_t start, std::uint32_t end) {
  if (index.kind == kRegisterData) return {static_cast<std::uint8_t>(index.reg & 7), false};
  if (index.kind == kRegisterAddress) return {static_cast<std::uint8_t>(index.reg & 7), true};
  // Neither a data nor an address register was written, so the name is evaluated as a symbol: 0 to
  // 7 stand for D0 to D7 and 8 to 15 for A0 to A7, which makes 10 A2.
  const ExprValue v = eval_expr(c, ExprNode::named(ExprKind::GlobalName, index.name, index.start, index.end));
  if (v.is(K::Int) && v.value >= 0 && v.value <= 15) {
    return {static_cast<std::uint8_t>(v.value & 7), v.value >= 8};
  }
  if (c.final_pass) {
    push_asm_diagnostic_owned(sink, Cat::ExprFallback, file, start, end,
                              fmt::format("index register '{}' does not resolve to D0-A7; using D0", index.name));
  }
  return {};
}

// Builds the upper bits that both formats share: bit 15 for an address register, bits 14 to 12 for
// its number, bit 11 for a long index and bits 10 and 9 for the scale. A2 as a long index scaled
// by 4 gives 0xAC00. Bits 0 to 8 stay clear for the caller to fill.
std::uint16_t index_descriptor(const AsmIndexReg& index, const EvalContext& c, DiagnosticSink& sink,
                               std::string_view file, std::uint32_t start, std::uint32_t end) {
  const std::uint8_t scale = index_scale_code(index, c, sink, file, start, end);
  const IndexRegister r = resolve_index_register(index, c, sink, file, start, end);
  const bool long_index = index.size == 2;
  return static_cast<std::uint16_t>((r.address ? 0x8000u : 0u) | r.number << 12 | (long_index ? 0x0800u : 0u) |
                                    scale << 9);
}

// Writes the extension of a (d8,An,Xn) operand or, with pc set, a (d8,PC,Xn) one. A missing index
// leaves the descriptor 0, and a missing displacement writes a zero byte.
void emit_indexed_extension(Assembler& a, const AsmOperand& o, bool pc, bool long_hint, AsmSymbolTable& symbols,
                            EvalContext& c, DiagnosticSink& sink, std::string_view file) {
  const std::uint16_t descriptor =
      o.index ? index_descriptor(*o.index, c, sink, file, o.start, o.end) : std::uint16_t{0};
  IndexedDisplacement disp;
  if (o.expr) {
    const ExprNode& e = *o.expr;
    const ExprValue v = eval_expr(c, e);
    if (pc) {
      disp = pc_displacement(a, e, v, symbols, c, sink, file);
    } else if (v.is(K::Int)) {
      disp.d = v.value;
      disp.known = true;
    } else if (c.final_pass) {
      push_asm_diagnostic(sink, Cat::ExprFallback, file, e.start, e.end,
                          "displacement does not evaluate to a constant; using 0");
    }
    // A displacement the layout may still move gets its ladder of forms.
    record_indexed_fixup(a, c, o, disp.relative ? std::optional<std::int64_t>(disp.d) : std::nullopt);
  }

  if (disp.known) {
    // Without a long hint the value picks the form. With word displacements allowed, 100 fits the
    // brief word, 1000 takes the full word and one more, and 40000 the full word and a long.
    if (full_extension(c)) {
      if (long_hint) {
        write_full_word(a, descriptor, kLong, disp.d);
      } else if (fits_byte(disp.d)) {
        write_brief_word(a, descriptor, disp.d);
      } else {
        write_full_word(a, descriptor, long_or_word(disp.d, c.opt_flags), disp.d);
      }
      return;
    }
    if (long_hint) {
      push_asm_error(sink, Cat::ImmediateRange, file, o.start, o.end,
                     "base-displacement size hint requires a 68020+ target for the full extension format");
    } else if (!fits_byte(disp.d)) {
      push_asm_error(sink, Cat::ImmediateRange, file, o.start, o.end, pc ? kPcRange : kAnRange);
    }
    // Written after an error as well, so the operand still takes its two bytes and the addresses
    // behind it do not shift.
    write_brief_word(a, descriptor, disp.d);
    return;
  }
  if (disp.relative) {
    if (fits_byte(disp.d)) {
      write_brief_word(a, descriptor, disp.d);
    } else if (full_extension(c)) {
      // Returns before the relocation at the end, which is made for the low byte of a brief word
      // and has no such byte to refer to here.
      emit_full_extension_word(a, disp.d, descriptor, c.opt_flags);
      return;
    } else {
      // Distances can still change in earlier passes, so only the final one reports.
      if (c.final_pass) push_asm_error(sink, Cat::ImmediateRange, file, o.start, o.end, kPcRange);
      write_brief_word(a, descriptor, disp.d);
    }
  } else {
    write_brief_word(a, descriptor, 0);
  }
  // Pushed after the word, though its offset was fixed before the word was written.
  if (disp.relocation) push_section_reloc(a, std::move(*disp.relocation));
}

void emit_full_extension_word(Assembler& a, std::int64_t displacement, std::uint16_t descriptor,
                              std::uint32_t opt_flags) {
  write_full_word(a, descriptor, long_or_word(displacement, opt_flags), displacement);
}

// The format word carries the size codes of both displacements, so both are evaluated and sized
// before anything is emitted. The output then follows the order the processor reads: format word,
// base displacement, outer displacement.
void emit_full_extension(Assembler& a, const FullExtension& form, AsmSymbolTable& symbols, EvalContext& c,
                         DiagnosticSink& sink, std::string_view file, std::uint32_t start, std::uint32_t end) {
  // The base displacement.
  std::int64_t bd = 0;
  bool constant = false;
  bool symbolic = false;  // not known yet, or an address the linker finishes
  if (form.base_displacement != nullptr) {
    const ExprValue v = eval_expr(c, *form.base_displacement);
    if (v.is(K::Int)) {
      bd = as_signed_32(v.value);
      constant = true;
    } else if (v.is(K::Reloc)) {
      // A label is a long whether PC-relative or not: a forward one is not
      // known in the first pass, and the final pass must lay out as many
      // bytes as the first (no fixup follows a full-format displacement).
      bd = !form.pc_relative ? v.value : in_current_section(c, v) ? distance_from(a, v.value) : 0;
      symbolic = true;
    } else {
      // A value still pending counts as symbolic and so gets the same long form a label gets once
      // it is known; a shorter form here would move everything behind it in a later pass.
      symbolic = v.is(K::Pending);
    }
  }
  std::int64_t od = 0;
  if (form.outer_displacement != nullptr) {
    const ExprValue v = eval_expr(c, *form.outer_displacement);
    if (v.is(K::Int)) od = as_signed_32(v.value);
  }

  std::uint16_t bd_size = kLong;
  // Hints 0 and 1 force a word. 255 leaves the choice to the value, with 0 or a missing
  // displacement taking no bytes at all, except that a symbolic one stays long. Any other hint
  // keeps the long.
  if (form.size_hint == 0 || form.size_hint == 1) {
    bd_size = kWord;
  } else if (form.size_hint == 255 && !symbolic) {
    bd_size = bd == 0 ? kNull : long_or_word(bd, c.opt_flags);
  }
  // Only constants are checked: 40000 with hint 1 is reported, as it does not fit a signed word.
  if (constant && ((bd_size == kWord && !fits_word(bd)) || (bd_size == kLong && !fits_long(bd)))) {
    push_asm_error(sink, Cat::ImmediateRange, file, start, end,
                   "base displacement out of range for full-format effective address");
  }
  std::uint16_t od_size = 0;
  // A zero outer displacement still needs kNull here, because a code of 0 means no memory
  // indirection at all.
  if (form.memory_indirect) od_size = od == 0 ? kNull : long_or_word(od, c.opt_flags);

  unsigned word = kFullFormat | bd_size << 4;
  if (form.index == nullptr) {
    word |= kIndexSuppress | od_size;
  } else {
    word |= index_descriptor(*form.index, c, sink, file, start, end);
    // The post-indexed codes lie 4 above the pre-indexed ones: a word outer displacement is 2 when
    // pre-indexed and 6 when post-indexed.
    word |= form.memory_indirect && form.post_indexed ? od_size + 4u : od_size;
  }
  // A PC base is never suppressed here, whatever base_present says.
  if (!form.pc_relative && !form.base_present) word |= kBaseSuppress;
  emit_word(a, static_cast<std::uint16_t>(word));

  if (bd_size != kNull) {
    // A PC-relative distance is already worked out in bd, and a missing displacement has no
    // expression to hand on, so both go out as plain numbers. Any other base displacement goes on
    // as an expression, since it may be an address and not a constant.
    if (form.pc_relative || form.base_displacement == nullptr) {
      emit_displacement_of_size(a, bd_size, bd);
    } else {
      emit_absolute_address(a, *form.base_displacement, bd_size == kLong, c, symbols, sink, file, start, end);
    }
  }
  emit_displacement_of_size(a, od_size, od);
}

// Translates the operand kinds that exist only in the full format. Any other kind emits nothing,
// so the caller must have sorted those out.
void emit_full_format_operand(const AsmOperand& o, Assembler& a, AsmSymbolTable& symbols, EvalContext& c,
                              DiagnosticSink& sink, std::string_view file) {
  const ExprNode* bd = o.expr ? &*o.expr : nullptr;
  switch (o.kind) {
    case OK::AddrDisp: {
      // The index and the outer displacement are left unset, so the format word gets the
      // index-suppress bit and no memory indirection.
      FullExtension form;
      form.base_present = true;
      form.base_displacement = bd;
      form.size_hint = o.size;
      emit_full_extension(a, form, symbols, c, sink, file, o.start, o.end);
      return;
    }
    case OK::MemIndirectPost:
    case OK::MemIndirectPre: {
      FullExtension form;
      // The base may be missing from a memory-indirect operand; unless it is PC-relative,
      // emit_full_extension then sets the base-suppress bit.
      form.base_present = o.has_base;
      form.pc_relative = o.pc_base;
      form.base_displacement = bd;
      form.size_hint = o.size;
      form.index = o.index ? &*o.index : nullptr;
      form.outer_displacement = o.outer ? &*o.outer : nullptr;
      form.post_indexed = o.kind == OK::MemIndirectPost;
      form.memory_indirect = true;
      emit_full_extension(a, form, symbols, c, sink, file, o.start, o.end);
      return;
    }
    case OK::NoBaseIndex: {
      // (Xn,bd): the base is always suppressed, the index never.
      unsigned word = kFullFormat | kBaseSuppress;
      word |= o.index ? index_descriptor(*o.index, c, sink, file, o.start, o.end) : kIndexSuppress;
      // A missing displacement counts as 0, which gives kNull below, so the operand is the format
      // word alone. A value that is no integer keeps the long size and goes out as an address.
      const ExprValue v = bd != nullptr ? eval_expr(c, *bd) : ExprValue::integer(0);
      std::uint16_t bd_size = kLong;
      if (v.is(K::Int)) bd_size = v.value == 0 ? kNull : long_or_word(v.value, c.opt_flags);
      emit_word(a, static_cast<std::uint16_t>(word | bd_size << 4));
      if (bd_size == kWord) emit_word(a, static_cast<std::uint16_t>(v.value));
      if (bd_size == kLong && bd != nullptr) {
        emit_absolute_address(a, *bd, true, c, symbols, sink, file, o.start, o.end);
      }
      return;
    }
    default: return;
  }
}

}  // namespace vq::assembler
