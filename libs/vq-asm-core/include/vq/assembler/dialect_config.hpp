// The lexer row of a dialect and the configuration a parser run starts
// from: the dialect's feature row with its lexer row, as the assembler
// options adjust them.
#pragma once

#include <optional>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/lexer_options.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/name_tables.hpp"

namespace vq::assembler {

struct AsmOptions;

LexerOptions lexer_options_for_dialect(AsmDialect dialect);

struct ParserDialectConfig {
  // What a parser run attaches: its mnemonic synonyms and the shared macro
  // names. Every builder below leaves both empty.
  std::optional<MnemonicAliasMap> aliases;
  std::optional<MacroSnapshot> macros;
  DialectFeatures features;
  LexerOptions lexer;
};

// The dialect's feature and lexer rows, unchanged.
ParserDialectConfig parser_config_for_dialect(AsmDialect dialect);
// The given features with the dialect's lexer row adjusted to them: numeric
// locals from the numeric-local setting (2 keeps the row's), '%' register
// names and 0x/0b literals with gas syntax, strict characters from the
// strict-dialect byte.
ParserDialectConfig parser_config_from_features(AsmDialect dialect, const DialectFeatures& features);
ParserDialectConfig parser_config_for_options(const AsmOptions& options);

}  // namespace vq::assembler
