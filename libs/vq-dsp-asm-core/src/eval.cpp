/*
 * Evaluates expression trees in two ways, as wrapping 64-bit integers and as doubles. Each visitor
 * calls back into dsp_eval_expr or dsp_eval_expr_float for its operands, asks the resolver for
 * symbols, and hands an empty optional up as soon as a part has no value. Integer evaluation also
 * computes function calls in doubles and then turns the result into a 24-bit fraction, with @def
 * and @cvi as the exceptions.
 */
#include "vq/dsp_asm/eval.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {

namespace {

using I = std::int64_t;
using U = std::uint64_t;
using OptI = std::optional<I>;
using OptF = std::optional<double>;

// Two's-complement arithmetic done in unsigned 64 bits, where it wraps.
I wrap(U v) { return static_cast<I>(v); }
U bits(I v) { return static_cast<U>(v); }

OptI integer_binary(DspBinOp op, I a, I b) {
  switch (op) {
    case DspBinOp::Add: return wrap(bits(a) + bits(b));
    case DspBinOp::Sub: return wrap(bits(a) - bits(b));
    case DspBinOp::Mul: return wrap(bits(a) * bits(b));
    case DspBinOp::Div:
      if (b == 0) return std::nullopt;
      // The true quotient, 2^63, does not fit in 64 signed bits, and the plain division would be
      // undefined. Returning a is the wrapped result.
      if (a == std::numeric_limits<I>::min() && b == -1) return a;
      return a / b;
    case DspBinOp::And: return a & b;
    case DspBinOp::Or: return a | b;
    case DspBinOp::Xor: return a ^ b;
    // The count is taken modulo 64, since a larger shift is undefined in C++. A count of 64 shifts
    // by 0, and a count of -1 shifts by 63.
    case DspBinOp::Shl: return wrap(bits(a) << (bits(b) & 63u));
    case DspBinOp::Shr: {
      // A negative value is complemented, shifted and complemented back. For -8 shifted by 1, ~a
      // is 7, 7 >> 1 is 3, and ~3 is -4.
      const unsigned n = static_cast<unsigned>(bits(b) & 63u);
      // Sign-extending without relying on the shift of a negative value.
      return a >= 0 ? a >> n : wrap(~(~bits(a) >> n));
    }
    case DspBinOp::Eq: return a == b ? 1 : 0;
    case DspBinOp::Ne: return a != b ? 1 : 0;
    case DspBinOp::Lt: return a < b ? 1 : 0;
    case DspBinOp::Gt: return a > b ? 1 : 0;
    case DspBinOp::Le: return a <= b ? 1 : 0;
    case DspBinOp::Ge: return a >= b ? 1 : 0;
  }
  return std::nullopt;
}

OptF real_binary(DspBinOp op, double a, double b) {
  switch (op) {
    case DspBinOp::Add: return a + b;
    case DspBinOp::Sub: return a - b;
    case DspBinOp::Mul: return a * b;
    case DspBinOp::Div:
      if (b == 0.0) return std::nullopt;
      return a / b;
    case DspBinOp::Eq: return a == b ? 1.0 : 0.0;
    case DspBinOp::Ne: return a != b ? 1.0 : 0.0;
    case DspBinOp::Lt: return a < b ? 1.0 : 0.0;
    case DspBinOp::Gt: return a > b ? 1.0 : 0.0;
    case DspBinOp::Le: return a <= b ? 1.0 : 0.0;
    case DspBinOp::Ge: return a >= b ? 1.0 : 0.0;
    // Bitwise operators and shifts have no value on doubles, so an expression that uses them gives
    // no result in real evaluation.
    default: return std::nullopt;
  }
}

// "@def": whether the first argument names a symbol the resolver knows.
bool def_answer(const DspExprCall& call, const DspResolver& resolver) {
  if (call.args.empty()) return false;
  // The argument must be a bare symbol. A compound such as sym+1 answers false even if sym is
  // known, and further arguments are not looked at.
  const auto* symbol = std::get_if<DspExprSymbol>(&call.args.front().node);
  return symbol != nullptr && resolver.resolve(symbol->name).has_value();
}

struct RealFunction {
  std::string_view name;
  std::size_t arguments;
  // Called with two values in either case; a one-argument function gets 0.0 as the second and
  // ignores it.
  double (*apply)(double, double);
};

// Names must be lower case and four characters long, since dsp_eval_function lowers the name and
// refuses other lengths. The argument count must be at least 1, because the first value is read
// without a further test.
constexpr std::array<RealFunction, 10> kFunctions = {{
    {"@cvi", 1, [](double a, double) { return std::trunc(a); }},
    {"@int", 1, [](double a, double) { return std::trunc(a); }},
    {"@cvf", 1, [](double a, double) { return a; }},
    {"@abs", 1, [](double a, double) { return std::fabs(a); }},
    {"@sqt", 1, [](double a, double) { return std::sqrt(a); }},
    {"@log", 1, [](double a, double) { return std::log(a); }},
    {"@sin", 1, [](double a, double) { return std::sin(a); }},
    {"@cos", 1, [](double a, double) { return std::cos(a); }},
    {"@tan", 1, [](double a, double) { return std::tan(a); }},
    {"@pow", 2, [](double a, double b) { return std::pow(a, b); }},
}};

struct IntegerEval {
  const DspResolver& resolver;
  OptI operator()(const DspExprNum& n) const { return n.value; }
  // A literal becomes a 24-bit fraction before an operator sees it. So 0.5 + 0.25 is $400000 +
  // $200000 = $600000.
  OptI operator()(const DspExprFloat& f) const { return dsp_fraction_from_real(f.value); }
  OptI operator()(const DspExprSymbol& s) const { return resolver.resolve(s.name); }
  OptI operator()(const DspExprNeg& n) const {
    const OptI v = dsp_eval_expr(*n.operand, resolver);
    if (!v) return std::nullopt;
    // Negating in unsigned arithmetic lets the lowest 64-bit value wrap to itself, where signed
    // negation would be undefined.
    return wrap(U{0} - bits(*v));
  }
  OptI operator()(const DspExprNot& n) const {
    const OptI v = dsp_eval_expr(*n.operand, resolver);
    if (!v) return std::nullopt;
    return ~*v;
  }
  OptI operator()(const DspExprBinary& b) const {
    const OptI l = dsp_eval_expr(*b.left, resolver);
    if (!l) return std::nullopt;
    const OptI r = dsp_eval_expr(*b.right, resolver);
    if (!r) return std::nullopt;
    return integer_binary(b.op, *l, *r);
  }
  OptI operator()(const DspExprCall& c) const {
    const std::string name = dsp_lower(c.name);
    if (name == "@def") return def_answer(c, resolver) ? 1 : 0;
    // Handled apart because its result is a whole number and not a fraction. @cvi(2.7) gives 2,
    // while @int(2.7) goes on to the fraction step, where 2 * $800000 = $1000000 is cut to 24 bits
    // and gives 0.
    if (name == "@cvi") {
      if (c.args.empty()) return std::nullopt;
      const OptF v = dsp_eval_expr_float(c.args.front(), resolver);
      if (!v) return std::nullopt;
      return dsp_saturating_integer(*v);
    }
    const OptF v = dsp_eval_function(name, c.args, resolver);
    if (!v) return std::nullopt;
    return dsp_fraction_from_real(*v);
  }
};

struct RealEval {
  const DspResolver& resolver;
  OptF operator()(const DspExprNum& n) const { return static_cast<double>(n.value); }
  OptF operator()(const DspExprFloat& f) const { return f.value; }
  OptF operator()(const DspExprSymbol& s) const {
    const OptI v = resolver.resolve(s.name);
    if (!v) return std::nullopt;
    return static_cast<double>(*v);
  }
  OptF operator()(const DspExprNeg& n) const {
    const OptF v = dsp_eval_expr_float(*n.operand, resolver);
    if (!v) return std::nullopt;
    return -*v;
  }
  // Complement has no meaning on a double. A function argument that contains one therefore leaves
  // the whole call without a value, in integer evaluation too.
  OptF operator()(const DspExprNot&) const { return std::nullopt; }
  OptF operator()(const DspExprBinary& b) const {
    const OptF l = dsp_eval_expr_float(*b.left, resolver);
    if (!l) return std::nullopt;
    const OptF r = dsp_eval_expr_float(*b.right, resolver);
    if (!r) return std::nullopt;
    return real_binary(b.op, *l, *r);
  }
  OptF operator()(const DspExprCall& c) const {
    const std::string name = dsp_lower(c.name);
    if (name == "@def") return def_answer(c, resolver) ? 1.0 : 0.0;
    return dsp_eval_function(name, c.args, resolver);
  }
};

// The largest double below 2^63.
constexpr double kBelowTwoTo63 = 9223372036854774784.0;

}  // namespace

std::int64_t dsp_saturating_integer(double value) {
  // NaN and values beyond the 64-bit range must be dealt with before the cast, which is undefined
  // for them. Values too large or too small, infinities included, are held at the nearest limit.
  if (std::isnan(value)) return 0;
  const double t = std::trunc(value);
  if (t > kBelowTwoTo63) return std::numeric_limits<I>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<I>::min();
  return static_cast<I>(t);
}

std::int64_t dsp_fraction_from_real(double value) {
  // std::round takes halves away from zero.
  const I whole = dsp_saturating_integer(std::round(value * 8388608.0));
  // Keeps the two's-complement low 24 bits: -0.5 scales to -$400000 and is kept as $C00000. Reals
  // outside the fraction range wrap, so 1.0 gives $800000, the same word as -1.0.
  return whole & 0xFFFFFF;
}

std::optional<std::int64_t> dsp_eval_expr(const DspExpr& expr, const DspResolver& resolver) {
  return std::visit(IntegerEval{resolver}, expr.node);
}

std::optional<double> dsp_eval_expr_float(const DspExpr& expr, const DspResolver& resolver) {
  return std::visit(RealEval{resolver}, expr.node);
}

std::optional<std::vector<double>> dsp_eval_args_float(std::span<const DspExpr> args, const DspResolver& resolver) {
  std::vector<double> out;
  out.reserve(args.size());
  for (const DspExpr& a : args) {
    const OptF v = dsp_eval_expr_float(a, resolver);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<double> dsp_eval_function(std::string_view name, std::span<const DspExpr> args,
                                        const DspResolver& resolver) {
  const auto values = dsp_eval_args_float(args, resolver);
  if (!values) return std::nullopt;
  const std::string lower = dsp_lower(name);
  if (lower.size() != 4) return std::nullopt;
  for (const RealFunction& f : kFunctions) {
    if (f.name != lower) continue;
    // Too few arguments give no value, which also guards the indexing below. Extra arguments are
    // evaluated and then ignored, but one without a value still fails the call.
    if (values->size() < f.arguments) return std::nullopt;
    return f.apply((*values)[0], f.arguments > 1 ? (*values)[1] : 0.0);
  }
  return std::nullopt;
}

}  // namespace vq::dsp_asm
