// The listing text of one relocatable object input, for entry points that
// need no more of the object listing than its text.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/dis_error.hpp"
#include "objects/object_loaders.hpp"

namespace zuviz {

struct DisOptions;

// Loads `bytes` with the reader of `kind` and lists the object; `format_label`
// names the format in the listing's first line.
std::expected<std::string, DisError> disassemble_object_input(std::span<const std::uint8_t> bytes,
                                                              MemberObjectKind kind, const DisOptions& options,
                                                              std::string_view format_label);

}  // namespace zuviz
