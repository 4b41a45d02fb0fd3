// The integer and argument model of a C compiler as the run's options carry
// it; the built-in models and their names are crt/abi_profiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuviz {

// An absent number or flag means that the model does not fix it; two models
// compare equal only when every field, the name text included, agrees.
struct AbiProfile {
  std::string name;  // the model's display text, for example "Pure C 16-bit int"
  std::optional<std::uint8_t> int_bytes;
  std::optional<std::uint8_t> stack_alignment;
  std::optional<std::uint8_t> minimum_stack_slot;
  std::optional<std::uint8_t> scalar_registers;   // integer arguments in D0, D1, ...
  std::optional<std::uint8_t> pointer_registers;  // pointer arguments in A0, A1, ...
  std::optional<std::uint8_t> helper_scalar_registers;
  bool pure_c_results = false;  // pointer results in A0, the rest in D0
  std::optional<bool> fpu_results;
  std::optional<bool> multiple_register_results;

  friend bool operator==(const AbiProfile&, const AbiProfile&) = default;
};

}  // namespace zuviz
