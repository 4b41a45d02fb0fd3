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

#include "core/dis_error.hpp"
#include "core/function_contract.hpp"
#include "crt/abi_profiles.hpp"

namespace zuviz {

// The contracts declared by the text of one contract file; `source_name`
// (the file's path as text) names the file in error messages.
std::expected<std::vector<FunctionContract>, DisError> parse_c_contracts(std::string_view text,
                                                                         std::string_view source_name);

}  // namespace zuviz
