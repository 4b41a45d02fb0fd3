// The pass driver: the refused targets, the triage of a first pass with
// errors, the poisoned string-variable lock, and the comparison of attempts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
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
    AsmOptions options;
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
  AsmOptions options;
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
