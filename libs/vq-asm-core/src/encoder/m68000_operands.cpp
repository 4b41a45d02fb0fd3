// The small operand conversions of the integer encoders: register numbers,
// immediate values, EXG's register classes, the B/W/L size check, fixup
// names and the implicit-extern report. Each answers with a value the
// encoder can go on with, so that an instruction keeps its length after a
// message.
#include <fmt/format.h>

#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/operand_fixups.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;

// The constant an absolute operand evaluates to, when it does: this is how
// a register alias reaches the encoders.
std::optional<std::int64_t> register_number(const AsmOperand& o, const EvalContext* c) {
  // An alias parses as an absolute address, so only that kind is evaluated. A null context turns
  // aliases off. The range is left to the callers: 0 to 7 stand for D0 to D7, 8 to 15 for A0 to
  // A7.
  if (c == nullptr || (o.kind != OK::AbsShort && o.kind != OK::Absolute) || !o.expr) return std::nullopt;
  const ExprValue v = eval_expr(*c, *o.expr);
  if (!v.is(K::Int)) return std::nullopt;
  return v.value;
}

// The 0 that follows the message reads as D0, A0 or the value 0, so a caller cannot tell a failure
// from a real 0 by the result.
std::uint8_t unresolved(const AsmOperand& o, std::string_view message, DiagnosticSink& sink, std::string_view file) {
  push_asm_diagnostic(sink, Cat::EqurUnresolved, file, o.start, o.end, message);
  return 0;
}

constexpr std::string_view kExpectedDn = "expected data register Dn";
constexpr std::string_view kExpectedAn = "expected address register An";
constexpr std::string_view kExpectedImmediate = "expected immediate #n";

}  // namespace

// An alias for an address register, 8 to 15, is refused here like any other wrong operand.
std::uint8_t expect_data_register(const AsmOperand& o, const EvalContext* c, DiagnosticSink& sink,
                                  std::string_view file) {
  if (o.kind == OK::DataReg) return static_cast<std::uint8_t>(o.reg & 7);
  if (const std::optional<std::int64_t> n = register_number(o, c); n && *n >= 0 && *n <= 7) {
    return static_cast<std::uint8_t>(*n);
  }
  return unresolved(o, kExpectedDn, sink, file);
}

// With no context there is nothing to evaluate an alias in, so only a register written as such is
// accepted.
std::uint8_t expect_data_register_plain(const AsmOperand& o, DiagnosticSink& sink, std::string_view file) {
  if (o.kind == OK::DataReg) return static_cast<std::uint8_t>(o.reg & 7);
  return unresolved(o, kExpectedDn, sink, file);
}

// An alias counts from 8, so 9 is A1. The stack pointer is a kind of its own and is always 7.
std::uint8_t expect_address_register(const AsmOperand& o, const EvalContext* c, DiagnosticSink& sink,
                                     std::string_view file) {
  if (o.kind == OK::AddrReg) return static_cast<std::uint8_t>(o.reg & 7);
  if (o.kind == OK::StackReg) return 7;
  if (const std::optional<std::int64_t> n = register_number(o, c); n && *n >= 8 && *n <= 15) {
    return static_cast<std::uint8_t>(*n - 8);
  }
  return unresolved(o, kExpectedAn, sink, file);
}

std::uint8_t expect_address_register_plain(const AsmOperand& o, DiagnosticSink& sink, std::string_view file) {
  if (o.kind == OK::AddrReg) return static_cast<std::uint8_t>(o.reg & 7);
  if (o.kind == OK::StackReg) return 7;
  return unresolved(o, kExpectedAn, sink, file);
}

// Only an operand of the wrong kind is reported. A caller that must refuse an unsettled value has
// to evaluate it again itself, as MOVEQ and ADDQ do for their range checks in the final pass.
std::uint32_t expect_immediate(const AsmOperand& o, const EvalContext& c, DiagnosticSink& sink,
                               std::string_view file) {
  if (o.kind != OK::Immediate) return unresolved(o, kExpectedImmediate, sink, file);
  if (!o.expr) return 0;
  // A value not known yet, relocatable or failed may settle in a later
  // pass: no message here.
  const ExprValue v = eval_expr(c, *o.expr);
  // The low 32 bits are kept, so -1 gives 0xFFFFFFFF, and the encoders mask out the field they
  // need.
  return v.is(K::Int) ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.value)) : 0;
}

// Keeps the low 16 bits without a range message: 0x12345 gives 0x2345.
std::uint16_t expect_immediate_word(const AsmOperand& o, const EvalContext& c, DiagnosticSink& sink,
                                    std::string_view file) {
  return static_cast<std::uint16_t>(expect_immediate(o, c, sink, file));
}

// Takes the same aliases as the two register routines but reports nothing. An operand that is
// neither class comes back as a default ExgRegister, and the caller has to deal with it.
ExgRegister classify_exg_register(const AsmOperand& o, const EvalContext& c) {
  switch (o.kind) {
    case OK::DataReg: return {ExgClass::Data, static_cast<std::uint8_t>(o.reg & 7)};
    case OK::AddrReg: return {ExgClass::Address, static_cast<std::uint8_t>(o.reg & 7)};
    case OK::StackReg: return {ExgClass::Address, 7};
    default: break;
  }
  const std::optional<std::int64_t> n = register_number(o, &c);
  if (n && *n >= 0 && *n <= 7) return {ExgClass::Data, static_cast<std::uint8_t>(*n)};
  if (n && *n >= 8 && *n <= 15) return {ExgClass::Address, static_cast<std::uint8_t>(*n - 8)};
  return {};
}

// Sizes 0 to 2 pass through; anything above is reported and becomes a word. That includes 255, the
// mark for no suffix, so a caller that allows a missing suffix must settle its default first.
std::uint8_t check_size_bwl(std::uint8_t size, DiagnosticSink& sink, std::string_view file, std::uint32_t start,
                            std::uint32_t end) {
  if (size <= 2) return size;
  push_asm_diagnostic(sink, Cat::NonstandardSize, file, start, end, "instruction requires .B, .W, or .L size");
  return 1;
}

// A local name is only unique within its scope, so it is qualified; a global one is used as
// written.
std::string term_name_text(const EvalContext& c, const SymbolOffset& term) {
  if (term.kind == SymbolOffset::Kind::Local) return qualify_scoped_name(c.features, c.scope, term.name);
  return std::string(term.name);
}

// Silent unless the check is enabled and there is a name, so callers can pass both on without
// testing them.
void report_implicit_extern(bool enabled, std::optional<std::string_view> name, DiagnosticSink& sink,
                            std::string_view file, std::uint32_t start, std::uint32_t end) {
  if (!enabled || !name) return;
  push_asm_diagnostic_owned(
      sink, Cat::ImplicitExtern, file, start, end,
      fmt::format("'{}' is not declared in this file — taken as an external for the linker to resolve. If that "
                  "is a typo, this is where it went wrong; if it is deliberate, declare it with `xref {}`.",
                  *name, *name));
}

}  // namespace vq::assembler
