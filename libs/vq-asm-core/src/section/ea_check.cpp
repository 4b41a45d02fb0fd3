/*
 * Translates a parsed operand into the mode and register fields of an effective address and
 * reports modes the instruction does not accept. Most kinds map directly, while absolute and
 * displacement operands may change form according to options and value. Such choices are noted in
 * two-entry arrays of the context under the operand's start offset, and take_operand_slot later
 * removes them. A refused mode is still returned after its diagnostic, so the caller gets a usable
 * field either way.
 */
#include <fmt/format.h>

#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/expr_analysis.hpp"

namespace vq::assembler {

namespace {

namespace ea = vq::m68k::ea;
using K = OperandKind;
using Cat = DiagnosticCategory;

void report(EaModeMask allowed, EaModeMask bit, std::string_view name, Cat category, DiagnosticSink& sink,
            std::string_view file, const AsmOperand& o) {
  if ((allowed & bit) != 0) return;
  push_asm_diagnostic_owned(sink, category, file, o.start, o.end, fmt::format("EA mode '{}' not allowed here", name));
}

// A missing expression and a result that is not a plain integer both give nullopt, so callers
// treat values still unknown as not constant.
std::optional<std::int64_t> constant_of(const EvalContext& c, const std::optional<ExprNode>& e) {
  if (!e) return std::nullopt;
  const ExprValue v = eval_expr(c, *e);
  if (!v.is(ExprValue::Kind::Int)) return std::nullopt;
  return v.value;
}

// Only the two slots an instruction's operands can take; a third operand
// finds them full and is not recorded.
void take_slot(std::array<std::int32_t, 2>& slots, std::uint32_t offset) {
  for (std::int32_t& s : slots) {
    // -1 marks a free slot, so start offsets are stored as signed numbers.
    if (s == -1) {
      s = static_cast<std::int32_t>(offset);
      return;
    }
  }
}

bool in_current_section(const EvalContext& c, const ExprValue& v) {
  return v.is(ExprValue::Kind::Reloc) && c.section_id != 0 && section_id_of(v.section) == c.section_id;
}

bool relaxation_candidate(const EvalContext& c, const ExprNode& e) {
  const ExprValue v = eval_expr(c, e);
  // A value still pending qualifies only in a shape that can be relaxed later: a symbol with an
  // offset, or a sum of two globals.
  if (v.is(ExprValue::Kind::Pending)) return match_symbol_offset(c, e).has_value() || is_global_sum(c, e);
  if (in_current_section(c, v)) return true;
  return v.is(ExprValue::Kind::Reloc) && v.section.tag == SymbolSection::kExternal &&
         match_symbol_offset(c, e).has_value();
}

EaField absolute_long(const AsmOperand& o, EaModeMask allowed, EvalContext& c, DiagnosticSink& sink,
                      std::string_view file) {
  // Tries the forms in order: absolute short, then PC-relative, then long. An operand written in
  // long form skips the choice altogether.
  if (!o.long_form && o.expr) {
    if ((c.opt_flags & opt_flag::kAbsShort) != 0 && (allowed & ea::kAbsW) != 0) {
      if (const auto v = constant_of(c, o.expr)) {
        // The low 32 bits are read as signed because the processor sign-extends a short address:
        // 0xFFFF8000 becomes -32768 and fits, while 0x8000 is 32768 and does not.
        const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
        if (low >= -32768 && low <= 32767) {
          take_slot(c.abs_short_chosen, o.start);
          return {7, 0};
        }
      }
    }
    if (pc_relative_in_reach(*o.expr, allowed, c)) {
      take_slot(c.pcrel_converted, o.start);
      return {7, 2};
    }
    // The operand is only noted as a candidate; this call still returns the long form. Nothing is
    // noted in the final pass or for raw images.
    if ((allowed & ea::kPcDisp) != 0 && !c.final_pass && (c.features & eval_feature::kRawImage) == 0 &&
        (c.opt_flags & opt_flag::kAbsToPcRelative) != 0 && relaxation_candidate(c, *o.expr)) {
      take_slot(c.pcrel_candidates, o.start);
    }
  }
  report(allowed, ea::kAbsL, "(xxx).L", Cat::EaMode, sink, file, o);
  return {7, 1};
}

EaField displacement(const AsmOperand& o, EaModeMask allowed, EvalContext& c, DiagnosticSink& sink,
                     std::string_view file) {
  // Tested before the zero case, so a displacement with an explicit promoting size keeps the
  // indexed form even when its value is 0.
  if (displacement_promoted(o, c)) {
    report(allowed, ea::kIndex, "(bd,An)", Cat::EaMode, sink, file, o);
    return {6, o.reg};
  }
  // An unknown value never compares equal to 0, so only a displacement known to be zero turns
  // (0,An) into (An).
  if ((c.opt_flags & opt_flag::kZeroDisplacement) != 0 && constant_of(c, o.expr) == 0) {
    report(allowed, ea::kInd, "(An)", Cat::EaMode, sink, file, o);
    return {2, o.reg};
  }
  report(allowed, ea::kDisp, "(d16,An)", Cat::EaMode, sink, file, o);
  return {5, o.reg};
}

}  // namespace

bool displacement_promoted(const AsmOperand& o, const EvalContext& c) {
  if ((c.features & eval_feature::kFullExtension) == 0) return false;
  // Any size but 255 decides alone, without looking at the value; 255 leaves the decision to the
  // value.
  if (o.size != 255) return o.size == 0 || o.size == 2;
  const auto v = constant_of(c, o.expr);
  // 32767 still fits the 16-bit form and 32768 is promoted. An expression without a constant value
  // is not.
  return v && (*v < -32768 || *v > 32767);
}

bool take_operand_slot(std::array<std::int32_t, 2>& slots, std::uint32_t operand_start) {
  for (std::int32_t& s : slots) {
    if (s == static_cast<std::int32_t>(operand_start)) {
      // Freeing the slot makes a choice good for one take: a second call for the same operand
      // returns false.
      s = -1;
      return true;
    }
  }
  return false;
}

bool take_absolute_short_choice(EvalContext& c, std::uint32_t operand_start) {
  return take_operand_slot(c.abs_short_chosen, operand_start);
}

void report_ea_mode_not_allowed(EaModeMask allowed, EaModeMask bit, std::string_view name, DiagnosticSink& sink,
                                std::string_view file, std::uint32_t start, std::uint32_t end) {
  if ((allowed & bit) != 0) return;
  // The category follows from the mode bit here, whereas `report` is given it by its caller.
  const Cat category = (bit & (ea::kDn | ea::kAn | ea::kInd | ea::kPostInc | ea::kPreDec)) != 0 ? Cat::IllegalEa
                                                                                                : Cat::EaMode;
  push_asm_diagnostic_owned(sink, category, file, start, end, fmt::format("EA mode '{}' not allowed here", name));
}

// True for a+b with both names global; a-b fails on the sign and a alone on the missing second
// term.
bool is_global_sum(const EvalContext& context, const ExprNode& expression) {
  const auto terms = split_symbol_terms(context, expression);
  if (!terms || !terms->second) return false;
  const auto added_global = [](const SymbolTerm& t) { return t.kind == SymbolTerm::Kind::Global && t.sign == 1; };
  return added_global(terms->first) && added_global(*terms->second);
}

bool pc_relative_in_reach(const ExprNode& expression, EaModeMask allowed, const EvalContext& context) {
  if ((context.features & eval_feature::kRawImage) != 0 || (allowed & ea::kPcDisp) == 0 ||
      (context.opt_flags & opt_flag::kAbsToPcRelative) == 0 || context.section_id == 0) {
    return false;
  }
  const ExprValue v = eval_expr(context, expression);
  if (!in_current_section(context, v)) return false;
  // value - (location + 2) in -32768..32767, without signed overflow.
  const auto distance = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.value)) - context.location + 32766u;
  // The added 32766 maps the allowed span onto 0..65535, so one unsigned test covers both ends. A
  // value 32769 past the location gives 65535 and passes, 32770 gives 65536 and fails; 32766
  // before it gives 0, and one less wraps to a huge number.
  return distance < 65536u;
}

EaField check_ea_mode(const AsmOperand& o, EaModeMask allowed, EvalContext& c, DiagnosticSink& sink,
                      std::string_view file) {
  switch (o.kind) {
    case K::DataReg: report(allowed, ea::kDn, "Dn", Cat::IllegalEa, sink, file, o); return {0, o.reg};
    case K::AddrReg: report(allowed, ea::kAn, "An", Cat::IllegalEa, sink, file, o); return {1, o.reg};
    // The stack pointer is address register 7, so the field is fixed and `o.reg` is not read.
    case K::StackReg: report(allowed, ea::kAn, "SP", Cat::IllegalEa, sink, file, o); return {1, 7};
    case K::AddrInd: report(allowed, ea::kInd, "(An)", Cat::IllegalEa, sink, file, o); return {2, o.reg};
    case K::AddrPostInc: report(allowed, ea::kPostInc, "(An)+", Cat::IllegalEa, sink, file, o); return {3, o.reg};
    case K::AddrPreDec: report(allowed, ea::kPreDec, "-(An)", Cat::IllegalEa, sink, file, o); return {4, o.reg};
    case K::AddrDisp: return displacement(o, allowed, c, sink, file);
    case K::AddrIndex: report(allowed, ea::kIndex, "(d8,An,Xn)", Cat::EaMode, sink, file, o); return {6, o.reg};
    case K::NoBaseIndex:
      report(allowed, ea::kIndex, "(Xn,bd)", Cat::EaMode, sink, file, o);
      // Without a base the register field is 0 and `o.reg` is ignored.
      return {6, o.has_base ? o.reg : std::uint8_t{0}};
    case K::MemIndirectPost:
    case K::MemIndirectPre:
      // Tested like the other indexed forms: a position that takes no
      // indexed mode must not take a memory-indirect one either.
      if (o.pc_base) {
        report(allowed, ea::kPcIndex, "(d8,PC,Xn)", Cat::EaMode, sink, file, o);
        return {7, 3};
      }
      report(allowed, ea::kIndex, "(d8,An,Xn)", Cat::EaMode, sink, file, o);
      return {6, o.has_base ? o.reg : std::uint8_t{0}};
    case K::PcDisp: report(allowed, ea::kPcDisp, "(d16,PC)", Cat::EaMode, sink, file, o); return {7, 2};
    case K::PcIndex: report(allowed, ea::kPcIndex, "(d8,PC,Xn)", Cat::EaMode, sink, file, o); return {7, 3};
    case K::AbsShort: report(allowed, ea::kAbsW, "(xxx).W", Cat::EaMode, sink, file, o); return {7, 0};
    case K::Absolute: return absolute_long(o, allowed, c, sink, file);
    case K::Immediate:
    case K::FpuRawImmediate: report(allowed, ea::kImm, "#imm", Cat::EaMode, sink, file, o); return {7, 4};
    // From here to the register lists, `allowed` is not consulted; the fields are returned with no
    // diagnostic.
    case K::FpReg: return {0, o.reg};
    case K::SpecialReg:
    case K::FpuControlList:
    case K::Omitted: return {0, 0};
    case K::RegList:
    case K::FpRegList: return {4, 0};
    case K::DataRegPair:
    case K::FpRegPair:
    case K::IndirectPair:
      // Pairs are reported in the final pass only, while the MAC shift below is reported on every
      // pass that reaches it.
      if (c.final_pass) {
        const std::string_view message = o.kind == K::DataRegPair ? "register pairs are not valid effective addresses"
                                         : o.kind == K::FpRegPair
                                             ? "floating-point register pairs are not valid effective addresses"
                                             : "indirect register pairs are not valid effective addresses";
        push_asm_error(sink, Cat::EaMode, file, o.start, o.end, message);
      }
      return {0, 0};
    case K::MacShift:
      push_asm_error(sink, Cat::OperandError, file, o.start, o.end,
                     "`<<`/`>>` is only valid as a ColdFire MAC scale factor");
      return {0, 0};
  }
  return {0, 0};
}

}  // namespace vq::assembler
