/*
 * Turns the operand of a data directive into bytes of the current section, with a relocation where
 * the value depends on a section or a symbol. Two special paths get the first try, image-relative
 * longs and label-minus-location words; they decline before emitting anything, so the general path
 * can still take over. That path evaluates the expression and branches on the kind of result. For
 * a given size the byte count is the same whatever the result, which keeps later offsets steady
 * between passes. Offsets for relocations are read before the bytes go out.
 */
#include "vq/assembler/data_values.hpp"

#include <bit>
#include <cmath>
#include <vector>

#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/section.hpp"
#include "vq/m68k/extended.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;

// Packs big-endian, the first byte on top: 3F FF 00 00 goes out as the long 0x3FFF0000. Twelve
// bytes make three longs.
void emit_bytes(Assembler& a, const std::array<std::uint8_t, 12>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    emit_long(a, static_cast<std::uint32_t>(bytes[i]) << 24 | static_cast<std::uint32_t>(bytes[i + 1]) << 16 |
                     static_cast<std::uint32_t>(bytes[i + 2]) << 8 | bytes[i + 3]);
  }
}

void emit_zeros_of(Assembler& a, std::uint8_t size) {
  switch (size) {
    case data_size::kSingle: emit_long(a, 0); break;
    case data_size::kDouble:
      emit_long(a, 0);
      emit_long(a, 0);
      break;
    case data_size::kExtended:
    // Two words and two longs make 12 bytes, the same length emit_bytes produces for these sizes.
    case data_size::kPacked:
      emit_word(a, 0);
      emit_word(a, 0);
      emit_long(a, 0);
      emit_long(a, 0);
      break;
    default: break;
  }
}

void emit_integer(Assembler& a, std::uint8_t size, std::uint64_t bits) {
  // Just the low bits of the chosen width are kept: 300 as a byte becomes 0x2C, and -1 fills any
  // width with ones. A size that is neither byte nor word goes out as a long.
  switch (size) {
    case data_size::kByte: emit_byte(a, static_cast<std::uint8_t>(bits)); break;
    case data_size::kWord: emit_word(a, static_cast<std::uint16_t>(bits)); break;
    default: emit_long(a, static_cast<std::uint32_t>(bits)); break;
  }
}

AsmRelocKind absolute_kind(std::uint8_t size) {
  return size == data_size::kByte ? AsmRelocKind::Abs8 : size == data_size::kWord ? AsmRelocKind::Abs16
                                                                                  : AsmRelocKind::Abs32;
}

RelocSection reloc_section_of(SymbolSection s) {
  return RelocSection{s.tag, s.index, s.external};
}

bool same_fixed_or_named(SymbolSection value_section, const EvalContext& c) {
  // Section id 0 never matches, not even another 0.
  return c.section_id != 0 && section_id_of(value_section) == c.section_id;
}

// Label minus the location counter, resolved where the word lies.
bool emit_distance_word(Assembler& a, const ExprNode& e, const EvalContext& c, bool pc_relocs) {
  // The shape must be exactly something minus the location counter. Returning false here or below
  // leaves the section untouched.
  if (e.kind != ExprKind::Binary || e.binary_op() != BinaryOp::Sub || !e.right || !e.left ||
      e.right->kind != ExprKind::Location) {
    return false;
  }
  const ExprValue x = eval_expr(c, *e.left);
  if (!x.is(K::Reloc) || !same_fixed_or_named(x.section, c)) return false;
  // Read before the word is emitted, since it is both the place subtracted and the relocation's
  // offset. A label at 0x120 and a word at 0x100 give 0x20.
  const std::uint32_t here = section_offset(a);
  // Both sides are 32-bit section offsets: the difference cannot overflow.
  emit_word(a, static_cast<std::uint16_t>(x.value - static_cast<std::int64_t>(here)));
  if (pc_relocs) {
    AsmReloc r;
    r.section = reloc_section_of(x.section);
    r.start = e.start;
    r.end = e.end;
    r.offset = here;
    // The addend is the label's own section offset, not the distance just written. Going through
    // the unsigned type keeps the low 32 bits.
    r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(x.value));
    r.kind = AsmRelocKind::Pc16;
    push_section_reloc(a, std::move(r));
  }
  return true;
}

// Returns false for overflow, for a zero divisor and for other operators; `out` may be used only
// after true.
bool checked_apply(BinaryOp op, std::int64_t l, std::int64_t r, std::int64_t& out) {
  switch (op) {
    case BinaryOp::Add: return !__builtin_add_overflow(l, r, &out);
    case BinaryOp::Sub: return !__builtin_sub_overflow(l, r, &out);
    case BinaryOp::Mul: return !__builtin_mul_overflow(l, r, &out);
    case BinaryOp::Div:
      // INT64_MIN / -1 is 2^63, one more than the type holds, and dividing would be undefined
      // behaviour.
      if (r == 0 || (l == INT64_MIN && r == -1)) return false;
      out = l / r;
      return true;
    default: return false;
  }
}

// Every double is exact in the extended format: the conversion never rounds.
vq::m68k::ExtendedValue extended_of(double value) {
  vq::m68k::FpuImmediate imm;
  imm.format = vq::m68k::FpuFormat::Double;
  imm.count = 8;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // Most significant byte first: byte 0 takes the shift by 56 and byte 7 the shift by 0.
  for (std::size_t i = 0; i < 8; ++i) imm.bytes[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  return vq::m68k::fpu_immediate_to_extended(imm, vq::m68k::RoundingMode::Nearest);
}

}  // namespace

std::int64_t float_to_int64(double value) {
  // A NaN would pass both comparisons below as false and reach a cast that is undefined for it.
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; everything at or above it saturates.
  if (value >= 9223372036854775808.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  // In range by now, so the cast is defined. It truncates toward zero: -2.7 gives -2.
  return static_cast<std::int64_t>(value);
}

std::uint32_t double_to_single_bits(double value) {
  // Rounded by the FPU model, never by a host cast (undefined past the
  // float range).
  return vq::m68k::extended_to_f32_bits(extended_of(value), vq::m68k::RoundingMode::Nearest);
}

std::array<std::uint8_t, 12> double_to_extended_bytes(double value) {
  return vq::m68k::extended_to_bytes(extended_of(value));
}

std::array<std::uint8_t, 12> double_to_packed_bytes(double value) {
  // Negative zero compares equal to 0.0, so both zeros become twelve zero bytes and the sign is
  // dropped.
  if (value == 0.0) return {};
  return vq::m68k::extended_to_packed(extended_of(value), 17, vq::m68k::RoundingMode::Nearest).bytes;
}

// A result of 0 means the size is not a floating-point one; emit_data_value uses it as that test.
std::uint32_t float_data_size(std::uint8_t size) {
  switch (size) {
    case data_size::kSingle: return 4;
    case data_size::kDouble: return 8;
    case data_size::kExtended:
    case data_size::kPacked: return 12;
    default: return 0;
  }
}

void emit_float_data(Assembler& a, std::uint8_t size, double value) {
  switch (size) {
    case data_size::kSingle: emit_long(a, double_to_single_bits(value)); break;
    case data_size::kDouble: {
      // The high half goes out first: 1.0 is 0x3FF00000 followed by 0.
      const auto bits = std::bit_cast<std::uint64_t>(value);
      emit_long(a, static_cast<std::uint32_t>(bits >> 32));
      emit_long(a, static_cast<std::uint32_t>(bits));
      break;
    }
    case data_size::kExtended: emit_bytes(a, double_to_extended_bytes(value)); break;
    case data_size::kPacked: emit_bytes(a, double_to_packed_bytes(value)); break;
    default: break;
  }
}

std::string first_symbol_name(const ExprNode& expression) {
  // Left before right, without recursion: a flat chain nests as deep as it
  // is long.
  std::vector<const ExprNode*> stack{&expression};
  while (!stack.empty()) {
    const ExprNode* n = stack.back();
    stack.pop_back();
    if (n->kind == ExprKind::GlobalName) return std::string(n->name);
    // Right is pushed first so that left is popped first: b+a answers b. Without any global name
    // the result is empty.
    if (n->right) stack.push_back(n->right.get());
    if (n->left) stack.push_back(n->left.get());
  }
  return {};
}

// One matching name is enough. The search passes through binary nodes and negations and does not
// enter other kinds of node, so a name below those is not seen.
bool refers_to_shadow_symbol(const AsmSymbolTable& table, const ExprNode& expression) {
  std::vector<const ExprNode*> stack{&expression};
  while (!stack.empty()) {
    const ExprNode* n = stack.back();
    stack.pop_back();
    if (n->kind == ExprKind::GlobalName) {
      const AsmSymbol* s = find_symbol(table, n->name);
      const auto shadow = table.shadow_values.find(std::string(n->name));
      // The stored value is read as a signed 32-bit number before the comparison: 0xFFFFFFFF
      // counts as -1.
      if (s != nullptr && s->section.tag == SymbolSection::kAbsolute && shadow != table.shadow_values.end() &&
          shadow->second - static_cast<std::int64_t>(static_cast<std::int32_t>(s->value)) == kShadowDelta) {
        return true;
      }
      continue;
    }
    if (n->kind == ExprKind::Unary && n->unary_op() == UnaryOp::Neg && n->left) stack.push_back(n->left.get());
    if (n->kind == ExprKind::Binary) {
      if (n->right) stack.push_back(n->right.get());
      if (n->left) stack.push_back(n->left.get());
    }
  }
  return false;
}

// Computes the expression from the symbols' plain 32-bit values, not their shadow values. The
// first member tells whether that worked; when it is false, the second must not be used.
std::pair<bool, std::int64_t> eval_shadow_expr(const AsmSymbolTable& table, const ExprNode& expression) {
  // Post-order over an explicit stack; values of finished operands wait on
  // a second one.
  struct Frame {
    const ExprNode* node;
    bool expanded;
  };
  std::vector<Frame> work{{&expression, false}};
  std::vector<std::int64_t> values;
  while (!work.empty()) {
    Frame f = work.back();
    work.pop_back();
    const ExprNode& n = *f.node;
    switch (n.kind) {
      case ExprKind::IntLiteral: values.push_back(n.int_value); continue;
      case ExprKind::GlobalName: {
        const AsmSymbol* s = find_symbol(table, n.name);
        // One unknown, non-absolute or excluded name makes the whole expression fail.
        if (s == nullptr || s->section.tag != SymbolSection::kAbsolute ||
            table.shadow_excluded.contains(std::string(n.name))) {
          return {false, 0};
        }
        values.push_back(static_cast<std::int32_t>(s->value));
        continue;
      }
      case ExprKind::Unary:
        if (n.unary_op() != UnaryOp::Neg || !n.left) return {false, 0};
        // An operator is met twice: the first time it puts itself back below its operand, the
        // second time the operand's value is ready on top of the value stack.
        if (!f.expanded) {
          work.push_back({f.node, true});
          work.push_back({n.left.get(), false});
          continue;
        }
        // Negating INT64_MIN would overflow.
        if (values.back() == INT64_MIN) return {false, 0};
        values.back() = -values.back();
        continue;
      case ExprKind::Binary: {
        const BinaryOp op = n.binary_op();
        if ((op != BinaryOp::Add && op != BinaryOp::Sub && op != BinaryOp::Mul && op != BinaryOp::Div) || !n.left ||
            !n.right) {
          return {false, 0};
        }
        if (!f.expanded) {
          work.push_back({f.node, true});
          work.push_back({n.right.get(), false});
          work.push_back({n.left.get(), false});
          continue;
        }
        // Left is evaluated before right, so right lies on top. For 10-4 the stack holds 10, 4;
        // the 4 is popped and the 10 is replaced by 6.
        const std::int64_t r = values.back();
        values.pop_back();
        std::int64_t out = 0;
        if (!checked_apply(op, values.back(), r, out)) return {false, 0};
        values.back() = out;
        continue;
      }
      default: return {false, 0};
    }
  }
  return {values.size() == 1, values.empty() ? 0 : values.back()};
}

bool emit_image_relative_long(Assembler& a, const ExprNode& expression, const EvalContext& context) {
  // Before the final pass this declines, and the general path emits a long of the same width
  // instead.
  if (!context.final_pass || !context.image_relative_longs || context.symbols == nullptr ||
      !refers_to_shadow_symbol(*context.symbols, expression)) {
    return false;
  }
  EvalContext shadowed = context;
  shadowed.use_shadow_values = true;
  const ExprValue v = eval_expr(shadowed, expression);
  if (!v.is(K::Int)) return false;
  const auto [ok, w] = eval_shadow_expr(*context.symbols, expression);
  std::int64_t delta = 0;
  // The shadow result must exceed the plain one by exactly one delta. With a shadow symbol s, s+4
  // qualifies; s-s differs by zero and 2*s by two deltas, so those are left to the general path.
  if (!ok || __builtin_sub_overflow(v.value, w, &delta) || delta != kShadowDelta) return false;
  const std::uint32_t at = section_offset(a);
  emit_long(a, static_cast<std::uint32_t>(w));
  push_image_relocation(a, at);
  return true;
}

void emit_data_value(Assembler& a, std::uint8_t size, const ExprNode& e, const EvalContext& c, DiagnosticSink& sink,
                     std::string_view file, bool pc_relocs, bool alcyon) {
  if (size == data_size::kLong && emit_image_relative_long(a, e, c)) return;
  if (size == data_size::kWord && emit_distance_word(a, e, c, pc_relocs)) return;
  const bool floating = float_data_size(size) != 0;
  const ExprValue v = eval_expr(c, e);
  // This only reports; the long and its relocation are still emitted afterwards.
  const auto pic_refusal = [&] {
    // The value may still turn out a constant before the final pass.
    if (size == data_size::kLong && (c.features & eval_feature::kPic) != 0 && c.final_pass) {
      push_asm_error(sink, Cat::PicReloc, file, e.start, e.end,
                     "absolute 32-bit relocation in DC.L not allowed in PIC mode");
    }
  };
  switch (v.kind) {
    case K::Int:
      if (floating) {
        // Integers above 2^53 may round here: 9007199254740993 becomes 9007199254740992.
        emit_float_data(a, size, static_cast<double>(v.value));
        return;
      }
      // Called while the section still stands at the first byte of the long.
      if (size == data_size::kLong && alcyon) note_long_offset(a);
      emit_integer(a, size, static_cast<std::uint64_t>(v.value));
      return;
    case K::Float:
      if (floating) {
        emit_float_data(a, size, v.float_value);
        return;
      }
      // The fraction is cut off, so 2.9 is stored as 2, and the result is then reduced to the
      // width.
      emit_integer(a, size, static_cast<std::uint64_t>(float_to_int64(v.float_value)));
      return;
    case K::Pending: {
      // Zeros hold the place without a relocation or a message.
      if (floating) {
        emit_zeros_of(a, size);
        return;
      }
      pic_refusal();
      AsmReloc r;
      const std::string name = first_symbol_name(e);
      if (!name.empty()) r.symbol = name;
      r.start = e.start;
      r.end = e.end;
      r.offset = section_offset(a);
      r.kind = absolute_kind(size);
      emit_integer(a, size, 0);
      push_section_reloc(a, std::move(r));
      return;
    }
    case K::Reloc: {
      if (floating) {
        // A section-relative number has no floating-point form; the bytes
        // stay those of every other pass.
        if (c.final_pass) {
          push_asm_error(sink, Cat::ExprError, file, e.start, e.end,
                         "a relocatable value cannot be floating-point data");
        }
        emit_zeros_of(a, size);
        return;
      }
      pic_refusal();
      AsmReloc r;
      // An external value is tied to a symbol name, while other sections are identified by tag and
      // index, with the value as offset inside them.
      if (v.section.tag == SymbolSection::kExternal) {
        const std::string name = first_symbol_name(e);
        if (!name.empty()) r.symbol = name;
      } else {
        r.section = reloc_section_of(v.section);
      }
      r.start = e.start;
      r.end = e.end;
      r.offset = section_offset(a);
      r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.value));
      r.kind = absolute_kind(size);
      // The value is stored in the data as well as in the addend.
      emit_integer(a, size, static_cast<std::uint64_t>(v.value));
      push_section_reloc(a, std::move(r));
      return;
    }
    case K::Error:
      // Earlier passes stay silent and just keep the size; an unresolved error is reported once
      // the pass is final.
      if (c.final_pass) push_asm_error_owned(sink, Cat::ExprError, file, e.start, e.end, v.error);
      if (floating) {
        emit_zeros_of(a, size);
      } else {
        emit_integer(a, size, 0);
      }
      return;
  }
}

}  // namespace vq::assembler
