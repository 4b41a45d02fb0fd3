// The fixed word sets by which the parser tells what a word at the head of a
// statement is, and the predicates that follow OPSYN synonyms first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vq/assembler/macro_names.hpp"

namespace vq::assembler {

struct AsmParser;

// Size codes: b 0, w 1, l 2, s 3, d 4, x 5, p 6, none 255.
inline constexpr std::uint8_t kSizeByte = 0;
inline constexpr std::uint8_t kSizeWord = 1;
inline constexpr std::uint8_t kSizeLong = 2;
inline constexpr std::uint8_t kSizeSingle = 3;
inline constexpr std::uint8_t kSizeDouble = 4;
inline constexpr std::uint8_t kSizeExtended = 5;
inline constexpr std::uint8_t kSizePacked = 6;
inline constexpr std::uint8_t kSizeNone = 255;

// The size code of a suffix letter in either case, or 255.
std::uint8_t size_code_of_letter(char letter);

struct SizeSplit {
  std::string_view base;
  std::uint8_t size = kSizeNone;
};

// MOVE.L -> MOVE, 2; EVEN.Q and FOO.LONG stay whole with 255.
SizeSplit split_size_suffix(std::string_view word);

inline constexpr std::size_t kKeywordBufferBytes = 32;
using KeywordBuffer = std::array<char, kKeywordBufferBytes>;

// The word's first 32 bytes (never splitting a character) with a-z raised.
std::string_view upcase_keyword(std::string_view word, KeywordBuffer& buffer);

// The word sets, for whoever needs them whole.
std::span<const std::string_view> directive_keywords();
std::span<const std::string_view> instruction_mnemonics();
std::span<const std::string_view> structure_keywords();

bool is_directive_keyword(std::string_view upper_word);
bool recognize_directive(const AsmParser& parser, std::string_view upper_word);
bool is_instruction_mnemonic(std::string_view upper_word);
bool is_operandless_mnemonic(std::string_view upper_word);
bool is_rare_operandless_mnemonic(std::string_view upper_word, bool gas);
// Folds case itself.
bool is_register_name(std::string_view word);
bool is_structure_keyword(std::string_view upper_word);

// "[ name ]" not preceded by a quote in the source: "name".
std::optional<std::string_view> strip_bracket_name(std::string_view word, std::string_view source);

bool is_macro_in_snapshot(const MacroSnapshot& snapshot, std::string_view word, std::string_view upper_word);

// The base predicates, extended through the parser's OPSYN synonyms.
bool is_instruction_name(const AsmParser& parser, std::string_view upper_word);
bool is_directive_name(const AsmParser& parser, std::string_view upper_word);
bool is_operandless_name(const AsmParser& parser, std::string_view upper_word);

}  // namespace vq::assembler
