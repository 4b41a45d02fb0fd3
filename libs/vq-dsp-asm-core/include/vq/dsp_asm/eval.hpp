// Expression values: 64-bit integers, with real numbers inside @-functions
// and their arguments. Nothing is reported here: every failure is
// "unresolved", and the caller decides what that means.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/dsp_asm/expr.hpp"

namespace vq::dsp_asm {

// The caller's symbols for one evaluation.
class DspResolver {
 public:
  virtual ~DspResolver() = default;
  virtual std::optional<std::int64_t> resolve(std::string_view name) const = 0;
};

std::optional<std::int64_t> dsp_eval_expr(const DspExpr& expr, const DspResolver& resolver);
std::optional<double> dsp_eval_expr_float(const DspExpr& expr, const DspResolver& resolver);
// The general @-functions by their four-letter name, in the real domain.
std::optional<double> dsp_eval_function(std::string_view name, std::span<const DspExpr> args,
                                        const DspResolver& resolver);
std::optional<std::vector<double>> dsp_eval_args_float(std::span<const DspExpr> args, const DspResolver& resolver);

// A real as the DSP's 24-bit fraction: times 2^23, rounded half away from
// zero, saturated to 64 bits (NaN as 0), low 24 bits.
std::int64_t dsp_fraction_from_real(double value);

// Truncated toward zero and saturated to 64 bits; NaN gives 0.
std::int64_t dsp_saturating_integer(double value);

}  // namespace vq::dsp_asm
