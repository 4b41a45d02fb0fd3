// Byte signatures of C library and GFA-BASIC run-time routines, and the
// matcher that recognises a routine from the code at an address. A pattern
// byte takes part where its mask byte has bits set; the longest matching
// signature wins, and a tie between two different routines names neither.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {

enum class SignatureFamily : std::uint8_t { CLibrary = 0, GfaBasic = 1 };

struct LibrarySignature {
  std::string name;
  SignatureFamily category = SignatureFamily::CLibrary;
  std::vector<std::uint8_t> pattern;
  std::vector<std::uint8_t> mask;  // same length as `pattern`
  std::string description;
  std::vector<std::string> parameters;
};

// The built-in signature table, read-only after its first use.
std::span<const LibrarySignature> library_signatures();

// The longest signature of the included families that matches `code` (the
// bytes from an address to the end of its section); null when none
// matches, or when two different routines match at the same length.
const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic,
                                                std::span<const LibrarySignature> table);

// The same over the built-in table.
const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic);

// The signature of the routine called `name`; a name beginning with "@" is
// tried without the "@" first, then as given. Null when no entry has it.
const LibrarySignature* find_library_signature_by_name(std::string_view name,
                                                       std::span<const LibrarySignature> table);
const LibrarySignature* find_library_signature_by_name(std::string_view name);

// The C name of a symbol: every "$" removed, and "_" in front unless the name
// begins with "_" or "@".
std::string make_c_symbol_name(std::string_view name);

}  // namespace zuviz
