// A calling contract of one of the program's functions as the run's options
// carry it; the contract files are read by crt/c_contracts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace zuviz
