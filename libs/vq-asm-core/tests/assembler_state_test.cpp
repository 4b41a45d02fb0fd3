/*
 * Runs the assembler's shared services on small inputs and checks what they leave behind: creating
 * the state, finding the current section, the checks encoders share, storing expanded macro text,
 * taking a section's image, the reset between passes, bracketed string names and removing symbols.
 * A test sets up an `Assembler`, a symbol table, a section or a parsed line, calls the service and
 * reads the fields or the result. Reports land in a `DiagnosticSink`, and the tests count its
 * records as well as read them, since a repeated report is as wrong as a missing one. No state
 * passes from one test to another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/conditions.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/string_value.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

// The operands' names point into `text`, so the caller's characters must outlive the returned
// statements; string literals do. A parse error fails the test without stopping it, so the
// statements come back either way.
std::vector<AsmStatement> parse_devpac(std::string_view text) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  SourceParse p = parse_source(D::Devpac3, dialect_features(D::Devpac3), text, "t.s", nullptr, MacroSnapshot{}, sink);
  EXPECT_FALSE(sink.has_errors) << (sink.records.empty() ? "" : sink.records.front().message);
  return std::move(p.statements);
}

TEST(AssemblerState, CreationCollectsAliasesAndKeepsTheCallersRecords) {
  // The declarations sit at the top level, in a REPT body, in a conditional body and in its
  // else-body, so a walk that misses one kind of nesting loses a name or the OPSYN.
  const std::string text =
      "fp equr a6\n"
      " rept 2\n"
      "FP equr a5\n"  // the same name in another case: kept once
      " endr\n"
      " ifd x\n"
      "cnt equr d7\n"
      " else\n"
      " opsyn x,nop\n"
      " endc\n"
      " nop\n";
  const std::vector<AsmStatement> statements = parse_devpac(text);
  ASSERT_FALSE(statements.empty());
  auto fs = vq::fs::MemFs::new_mem_fs();
  AsmOptions options = testing::fully_optimised();
  options.cpu = 3;
  const Assembler a = new_assembler(fs, statements, text, "t.s", options, {"inc"});
  // `x` is never defined, yet `cnt` from the IFD body is listed: names are collected from the
  // statements without evaluating conditions. They stand in source order, in the spelling seen
  // first.
  EXPECT_EQ(a.declared_alias_names, (std::vector<std::string>{"fp", "cnt"}));
  EXPECT_TRUE(a.aliases_present);  // the OPSYN sits in an else-body
  // The same address, not equal contents: the assembler views the caller's statements instead of
  // copying them, so that vector must outlive it.
  EXPECT_EQ(a.statements.data(), statements.data());
  EXPECT_EQ(a.statements.size(), statements.size());
  EXPECT_EQ(a.options.cpu, 3);
  EXPECT_EQ(a.initial_options.cpu, 3);
  EXPECT_EQ(a.source_text, text);
  EXPECT_EQ(a.current_source_text, text);
  EXPECT_EQ(a.include_list, a.include_list_copy);
  EXPECT_EQ(a.include_list.size(), 1u);
  EXPECT_EQ(a.current_kind, 0);
  EXPECT_EQ(&current_section_ref(a), &a.text);

  // A register name alone leaves the flag off; in the source above it was the OPSYN that set it.
  const std::vector<AsmStatement> plain = parse_devpac("x equr d0\n nop\n");
  EXPECT_FALSE(new_assembler(fs, plain, "", "t.s", options, {}).aliases_present);
}

TEST(AssemblerStateDeathTest, ASelectorPastTheNamedSectionsStops) {
  auto fs = vq::fs::MemFs::new_mem_fs();
  Assembler a = new_assembler(fs, {}, "", "t.s", testing::fully_optimised(), {});
  a.named_sections.emplace_back();
  // With one named section, selector 0 is the last valid one and selector 1 the first past the
  // end. The lookup must end the process there rather than return a reference to nothing.
  a.current_section = SectionSelector::named(0);
  EXPECT_EQ(&current_section_ref(a), &a.named_sections[0].section);
  a.current_section = SectionSelector::named(1);
  EXPECT_DEATH(current_section_ref(a), "internal: ");
}

TEST(SharedEncoderChecks, OperandCountReportsOnlyTooFew) {
  struct Case {
    std::string_view line;
    std::size_t minimum;
    bool ok;
  };
  // Three operands against a minimum of 2 still pass: the check sets a lower bound, and surplus
  // operands are not its concern.
  for (const Case c : {Case{" cas d0,d1,(a0)\n", 3, true}, Case{" cas d0,d1,(a0)\n", 2, true},
                       Case{" cas d0\n", 3, false}, Case{" nop\n", 0, true}, Case{" nop\n", 1, false}}) {
    const std::vector<AsmStatement> s = parse_devpac(c.line);
    ASSERT_EQ(s.size(), 1u);
    DiagnosticLevels levels = kDefaultDiagnosticLevels;
    // Level 0 for this category must change nothing: the record is still expected below, with
    // severity Error.
    levels[static_cast<std::size_t>(DiagnosticCategory::OperandError)] = 0;  // no say in this report
    DiagnosticSink sink = new_diagnostic_sink(levels);
    EXPECT_EQ(require_operand_count(s[0], c.minimum, sink, "t.s"), c.ok) << c.line;
    if (c.ok) {
      EXPECT_TRUE(sink.records.empty()) << c.line;
      continue;
    }
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, fmt::format("instruction requires {} operand(s)", c.minimum));
    EXPECT_EQ(sink.records[0].severity, Severity::Error);
    EXPECT_EQ(sink.records[0].category, DiagnosticCategory::OperandError);
    EXPECT_EQ(sink.records[0].file, "t.s");
    EXPECT_EQ(sink.records[0].start, s[0].start);
    EXPECT_TRUE(sink.has_errors);
  }
}

TEST(SharedEncoderChecks, UppercaseMnemonicCutsAtThirtyTwoBytesOnACharacter) {
  MnemonicBuffer buffer{};
  // One buffer serves all calls, so each result is compared before the next call writes to it.
  EXPECT_EQ(uppercase_mnemonic("traphs", buffer), "TRAPHS");
  EXPECT_EQ(uppercase_mnemonic("", buffer), "");
  EXPECT_EQ(uppercase_mnemonic("mo_v3.É", buffer), "MO_V3.\xC3\x89");  // only ASCII letters change
  const std::string forty(40, 'a');
  EXPECT_EQ(uppercase_mnemonic(forty, buffer), std::string(32, 'A'));
  // 31 letters and a two-byte character: the cut backs off before it.
  const auto with_accent = [](std::size_t n, char c, std::string_view tail) {
    std::string s(n, c);
    s.append("\xC3\xA9").append(tail);
    return s;
  };
  EXPECT_EQ(uppercase_mnemonic(with_accent(31, 'b', "x"), buffer), std::string(31, 'B'));
  // 30 letters and the two bytes of the accent make exactly 32, so nothing is cut. With 31 letters
  // the accent would end at byte 33, and it is dropped whole rather than split.
  EXPECT_EQ(uppercase_mnemonic(with_accent(30, 'c', ""), buffer), with_accent(30, 'C', ""));

  // The TRAPcc test reads the upper-cased word.
  struct Trap {
    std::string_view word;
    std::optional<std::uint8_t> condition;
  };
  // HS and CC are two spellings of condition 4, LO and CS of condition 5. TRAP and TRAPV begin
  // with the same four letters but name no condition, so they must give no value rather than 0,
  // which is the valid condition T.
  for (const Trap t : {Trap{"traphs", 4}, Trap{"TRAPCC", 4}, Trap{"trapLO", 5}, Trap{"trapcs", 5}, Trap{"trapt", 0},
                       Trap{"traple", 15}, Trap{"trap", std::nullopt}, Trap{"trapv", std::nullopt}}) {
    EXPECT_EQ(trapcc_condition(uppercase_mnemonic(t.word, buffer)), t.condition) << t.word;
  }
}

TEST(EncoderServices, StructureWordsAreWholeWords) {
  struct Case {
    std::string_view text;
    bool hit;
  };
  // Case does not matter, and a blank, a colon or a dot ends a word, so `a.opsyn` is a hit.
  // Letters, digits and underscores belong to the word, which is why `macros`, `endm2` and
  // `x_endm` are not.
  for (const Case c : {Case{"  MACRO", true}, Case{"x: EndM ; done", true}, Case{" include 'a.s'", true},
                       Case{"a.opsyn b", true}, Case{" undefmac m", true}, Case{" macros", false},
                       Case{" x_endm", false}, Case{" endm2", false}, Case{"", false}, Case{" nop", false}}) {
    EXPECT_EQ(structure_word_test(c.text), c.hit) << c.text;
  }
}

TEST(EncoderServices, ExpansionStoreKeepsTextsWithinTheBudget) {
  auto fs = vq::fs::MemFs::new_mem_fs();
  Assembler a = new_assembler(fs, {}, "", "t.s", testing::fully_optimised(), {});
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // Leaves one byte of the budget, which the next text uses up exactly; the limit itself is still
  // allowed.
  const auto first = store_expansion_text(a, std::string(kMaxExpansionText - 1, 'x'), 0, 1, sink);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), kMaxExpansionText - 1);
  const auto last = store_expansion_text(a, "y", 2, 3, sink);  // exactly at the budget
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, "y");
  EXPECT_TRUE(sink.records.empty());
  // `first` is a view into the store, so adding a text must not move the ones already handed out.
  EXPECT_EQ(first->front(), 'x');  // earlier texts stay where they are

  EXPECT_FALSE(store_expansion_text(a, "z", 4, 5, sink));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "macro/REPT/IRP/IRPC expansion too large");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::MacroError);
  EXPECT_EQ(sink.records[0].start, 4u);
  // Once full, refusals are silent.
  EXPECT_FALSE(store_expansion_text(a, "", 6, 7, sink));
  EXPECT_EQ(sink.records.size(), 1u);

  // Two texts of 5 MiB: the second is refused with the report, and every
  // later one, however small, silently.
  Assembler c = new_assembler(fs, {}, "", "t.s", testing::fully_optimised(), {});
  DiagnosticSink five = new_diagnostic_sink(kDefaultDiagnosticLevels);
  // One text of 5,242,880 bytes fits, two together do not: the budget counts the sum for an
  // assembler, not the size of one text. `c` starts with a budget of its own.
  EXPECT_TRUE(store_expansion_text(c, std::string(5u << 20, 'a'), 0, 1, five));
  EXPECT_FALSE(store_expansion_text(c, std::string(5u << 20, 'b'), 2, 3, five));
  EXPECT_FALSE(store_expansion_text(c, "c", 4, 5, five));
  ASSERT_EQ(five.records.size(), 1u);
  EXPECT_EQ(five.records[0].message, "macro/REPT/IRP/IRPC expansion too large");
  // The start given with the refused second text, not that of the third.
  EXPECT_EQ(five.records[0].start, 2u);

  // An aborted macro processor refuses at once, with the report.
  Assembler b = new_assembler(fs, {}, "", "t.s", testing::fully_optimised(), {});
  // Nothing has been stored here and the text is one byte long, so the refusal can come from the
  // flag alone.
  b.macros.aborted = true;
  DiagnosticSink other = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_FALSE(store_expansion_text(b, "a", 0, 0, other));
  EXPECT_EQ(other.records.size(), 1u);
}

TEST(EncoderServices, SectionImageBorrowsOrAppendsThePendingFill) {
  AsmSection s;
  s.content = {1, 2};
  {
    const SectionImage image = section_image_bytes(s);
    // Without a pending fill the image borrows the section's own bytes, so it holds only as long
    // as `content` is neither changed nor freed.
    EXPECT_EQ(image.bytes.data(), s.content.data());
    EXPECT_EQ(image.bytes.size(), 2u);
  }
  s.pending_fill = 3;
  SectionImage image = section_image_bytes(s);
  // With a fill the image needs bytes of its own, and its span must still reach them after a move.
  // The 2 content bytes and 3 zeros read back as 5.
  const SectionImage moved = std::move(image);
  EXPECT_EQ(std::vector<std::uint8_t>(moved.bytes.begin(), moved.bytes.end()),
            (std::vector<std::uint8_t>{1, 2, 0, 0, 0}));
  EXPECT_EQ(s.content.size(), 2u);  // the section is left as it was
}

TEST(EncoderServices, PassResetEmptiesSectionsAndKeepsTheirBuffers) {
  auto fs = vq::fs::MemFs::new_mem_fs();
  Assembler a = new_assembler(fs, {}, "", "t.s", testing::fully_optimised(), {});
  // Every field checked below is first given a value that differs from its reset state, so a field
  // the reset forgets shows up.
  a.data.content.assign(64, 0xAA);
  a.data.pending_fill = 5;
  a.data.relocations.emplace_back();
  a.data.overflowed = true;
  const std::size_t capacity = a.data.content.capacity();
  a.named_sections.emplace_back();
  a.current_section = SectionSelector::named(0);
  a.current_kind = 1;
  a.section_names = {".data"};
  a.opened_under[1] = 0;
  a.first_content_under[1] = 0;
  a.section_stack.push_back({});
  a.image_relocations = {4};
  a.fixup_names = "name";
  a.qualify_scratch = "x";
  reset_sections_for_pass(a);
  EXPECT_TRUE(a.data.content.empty());
  // The vector must be cleared, not replaced, so that the next pass can fill the same allocation.
  EXPECT_EQ(a.data.content.capacity(), capacity);
  EXPECT_EQ(a.data.pending_fill, 0u);
  EXPECT_TRUE(a.data.relocations.empty());
  EXPECT_FALSE(a.data.overflowed);
  EXPECT_TRUE(a.named_sections.empty());
  // The selector has to go back together with the named sections: left at named 0 over an empty
  // list, the next lookup would stop the process.
  EXPECT_EQ(a.current_section, SectionSelector::fixed());
  EXPECT_EQ(a.current_kind, 0);
  EXPECT_TRUE(a.section_names.empty());
  EXPECT_FALSE(a.opened_under[1]);
  EXPECT_FALSE(a.first_content_under[1]);
  EXPECT_TRUE(a.section_stack.empty());
  EXPECT_TRUE(a.image_relocations.empty());
  EXPECT_TRUE(a.fixup_names.empty());
  EXPECT_TRUE(a.qualify_scratch.empty());
}

TEST(FrontEndServices, BracketedStringName) {
  struct Case {
    std::string_view operand;
    std::string_view line;
    std::optional<std::string_view> name;
  };
  // Brackets with nothing between them are no string name, while `[ ]` gives an empty one once the
  // blanks are trimmed. The line is needed to tell whether the operand stands within quotes.
  for (const Case c : {Case{"[ name ]", " dc.b [ name ]", "name"}, Case{"[x]", " dc.b [x]", "x"},
                       Case{"[]", " dc.b []", std::nullopt}, Case{"[x", " dc.b [x", std::nullopt},
                       Case{"x]", " dc.b x]", std::nullopt}, Case{"[x]", " dc.b '[x]", std::nullopt},
                       Case{"[x]", " dc.b \"[x]\"", std::nullopt}, Case{"[ ]", " dc.b [ ]", ""}}) {
    EXPECT_EQ(bracketed_string_name(c.operand, c.line), c.name) << c.line;
  }
  // A view into the line is judged where it stands, not at an earlier copy.
  const std::string_view line = " dc.b '[x]',[x]";
  // Both views hold the same three characters. Offset 12 lies after the closing quote and gives
  // the name; offset 7 lies inside the quotes and gives none.
  EXPECT_EQ(bracketed_string_name(line.substr(12, 3), line), "x");
  EXPECT_EQ(bracketed_string_name(line.substr(7, 3), line), std::nullopt);
}

TEST(SymbolServices, UndefineSymbolKeepsDeclarations) {
  AsmSymbolTable t;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const DialectFeatures f = dialect_features(D::Devpac3);
  define_symbol(t, "plain", 4, SymbolSection{SymbolSection::kText, 0, 0}, 0, 0, 0, sink, "t.s", false, false);
  // Declared before it is defined, so the entry carries a declaration that has to survive the loss
  // of its value.
  declare_global(t, "shown");
  define_symbol(t, "shown", 8, SymbolSection{SymbolSection::kText, 0, 0}, 0, 0, 0, sink, "t.s", false, false);
  ASSERT_TRUE(is_symbol_defined(t, "plain", "", f));
  ASSERT_TRUE(is_symbol_defined(t, "shown", "", f));
  undefine_symbol(t, "plain");
  undefine_symbol(t, "shown");
  EXPECT_FALSE(is_symbol_defined(t, "plain", "", f));
  EXPECT_EQ(find_symbol(t, "plain"), nullptr);
  EXPECT_FALSE(is_symbol_defined(t, "shown", "", f));
  // The entry of a declared name stays, global and provisional, where `plain` vanished altogether.
  // Code that finds an entry must therefore not take it for a defined symbol.
  const AsmSymbol* shown = find_symbol(t, "shown");
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->global);
  EXPECT_TRUE(shown->provisional);

  // Asking about an unknown name is allowed and answers false. A reference can be noted on a name
  // that has no value at the time.
  EXPECT_FALSE(symbol_is_referenced(t, "nothing"));
  note_symbol_reference(t, "shown");
  EXPECT_TRUE(symbol_is_referenced(t, "shown"));
}

}  // namespace
}  // namespace vq::assembler
