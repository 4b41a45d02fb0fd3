// OPT, the processor selections and the CPU stack, and the directives that
// set or report: PIC, ALTMACRO, OPSYN, LOCAL, UNDEFMAC, PRGFLAGS, COMMENT,
// MODULE, PRINT, FAIL/ERROR and ASSERT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "directive_source.hpp"
#include "test_support.hpp"
#include "vq/assembler/directives_options.hpp"
#include "vq/assembler/statement_services.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/size_opt.hpp"

namespace vq::assembler {
namespace {

using testing::DirectiveSource;
using testing::Fresh;
using K = StatementKindCode;

// Only the value is set, so the tests rely on a default-built node counting as an integer
// constant. That is how integer(2) passes an ASSERT and integer(0) fails it.
ExprNode integer(std::int64_t v) {
  ExprNode n;
  n.int_value = v;
  return n;
}

// The tests pass names that no label or symbol defines, which gives an expression that cannot be
// evaluated. PRINT, ASSERT and PRGFLAGS each treat that case in their own way.
ExprNode name(std::string_view text) {
  ExprNode n;
  n.kind = ExprKind::GlobalName;
  n.name = text;
  return n;
}

// Builds the statement a parser would hand over, so an execute function can be called without
// source text. The meaning of `argument` depends on the kind: on or off for PIC and ALTMACRO, a
// processor or FPU code for PUSHCPU and FPU, and 1 for the dotted form of FAIL. The payload type
// must be the one the called function expects for that kind.
template <class P>
AsmStatement statement(K kind, P payload, std::uint8_t argument = 0) {
  AsmStatement s(kind, 0, 1);
  s.argument = argument;
  s.payload = std::move(payload);
  return s;
}

AsmStatement bare(K kind, std::uint8_t argument = 0) { return statement(kind, NoPayload{}, argument); }

// Keeps only the texts, in the order they were reported, so one comparison checks wording, count
// and order. Severity and category have to be checked on the records themselves.
std::vector<std::string> messages_of(const DiagnosticSink& sink) {
  std::vector<std::string> out;
  for (const AsmDiagnostic& d : sink.records) out.push_back(d.message);
  return out;
}

// Runs OPT from source text. The expected `cpu` is a code and not simply a digit of the name:
// 68030 gives 3 and 68008 gives 0, but 68060 gives 5. Refused words leave the code at its starting
// value, 0.
TEST(OptionDirectives, OptWords) {
  struct Case {
    AsmDialect dialect;
    const char* source;
    std::uint8_t cpu;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {AsmDialect::Devpac3, " opt p=68030\n", 3, {}},
      {AsmDialect::Devpac3, " opt p=68008\n", 0, {}},
      {AsmDialect::Devpac3, " opt p=68060\n", 5, {}},
      // No such processor, and a word of the wrong length: nothing.
      {AsmDialect::Devpac3, " opt p=68070\n", 0, {}},
      {AsmDialect::Devpac3, " opt p=680300\n", 0, {}},
      // Devpac 2 refuses the optimisation levels 8 to 12; others ignore
      // what they do not know.
      {AsmDialect::Devpac2, " opt o10+,o12-,zork\n", 0, {"invalid option: o10+", "invalid option: o12-"}},
      {AsmDialect::Devpac3, " opt o10+,zork\n", 0, {}},
  };
  // A new source object per row keeps a processor selected by one row from showing up in the next,
  // which matters for the rows that expect 0.
  for (const Case& c : cases) {
    DirectiveSource s(c.source, c.dialect);
    s.run();
    EXPECT_EQ(s.a.options.cpu, c.cpu) << c.source;
    EXPECT_EQ(s.messages(), c.messages) << c.source;
    // For rows without messages this loop has nothing to visit. For Devpac 2 it checks both
    // refusals.
    for (const AsmDiagnostic& d : s.sink.records) EXPECT_EQ(d.category, DiagnosticCategory::SyntaxError);
  }
}

// BSSWORD is vasm's own flag; elsewhere the word goes to the optimisation
// words like any other.
TEST(OptionDirectives, OptBsswordAndInconce) {
  DirectiveSource vasm(" opt bssword\n", AsmDialect::Vasm);
  vasm.run();
  EXPECT_TRUE(vasm.a.bss_word);
  DirectiveSource devpac(" opt bssword\n", AsmDialect::Devpac3);
  // The mask has to be read before the run, since the run itself may change it.
  const std::uint32_t mask = devpac.a.options.optimisation_mask;
  devpac.run();
  EXPECT_FALSE(devpac.a.bss_word);
  // The expected mask comes from applying the same word directly to the starting mask. The test
  // therefore checks that OPT hands the word on, whatever bits that word stands for, and needs no
  // change if the bits do.
  std::uint32_t expected = mask;
  apply_optimisation_word(expected, "bssword", AsmDialect::Devpac3, true);
  EXPECT_EQ(devpac.a.options.optimisation_mask, expected);

  DirectiveSource once(" opt inconce\n", AsmDialect::Devpac3);
  once.run();
  // The word alone sets both the flag and the working value; no include has to follow it.
  EXPECT_TRUE(once.a.exec.include_once_flag);
  EXPECT_TRUE(once.a.exec.include_once_working.has_value());
}

// The accepted shape is an O in either case, an optional sign, a number from 8 to 12 and a closing
// sign. 7 and 13 lie just outside the range, "O10" lacks the closing sign, and "O1a+" has a letter
// among the digits. The eleven-digit number is larger than 32 bits can hold and must not wrap
// round into the range.
TEST(OptionDirectives, DevpacLevelsEightToTwelve) {
  const struct {
    const char* word;
    bool refused;
  } cases[] = {{"O8+", true},   {"o12-", true},  {"O+10-", true}, {"O7+", false},   {"O13+", false},
               {"O+", false},   {"O-", false},   {"O++", false},  {"O10", false},   {"X10+", false},
               {"O1a+", false}, {"O99999999999+", false},         {"O+", false}};
  for (const auto& c : cases) EXPECT_EQ(is_o8_to_o12_option(c.word), c.refused) << c.word;
}

// Selecting code 4 also sets the FPU to 3, and code 5 sets it to 4; codes 0, 2 and 6 leave the FPU
// as it was. Code 6 is reported as ColdFire but still becomes the current processor, so the report
// does not undo the selection.
TEST(OptionDirectives, ProcessorSelection) {
  struct Case {
    std::uint8_t code;
    std::uint8_t fpu;
    std::uint8_t cpu;
    bool reported;
  };
  const Case cases[] = {{2, 1, 2, false}, {4, 3, 4, false}, {5, 4, 5, false}, {6, 1, 6, true}, {0, 1, 0, false}};
  for (const Case& c : cases) {
    Fresh f;
    // 1 is a value that neither code 4 nor code 5 produces, so a row expecting 1 shows that the
    // FPU was left alone.
    f.a.options.fpu = 1;
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    select_cpu(f.a, c.code, 0, 1, sink);
    EXPECT_EQ(f.a.options.fpu, c.fpu) << int{c.code};
    EXPECT_EQ(f.a.options.cpu, c.cpu) << int{c.code};
    EXPECT_EQ(messages_of(sink), c.reported ? std::vector<std::string>{"ColdFire target requires the 'vq680x0' feature"}
                                            : std::vector<std::string>{});
  }
  // madmac and rmac go back to the text section first.
  for (const AsmDialect dialect : {AsmDialect::Madmac, AsmDialect::Vasm}) {
    AsmOptions options;
    options.dialect = dialect;
    Fresh f(options);
    // Starts outside the text section with an OFFSET block open. Madmac must end at kind 0 with
    // the block closed, while vasm must keep both as they were, which shows that the return to
    // text depends on the dialect.
    f.a.current_kind = 1;
    f.a.offset_block.active = true;
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    select_cpu(f.a, 3, 0, 1, sink);
    EXPECT_EQ(f.a.current_kind, dialect == AsmDialect::Madmac ? 0 : 1);
    EXPECT_EQ(f.a.offset_block.active, dialect != AsmDialect::Madmac);
  }
  // The ColdFire FPU is reported and selected.
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // The argument 5 is the FPU code. As with the ColdFire processor above, the diagnostic and the
  // new setting come together.
  execute_fpu(f.a, bare(K::Fpu, 5), false, sink);
  EXPECT_EQ(f.a.options.fpu, 5);
  EXPECT_EQ(messages_of(sink), std::vector<std::string>{"ColdFire FPU target requires the 'vq680x0' feature"});
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::CpuAvailability);
}

// PUSHCPU without an operand keeps the processor; POPCPU brings back the
// processor and the FPU together.
TEST(OptionDirectives, CpuStack) {
  // With no POPCPU the saved entry stays on the stack after the run. CPU 68040 also brings FPU 3,
  // which is why POPCPU has to restore both values.
  DirectiveSource pushed(" pushcpu\n cpu 68040\n", AsmDialect::Devpac3);
  pushed.run();
  EXPECT_EQ(pushed.a.options.cpu, 4);
  EXPECT_EQ(pushed.a.options.fpu, 3);
  EXPECT_EQ(pushed.a.exec.cpu_stack.size(), 1u);
  DirectiveSource kept(" pushcpu\n", AsmDialect::Devpac3);
  // These are set before the run so that the saved pair is known. A stack entry holds the FPU
  // first and the processor second: processor 2 with FPU 1 is stored as {1, 2}. The two numbers
  // differ so that a swapped order would be noticed.
  kept.a.options.cpu = 2;
  kept.a.options.fpu = 1;
  kept.run();
  EXPECT_EQ(kept.a.options.cpu, 2);
  EXPECT_EQ(kept.a.options.fpu, 1);
  EXPECT_EQ(kept.a.exec.cpu_stack, (std::vector<std::pair<std::uint8_t, std::uint8_t>>{{1, 2}}));

  // PUSHCPU saves processor 2 with FPU 0, CPU 68040 changes them to 4 and 3, and the first POPCPU
  // restores 2 and 0. The second finds the stack empty: it reports that and leaves the restored
  // values in place.
  DirectiveSource popped(" pushcpu\n cpu 68040\n popcpu\n popcpu\n", AsmDialect::Devpac3);
  popped.a.options.cpu = 2;
  popped.run();
  EXPECT_EQ(popped.a.options.cpu, 2);
  EXPECT_EQ(popped.a.options.fpu, 0);
  EXPECT_EQ(popped.messages(), std::vector<std::string>{"popcpu without matching pushcpu"});

  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // With an operand, the old state is pushed first and the new processor is selected afterwards.
  // The top entry is therefore {0, 0} while the current processor is already 3.
  execute_push_cpu(f.a, bare(K::PushCpu, 3), false, sink);
  EXPECT_EQ(f.a.options.cpu, 3);
  EXPECT_EQ(f.a.exec.cpu_stack.back(), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
}

// Each LOCAL without names takes the next number, counting from 1, and the latest one becomes the
// current scope. Two of them in a row end in scope 2.
TEST(OptionDirectives, OperandlessLocalOpensNumberedScopes) {
  DirectiveSource s(" local\n local\n", AsmDialect::Vasm);
  s.run();
  EXPECT_EQ(s.a.scope_label, "..local_scope_2");
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // An empty name list is what marks the form without operands.
  execute_local_scope(f.a, statement(K::LocalNames, OwnedNamesPayload{}), false, sink);
  EXPECT_EQ(f.a.scope_label, "..local_scope_1");
  // With names it leaves the scope alone.
  execute_local_scope(f.a, statement(K::LocalNames, OwnedNamesPayload{{"x"}}), false, sink);
  EXPECT_EQ(f.a.scope_label, "..local_scope_1");
}

// One message per PRINT, queued in the passes before the final one only.
TEST(OptionDirectives, PrintFormatsItsValues) {
  // A text, or a value with its format; a value of `kUnknown` is a name
  // with no value.
  constexpr std::int64_t kUnknown = 0x7FFF0000;
  // Without a value, `text` is printed as it stands. With a value, `text` is the format, and an
  // empty one means signed decimal.
  struct Item {
    std::optional<std::int64_t> value;
    std::string_view text;
  };
  struct Case {
    std::vector<Item> items;
    std::string message;
  };
  // The values are formatted as 64-bit numbers. -1 in hexadecimal gives sixteen F digits, and -5
  // with "u" gives 2^64 - 5 = 18446744073709551611. Both "x" and "X" print capital digits, "hex"
  // works like them, and a name without a value prints as 0 instead of stopping the message.
  const Case cases[] = {
      {{{std::nullopt, "v="}, {255, "x"}}, "v=FF"},
      {{{-1, "X"}}, "FFFFFFFFFFFFFFFF"},
      {{{-5, ""}, {std::nullopt, " "}, {-5, "u"}}, "-5 18446744073709551611"},
      {{{10, "hex"}}, "A"},
      {{{kUnknown, "x"}}, "0"},
  };
  for (const Case& c : cases) {
    Fresh f;
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    PrintPayload payload;
    for (const Item& item : c.items) {
      PrintItem p;
      p.text = item.text;
      // kUnknown only steers this choice and is not printed, so no row may use it as an ordinary
      // number.
      if (item.value) p.value = *item.value == kUnknown ? name("unknown") : integer(*item.value);
      payload.items.push_back(std::move(p));
    }
    const AsmStatement s = statement(K::Print, std::move(payload));
    // The final pass has to be tried first. Nothing here empties the queue between the two calls,
    // so in the other order the message of the earlier pass would still be there and the check for
    // an empty queue would fail.
    execute_print(f.a, s, true, sink);
    EXPECT_TRUE(f.a.exec.message_queue.empty());
    execute_print(f.a, s, false, sink);
    EXPECT_EQ(f.a.exec.message_queue, std::vector<std::string>{c.message});
  }
}

// A user macro named fail (or error) takes the call, with the message in
// double quotes; the dotted form never calls it.
TEST(OptionDirectives, FailCallsTheUserMacro) {
  // The source says "fail" in both rounds, so the second round shows that a macro named ERROR, in
  // capitals, also takes the call.
  for (const char* macro : {"fail", "ERROR"}) {
    DirectiveSource s(" fail \"disk full\"\n", AsmDialect::Vasm);
    // The macro prints its first argument. The queue then holds the text without quotes, which
    // shows that the quotes only carried the message as one argument through the macro call.
    define_macro(s.a.macros, macro, " print \\1\n", {}, {}, {}, MacroKind::Block);
    s.run();
    EXPECT_TRUE(s.messages().empty()) << macro;
    EXPECT_EQ(s.a.exec.message_queue, std::vector<std::string>{"disk full"}) << macro;
  }
  Fresh f;
  define_macro(f.a.macros, "fail", " print \\1\n", {}, {}, {}, MacroKind::Block);
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // Argument 1 marks the dotted form. The macro is defined here too, but the queue stays empty and
  // the ordinary diagnostic appears.
  execute_fail(f.a, statement(K::Fail, TextPayload{"x"}, 1), false, sink);
  EXPECT_TRUE(f.a.exec.message_queue.empty());
  EXPECT_EQ(messages_of(sink), std::vector<std::string>{"fail: x"});
}

// Vasm and Devpac 3 report an error even with the category at level 0. Madmac and undotted gas are
// silent at that level, and Madmac at level 1 gives a warning. For gas, the dotted form makes the
// difference between silence and an error.
TEST(OptionDirectives, FailReportsByDialect) {
  struct Case {
    AsmDialect dialect;
    std::uint8_t argument;
    std::uint8_t level;
    bool expected;
    Severity severity;
  };
  const Case cases[] = {
      {AsmDialect::Vasm, 0, 0, true, Severity::Error},      // an error wherever the category is
      {AsmDialect::Devpac3, 0, 0, true, Severity::Error},
      {AsmDialect::Madmac, 0, 0, false, Severity::Error},   // at the category's level
      {AsmDialect::Madmac, 0, 1, true, Severity::Warning},
      {AsmDialect::Gas, 1, 0, true, Severity::Error},       // the dotted form under gas
      {AsmDialect::Gas, 0, 0, false, Severity::Error},
  };
  for (const Case& c : cases) {
    AsmOptions options;
    options.dialect = c.dialect;
    Fresh f(options);
    DiagnosticSink sink = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::DirectiveIgnored, c.level));
    execute_fail(f.a, statement(K::Fail, TextPayload{"stop"}, c.argument), false, sink);
    // The severity in a row that expects nothing is only a filler and is not read. Leaving the
    // round here also avoids reading records[0] from an empty list.
    if (!c.expected) {
      EXPECT_TRUE(sink.records.empty()) << static_cast<int>(c.dialect);
      continue;
    }
    ASSERT_EQ(messages_of(sink), std::vector<std::string>{"fail: stop"}) << static_cast<int>(c.dialect);
    EXPECT_EQ(sink.records[0].severity, c.severity) << static_cast<int>(c.dialect);
    EXPECT_EQ(sink.records[0].category, DiagnosticCategory::DirectiveIgnored);
  }
  // An exit request already pending: nothing.
  Fresh f;
  // vasm's and Devpac's error at level 0 shows how strongly FAIL reports, yet a pending exit
  // request silences it before anything is recorded.
  f.a.exec.exit_request = true;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  execute_fail(f.a, statement(K::Fail, TextPayload{"stop"}), false, sink);
  EXPECT_TRUE(sink.records.empty());
}

// Each operand is judged separately: in "1,0" only the zero is reported. The wording and severity
// depend on the dialect. Vasm says "assertion failed" as an error, while Devpac 3 says "assert
// failure" at the level of its category.
TEST(OptionDirectives, AssertReportsEachFailedExpression) {
  DirectiveSource vasm(" assert 1,0\n", AsmDialect::Vasm);
  vasm.run();
  EXPECT_EQ(vasm.messages(), std::vector<std::string>{"assertion failed"});
  EXPECT_EQ(vasm.sink.records[0].severity, Severity::Error);

  const auto assert_of = [](std::vector<ExprNode> values) {
    return statement(K::Assert, ExprListPayload{std::move(values)});
  };
  Fresh f;
  // Level 1 makes the Devpac report a warning, which the severity check at the end relies on.
  DiagnosticSink sink = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::DirectiveDropped, 1));
  std::vector<ExprNode> values;
  values.push_back(integer(0));
  values.push_back(integer(2));
  values.push_back(name("later"));
  // The list holds one of each outcome: 0 fails, 2 passes and "later" has no value. Before the
  // final pass only the 0 is reported, because a name may still get its value later. In the final
  // pass the 0 is reported again and the missing value is reported too. The sink is shared, so the
  // second comparison sees three messages.
  const AsmStatement s = assert_of(std::move(values));
  f.a.options.dialect = AsmDialect::Devpac3;
  execute_assert(f.a, s, false, sink);
  EXPECT_EQ(messages_of(sink), std::vector<std::string>{"assert failure"});
  execute_assert(f.a, s, true, sink);
  EXPECT_EQ(messages_of(sink), (std::vector<std::string>{"assert failure", "assert failure",
                                                         "assert: expression could not be evaluated"}));
  EXPECT_EQ(sink.records[0].severity, Severity::Warning);
}

// The steps share one assembler and one sink. The check for an empty sink further down therefore
// covers the PIC, ALTMACRO, OPSYN, UNDEFMAC and first PRGFLAGS calls together.
TEST(OptionDirectives, SettingsDirectives) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  execute_pic(f.a, bare(K::Pic, 1), false, sink);
  EXPECT_TRUE(f.a.options.pic);
  execute_pic(f.a, bare(K::Pic, 0), false, sink);
  EXPECT_FALSE(f.a.options.pic);
  execute_alt_macro(f.a, bare(K::AltMacro, 0), false, sink);
  EXPECT_FALSE(f.a.macros.altmacro);
  execute_alt_macro(f.a, bare(K::AltMacro, 1), false, sink);
  EXPECT_TRUE(f.a.macros.altmacro);

  // Alias names are stored in capitals, so "bra2" and "Bra2" are the same key. The second call
  // replaces the first target, which leaves one entry pointing at "jmp".
  execute_opsyn(f.a, statement(K::Opsyn, OpsynPayload{"bra2", "bra.w"}), false, sink);
  execute_opsyn(f.a, statement(K::Opsyn, OpsynPayload{"Bra2", "jmp"}), false, sink);
  EXPECT_TRUE(f.a.aliases_present);
  ASSERT_EQ(f.a.mnemonic_aliases.size(), 1u);
  EXPECT_EQ(f.a.mnemonic_aliases.at("BRA2"), "jmp");

  define_macro(f.a.macros, "Keep", " nop\n", {}, {}, {}, MacroKind::Block);
  define_macro(f.a.macros, "Drop", " nop\n", {}, {}, {}, MacroKind::Block);
  // "DROP" removes the macro defined as "Drop", so the name is matched without regard to case, and
  // the neighbouring macro stays.
  execute_undefine_macros(f.a, statement(K::UndefineMacros, NameListPayload{{"DROP"}}), false, sink);
  EXPECT_TRUE(macro_table_contains(f.a.macros, "Keep"));
  EXPECT_FALSE(macro_table_contains(f.a.macros, "Drop"));

  // Only the low 32 bits are kept: 0x100000007 becomes 7, without a diagnostic.
  execute_program_flags(f.a, statement(K::ProgramFlags, ExprPayload{integer(0x100000007)}), false, sink);
  EXPECT_EQ(f.a.prg_flags, 7u);
  EXPECT_TRUE(sink.records.empty());
  // A separate sink with ExprFallback at level 1 makes the report visible. An expression without a
  // value is passed over silently until the final pass and then reported. In both cases the flags
  // keep the 7 stored before.
  DiagnosticSink levelled = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::ExprFallback, 1));
  execute_program_flags(f.a, statement(K::ProgramFlags, ExprPayload{name("later")}), false, levelled);
  EXPECT_TRUE(levelled.records.empty());
  execute_program_flags(f.a, statement(K::ProgramFlags, ExprPayload{name("later")}), true, levelled);
  EXPECT_EQ(messages_of(levelled), std::vector<std::string>{"prgflags: expression could not be evaluated"});
  EXPECT_EQ(f.a.prg_flags, 7u);
}

// The COMMENT text is kept for gstasm's GST objects only; MODULE names are
// upper-cased but for gstasm, and refused for DRI output of the Devpac
// family.
TEST(OptionDirectives, CommentAndModule) {
  struct Case {
    AsmDialect dialect;
    AsmOutputKind output;
    std::optional<std::string> comment;
    std::optional<std::string> module;
    bool refused;
  };
  // An empty optional means that nothing was recorded. The two gstasm rows differ only in the
  // output kind, and the two Devpac 3 rows likewise, so each pair shows what the output alone
  // decides.
  const Case cases[] = {
      {AsmDialect::Gstasm, AsmOutputKind::Gst, "made here", "Main", false},
      {AsmDialect::Gstasm, AsmOutputKind::Elf, std::nullopt, "Main", false},
      {AsmDialect::Vasm, AsmOutputKind::Gst, std::nullopt, "MAIN", false},
      {AsmDialect::Devpac3, AsmOutputKind::Dri, std::nullopt, std::nullopt, true},
      {AsmDialect::Devpac3, AsmOutputKind::Gst, std::nullopt, "MAIN", false},
  };
  for (const Case& c : cases) {
    AsmOptions options;
    options.dialect = c.dialect;
    options.output_kind = c.output;
    Fresh f(options);
    DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
    // Both directives write to the same sink. The single message expected in the refused row
    // belongs to MODULE, so an unkept COMMENT is dropped without a report.
    execute_comment(f.a, statement(K::Comment, CommentPayload{"made here"}), false, sink);
    execute_module(f.a, statement(K::Module, TextPayload{"Main"}), false, sink);
    EXPECT_EQ(f.a.recorded_comment, c.comment) << static_cast<int>(c.dialect);
    EXPECT_EQ(f.a.module_name_override, c.module) << static_cast<int>(c.dialect);
    EXPECT_EQ(messages_of(sink), c.refused ? std::vector<std::string>{"garbage following instruction"}
                                           : std::vector<std::string>{});
  }
  // MODULE without a name clears it.
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  execute_module(f.a, statement(K::Module, TextPayload{"x"}), false, sink);
  // The earlier call has set a name, so an empty result here shows that it was removed and not
  // replaced by an empty string.
  execute_module(f.a, statement(K::Module, TextPayload{""}), false, sink);
  EXPECT_FALSE(f.a.module_name_override);
}

}  // namespace
}  // namespace vq::assembler
