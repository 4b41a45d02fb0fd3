// Byte signatures of C library and GFA-BASIC run-time routines, and the
// matcher that recognises a routine from the code at an address. A pattern
// byte takes part where its mask byte has bits set; the longest matching
// signature wins, and a tie between two different routines names neither.
// Every matcher applies the one rule of `find_matching_signature`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {

enum class SignatureFamily : std::uint8_t { CLibrary = 0, GfaBasic = 1 };

// The run-time library a routine belongs to, as the library vote counts it.
enum class LibraryFamily : std::uint8_t {
  PureC = 0,
  VbccVc = 1,
  Mintlib = 2,
  SozobonDlibs = 3,
  LatticeC = 4,
  Ahcc = 5,
  AlcyonC = 6,
  MegamaxC = 7,
  MarkWilliamsC = 8,
  GfaBasic = 9,
  CStandard = 10,
};

struct LibrarySignature {
  std::string name;
  SignatureFamily family = SignatureFamily::CLibrary;
  std::vector<std::uint8_t> pattern;
  // $FF where the code byte must equal the pattern's, $00 where any byte
  // will do; a mask shorter than the pattern counts $FF for the rest.
  std::vector<std::uint8_t> mask;
  std::string description;
  std::vector<std::string> parameters;
  // The code must hold at least this many bytes (and the whole pattern).
  std::size_t min_length = 0;
  // What the bytes are; an entry of category "data" describes a table, never
  // a routine.
  std::string category;
  // The C library the routine comes from; GFA-BASIC entries always count as
  // `LibraryFamily::GfaBasic`, whatever this says (`signature_library`).
  LibraryFamily library = LibraryFamily::CStandard;
  // How the routine takes its arguments, for the call-site argument reader.
  std::uint8_t variant = 0;
};

// The library family of an entry.
LibraryFamily signature_library(const LibrarySignature& s);

// The built-in signature table, read-only after its first use.
std::span<const LibrarySignature> library_signatures();

// The signatures that may match code beginning with one opcode word: those
// the signature index lists under that word, then the unindexed ones.
// `next` is where the walk resumes.
struct SignatureCandidates {
  std::span<const LibrarySignature* const> indexed;
  std::span<const LibrarySignature* const> unindexed;
  std::size_t next = 0;
};

// A signature table with the lookups every matcher walks: the entries under
// the first opcode word their pattern fixes, the rest (a first word with a
// masked bit, a pattern shorter than a word), and the entries by name.
// Built once from a table that must outlive it; read-only afterwards, so one
// index may serve several threads.
class SignatureIndex {
 public:
  explicit SignatureIndex(std::span<const LibrarySignature> table);

  // Every entry that may match `code`, in table order within each list.
  SignatureCandidates candidates(std::span<const std::uint8_t> code) const;

  // The first entry, in table order, whose name without its leading
  // underscores is `key`; null for an empty key.
  const LibrarySignature* named(std::string_view key) const;

 private:
  std::map<std::uint16_t, std::vector<const LibrarySignature*>> by_first_word_;
  std::vector<const LibrarySignature*> unindexed_;
  std::map<std::string, const LibrarySignature*, std::less<>> by_name_;
};

// The index of the built-in table, built on first use.
const SignatureIndex& library_signature_index();

// The longest signature of the included families that matches `code` (the
// bytes from an address to the end of its section); null when none
// matches, or when two different routines match at the same length. Every
// matcher here accepts what `find_matching_signature` accepts.
const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic,
                                                const SignatureIndex& index);
// The same over a table: the built-in one uses its index, any other table
// (a test's, a tool's) is indexed for the call.
const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic,
                                                std::span<const LibrarySignature> table);
// The same over the built-in table.
const LibrarySignature* match_library_signature(std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic);

// Every signature of the included families that matches `code` at the
// greatest pattern length among the matches, in the order the index yields
// them (the entries under the first opcode word, then the unindexed ones):
// the ties that `match_library_signature` refuses to choose between are all
// kept. Empty when nothing matches.
std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic,
    const SignatureIndex& index);
std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic,
    std::span<const LibrarySignature> table);
std::vector<const LibrarySignature*> collect_longest_signature_matches(
    std::span<const std::uint8_t> code, bool include_c_libraries, bool include_gfa_basic);

// The next candidate of an included family (GFA-BASIC by its own flag, all
// others by the C flag) that matches `code` under its mask (missing mask
// bytes count as $FF) and is not of category "data"; the walk resumes after
// it. Null once the candidates are used up, and for fewer than 4 code bytes.
// An entry without pattern bytes describes no code and never matches.
const LibrarySignature* find_matching_signature(SignatureCandidates& candidates,
                                                std::span<const std::uint8_t> code,
                                                bool include_c_libraries, bool include_gfa_basic);

// The signature of the routine called `name`, of any family. Names are
// compared without their leading underscores ("_strlen" finds "strlen" and
// "__strlen"); a name beginning with "@" is tried without the "@" first,
// then as given. Null when no entry has it.
const LibrarySignature* find_library_signature_by_name(std::string_view name, const SignatureIndex& index);
const LibrarySignature* find_library_signature_by_name(std::string_view name,
                                                       std::span<const LibrarySignature> table);
const LibrarySignature* find_library_signature_by_name(std::string_view name);

// The library family of the routine at `code`: the family of the longest
// matches of every family; none when nothing matches or when the longest
// matches belong to different families. It counts the matches that
// `find_matching_signature` accepts, of every family.
std::optional<LibraryFamily> library_family_at(std::span<const std::uint8_t> code,
                                               std::span<const LibrarySignature> table);
std::optional<LibraryFamily> library_family_at(std::span<const std::uint8_t> code);

// The C name of a symbol: every "$" removed, and "_" in front unless the name
// begins with "_" or "@".
std::string make_c_symbol_name(std::string_view name);

// A routine description without the toolchain note that may close it:
// "strlen (Pure C)" reads "strlen". Only one trailing parenthesised group
// is dropped, with the blank in front of it.
std::string_view strip_toolchain_suffix(std::string_view description);

}  // namespace zuviz
