// The shape of an expression, for the encoders, the directive executor and
// the layout step: the symbols it mentions, a symbol plus a constant, a
// linear form of one symbol, a difference whose right side is still ahead.
// Sub-trees are evaluated where a constant is needed; nothing is reported.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vq/assembler/expr_eval.hpp"

namespace vq::assembler {

// The linear forms stop at this nesting of operators (no form), so that a
// tree of any depth is analysed in bounded time and stack.
inline constexpr std::size_t kMaxLinearFormDepth = 256;

struct SymbolTerm {
  enum class Kind : std::uint32_t { Location = 0, Global = 1, Local = 2 };
  Kind kind = Kind::Location;
  std::int32_t sign = 1;
  std::string_view name;  // empty for the location counter
  friend bool operator==(const SymbolTerm&, const SymbolTerm&) = default;
};

struct SymbolTerms {
  SymbolTerm first;
  std::optional<SymbolTerm> second;
  std::int32_t constant = 0;
};

// Adds the terms and the constant of `node` taken with `sign`; false when
// the expression is no sum of at most two symbols and a 32-bit constant.
bool collect_symbol_terms(const EvalContext& context, const ExprNode& node, std::int32_t sign,
                          std::vector<SymbolTerm>& terms, std::int32_t& constant);
// One or two terms and a constant, or none.
std::optional<SymbolTerms> split_symbol_terms(const EvalContext& context, const ExprNode& node);

struct SymbolOffset {
  enum class Kind : std::uint8_t { Global = 0, Local = 1 };
  Kind kind = Kind::Global;
  std::int32_t offset = 0;
  std::string_view name;
  friend bool operator==(const SymbolOffset&, const SymbolOffset&) = default;
};
std::optional<SymbolOffset> match_symbol_offset(const EvalContext& context, const ExprNode& node);

// The names the expression mentions, locals qualified.
void qualify_expr_names(const ExprNode& node, std::string_view scope, bool dotted_l_rule,
                        std::vector<std::string>& names);
bool mentions_symbol_name(const ExprNode& node);
bool mentions_location_counter(const ExprNode& node);
// A name that the symbol table does not hold.
bool refs_undefined_symbol(const EvalContext& context, const ExprNode& node);

struct ForwardDifference {
  const ExprNode* left = nullptr;
  std::uint32_t right_start = 0;
  std::uint32_t right_end = 0;
};
std::optional<ForwardDifference> match_forward_label_difference(const EvalContext& context, const ExprNode& node);

// value = (scale * symbol + numerator) / divisor + offset.
struct LinearForm {
  SymbolOffset::Kind kind = SymbolOffset::Kind::Global;
  std::string_view name;
  std::int64_t scale = 1;
  std::int64_t numerator = 0;
  std::int64_t divisor = 1;
  std::int64_t offset = 0;
};
std::optional<LinearForm> linear_form(const EvalContext& context, const ExprNode& node);

// value = scale * symbol [* second] + offset.
struct LinearProduct {
  SymbolOffset::Kind kind = SymbolOffset::Kind::Global;
  std::string_view name;
  std::optional<std::pair<SymbolOffset::Kind, std::string_view>> second;
  std::int64_t scale = 1;
  std::int64_t offset = 0;
};
std::optional<LinearProduct> linear_form_product(const EvalContext& context, const ExprNode& node);

// The scale of a fixup value: (multiplier × value + offset) / divisor.
struct ValueScale {
  std::int32_t multiplier = 1;
  std::int32_t offset = 0;
  std::int32_t divisor = 1;
};

// (m × name + o) / d, each of m, o and d within 32 bits and d not 0.
struct ScaledSymbol {
  SymbolOffset::Kind kind = SymbolOffset::Kind::Global;
  std::string_view name;
  ValueScale scale;
};
std::optional<ScaledSymbol> match_scaled_symbol(const EvalContext& context, const ExprNode& node);

// A scaled name, or a scaled difference of two names (the first added, the
// second subtracted).
struct ScaledTerms {
  std::pair<SymbolOffset::Kind, std::string_view> first;
  std::optional<std::pair<SymbolOffset::Kind, std::string_view>> second;
  ValueScale scale;
};
std::optional<ScaledTerms> match_scaled_terms(const EvalContext& context, const ExprNode& node);

EvalContext copy_eval_context(const EvalContext& context,
                              std::shared_ptr<const std::unordered_map<std::string, std::int64_t>> defined_values);

}  // namespace vq::assembler
