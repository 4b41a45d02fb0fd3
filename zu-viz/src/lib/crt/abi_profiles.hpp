// The integer and argument models of the C compilers of the Atari ST family,
// one per name that `--c-abi` accepts. The C annotation lays a routine's
// prototype out under one of these; the STOS annotation reads the register
// counts of "stos-trap ABI".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/abi_profile.hpp"

namespace zuviz {

// The built-in model of one `--c-abi` name ("vbcc32-stack" ... "stos-trap"),
// matched exactly; none for any other text.
std::optional<AbiProfile> parse_abi_profile(std::string_view name);

}  // namespace zuviz
