/*
 * Checks what the parser still knows about labels, variables, aliases and macro names after
 * conditional assembly whose arms may be true, false or undecidable. The tests skip parsing: they
 * call the recording functions directly on a parser and then read its sets and tables. Conditional
 * blocks go through one helper that follows the required order: take a snapshot, restore it before
 * each later arm, close each arm with its truth, then install the result. Repeats and dead code
 * are simulated by raising depth counters on the parser around a call, so each raise needs a
 * matching drop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/knowledge.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using Truth = StaticTruth;

// A single default token is enough because the tests never advance through tokens. The dialect
// matters through its feature set, as the last-global test shows.
AsmParser knowing(D dialect = D::Devpac3) { return new_token_parser({AsmToken{}}, "t.s", "", dialect_features(dialect)); }

// A local label is keyed by the parser's scope at the moment of this call, a global one by an
// empty scope. The same local name can therefore be defined under one scope and absent under the
// next.
bool defined(const AsmParser& p, std::string_view name, bool local = false) {
  return p.defined_labels.contains(LabelKey{local ? p.scope : std::string(), std::string(name), local});
}
bool uncertain(const AsmParser& p, std::string_view name, bool local = false) {
  return p.uncertain_labels.contains(LabelKey{local ? p.scope : std::string(), std::string(name), local});
}

// The lock is held until the text has been built, since the pointer found refers into the guarded
// tables. An unknown name gives nullopt, which the tests tell apart from a known value.
std::optional<std::string> string_var(AsmParser& p, std::string_view name) {
  SetstrGuard g = lock_setstr_state(*p.setstr);
  const StringValue* v = lookup_string_var(g.tables(), name, p.scope);
  if (v == nullptr) return std::nullopt;
  return string_value_text(*v);
}

AsmLabel label(std::string_view name, bool local = false) {
  AsmLabel l;
  l.name = name;
  l.is_local = local;
  return l;
}

// One block of conditional assembly: each arm's truth and what it does.
struct Arm {
  Truth truth;
  std::function<void(AsmParser&)> body;
};

// Plays a whole conditional block. The bodies of false arms run too, so the tests prove that the
// recording functions themselves ignore dead code, not that the caller avoids them.
void run_block(AsmParser& p, const std::vector<Arm>& arms) {
  KnowledgeSnapshot s = take_knowledge_snapshot(p);
  for (std::size_t i = 0; i < arms.size(); ++i) {
    // The first arm already starts from the state the snapshot marked. Later arms must be put back
    // there, or they would see what an earlier alternative did.
    if (i > 0) restore_knowledge_for_next_arm(p, s);
    if (arms[i].truth == Truth::False) ++p.skip_depth;
    arms[i].body(p);
    if (arms[i].truth == Truth::False) --p.skip_depth;
    // The truth passed here decides what outlives the arm: True keeps its changes as facts,
    // Unknown leaves them as possibilities, False contributes nothing.
    close_knowledge_arm(p, s, arms[i].truth);
  }
  // Runs once, after the last arm is closed, because the state after the block combines all the
  // arms.
  install_knowledge(p, s);
}

// Records the name as the line's own label, with no extra labels and outside a macro body, so
// outside repeats and dead arms it also opens a scope.
void define(AsmParser& p, std::string_view name) {
  const std::optional<AsmLabel> l = label(name);
  record_statement_labels(p, l, {}, false);
}

TEST(Knowledge, LabelsByWhereTheyStand) {
  AsmParser p = knowing();
  define(p, "top");
  EXPECT_TRUE(defined(p, "top"));
  EXPECT_EQ(p.scope, "top");
  ++p.repeat_depth;
  define(p, "inrept");
  --p.repeat_depth;
  EXPECT_FALSE(defined(p, "inrept"));
  EXPECT_TRUE(uncertain(p, "inrept"));
  EXPECT_TRUE(p.scope_uncertain);  // the first label of a repeated line may open a scope
  // The scope keeps its old text and only the flag says it may be wrong, so the local label below
  // is still filed under "top".
  EXPECT_EQ(p.scope, "top");
  // A local label while the scope is uncertain is uncertain, even here.
  const std::optional<AsmLabel> local = label(".loop", true);
  record_statement_labels(p, local, {}, false);
  EXPECT_FALSE(defined(p, "loop", true));
  EXPECT_TRUE(uncertain(p, "loop", true));
  // A new global label settles the scope again.
  define(p, "next");
  EXPECT_FALSE(p.scope_uncertain);
  // The scope is now "next", so this creates a different key from the uncertain one recorded under
  // "top".
  record_statement_labels(p, local, {}, false);
  EXPECT_TRUE(defined(p, "loop", true));
  // Inside a macro body and in a dead arm nothing is recorded.
  const std::optional<AsmLabel> m = label("inmacro");
  // The last argument marks a macro body. The dead arm below is signalled through the parser's
  // skip depth instead.
  record_statement_labels(p, m, {}, true);
  ++p.skip_depth;
  define(p, "dead");
  --p.skip_depth;
  EXPECT_FALSE(defined(p, "inmacro") || uncertain(p, "inmacro"));
  EXPECT_FALSE(defined(p, "dead") || uncertain(p, "dead"));
  // Extra labels are defined without opening a scope; an uncertain label
  // that becomes certain leaves the uncertain set.
  const std::optional<AsmLabel> a = label("a");
  // "inrept" was left uncertain by the repeat above, so defining it here exercises the move from
  // uncertain to defined.
  const AsmLabel extra[] = {label("b"), label("inrept")};
  record_statement_labels(p, a, extra, false);
  EXPECT_EQ(p.scope, "a");
  EXPECT_TRUE(defined(p, "b"));
  EXPECT_TRUE(defined(p, "inrept"));
  EXPECT_FALSE(uncertain(p, "inrept"));
  // Case does not matter for the label sets.
  EXPECT_TRUE(defined(p, "TOP"));
  // An empty name must not open a scope, so "a" stays current.
  record_label_definition(p, "", false, true);
  EXPECT_EQ(p.scope, "a");
}

TEST(Knowledge, EasyriderKeepsTheLastGlobal) {
  AsmParser p = knowing(D::Easyrider);
  define(p, "first");
  EXPECT_EQ(p.last_global, "first");
  ++p.repeat_depth;
  // A global label in a repeat leaves the last global alone, just as it leaves the scope text, and
  // raises the uncertainty flag.
  define(p, "again");
  --p.repeat_depth;
  EXPECT_EQ(p.last_global, "first");
  EXPECT_TRUE(p.scope_uncertain);
  AsmParser q = knowing(D::Devpac3);
  define(q, "first");
  EXPECT_EQ(q.last_global, "");
}

TEST(Knowledge, AnUnknownArmLeavesItsLabelsUncertain) {
  AsmParser p = knowing();
  define(p, "before");
  run_block(p, {{Truth::Unknown, [](AsmParser& q) { define(q, "maybe"); }},
                {Truth::Unknown, [](AsmParser& q) { define(q, "other"); }}});
  EXPECT_TRUE(defined(p, "before"));
  EXPECT_FALSE(defined(p, "maybe"));
  EXPECT_TRUE(uncertain(p, "maybe"));
  EXPECT_TRUE(uncertain(p, "other"));
  // The scope may differ after the block.
  EXPECT_TRUE(p.scope_uncertain);
  // Neither "maybe" nor "other" becomes the scope: the text returns to the one before the block.
  EXPECT_EQ(p.scope, "before");
}

TEST(Knowledge, ATrueArmIsKeptAndTheDeadArmChangesNothing) {
  AsmParser p = knowing();
  // Three distinct values show which write won: "old" from before the block, "new" from the true
  // arm, "dead" from the arm that must not count.
  knowledge_set_string_var(p, "v", false, StringValue::from_bytes("old"));
  run_block(p, {{Truth::True,
                 [](AsmParser& q) {
                   define(q, "taken");
                   knowledge_set_string_var(q, "v", false, StringValue::from_bytes("new"));
                   define_register_alias(q, "ptr", 9);
                   knowledge_set_mnemonic_alias(q, "JUMP", "jmp");
                 }},
                {Truth::False, [](AsmParser& q) {
                   define(q, "dead");
                   knowledge_set_string_var(q, "v", false, StringValue::from_bytes("dead"));
                   define_register_alias(q, "other", 1);
                 }}});
  EXPECT_TRUE(defined(p, "taken"));
  EXPECT_FALSE(defined(p, "dead") || uncertain(p, "dead"));
  EXPECT_EQ(string_var(p, "v"), "new");
  EXPECT_EQ(p.register_aliases.count("ptr"), 1u);
  EXPECT_EQ(p.register_aliases.count("other"), 0u);
  EXPECT_EQ(p.mnemonic_aliases.at("JUMP"), "jmp");
  EXPECT_EQ(p.scope, "taken");
  // With no unknown arm, the scope opened by "taken" is a fact.
  EXPECT_FALSE(p.scope_uncertain);
}

TEST(Knowledge, VariablesKeepAValueOnlyWhenNoUnknownArmChangedIt) {
  AsmParser p = knowing();
  knowledge_set_string_var(p, "s", false, StringValue::from_bytes("same"));
  knowledge_set_string_var(p, "kept", false, StringValue::from_bytes("k"));
  knowledge_set_numeric_var(p, "n", false, 5);
  run_block(p, {{Truth::Unknown,
                 [](AsmParser& q) {
                   knowledge_set_string_var(q, "s", false, StringValue::from_bytes("new"));
                   // Writes 5 over 5, which does not count as a change, so the value survives the
                   // block. "s" goes from "same" to "new" and is lost.
                   knowledge_set_numeric_var(q, "n", false, 5);
                   knowledge_set_string_var(q, "fresh", false, StringValue::from_bytes("f"));
                 }},
                {Truth::Unknown, [](AsmParser& q) {
                   // The next arm starts from what the first one left certain.
                   EXPECT_EQ(string_var(q, "s"), std::nullopt);
                   EXPECT_EQ(string_var(q, "kept"), "k");
                   EXPECT_EQ(string_var(q, "fresh"), std::nullopt);
                   knowledge_set_string_var(q, "s", false, StringValue::from_bytes("new"));
                 }}});
  // Every arm set it to the same new text, and still it has no known value.
  EXPECT_EQ(string_var(p, "s"), std::nullopt);
  EXPECT_EQ(string_var(p, "kept"), "k");
  EXPECT_EQ(string_var(p, "fresh"), std::nullopt);
  // Taken after the string_var calls, which each take this lock themselves.
  SetstrGuard g = lock_setstr_state(*p.setstr);
  EXPECT_EQ(lookup_numeric_var(g.tables(), "n", ""), 5);  // set again to the value it had
}

TEST(Knowledge, RegisterAliasesAndSynonymsOfAnUnknownArmAreForgotten) {
  AsmParser p = knowing();
  knowledge_set_mnemonic_alias(p, "A", "nop");
  knowledge_set_mnemonic_alias(p, "B", "rts");
  // With one unknown arm the block may not have run at all. "A" could be nop or rte, so neither is
  // kept, while the untouched "B" stays rts.
  run_block(p, {{Truth::Unknown, [](AsmParser& q) {
                   define_register_alias(q, "tmp", 3);
                   knowledge_set_mnemonic_alias(q, "A", "rte");
                   knowledge_set_mnemonic_alias(q, "C", "nop");
                 }}});
  EXPECT_EQ(p.register_aliases.count("tmp"), 0u);
  EXPECT_EQ(p.mnemonic_aliases.count("A"), 0u);
  EXPECT_EQ(p.mnemonic_aliases.at("B"), "rts");
  EXPECT_EQ(p.mnemonic_aliases.count("C"), 0u);
}

// Macro names go the opposite way to variables: a mere possibility is enough to keep one. The
// local set marks those that came from an unknown arm, so "OLD" and "SURE" are missing from it.
TEST(Knowledge, MacrosOfAnyPossibleArmStayMacros) {
  AsmParser p = knowing();
  knowledge_add_macro_name(p, "OLD");
  run_block(p, {{Truth::Unknown, [](AsmParser& q) { knowledge_add_macro_name(q, "MAYBE"); }},
                {Truth::False, [](AsmParser& q) { knowledge_add_macro_name(q, "NEVER"); }}});
  EXPECT_TRUE(p.macros.contains("MAYBE"));
  EXPECT_TRUE(p.local_macros.contains("MAYBE"));
  EXPECT_TRUE(p.macros.contains("OLD"));
  EXPECT_FALSE(p.macros.contains("NEVER"));
  EXPECT_FALSE(p.local_macros.contains("OLD"));
  run_block(p, {{Truth::True, [](AsmParser& q) { knowledge_add_macro_name(q, "SURE"); }}});
  EXPECT_TRUE(p.macros.contains("SURE"));
  EXPECT_FALSE(p.local_macros.contains("SURE"));
  // A block that adds no name keeps the very snapshot it had.
  const MacroSnapshot before = p.macros;
  run_block(p, {{Truth::Unknown, [](AsmParser&) {}}});
  // Tests shared storage, not equal contents: a rebuilt copy with the same names would fail.
  EXPECT_TRUE(p.macros.shares_with(before));
}

TEST(Knowledge, NestedBlocks) {
  AsmParser p = knowing();
  run_block(p, {{Truth::True, [](AsmParser& q) {
                   define(q, "outer");
                   // The outer arm is true, yet "inner" must stay uncertain when that arm closes,
                   // and "x" must stay unknown.
                   run_block(q, {{Truth::Unknown, [](AsmParser& r) {
                                    define(r, "inner");
                                    knowledge_set_string_var(r, "x", false, StringValue::from_bytes("1"));
                                  }}});
                   run_block(q, {{Truth::True, [](AsmParser& r) {
                                    define(r, "deep");
                                    knowledge_set_string_var(r, "y", false, StringValue::from_bytes("2"));
                                  }}});
                 }},
                {Truth::False, [](AsmParser& q) { define(q, "never"); }}});
  EXPECT_TRUE(defined(p, "outer"));
  EXPECT_TRUE(defined(p, "deep"));
  EXPECT_FALSE(defined(p, "inner"));
  EXPECT_TRUE(uncertain(p, "inner"));
  EXPECT_EQ(string_var(p, "x"), std::nullopt);
  EXPECT_EQ(string_var(p, "y"), "2");
  // Once the outermost block is installed, no change entries remain and the journal stops
  // recording.
  EXPECT_TRUE(p.journal.changes.empty());
  EXPECT_FALSE(p.journal.active());
  // An Unknown outer arm turns what its inner True block settled into
  // possibilities.
  AsmParser q = knowing();
  run_block(q, {{Truth::Unknown, [](AsmParser& r) {
                   run_block(r, {{Truth::True, [](AsmParser& s) { define(s, "sure_inside"); }}});
                 }}});
  EXPECT_FALSE(defined(q, "sure_inside"));
  EXPECT_TRUE(uncertain(q, "sure_inside"));
}

TEST(Knowledge, ABlockCostsWhatItChanges) {
  // Ten thousand labels and many IFD-guarded blocks: each snapshot is a mark
  // in the journal, which holds only the blocks' own changes.
  AsmParser p = knowing();
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) names.push_back("label" + std::to_string(i));
  for (const std::string& n : names) define(p, n);
  for (int i = 0; i < 1000; ++i) {
    KnowledgeSnapshot s = take_knowledge_snapshot(p);
    define(p, names[static_cast<std::size_t>(i)]);  // known already: no change
    knowledge_set_numeric_var(p, "count", false, i);
    // Checked while the block is open. The one entry allowed is for "count"; if installing a block
    // left its entry behind, the second round would already reach two.
    EXPECT_LE(p.journal.changes.size(), 1u);
    close_knowledge_arm(p, s, Truth::True);
    install_knowledge(p, s);
  }
  EXPECT_EQ(p.defined_labels.size(), 10000u);
  SetstrGuard g = lock_setstr_state(*p.setstr);
  // Each round's arm is true, so the last value written, 999, is kept.
  EXPECT_EQ(lookup_numeric_var(g.tables(), "count", ""), 999);
}

}  // namespace
}  // namespace vq::assembler
