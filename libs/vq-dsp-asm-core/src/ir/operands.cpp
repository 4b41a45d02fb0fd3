#include <fmt/format.h>

#include "vq/dsp_asm/ir.hpp"

namespace vq::dsp_asm {

namespace {

std::unexpected<DspLowerError> bad(std::string detail) {
  return std::unexpected(DspLowerError::bad_operands(std::move(detail)));
}

// The low 32 bits, which every address and range check looks at.
std::uint32_t low32(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); }

struct FirstSymbol {
  std::string operator()(const DspExprNum&) const { return {}; }
  std::string operator()(const DspExprFloat&) const { return {}; }
  std::string operator()(const DspExprSymbol& s) const { return s.name; }
  std::string operator()(const DspExprNeg& n) const { return first_symbol_name(*n.operand); }
  std::string operator()(const DspExprNot& n) const { return first_symbol_name(*n.operand); }
  std::string operator()(const DspExprBinary& b) const {
    std::string left = first_symbol_name(*b.left);
    return left.empty() ? first_symbol_name(*b.right) : left;
  }
  std::string operator()(const DspExprCall& c) const {
    for (const DspExpr& a : c.args) {
      if (std::string name = first_symbol_name(a); !name.empty()) return name;
    }
    return {};
  }
};

struct IsConstant {
  bool operator()(const DspExprNum&) const { return true; }
  bool operator()(const DspExprFloat&) const { return true; }
  bool operator()(const DspExprSymbol&) const { return false; }
  bool operator()(const DspExprNeg& n) const { return expr_is_constant(*n.operand); }
  bool operator()(const DspExprNot& n) const { return expr_is_constant(*n.operand); }
  bool operator()(const DspExprBinary& b) const { return expr_is_constant(*b.left) && expr_is_constant(*b.right); }
  bool operator()(const DspExprCall&) const { return false; }
};

// The source's effective-address modes in the lowered numbering.
constexpr std::array<DspIrEaMode, 7> kEaModes = {
    DspIrEaMode::Indirect, DspIrEaMode::PreDec,   DspIrEaMode::PostInc, DspIrEaMode::PostDec,
    DspIrEaMode::PostIncN, DspIrEaMode::PostDecN, DspIrEaMode::Indexed,
};

}  // namespace

std::string first_symbol_name(const DspExpr& expr) { return std::visit(FirstSymbol{}, expr.node); }

bool expr_is_constant(const DspExpr& expr) { return std::visit(IsConstant{}, expr.node); }

DspLowered<std::int64_t> lower_evaluate(const DspExpr& expr, const DspPassResolver& resolver) {
  const auto v = dsp_eval_expr(expr, resolver);
  if (!v) return std::unexpected(DspLowerError::unresolved(first_symbol_name(expr)));
  return *v;
}

DspLowered<DspReg> lower_register_operand(const DspOperand& operand) {
  const auto* r = std::get_if<DspOperandRegister>(&operand);
  if (r == nullptr) return bad("expected a register operand");
  const auto reg = parse_dsp_register(r->name);
  if (!reg) return bad("not a register: " + r->name);
  return *reg;
}

DspLowered<DspSignedReg> lower_signed_register(const DspOperand& operand) {
  if (const auto* r = std::get_if<DspOperandRegister>(&operand)) {
    const auto reg = parse_dsp_register(r->name);
    if (!reg) return bad("not a register: " + r->name);
    return DspSignedReg{*reg, false};
  }
  if (const auto* e = std::get_if<DspOperandExpression>(&operand)) {
    bool negate = false;
    const DspExpr* inner = &e->value;
    if (const auto* n = std::get_if<DspExprNeg>(&inner->node)) {
      negate = true;
      inner = n->operand.get();
    }
    if (const auto* s = std::get_if<DspExprSymbol>(&inner->node)) {
      if (const auto reg = parse_dsp_register(s->name)) return DspSignedReg{*reg, negate};
    }
  }
  return bad("expected a register");
}

std::string dsp_operand_name(const DspOperand& operand) {
  if (const auto* r = std::get_if<DspOperandRegister>(&operand)) return r->name;
  if (const auto* e = std::get_if<DspOperandExpression>(&operand)) {
    if (const auto* s = std::get_if<DspExprSymbol>(&e->value.node)) return s->name;
  }
  return {};
}

DspLowered<std::uint8_t> lower_control_register(const DspOperand& operand) {
  const std::string lower = dsp_lower(dsp_operand_name(operand));
  if (lower == "mr") return std::uint8_t{0};
  if (lower == "ccr") return std::uint8_t{1};
  if (lower == "omr") return std::uint8_t{2};
  return bad("expected a control register (MR/CCR/OMR)");
}

DspLowered<std::int64_t> lower_value_operand(const DspOperand& operand, const DspPassResolver& resolver) {
  if (const auto* i = std::get_if<DspOperandImmediate>(&operand)) return lower_evaluate(i->value, resolver);
  if (const auto* e = std::get_if<DspOperandExpression>(&operand)) return lower_evaluate(e->value, resolver);
  if (const auto* m = std::get_if<DspOperandMemory>(&operand)) {
    if (m->space == DspAsmSpace::None) {
      if (const auto* target = std::get_if<DspExpr>(&m->target)) return lower_evaluate(*target, resolver);
    }
  }
  return bad("expected a value operand");
}

DspLowered<std::uint32_t> lower_immediate24(const DspExpr& expr, std::string_view name, const DspPassResolver& resolver) {
  const auto v = lower_evaluate(expr, resolver);
  if (!v) return std::unexpected(v.error());
  if (*v >= 0 && *v <= 0xFFFFFF) return static_cast<std::uint32_t>(*v);
  if (*v >= -0x800000 && *v < 0) return static_cast<std::uint32_t>(*v & 0xFFFFFF);
  return bad(fmt::format("{} out of range: {} does not fit $FFFFFF", name, *v));
}

DspLowered<std::uint32_t> check_range(std::int64_t value, std::uint32_t limit, std::string_view name) {
  const std::uint32_t v = low32(value);
  if (v > limit) return bad(fmt::format("{} out of range: ${:X} exceeds ${:X}", name, v, limit));
  return v;
}

DspLowered<std::uint32_t> check_address(std::int64_t value) { return check_range(value, 0xFFFF, "address"); }

DspLowered<std::uint32_t> check_short_address(std::int64_t value) { return check_range(value, 0x3F, "short address"); }

DspLowered<DspIrEa> lower_effective_address(const std::variant<DspEa, DspExpr>& target, DspForce force,
                                            const DspPassResolver& resolver) {
  if (const auto* ea = std::get_if<DspEa>(&target)) {
    return DspIrEa{kEaModes[static_cast<std::size_t>(ea->mode) % kEaModes.size()], ea->n, 0};
  }
  const auto& expr = std::get<DspExpr>(target);
  const bool short_ok = force == DspForce::None && resolver.short_ok();
  const auto v = lower_evaluate(expr, resolver);
  if (!v) return std::unexpected(v.error());
  const auto address = check_address(*v);
  if (!address) return std::unexpected(address.error());
  DspIrEaMode mode = DspIrEaMode::AbsLong;
  if (force == DspForce::Short || (force == DspForce::None && short_ok && *address <= 0x3F)) mode = DspIrEaMode::AbsShort;
  return DspIrEa{mode, 0, *address};
}

DspLowered<DspIrEa> lower_ea_operand(const DspOperand& operand, const DspPassResolver& resolver) {
  const auto* m = std::get_if<DspOperandMemory>(&operand);
  if (m == nullptr || m->space != DspAsmSpace::None) return bad("expected an effective address");
  return lower_effective_address(m->target, m->force, resolver);
}

}  // namespace vq::dsp_asm
