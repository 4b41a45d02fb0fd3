// Calling contracts of a program's functions: what a routine takes, where
// its arguments and result live and what it changes. The user states them in
// contract files (`--c-contracts`); the C annotation reads them from the run
// settings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crt/abi_profiles.hpp"
#include "core/dis_error.hpp"

namespace zuviz {

// PENDING: the calling-contract record of the C run-time subsystem (name,
// purpose, ABI profile, parameters, result, clobbers and effects) replaces
// this stand-in, which carries only what the pipeline projects from a
// contract: its name, an optional second name and two 32-bit fields. Until
// then no contract list is ever filled.
struct FunctionContract {
  std::string name;
  std::optional<std::string> second_name;
  std::uint32_t first_value = 0;
  std::uint32_t second_value = 0;
  friend bool operator==(const FunctionContract&, const FunctionContract&) = default;
};

// The contracts declared by the text of one contract file; `source_name`
// (the file's path as text) names the file in error messages.
std::expected<std::vector<FunctionContract>, DisError> parse_c_contracts(std::string_view text,
                                                                         std::string_view source_name);

}  // namespace zuviz
