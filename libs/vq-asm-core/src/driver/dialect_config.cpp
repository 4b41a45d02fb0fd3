#include "vq/assembler/dialect_config.hpp"

#include "vq/assembler/options.hpp"

namespace vq::assembler {

LexerOptions lexer_options_for_dialect(AsmDialect dialect) { return frontend_options_for_dialect(dialect).lexer; }

ParserDialectConfig parser_config_for_dialect(AsmDialect dialect) {
  const FrontendOptions o = frontend_options_for_dialect(dialect);
  ParserDialectConfig c;
  c.features = o.features;
  c.lexer = o.lexer;
  return c;
}

ParserDialectConfig parser_config_from_features(AsmDialect dialect, const DialectFeatures& features) {
  ParserDialectConfig c;
  c.features = features;
  c.lexer = lexer_options_for_dialect(dialect);
  if (features.numeric_local_setting != 2) c.lexer.numeric_local_labels = features.numeric_local_setting;
  if (features.gas_syntax != 0) {
    c.lexer.percent_identifiers = 1;
    c.lexer.hex_0x_literals = 2;
    c.lexer.binary_0b_literals = 2;
  }
  c.lexer.strict_characters = features.strict_dialect;
  return c;
}

ParserDialectConfig parser_config_for_options(const AsmOptions& options) {
  return parser_config_from_features(options.dialect, dialect_features_for_options(options));
}

}  // namespace vq::assembler
