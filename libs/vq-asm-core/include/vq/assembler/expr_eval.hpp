// The assembler's evaluation of expression trees: values relative to
// sections and external symbols, pending values, errors as results. Never
// reports by itself; callers decide what a pending or failed value means in
// their pass.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

struct ExprValue {
  enum class Kind : std::uint8_t { Int = 0, Float = 1, Pending = 2, Reloc = 3, Error = 4 };
  Kind kind = Kind::Int;
  std::int64_t value = 0;  // Int; Reloc: the offset
  double float_value = 0.0;
  SymbolSection section;  // Reloc
  std::string error;      // Error

  static ExprValue integer(std::int64_t v) { return ExprValue{Kind::Int, v, 0.0, {}, {}}; }
  static ExprValue floating(double v) { return ExprValue{Kind::Float, 0, v, {}, {}}; }
  static ExprValue pending() { return ExprValue{Kind::Pending, 0, 0.0, {}, {}}; }
  static ExprValue reloc(SymbolSection s, std::int64_t offset) { return ExprValue{Kind::Reloc, offset, 0.0, s, {}}; }
  static ExprValue failure(std::string message) { return ExprValue{Kind::Error, 0, 0.0, {}, std::move(message)}; }
  bool is(Kind k) const { return kind == k; }
  friend bool operator==(const ExprValue&, const ExprValue&) = default;
};

struct NumericLabelRecord;

struct NumericLabelEntry {
  SymbolSection section;
  std::uint32_t number = 0;
  std::uint32_t position = 0;
};

// What was looked up, in order: the node's span and its value.
struct EvalLog {
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, ExprValue>> entries;
  ExclusiveUse use;
};

// One evaluation's view of the assembler at the current location.
struct EvalContext {
  std::string scope;
  std::vector<NumericLabelEntry> labels_before;  // in source order
  std::vector<NumericLabelEntry> labels_after;
  // A context built at a place in the source reads the assembler's own
  // lists of numeric local labels, in source order, in place of the two
  // lists above: the first `numeric_before_count` entries of one lie before
  // the position, and the entries of the other from `numeric_after_start`
  // on after it. Every statement builds a context; a copy of the labels for
  // each would cost as much as there are labels.
  const std::vector<NumericLabelRecord>* numeric_before = nullptr;
  std::size_t numeric_before_count = 0;
  const std::vector<NumericLabelRecord>* numeric_after = nullptr;
  std::size_t numeric_after_start = 0;
  std::optional<MacroSnapshot> macros;  // the macro names; none: no macro is defined
  std::shared_ptr<const std::unordered_map<std::string, std::int64_t>> defined_values;
  std::shared_ptr<EvalLog> eval_log;
  AsmSymbolTable* symbols = nullptr;  // required
  std::uint32_t location = 0;
  std::uint16_t section_id = 0;  // 0 absolute, 1 text, 2 data, 3 bss, 4 + n named n
  std::uint32_t context_number = 0;
  std::uint16_t context_word_a = 0;
  std::uint16_t context_word_b = 0;
  bool logical_not = false;
  bool true_is_one = false;
  bool dotted_l_rule = false;
  bool ignore_label_positions = false;
  bool pic = false;
  bool final_pass = false;
  std::vector<std::string>* unresolved = nullptr;
  std::uint8_t use_absolute_overrides = 0;

  // What the instruction encoders read of the position, set by the
  // assembler's context builder. `section_id` above is the section code of
  // the encoders (text 1, data 2, bss 3, named n: 4 + n).
  std::uint32_t opt_flags = 0x73FEF;
  std::uint32_t offset_value = 0;
  // Source offsets of operands, -1 free: those turned PC-relative, and
  // those left as relaxation candidates.
  std::array<std::int32_t, 2> pcrel_converted{-1, -1};
  std::array<std::int32_t, 2> pcrel_candidates{-1, -1};
  // Source offsets of the unsized absolute operands the mode check gave the
  // (xxx).W form: the extension words follow that one decision.
  std::array<std::int32_t, 2> abs_short_chosen{-1, -1};
  std::uint16_t features = 0;
  std::uint32_t cpu_word = 0;
  bool use_shadow_values = false;
  bool image_relative_longs = false;
};

// The section id of a location: text 1, data 2, bss 3, named n to n + 4
// (at most 0xFFFF), absolute and external 0.
std::uint16_t section_id_of(SymbolSection section);

ExprValue eval_expr(const EvalContext& context, const ExprNode& node);

// In a minimal context at an absolute location; what is not a number is
// reported as an expression error and counts 0.
std::int64_t eval_absolute(AsmSymbolTable& symbols, std::uint32_t location, const ExprNode& node,
                           std::uint32_t start, std::uint32_t end, DiagnosticSink& sink, std::string_view file);

// A string result (one text, or a list of texts), or the node's value when
// it is no string.
struct StringResult {
  bool is_string = false;
  bool list = false;
  std::vector<std::string> texts;
  ExprValue value;  // when not a string
};
StringResult eval_string_value(const EvalContext& context, const ExprNode& node);

}  // namespace vq::assembler
