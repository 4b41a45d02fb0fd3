// Static constructors and destructors named by convention: a global whose
// name begins "__INIT_" (constructor) or "__EXIT_" (destructor), with an
// optional priority number after the prefix. The linker lists their
// addresses in two zero-terminated tables, "___CTOR_LIST__" and
// "___DTOR_LIST__", in one object of its own.
#pragma once

#include <cstdint>
#include <string_view>

#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

inline constexpr std::string_view kConstructorPrefix = "__INIT_";
inline constexpr std::string_view kDestructorPrefix = "__EXIT_";
inline constexpr std::string_view kCtorObjectName = "<-Cvbcc>";

// The decimal number between `prefix` and the next "_" (an optional "+",
// digits only, at most 4294967295); 4294967295 when there is none.
std::uint32_t ctor_priority(std::string_view name, std::string_view prefix);

bool is_constructor_name(std::string_view name);
bool is_destructor_name(std::string_view name);

// The object holding both tables: one ".data" section, the two list
// labels, an undefined reference per listed function and a 32-bit
// relocation per entry. Lowest priority number first; equal priorities in
// byte order of the names. Only strong globals are listed.
ObjectFile synthesize_ctor_lists(const GlobalSymbolTable& table);

}  // namespace vq::link
