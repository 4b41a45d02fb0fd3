/*
 * Pushes reports into diagnostic sinks and reads back the record list, the error flags and the
 * counters of suppressed reports. A sink behaves differently on the two sides of its 2000-record
 * bound: below it, pushed repeats are stored; once it is reached, repeats are folded and further
 * new reports are counted, not stored. The other tests pin the tables that the sink and the parser
 * rest on: levels per category, category words, dialect rows, name checks and the mapping from
 * byte offset to line and column. The tests build their own sinks and maps, so they share no
 * state.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/names.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;

TEST(DiagnosticSink, TwoThousandRecordsAreKeptThenNewOnesAreCounted) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  for (std::uint32_t i = 0; i < kMaxStoredDiagnostics; ++i) {
    // Offset and message differ in each round, so folding repeats at the bound frees no room: 2000
    // keys stay 2000 records.
    push_asm_warning(sink, Cat::SyntaxError, "f.s", i, i + 1, fmt::format("w{}", i));
  }
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_FALSE(sink.has_errors);
  // A report that is not stored still sets the error flag, raises the count to 1 and gives its
  // start, 5000 and not 5001, as the highest suppressed offset.
  push_asm_error(sink, Cat::SyntaxError, "f.s", 5000, 5001, "one more");
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_EQ(sink.suppressed_count, 1u);
  EXPECT_TRUE(sink.has_errors);
  EXPECT_EQ(sink.max_suppressed_offset, 5000u);
  // The same report again changes no counter.
  push_asm_error(sink, Cat::SyntaxError, "f.s", 5000, 5001, "one more");
  // The sink has to remember the keys of suppressed reports too. A comparison with the 2000 stored
  // records alone would make this count 2.
  EXPECT_EQ(sink.suppressed_count, 1u);
}

TEST(DiagnosticSink, DeduplicationStartsAtTheBound) {
  DiagnosticSink sink;
  // Repeats are stored as they come while the list is below the bound, so this loop leaves 1999
  // equal records.
  for (int i = 0; i < 1999; ++i) push_asm_error(sink, Cat::SyntaxError, "f.s", 7, 8, "same");
  push_asm_error(sink, Cat::SyntaxError, "f.s", 9, 10, "other");
  EXPECT_EQ(sink.records.size(), 2000u);
  // This report meets a full list, which is then folded: the 1999 equal records become one,
  // "other" stays, and "third" fits behind them as record 3.
  push_asm_error(sink, Cat::SyntaxError, "f.s", 11, 12, "third");
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[2].message, "third");
  // Neither the file nor the end is part of the key: the same message at
  // the same offset is a repeat; another offset or category is new.
  push_asm_error(sink, Cat::SyntaxError, "g.s", 11, 13, "third");
  // Once the list has been folded, repeats are refused even though it is far from full again.
  push_asm_error(sink, Cat::SyntaxError, "f.s", 11, 12, "third");
  EXPECT_EQ(sink.records.size(), 3u);
  push_asm_error(sink, Cat::SyntaxError, "f.s", 12, 13, "third");
  push_asm_error(sink, Cat::ExprError, "f.s", 11, 12, "third");
  // Severity belongs to the key as well: as a warning, the same category, offset and text make a
  // new record. With the new offset and the new category above, 3 records become 6.
  push_asm_warning(sink, Cat::SyntaxError, "f.s", 11, 12, "third");
  EXPECT_EQ(sink.records.size(), 6u);
  EXPECT_EQ(sink.suppressed_count, 0u);
}

// The sink's level for a category decides the outcome of a push: 0 drops the report, 1 records a
// warning, 2 an error. A default-constructed sink already holds levels under which these three
// categories give the three outcomes.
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
  // The redefinition flag follows the category, not the severity: the error pushed before this one
  // left it unset.
  push_asm_error(sink, Cat::SymbolRedef, "f.s", 0, 1, "redef");
  EXPECT_TRUE(sink.has_redef_error);
  // A record built without a sink has line and column 0, which stands for "not worked out yet";
  // format_diagnostic then derives both from the start offset.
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
  // The call gets bare records and no sink, so both flags have to be derived from the severity and
  // category of each record. Offsets are taken over unshifted.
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
  // The base is added to start and end with a ceiling: 10 + 0xFFFFFFF8 would wrap to 2 and is held
  // at 0xFFFFFFFF. The second record starts at 0 and so lands on the base itself.
  merge_diagnostics(sink, child, 0xFFFFFFF8u);
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].start, 0xFFFFFFFFu);
  EXPECT_EQ(sink.records[0].end, 0xFFFFFFFFu);
  EXPECT_EQ(sink.records[1].start, 0xFFFFFFF8u);
  EXPECT_TRUE(sink.has_errors);
  // Repeats are judged after the shift. The same base yields the keys already stored and adds
  // nothing, while base 100 yields new ones, the first at 10 + 100 = 110.
  merge_diagnostics(sink, child, 0xFFFFFFF8u);
  EXPECT_EQ(sink.records.size(), 2u);
  merge_diagnostics(sink, child, 100);
  EXPECT_EQ(sink.records.size(), 4u);
  EXPECT_EQ(sink.records[2].start, 110u);
}

TEST(DiagnosticSink, MergeCountsTheChildsSuppressedReports) {
  DiagnosticSink child;
  // Offsets 0 to 1999 are stored; the three errors at 2000, 2001 and 2002 are suppressed.
  for (std::uint32_t i = 0; i < kMaxStoredDiagnostics + 3; ++i) {
    push_asm_error(child, Cat::SyntaxError, "f.s", i, i, fmt::format("e{}", i));
  }
  ASSERT_EQ(child.suppressed_count, 3u);
  DiagnosticSink sink;
  // The child's 2000 records just fill the empty parent, so the count of 3 can come from the
  // child's counter alone. Its highest suppressed offset is shifted by the base like any other:
  // 2002 + 10.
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
  EXPECT_EQ(gas.lexer.numeric_local_labels, 1);
  EXPECT_EQ(gas.lexer.octal_literals, 2);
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
  // Josy sets the flag it shares with Sozobon and its own one; Sozobon must leave the latter at 0,
  // since that is what tells the two apart.
  EXPECT_EQ(dialect_features(AsmDialect::Josy).sozobon_or_josy, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Josy).josy, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Sozobon).josy, 0);
  EXPECT_EQ(dialect_features(AsmDialect::Easyrider).easyrider, 1);
  EXPECT_EQ(dialect_features(AsmDialect::Easyrider).precedence_scheme, 0);
  const auto mwc = frontend_options_for_dialect(AsmDialect::Mwc).lexer;
  EXPECT_EQ(mwc.dollar_immediates, 1);
  EXPECT_EQ(mwc.slash_comments, 1);
  EXPECT_EQ(mwc.octal_literals, 0);
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    // The cast relies on the enumerators running from 0 without gaps up to kAsmDialectCount. A new
    // dialect has to keep to that or its row goes unchecked.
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
  // The extension is compared whole and without regard to case. The dot is required but a stem is
  // not: ".s" counts, "s" and "a.sx" do not.
  for (const Case c : {Case{"a.s", true}, Case{"A.S", true}, Case{"x.Defs", true}, Case{"y.i", true},
                       Case{"z.ASM", true}, Case{"q.inc", true}, Case{"m.Mac", true}, Case{".s", true},
                       Case{"s", false}, Case{"a.c", false}, Case{"a.sx", false}, Case{"", false}}) {
    EXPECT_EQ(has_source_extension(c.name), c.source) << c.name;
  }
  struct Local {
    const char* name;
    bool local;
  };
  // Two forms count: digits before a final '$', and "L?" before digits. Both need at least one
  // digit, and the L must be a capital.
  for (const Local c : {Local{"12$", true}, Local{"1$", true}, Local{"$", false}, Local{"a$", false},
                        Local{"L?7", true}, Local{"L?", false}, Local{"L?x", false}, Local{"l?7", false},
                        Local{"", false}}) {
    EXPECT_EQ(is_numeric_local_label(c.name), c.local) << c.name;
  }
}

TEST(DiagnosticLevels, PresetsAndGrades) {
  using C = std::size_t;
  // One row per category: default, all warnings, strict, relaxed.
  const std::array<std::array<std::uint8_t, 4>, kDiagnosticCategoryCount> rows{{
      {2, 2, 2, 2}, {1, 1, 2, 1}, {1, 1, 2, 1}, {1, 1, 2, 1}, {2, 2, 2, 2}, {2, 2, 2, 2}, {1, 1, 2, 1},
      {2, 2, 2, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {1, 1, 2, 1}, {1, 1, 2, 0}, {0, 1, 1, 0},
      {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 1},
      {2, 2, 2, 2}, {1, 1, 1, 1}, {2, 2, 2, 2}, {1, 1, 2, 1},
  }};
  // The order must match the columns of rows, because presets[p] is compared with column p.
  const DiagnosticLevels presets[] = {default_levels(), levels_all_warnings(), levels_strict(), levels_relaxed()};
  for (C c = 0; c < kDiagnosticCategoryCount; ++c) {
    for (C p = 0; p < 4; ++p) EXPECT_EQ(presets[p][c], rows[c][p]) << "category " << c << " preset " << p;
  }
  EXPECT_EQ(levels_for_grade(1), default_levels());
  EXPECT_EQ(levels_for_grade(2), levels_all_warnings());
  EXPECT_EQ(levels_for_grade(3), levels_strict());
  // Grade 0 keeps the categories that stand at 2 in the default column and sets the rest to 0:
  // category 5 stays 2, category 1 falls from 1 to 0.
  const DiagnosticLevels errors_only = levels_for_grade(0);
  for (C c = 0; c < kDiagnosticCategoryCount; ++c) {
    const bool always = c == 0 || c == 4 || c == 5 || c == 7 || (c >= 14 && c <= 21) || c == 23;
    EXPECT_EQ(errors_only[c], always ? 2 : 0) << c;
  }
}

TEST(DiagnosticSink, CategoryWords) {
  struct Case {
    const char* word;
    std::uint8_t code;
  };
  // Words must match exactly: another case, a trailing space or the empty word gives 255, the
  // answer for no category. "none" is refused as well, which is why the round trip below starts at
  // code 1.
  for (const Case c : {Case{"symbol-redef", 5}, Case{"SYMBOL-REDEF", 255}, Case{"none", 255}, Case{"", 255},
                       Case{"cpu-availability", 1}, Case{"numeric-local-dialect", 24}, Case{"syntax-error ", 255}}) {
    EXPECT_EQ(parse_diagnostic_category(c.word), c.code) << c.word;
  }
  for (std::uint8_t c = 1; c < kDiagnosticCategoryCount; ++c) {
    EXPECT_EQ(parse_diagnostic_category(diagnostic_category_name(static_cast<Cat>(c))), c);
  }
}

TEST(DiagnosticSink, AbsorbDropsKnownKeysAndRetainKeepsRedefinitions) {
  DiagnosticSink sink;
  push_asm_error(sink, Cat::SyntaxError, "f.s", 1, 2, "a");
  DiagnosticSink child;
  push_asm_error(child, Cat::SyntaxError, "other.s", 1, 9, "a");  // the same key
  push_asm_warning(child, Cat::ExprFallback, "f.s", 3, 4, "b");
  push_asm_warning(child, Cat::ExprFallback, "f.s", 3, 4, "b");  // twice in the child
  push_asm_error(child, Cat::SymbolRedef, "f.s", 5, 6, "c");
  // Unlike a push, absorbing drops repeats below the bound too. Of the child's four records, "a"
  // is known to the sink and the second "b" to the first, so 1 + 2 records remain, in order.
  absorb_diagnostics(sink, std::move(child));
  ASSERT_EQ(sink.records.size(), 3u);
  EXPECT_EQ(sink.records[1].message, "b");
  EXPECT_TRUE(sink.has_redef_error);

  std::vector<AsmDiagnostic> errors;
  collect_error_diagnostics(errors, sink.records);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1], sink.records[2]);

  // Redefinition errors alone survive, and the flags are computed anew from what is left;
  // has_errors stays set because "c" is itself an error.
  retain_redefinition_errors(sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "c");
  EXPECT_TRUE(sink.has_errors);

  DiagnosticSink warnings;
  push_asm_warning(warnings, Cat::EaMode, "f.s", 0, 1, "w");
  push_asm_error(warnings, Cat::SyntaxError, "f.s", 0, 1, "e");
  retain_redefinition_errors(warnings);
  EXPECT_TRUE(warnings.records.empty());
  EXPECT_FALSE(warnings.has_errors);
  EXPECT_FALSE(warnings.has_redef_error);
  // The joined span runs from the smaller start to the larger end, whichever argument comes first.
  EXPECT_EQ(join_spans({5, 9}, {2, 7}), (TextSpan{2, 9}));
}

TEST(DiagnosticSink, RetainKeepsSuppressedRedefinitionsOnly) {
  DiagnosticSink sink;
  for (std::uint32_t i = 0; i < kMaxStoredDiagnostics; ++i) push_asm_warning(sink, Cat::EaMode, "f.s", i, i, "w");
  push_asm_error(sink, Cat::SymbolRedef, "f.s", 7000, 7001, "redef");
  push_asm_error(sink, Cat::SyntaxError, "f.s", 8000, 8001, "syntax");
  ASSERT_EQ(sink.suppressed_count, 2u);
  // The stored warnings go, and of the two suppressed errors the redefinition remains. The highest
  // offset must drop from 8000 to 7000, so the one belonging to redefinitions has to be known
  // apart from the overall one.
  retain_redefinition_errors(sink);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_EQ(sink.suppressed_count, 1u);
  EXPECT_EQ(sink.suppressed_redef_errors, 1u);
  EXPECT_EQ(sink.max_suppressed_offset, 7000u);
  EXPECT_TRUE(sink.has_errors);
  EXPECT_TRUE(sink.has_redef_error);
}

TEST(DiagnosticText, LinesColumnsAndFormat) {
  struct Case {
    std::string text;
    std::uint32_t offset;
    LineColumn at;
  };
  const Case cases[] = {
      {"ab\r\ncd", 5, {2, 2}},           // CR LF is one break
      {"ab\rcd", 4, {2, 2}},             // a lone CR is one too
      {"a\n\nb", 3, {3, 1}},
      {"\xC3\xA9x", 3, {1, 3}},          // a two-byte character is one column
      {"\xC3\xA9x", 1, {1, 2}},          // inside a character: that character is passed
      {"ab", 99, {1, 3}},                // past the end: the end
      {"", 0, {1, 1}},
  };
  // Offsets count bytes, while lines and columns count from 1 and columns count characters.
  for (const Case& c : cases) EXPECT_EQ(line_col_of_offset(c.text, c.offset), c.at) << c.text << " @" << c.offset;
  AsmDiagnostic d = diag_error(Cat::SyntaxError, "f.s", 5, 6, "bad");
  EXPECT_EQ(format_diagnostic(d, "ab\r\ncd"), "f.s:2:2: error: bad");
  // A line that is already set is printed as it stands: 9:4 comes out although the text has just
  // two lines.
  d.line = 9;
  d.column = 4;
  d.severity = Severity::Warning;
  EXPECT_EQ(format_diagnostic(d, "ab\r\ncd"), "f.s:9:4: warning: bad");
}

TEST(DiagnosticText, SourceMapPositions) {
  // The x's take offsets 0 to 99, "yy" 100 and 101, the line feed 102 and "zz" 103 and 104.
  const std::string text = std::string(100, 'x').append("yy\nzz");
  SourceMap map;
  EXPECT_FALSE(source_map_file_at(map, 0));
  EXPECT_EQ(resolve_source_position(map, text, 104).line, 2u);
  // The arguments are the file, the offset where its segment starts and the line number of that
  // start.
  source_map_push(map, "A", 0, 1);
  source_map_push(map, "B", 100, 7);
  struct Case {
    std::uint32_t offset;
    const char* text;
  };
  for (const Case c : {Case{100, "B:7:1"}, Case{99, "A:1:100"}, Case{104, "B:8:2"}, Case{0, "A:1:1"},
                       Case{5000, "B:8:3"}}) {
    EXPECT_EQ(resolve_source_position(map, text, c.offset).text(), c.text) << c.offset;
  }
  EXPECT_EQ(source_map_file_at(map, 99), "A");
  EXPECT_EQ(source_map_file_at(map, 100), "B");
  // A segment that starts past the text, or inside a character, gives its
  // first line.
  SourceMap odd;
  source_map_push(odd, "C", 1, 4);
  EXPECT_EQ(resolve_source_position(odd, "\xC3\xA9zz", 3).text(), "C:4:1");
  EXPECT_EQ(resolve_source_position(odd, "", 0).text(), "C:4:1");
  // Before the first segment: the first segment, counting nothing.
  EXPECT_EQ(resolve_source_position(odd, "abcd", 0).text(), "C:4:1");
}

}  // namespace
}  // namespace vq::assembler
