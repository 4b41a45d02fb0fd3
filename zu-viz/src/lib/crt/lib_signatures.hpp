// Byte signatures of C library and GFA-BASIC run-time routines, and the
// matcher that recognises a routine from the code at an address. A pattern
// byte takes part where its mask byte has bits set; the longest matching
// signature wins, and a tie between two different routines names neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {

enum class SignatureFamily : std::uint8_t { CLibrary = 0, GfaBasic = 1 };

struct LibrarySignature {
  std::string name;
  SignatureFamily family = SignatureFamily::CLibrary;
  std::vector<std::uint8_t> pattern;
  std::vector<std::uint8_t> mask;  // same length as `pattern`
  std::string description;
  std::vector<std::string> parameters;
  // The code must hold at least this many bytes (and the whole pattern).
  std::size_t min_length = 0;
  // What the bytes are; an entry of category "data" describes a table, never
  // a routine.
  std::string category;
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

// The signatures that may match code beginning with one opcode word: those
// the signature index lists under that word, then the unindexed ones.
// `next` is where the walk resumes.
struct SignatureCandidates {
  std::span<const LibrarySignature* const> indexed;
  std::span<const LibrarySignature* const> unindexed;
  std::size_t next = 0;
};

// The next candidate of an included family (GFA-BASIC by its own flag, all
// others by the C flag) that matches `code` under its mask (missing mask
// bytes count as $FF) and is not of category "data"; the walk resumes after
// it. Null once the candidates are used up, and for fewer than 4 code bytes.
const LibrarySignature* find_matching_signature(SignatureCandidates& candidates,
                                                std::span<const std::uint8_t> code,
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
