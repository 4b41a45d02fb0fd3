// A source parsed in one dialect and the assembler state over it, for the
// tests of directive executors that run whole statements.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/section.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler::testing {

// The fully optimised set applies when no options are passed. DirectiveSource does pass its own,
// so its default is a plain AsmOptions.
inline AsmOptions options_for(AsmDialect dialect, AsmOptions options = fully_optimised()) {
  options.dialect = dialect;
  return options;
}

inline std::vector<AsmStatement> parse_clean(std::string_view text, AsmDialect dialect) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<AsmStatement> out =
      parse_source(dialect, dialect_features(dialect), text, "t.s", nullptr, MacroSnapshot{}, sink).statements;
  // The message operand is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(sink.records.empty()) << text << ": " << sink.records.front().message;
  return out;
}

struct DirectiveSource {
  explicit DirectiveSource(std::string source, AsmDialect dialect = AsmDialect::Vasm, AsmOptions options = {},
                           DiagnosticLevels levels = kDefaultDiagnosticLevels)
      : text(std::move(source)),
        statements(parse_clean(text, dialect)),
        a(new_assembler(fs, statements, text, "t.s", options_for(dialect, std::move(options)), {})),
        sink(new_diagnostic_sink(levels)) {}

  // One call is one pass over the same state. Sections are not reset between calls, and reports
  // add up in sink.
  void run(bool final_pass = false) {
    for (const AsmStatement& s : statements) execute_statement(a, s, final_pass, sink);
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
  std::size_t count_of(std::string_view message) const {
    return static_cast<std::size_t>(std::count_if(sink.records.begin(), sink.records.end(),
                                                  [&](const AsmDiagnostic& d) { return d.message == message; }));
  }
  // Reads the records of the pass asked for, so run with the same flag has to come first. Other
  // kinds of record are skipped and the order is kept.
  std::vector<std::uint8_t> outcomes(bool final_pass = false) const {
    std::vector<std::uint8_t> out;
    for (const PassRecord& r : final_pass ? a.exec.final_pass_records : a.exec.first_pass_records) {
      if (r.kind == pass_record::kConditionOutcome) out.push_back(r.outcome);
    }
    return out;
  }
  std::uint32_t text_size() const { return section_size(a.text); }

  // Members are initialised in the order declared here, and each step reads earlier ones: text is
  // parsed into statements, and fs, text and statements go into the assembler. Reordering them
  // would read members that are not yet built.
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  std::string text;
  std::vector<AsmStatement> statements;
  Assembler a;
  DiagnosticSink sink;
};

}  // namespace vq::assembler::testing
