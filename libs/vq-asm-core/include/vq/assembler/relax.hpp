// The ladders of encodings of growing size that a relaxable reference may
// take: a rule is an ordered list of forms, the index of a form its rung
// (0 the smallest).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vq::assembler {

struct RelaxRange {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
};

struct RelaxForm {
  std::optional<RelaxRange> range;  // none: every value fits
  std::uint32_t size = 0;
};

struct RelaxRule {
  std::string_view name;
  std::span<const RelaxForm> forms;
};

// The form's size at a rung; past the last form, the last one's; 0 for a
// rule without forms.
std::uint32_t form_size_at(const RelaxRule& rule, std::uint32_t rung);

}  // namespace vq::assembler
