// What the tests of the assembler state and its encoders set up: a fresh
// assembler over an in-memory file system, one parsed instruction line, and
// labels defined in text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler::testing {

// `options` with every optimisation most dialects know of switched on: the
// encoders' tests look at the optimised forms unless they say otherwise.
inline AsmOptions fully_optimised(AsmOptions options = {}) {
  options.optimisation_mask = kDefaultOptFlags;
  return options;
}

struct Fresh {
  explicit Fresh(AsmOptions options = fully_optimised()) : a(new_assembler(fs, {}, "", "t.s", options, {})) {}
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  Assembler a;
};

// The operands of one instruction line; the statements stay alive with the
// record because the operands' names point into `text`.
struct Parsed {
  std::string text;
  std::vector<AsmStatement> statements;
  const std::vector<AsmOperand>& operands() const {
    return std::get<InstructionPayload>(statements.at(0).payload).operands;
  }
};

inline Parsed parse_line(std::string text, AsmDialect dialect = AsmDialect::Devpac3) {
  Parsed p;
  p.text = std::move(text);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  p.statements = parse_source(dialect, dialect_features(dialect), p.text, "t.s", nullptr, MacroSnapshot{}, sink).statements;
  EXPECT_FALSE(sink.has_errors) << p.text;
  EXPECT_EQ(p.statements.size(), 1u) << p.text;
  return p;
}

// An instruction statement with no operands.
inline AsmStatement instruction_statement(std::string_view mnemonic,
                                          StatementKindCode kind = StatementKindCode::Instruction) {
  AsmStatement s(kind, 0, 4);
  InstructionPayload p;
  p.mnemonic = mnemonic;
  s.payload = std::move(p);
  return s;
}

inline void define_label(Assembler& a, std::string_view name, std::uint32_t value) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  define_symbol(a.symbols, name, value, SymbolSection{SymbolSection::kText, 0, 0}, 0, 0, 0, sink, "t.s", false, false);
}

}  // namespace vq::assembler::testing
