// Statements that use an alias the front end could not know yet (a
// mnemonic alias, a register alias defined further on or inside a macro)
// are parsed again from their source text once the alias is bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// The statements that replace one whose mnemonic, symbol operand or
// label-column word is a mnemonic alias, parsed again with the aliases in
// force; none when the statement is to be executed as parsed (no alias, a
// failed parse, or the same instruction shape).
std::optional<std::vector<AsmStatement>> reparse_for_mnemonic_alias(Assembler& a, const AsmStatement& statement);

// Whether a global name of the expression (through unary and binary
// operators) is one of the aliases, letter case ignored.
bool expression_names_any(const ExprNode& expression, const RegisterAliasMap& aliases);
// Whether a word of the text's range, or its base before a size suffix, is
// one of the aliases; false for a range that is not one.
bool source_range_names_any(std::string_view text, std::uint32_t start, std::uint32_t end,
                            const RegisterAliasMap& aliases);

}  // namespace vq::assembler
