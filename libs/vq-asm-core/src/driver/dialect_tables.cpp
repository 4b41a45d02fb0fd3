#include <array>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/source_conventions.hpp"

namespace vq::assembler {

namespace {

using D = AsmDialect;

constexpr DialectFeatures make_features(D d) {
  DialectFeatures f;
  f.alcyon = d == D::Alcyon;
  f.colon_required = d == D::Purec || d == D::Sozobon || d == D::Josy || d == D::Gfaasm || d == D::Seka;
  f.turboasm_locals = d == D::Turboasm;
  f.gas_rule = d == D::Gas;
  f.gas_syntax = d == D::Gas;
  f.column1_labels = 1;
  f.lattice = d == D::Lattice;
  f.madmac_family = d == D::Madmac || d == D::Gfaasm || d == D::Brainstorm;
  f.rmac = d == D::Rmac;
  f.no_macros = d == D::Alcyon || d == D::Sozobon || d == D::Josy || d == D::Mwc;
  f.aztec = d == D::Aztec;
  f.mri = d == D::Mri;
  f.metacomco = d == D::Metacomco;
  f.gstasm = d == D::Gstasm;
  f.seka = d == D::Seka;
  f.sozobon_or_josy = d == D::Sozobon || d == D::Josy;
  f.josy = d == D::Josy;
  f.brainstorm = d == D::Brainstorm;
  f.mwc = d == D::Mwc;
  f.assempro = d == D::Assempro;
  f.gfaasm = d == D::Gfaasm;
  f.easyrider = d == D::Easyrider;
  f.strict_dialect = 0;
  f.brace_blocks = d == D::Genpc;
  f.numeric_local_setting = 2;
  switch (d) {
    case D::Devpac1: f.genst_level = 0; break;
    case D::Devpac2: f.genst_level = 1; break;
    case D::Devpac3:
    case D::Brainstorm: f.genst_level = 2; break;
    default: f.genst_level = 255; break;
  }
  switch (d) {
    case D::Vasm:
    case D::Devpac1:
    case D::Devpac2:
    case D::Devpac3:
    case D::Brainstorm:
    case D::Genpc: f.precedence_scheme = 1; break;
    case D::Gas: f.precedence_scheme = 2; break;
    case D::Mri: f.precedence_scheme = 3; break;
    case D::Rmac: f.precedence_scheme = 4; break;
    default: f.precedence_scheme = 0; break;
  }
  return f;
}

constexpr LexerOptions make_lexer_row(D d) {
  LexerOptions o = source_conventions(d, make_features(d));
  // The macro form rides along for the macro processor; the scanner does not
  // read it.
  switch (d) {
    case D::Gas: o.macro_form = 2; break;
    case D::Madmac:
    case D::Rmac:
    case D::Gfaasm:
    case D::Brainstorm: o.macro_form = 1; break;
    default: break;
  }
  return o;
}

template <typename T, T (*Make)(D)>
constexpr std::array<T, kAsmDialectCount> make_table() {
  std::array<T, kAsmDialectCount> table{};
  for (std::size_t i = 0; i < kAsmDialectCount; ++i) table[i] = Make(static_cast<D>(i));
  return table;
}

constexpr auto kFeatures = make_table<DialectFeatures, make_features>();
constexpr auto kLexerRows = make_table<LexerOptions, make_lexer_row>();

std::size_t row_of(AsmDialect dialect) {
  const auto i = static_cast<std::size_t>(dialect);
  // A code from outside the enumeration reads as vasm's row.
  return i < kAsmDialectCount ? i : 0;
}

}  // namespace

DialectFeatures dialect_features(AsmDialect dialect) { return kFeatures[row_of(dialect)]; }

FrontendOptions frontend_options_for_dialect(AsmDialect dialect) {
  return FrontendOptions{kFeatures[row_of(dialect)], kLexerRows[row_of(dialect)]};
}

}  // namespace vq::assembler
