#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/names.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;

TEST(DiagnosticSink, TwoThousandRecordsAreKeptThenNewOnesAreCounted) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  for (std::uint32_t i = 0; i < kMaxStoredDiagnostics; ++i) {
    push_asm_warning(sink, Cat::SyntaxError, "f.s", i, i + 1, fmt::format("w{}", i));
  }
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_FALSE(sink.has_errors);
  push_asm_error(sink, Cat::SyntaxError, "f.s", 5000, 5001, "one more");
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_EQ(sink.suppressed_count, 1u);
  EXPECT_TRUE(sink.has_errors);
  EXPECT_EQ(sink.max_suppressed_offset, 5000u);
  // The same report again changes no counter.
  push_asm_error(sink, Cat::SyntaxError, "f.s", 5000, 5001, "one more");
  EXPECT_EQ(sink.suppressed_count, 1u);
}

TEST(DiagnosticSink, DeduplicationStartsAtTheBound) {
  DiagnosticSink sink;
  for (int i = 0; i < 1999; ++i) push_asm_error(sink, Cat::SyntaxError, "f.s", 7, 8, "same");
  push_asm_error(sink, Cat::SyntaxError, "f.s", 9, 10, "other");
  EXPECT_EQ(sink.records.size(), 2000u);
  push_asm_error(sink, Cat::SyntaxError, "f.s", 11, 12, "third");
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[2].message, "third");
  // The file is part of the key: the same message of another file is new.
  push_asm_error(sink, Cat::SyntaxError, "g.s", 11, 12, "third");
  push_asm_error(sink, Cat::SyntaxError, "f.s", 11, 12, "third");
  EXPECT_EQ(sink.records.size(), 4u);
  EXPECT_EQ(sink.suppressed_count, 0u);
}

TEST(DiagnosticSink, LevelsDecideWhatIsRecorded) {
  DiagnosticSink sink;
  push_asm_diagnostic(sink, Cat::NonstandardSize, "f.s", 0, 1, "dropped");
  EXPECT_TRUE(sink.records.empty());
  EXPECT_FALSE(sink.has_errors);
  push_asm_diagnostic(sink, Cat::ExprFallback, "f.s", 0, 1, "warned");
  push_asm_diagnostic_owned(sink, Cat::None, "f.s", 0, 1, std::string("always"));
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].severity, Severity::Warning);
  EXPECT_EQ(sink.records[1].severity, Severity::Error);
  EXPECT_TRUE(sink.has_errors);
  EXPECT_FALSE(sink.has_redef_error);
  push_asm_error(sink, Cat::SymbolRedef, "f.s", 0, 1, "redef");
  EXPECT_TRUE(sink.has_redef_error);
  const AsmDiagnostic d = diag_warning(Cat::FileIo, "x.s", 3, 4, "m");
  EXPECT_EQ(d.line, 0u);
  EXPECT_EQ(d.column, 0u);
  EXPECT_EQ(d.file, "x.s");
}

TEST(DiagnosticSink, ExtendSetsTheFlagsAndKeepsTheList) {
  DiagnosticSink child;
  push_asm_warning(child, Cat::SyntaxError, "f.s", 1, 2, "w");
  push_asm_error(child, Cat::SymbolRedef, "f.s", 3, 4, "e");
  DiagnosticSink sink;
  extend_diagnostics(sink, child.records);
  EXPECT_EQ(sink.records, child.records);
  EXPECT_TRUE(sink.has_errors);
  EXPECT_TRUE(sink.has_redef_error);
}

TEST(DiagnosticSink, MergeShiftsOffsetsSaturatingAndSkipsDuplicates) {
  DiagnosticSink child;
  push_asm_error(child, Cat::SyntaxError, "f.s", 10, 12, "e");
  push_asm_warning(child, Cat::SyntaxError, "f.s", 0, 1, "w");
  DiagnosticSink sink;
  merge_diagnostics(sink, child, 0xFFFFFFF8u);
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].start, 0xFFFFFFFFu);
  EXPECT_EQ(sink.records[0].end, 0xFFFFFFFFu);
  EXPECT_EQ(sink.records[1].start, 0xFFFFFFF8u);
  EXPECT_TRUE(sink.has_errors);
  merge_diagnostics(sink, child, 0xFFFFFFF8u);
  EXPECT_EQ(sink.records.size(), 2u);
  merge_diagnostics(sink, child, 100);
  EXPECT_EQ(sink.records.size(), 4u);
  EXPECT_EQ(sink.records[2].start, 110u);
}

TEST(DiagnosticSink, MergeCountsTheChildsSuppressedReports) {
  DiagnosticSink child;
  for (std::uint32_t i = 0; i < kMaxStoredDiagnostics + 3; ++i) {
    push_asm_error(child, Cat::SyntaxError, "f.s", i, i, fmt::format("e{}", i));
  }
  ASSERT_EQ(child.suppressed_count, 3u);
  DiagnosticSink sink;
  merge_diagnostics(sink, child, 10);
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_EQ(sink.suppressed_count, 3u);
  EXPECT_EQ(sink.max_suppressed_offset, 10u + 2002u);
}

TEST(Dialects, FeatureRowsAndLexerRows) {
  const auto gas = frontend_options_for_dialect(AsmDialect::Gas);
  EXPECT_EQ(gas.features.gas_rule, 1);
  EXPECT_EQ(gas.features.precedence_scheme, 2);
  EXPECT_EQ(gas.lexer.star_comments, 0);
  EXPECT_EQ(gas.lexer.numeric_locals, 1);
  EXPECT_EQ(gas.lexer.octal_mode, 2);
  const auto rmac = dialect_features(AsmDialect::Rmac);
  EXPECT_EQ(rmac.precedence_scheme, 4);
  EXPECT_EQ(rmac.rmac, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Brainstorm).genst_level, 2);
  EXPECT_EQ(dialect_features(AsmDialect::Brainstorm).madmac_family, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Brainstorm).precedence_scheme, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Devpac2).genst_level, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Vasm).genst_level, 255);
  EXPECT_EQ(dialect_features(AsmDialect::Mri).precedence_scheme, 3);
  EXPECT_EQ(dialect_features(AsmDialect::Mri).mri, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Josy).sozobon_or_josy, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Josy).josy, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Sozobon).josy, 0);
  EXPECT_EQ(dialect_features(AsmDialect::Easyrider).easyrider, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Easyrider).precedence_scheme, 0);
  const auto mwc = frontend_options_for_dialect(AsmDialect::Mwc).lexer;
  EXPECT_EQ(mwc.dollar_immediate, 1);
  EXPECT_EQ(mwc.slash_comments, 1);
  EXPECT_EQ(mwc.octal_mode, 0);
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    const auto f = dialect_features(static_cast<AsmDialect>(d));
    EXPECT_EQ(f.column1_labels, 1) << d;
    EXPECT_EQ(f.strict_dialect, 0) << d;
    EXPECT_EQ(f.numeric_local_setting, 2) << d;
    EXPECT_EQ(f.gas_syntax, d == static_cast<std::size_t>(AsmDialect::Gas)) << d;
  }
}

TEST(Names, SourceExtensionsAndNumericLocals) {
  struct Case {
    const char* name;
    bool source;
  };
  for (const Case c : {Case{"a.s", true}, Case{"A.S", true}, Case{"x.Defs", true}, Case{"y.i", true},
                       Case{"z.ASM", true}, Case{"q.inc", true}, Case{"m.Mac", true}, Case{".s", true},
                       Case{"s", false}, Case{"a.c", false}, Case{"a.sx", false}, Case{"", false}}) {
    EXPECT_EQ(has_source_extension(c.name), c.source) << c.name;
  }
  struct Local {
    const char* name;
    bool local;
  };
  for (const Local c : {Local{"12$", true}, Local{"1$", true}, Local{"$", false}, Local{"a$", false},
                        Local{"L?7", true}, Local{"L?", false}, Local{"L?x", false}, Local{"l?7", false},
                        Local{"", false}}) {
    EXPECT_EQ(is_numeric_local_label(c.name), c.local) << c.name;
  }
}

}  // namespace
}  // namespace vq::assembler
