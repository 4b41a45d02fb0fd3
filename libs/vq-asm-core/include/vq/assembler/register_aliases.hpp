// Register aliases as the encoder meets them in operands: the register
// mask of a PUSH or POP list, the names that are declared aliases but not
// bound yet, the written forms of a register, the source text of an
// operand, and whether a name is, or will be, a symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Letters, digits, ! $ . ? @ _ ~ and every character from U+0080 on.
bool is_alias_word_byte(unsigned char c);

// The pieces of a text between characters that are not word characters,
// one by one, empty pieces included.
class WordSplitter {
 public:
  explicit WordSplitter(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next_word_piece();

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool done_ = false;
};

struct RegisterListMask {
  bool failed = false;
  std::uint16_t mask = 0;  // bit n Dn, bit 8 + n An
};
// The registers of a PUSH or POP operand list; every operand that is no
// register and no bound alias fails the list and, when `report`, is
// reported once at its own position.
RegisterListMask register_list_mask(const Assembler& a, const AsmStatement& instruction, bool report,
                                    DiagnosticSink& sink);
// The register-mask step of the MOVEM conversions, under its other name.
inline RegisterListMask movem_register_mask(const Assembler& a, const AsmStatement& instruction, bool final_pass,
                                            DiagnosticSink& sink) {
  return register_list_mask(a, instruction, final_pass, sink);
}
// The same over some operands of an instruction whose mnemonic is given.
RegisterListMask register_list_mask_of(const Assembler& a, std::string_view mnemonic,
                                       std::span<const AsmOperand> operands, std::uint32_t start, std::uint32_t end,
                                       bool report, DiagnosticSink& sink);

// The operand's word when it names an alias the source declares that is
// not bound yet (and no register, number or symbol).
std::optional<std::string> unresolved_alias_name(const Assembler& a, const AsmOperand& operand);
// The same test on a word already taken from its text.
bool is_unresolved_alias_word(const Assembler& a, std::string_view word);

// Whether a word of the text spells address register n: an, r(n+8), and
// for 7 also sp.
bool mentions_address_register(std::string_view text, std::uint8_t n);

// Whether the statements, bodies included but not the bodies of the macros
// they call, label or define the name (letter case ignored).
bool statements_declare_name(std::span<const AsmStatement> statements, std::string_view name);

struct OperandText {
  std::string text;
  std::uint32_t end = 0;
};
// The trimmed source text of the operand at the two offsets, without its
// comment, a parenthesised part right after it included.
std::optional<OperandText> operand_source_text(const Assembler& a, std::uint32_t start, std::uint32_t end);

// For an indexed operand's index register: whether the text fails to spell
// it (a named index: whether the name is an alias).
bool register_not_spelled(const RegisterAliasMap& aliases, const AsmIndexReg& index, std::string_view text);
bool operand_is_register(const Assembler& a, const AsmOperand& operand);
// The first declared but unbound alias named in the last bracketed part of
// an operand text.
std::optional<std::string> unresolved_alias_in_brackets(const Assembler& a, std::string_view text);
// A piece of a bracketed list before its scale, when it is one word.
std::optional<std::string_view> bracket_piece_word(std::string_view piece);
bool line_mentions_declared_alias(const Assembler& a, const AsmStatement& statement);
bool name_is_or_will_be_symbol(const Assembler& a, std::string_view name);

}  // namespace vq::assembler
