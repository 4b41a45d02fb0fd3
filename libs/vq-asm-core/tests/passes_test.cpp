// The pass driver: the refused targets, the triage of a first pass with
// errors, the poisoned string-variable lock, and the comparison of attempts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/passes.hpp"

namespace vq::assembler {
namespace {

using K = StatementKindCode;

struct Driver {
  explicit Driver(AsmOptions options = {}) : a(new_assembler(fs, statements, "", "main.s", options, {})) {}
  vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  std::vector<AsmStatement> statements;
  Assembler a;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
    return out;
  }
};

TEST(PassDriver, ColdFireTargetsAreRefusedBeforeAnyPass) {
  for (const auto& [cpu, fpu] : {std::pair{6, 0}, std::pair{0, 5}, std::pair{6, 5}}) {
    AsmOptions options = testing::fully_optimised();
    options.cpu = static_cast<std::uint8_t>(cpu);
    options.fpu = static_cast<std::uint8_t>(fpu);
    int calls = 0;
    options.on_message = [&](std::string_view) { ++calls; };
    Driver d(options);
    d.statements.emplace_back(K::Comment, 0, 1);
    d.a.statements = d.statements;
    push_diagnostic(d.sink, diag_warning(DiagnosticCategory::None, "main.s", 0, 0, "from the parse"));
    d.a.exec.message_queue.push_back("queued before");
    EXPECT_FALSE(run_passes(d.a, d.sink));
    EXPECT_EQ(d.messages(),
              (std::vector<std::string>{"from the parse", "ColdFire target requires the 'vq680x0' feature"}));
    EXPECT_EQ(d.sink.records[1].category, DiagnosticCategory::CpuAvailability);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(d.a.exec.top_level_counter, 0u);  // no pass ran
  }
}

// A first pass with errors and nothing the layout could still decide ends
// the attempt: the first pass's diagnostics are the answer.
TEST(PassDriver, FirstPassErrorsWithoutLateDecisionsSkipTheLayout) {
  // A kind past the table's end stands for a statement that fails.
  const K failing = static_cast<K>(kStatementKindCount);
  const std::string message = "internal: statement kind " + std::to_string(kStatementKindCount) + " has no executor";
  Driver d;
  d.statements.emplace_back(failing, 0, 1);
  d.statements.emplace_back(failing, 2, 3);
  d.a.statements = d.statements;
  EXPECT_FALSE(run_passes(d.a, d.sink));
  EXPECT_EQ(d.messages(), (std::vector<std::string>{message, message}));
  EXPECT_EQ(d.a.exec.top_level_counter, 2u);
  EXPECT_FALSE(d.a.symbols.final_pass);
}

TEST(PassDriver, PredefinedSymbolsAndTheDevpacMarkerAreDefinedEachPass) {
  AsmOptions options = testing::fully_optimised();
  options.dialect = AsmDialect::Devpac3;
  options.predefined_symbols = {{"DEBUG", 1}};
  Driver d(options);
  run_passes(d.a, d.sink);
  ASSERT_NE(find_symbol(d.a.symbols, "__G2"), nullptr);
  EXPECT_EQ(find_symbol(d.a.symbols, "__G2")->value, 43u);
  EXPECT_EQ(find_symbol(d.a.symbols, "__G2")->section.tag, SymbolSection::kAbsolute);
  ASSERT_NE(find_symbol(d.a.symbols, "DEBUG"), nullptr);
  EXPECT_EQ(find_symbol(d.a.symbols, "DEBUG")->value, 1u);
  Driver vasm;
  run_passes(vasm.a, vasm.sink);
  EXPECT_EQ(find_symbol(vasm.a.symbols, "__G2"), nullptr);
}

TEST(PassDriver, PoisonedStringVariableLockIsReported) {
  Driver d;
  d.a.exec.setstr = new_setstr_state();
  try {
    SetstrGuard guard = lock_setstr_state(*d.a.exec.setstr);
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  int calls = 0;
  d.a.options.on_message = [&](std::string_view) { ++calls; };
  EXPECT_FALSE(run_passes(d.a, d.sink));
  ASSERT_FALSE(d.sink.records.empty());
  EXPECT_EQ(d.sink.records.back().message, "internal: SETSTR state lock was poisoned");
  // The mark is read once.
  EXPECT_FALSE(take_setstr_poisoning(*d.a.exec.setstr));
}

// Whole sources through the attempts: how many there were (a state that
// a fresh attempt replaced has lost the mark set on it), which diagnostics
// survive the triage, and which messages reach the callback.
TEST(PassDriver, AttemptsDiagnosticsAndMessagesOfWholeSources) {
  const std::string reserve =
      "internal: reserve counts did not stabilize within 8 relaxation rounds (if this was not triggered by a local "
      "change, please report the input)";
  const std::string growing = "start: ds.b end-start\n dc.w 1\nend:\n";
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> errors;
    std::vector<std::string> delivered;
    bool replaced;
  };
  const Case cases[] = {
      // Nothing decided late: one attempt.
      {" print \"one\"\n nop\n", true, {}, {"one"}, false},
      // The condition goes the other way once n is known: a second attempt,
      // and only its message reaches the callback.
      {" print \"n=\",n\n if n>2\n nop\n endc\nn equ 5\n", true, {}, {"n=5"}, true},
      // The condition undoes what decides it: the attempts repeat.
      {"lab1:\n print \"n=\",n\n if n=0\n nop\n endc\nlab2:\nn equ lab2-lab1\n", false,
       {"conditional execution did not converge"}, {}, true},
      // An error and nothing the layout could still decide.
      {" bogus d0\n nop\n", false, {"unknown mnemonic 'bogus'"}, {}, false},
      // With a record for the layout, whose relaxation then fails: of the
      // first pass only the redefinition remains.
      {"x equ 1\nx equ 2\n bogus d0\n" + growing, false, {"symbol 'x' already defined", reserve}, {}, false},
      {" bogus d0\n" + growing, false, {reserve}, {}, false},
      // A redefinition in a program whose condition asks for another attempt.
      {"x equ 1\nx equ 2\n if n>2\n nop\n endc\nn equ 5\n", false, {"symbol 'x' already defined"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    const std::vector<AsmStatement> statements =
        parse_source(AsmDialect::Devpac3, dialect_features(AsmDialect::Devpac3), c.text, "t.s", nullptr,
                     MacroSnapshot{}, sink)
            .statements;
    ASSERT_FALSE(sink.has_errors);
    vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
    AsmOptions options = testing::fully_optimised();
    options.dialect = AsmDialect::Devpac3;
    std::vector<std::string> delivered;
    options.on_message = [&](std::string_view m) { delivered.emplace_back(m); };
    Assembler a = new_assembler(fs, statements, c.text, "t.s", options, {});
    a.module_name_override = std::string("mark");
    EXPECT_EQ(run_passes(a, sink), c.ok);
    std::vector<std::string> errors;
    for (const AsmDiagnostic& d : sink.records) {
      if (d.severity == Severity::Error) errors.push_back(d.message);
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(!a.module_name_override.has_value(), c.replaced);
    if (c.errors == std::vector<std::string>{"conditional execution did not converge"}) {
      EXPECT_EQ(sink.records.back().category, DiagnosticCategory::MacroError);
    }
  }
}

// A chain of conditions written against the order of its links: every
// attempt settles two more links, and each attempt's snapshot differs from
// all before it. 126 links settle in the 64th attempt, 127 would need a 65th.
TEST(PassDriver, AttemptsThatKeepDifferingStopAfterTheSixtyFourth) {
  for (const auto& [links, ok] : {std::pair{126, true}, std::pair{127, false}}) {
    std::string text;
    for (int k = links; k >= 1; --k) text += fmt::format(" if a{}>0\na{} equ 1\n endc\n", k, k + 1);
    text += "a1 equ 1\n";
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    const std::vector<AsmStatement> statements =
        parse_source(AsmDialect::Devpac3, dialect_features(AsmDialect::Devpac3), text, "t.s", nullptr,
                     MacroSnapshot{}, sink)
            .statements;
    vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
    AsmOptions options = testing::fully_optimised();
    options.dialect = AsmDialect::Devpac3;
    Assembler a = new_assembler(fs, statements, text, "t.s", options, {});
    EXPECT_EQ(run_passes(a, sink), ok) << links;
    std::vector<std::string> messages;
    for (const AsmDiagnostic& d : sink.records) messages.push_back(d.message);
    EXPECT_EQ(messages, ok ? std::vector<std::string>{}
                           : std::vector<std::string>{"conditional execution did not converge"})
        << links;
  }
}

TEST(PassDriver, SnapshotsCompareRecordsAndSymbolsInOrder) {
  PassRecord r;
  r.kind = pass_record::kConditionOutcome;
  r.outcome = 1;
  PassRecord other = r;
  other.outcome = 0;
  const PassSnapshot one{{r}, {{"a", 1, 0}}};
  const PassSnapshot same{{r}, {{"a", 1, 0}}};
  const PassSnapshot outcome{{other}, {{"a", 1, 0}}};
  const PassSnapshot value{{r}, {{"a", 2, 0}}};
  const PassSnapshot section{{r}, {{"a", 1, 1}}};
  const PassSnapshot longer{{r, r}, {{"a", 1, 0}}};
  EXPECT_TRUE(snapshots_equal(one, same));
  for (const PassSnapshot* s : {&outcome, &value, &section, &longer}) EXPECT_FALSE(snapshots_equal(one, *s));
  const std::vector<PassSnapshot> history{value, outcome};
  EXPECT_TRUE(snapshot_seen_before(same, std::vector<PassSnapshot>{value, one}));
  EXPECT_FALSE(snapshot_seen_before(one, history));
  EXPECT_FALSE(snapshot_seen_before(one, {}));
}

}  // namespace
}  // namespace vq::assembler
