// The calling contract of a routine recognised as a C library routine, cut
// down to what the evidence proves: leading bytes that several compilers'
// entries match prove only the facts those entries share; a symbol name
// alone proves the C operation but nothing of the compiler's conventions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"
#include "crt/lib_signatures.hpp"
#include "crt/library_prototypes.hpp"

namespace zuviz {

inline constexpr std::string_view kSharedAbiName = "byte-proved shared C ABI";
inline constexpr std::string_view kByteProvedSource =
    "byte-proved C identity; compatible ABI facts shared by strongest matches";
inline constexpr std::string_view kNameOnlySource =
    "symbol names the C operation; compiler and argument/result ABI unknown";

// The contract of `chosen`, the signature that the routine's leading bytes
// `run` select, keeping of each fact only what every strongest C-library
// match of `run` in `table` agrees on.
FunctionContract contract_from_signature_matches(std::span<const std::uint8_t> run, const LibrarySignature& chosen,
                                                 const std::optional<AbiProfile>& abi,
                                                 std::span<const LibrarySignature> table = library_signatures(),
                                                 const PrototypeSource& prototypes = library_prototypes());

// The contract of the routine that a symbol name selects: the library's
// contract under `abi` when the user supplied one; otherwise without
// anything that depends on the compiler (locations, integer types,
// clobbers, stack balance).
FunctionContract contract_from_symbol_name(const LibrarySignature& signature, const std::optional<AbiProfile>& abi,
                                           const PrototypeSource& prototypes = library_prototypes());

}  // namespace zuviz
