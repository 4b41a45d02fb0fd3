// The section-limit error, Devpac's O8 to O12 option words, the PRINT queue
// and the scope qualification of dotted names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/size_opt.hpp"
#include "vq/assembler/statement_services.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;

TEST(StatementServices, SectionLimitIsAnErrorAtEveryLevel) {
  // Level 0 is the setting that silences other categories in these tests, so a report that
  // honoured the level would leave the sink empty and fail the size check below.
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  levels[static_cast<std::size_t>(DiagnosticCategory::LayoutError)] = 0;
  DiagnosticSink sink = new_diagnostic_sink(levels);
  report_section_limit("a.s", 7, 9, 1, sink);
  ASSERT_EQ(sink.records.size(), 1u);
  const AsmDiagnostic& d = sink.records[0];
  // The "1 more bytes" in the text is the fourth argument of the call. The 7 and 9 come back as
  // the start and end of the record.
  EXPECT_EQ(d.message,
            "section exceeds the 256 MiB limit (needs 1 more bytes) — no 68k program is this large, so the source "
            "or its inputs are malformed");
  EXPECT_EQ(d.file, "a.s");
  EXPECT_EQ(d.start, 7u);
  EXPECT_EQ(d.end, 9u);
  EXPECT_EQ(d.severity, Severity::Error);
  EXPECT_EQ(d.category, DiagnosticCategory::LayoutError);
  EXPECT_TRUE(sink.has_errors);
}

// The same words decide what the devpac2 OPT directive refuses: the option
// table and the test give one answer.
TEST(StatementServices, OptionWordsO8ToO12) {
  struct Case {
    std::string_view word;
    bool qualifies;
  };
  // Case of the letter does not matter, a plus may stand before the number, and a closing sign is
  // required: "O+9+" qualifies while "O8" does not. 4294967296 is 2^32, one more than 32 bits can
  // hold, and has to be refused as well.
  const Case cases[] = {{"o8+", true},  {"O12-", true},  {"O+9+", true},  {"O+10-", true}, {"O7+", false},
                        {"O13-", false}, {"O8", false},   {"P8+", false},  {"O+", false},   {"O--", false},
                        {"O8x+", false}, {"O+-", false},  {"O4294967296+", false},          {"O-", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_o8_to_o12_option(c.word), c.qualifies) << c.word;
    std::uint32_t mask = 0;
    std::string upper(c.word);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c.qualifies) {
      EXPECT_FALSE(apply_optimisation_word(mask, upper, AsmDialect::Devpac2, true)) << c.word;
      EXPECT_TRUE(apply_optimisation_word(mask, upper, AsmDialect::Devpac3, true)) << c.word;
    }
  }
}

TEST(StatementServices, PrintQueueIsDeliveredInOrderOnce) {
  Fresh f;
  std::vector<std::string> printed;
  f.a.options.on_message = [&](std::string_view t) { printed.emplace_back(t); };
  // Flushing an empty queue must not call the callback.
  flush_print_messages(f.a);
  EXPECT_TRUE(printed.empty());
  f.a.exec.message_queue = {"first", "second"};
  flush_print_messages(f.a);
  EXPECT_EQ(printed, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(f.a.exec.message_queue.empty());
  // The flush before this one emptied the queue, so a repeat adds nothing and the count stays at
  // 2.
  flush_print_messages(f.a);
  EXPECT_EQ(printed.size(), 2u);
}

TEST(StatementServices, QualifyStatementName) {
  for (const AsmDialect dialect : {AsmDialect::Devpac3, AsmDialect::Gas}) {
    AsmOptions o = testing::fully_optimised();
    o.dialect = dialect;
    Fresh f(o);
    f.a.scope_label = "main";
    // The expected names are built with the flag taken from the same options, so the test checks
    // that the right scope and flag reach qualify_local_name.
    const bool dotted_l = dialect_features_for_options(o).gas_syntax != 0;
    // A dot is put before each name, so ".L1" goes in as "..L1" and just the first dot may be
    // taken off.
    for (std::string_view local : {"loop", "Lx", ".L1"}) {
      EXPECT_EQ(qualify_statement_name(f.a, std::string(".") + std::string(local)),
                qualify_local_name("main", local, dotted_l))
          << local;
    }
    EXPECT_EQ(qualify_with_scope(f.a, "Lx"), qualify_local_name("main", "Lx", dotted_l));
    EXPECT_EQ(qualify_statement_name(f.a, "plain"), "plain");
    EXPECT_EQ(qualify_statement_name(f.a, ""), "");
  }
}

}  // namespace
}  // namespace vq::assembler
