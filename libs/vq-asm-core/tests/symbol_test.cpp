/*
 * Exercises the assembler's symbol table through free functions that take the table: definitions
 * and redefinition errors inside a pass, the carry into the next pass, declarations, snapshots,
 * the sorted list, local names and the defined test. Results are read back with find_symbol and
 * similar queries, and errors through the records of a DiagnosticSink. The steps inside a test
 * share one table, so later expectations rest on the calls before them and cannot be reordered
 * freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/assembler/names.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {
namespace {

using S = SymbolSection;

// Whether a definition is a redefinition depends on what this pass has defined so far, not on
// whether the name is in the table. The same x that clashes before the carry is accepted silently
// after it.
TEST(SymbolTable, RedefinitionInOnePassOnly) {
  AsmSymbolTable t;
  DiagnosticSink sink;
  // The last two flags are quiet and allowed, in that order. With both false, a second definition
  // in the same pass is reported at its own source span, so the record starts at 20 and not at 10.
  define_symbol(t, "x", 1, {S::kText, 0, 0}, 0, 10, 11, sink, "a.s", false, false);
  define_symbol(t, "x", 2, {S::kText, 0, 0}, 0, 20, 21, sink, "a.s", false, false);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "symbol 'x' already defined");
  EXPECT_EQ(sink.records[0].start, 20u);
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::SymbolRedef);
  EXPECT_TRUE(sink.has_redef_error);
  // A refused redefinition leaves the first value in place.
  EXPECT_EQ(find_symbol(t, "x")->value, 1u);
  // Quiet, or allowed: no message; allowed also takes the new value.
  define_symbol(t, "x", 3, {}, 0, 30, 31, sink, "a.s", true, false);
  EXPECT_EQ(find_symbol(t, "x")->value, 1u);
  define_symbol(t, "x", 4, {}, 0, 40, 41, sink, "a.s", false, true);
  EXPECT_EQ(find_symbol(t, "x")->value, 4u);
  EXPECT_EQ(sink.records.size(), 1u);
  // Names are bytes: X is another symbol.
  define_symbol(t, "X", 5, {}, 0, 0, 1, sink, "a.s", false, false);
  EXPECT_EQ(sink.records.size(), 1u);

  // The carry consumes the table, so t is not used after this. x arrives with its latest value, 4,
  // but marked provisional, and next counts nothing as defined yet.
  AsmSymbolTable next = carry_symbols_to_next_pass(std::move(t));
  ASSERT_NE(find_symbol(next, "x"), nullptr);
  EXPECT_TRUE(find_symbol(next, "x")->provisional);
  EXPECT_EQ(find_symbol(next, "x")->value, 4u);
  EXPECT_TRUE(next.defined_this_pass.empty());
  // Both flags are off, as in the clash above, but x is only provisional here. The record count
  // stays at the 1 from the first pass and the value 4 gives way to 9.
  define_symbol(next, "x", 9, {}, 0, 20, 21, sink, "a.s", false, false);
  EXPECT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(find_symbol(next, "x")->value, 9u);
}

// The carry keeps values but strips what belongs to one pass. g was only declared and disappears.
// The common c survives without its size or global mark, and a loses its type, global and
// referenced marks.
TEST(SymbolTable, CarryKeepsOnlyWhatThisPassDefined) {
  AsmSymbolTable t;
  DiagnosticSink sink;
  define_register_list(t, "regs", 0x0001, 1, 2);
  declare_global(t, "g");
  declare_common(t, "c", 16, 4);
  define_assigned(t, "a", 7, {}, 3, 4);
  set_symbol_type(t, "a", 2);
  declare_global(t, "a");
  note_symbol_reference(t, "a");
  const AsmSymbolTable next = carry_symbols_to_next_pass(std::move(t));
  EXPECT_EQ(find_symbol(next, "g"), nullptr);
  const AsmSymbol* regs = find_symbol(next, "regs");
  ASSERT_NE(regs, nullptr);
  EXPECT_EQ(regs->value, 1u);
  // Bit 0 of the 16-bit mask 0x0001 mirrors to bit 15, which gives 0x8000. The expected field is
  // that word sign-extended to 32 bits.
  EXPECT_EQ(regs->reversed_mask, static_cast<std::int32_t>(0xFFFF8000u));
  EXPECT_TRUE(regs->register_list);
  const AsmSymbol* c = find_symbol(next, "c");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->common_size);
  EXPECT_FALSE(c->global);
  const AsmSymbol* a = find_symbol(next, "a");
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->has_type);
  EXPECT_FALSE(a->global);
  EXPECT_FALSE(a->referenced);
  // The sets of assigned and ever defined names outlive the pass, while the definition order
  // starts again from empty.
  EXPECT_TRUE(next.assigned_names.contains("a"));
  EXPECT_TRUE(next.ever_defined.contains("regs"));
  EXPECT_TRUE(next.order.empty());
}

TEST(SymbolTable, GlobalsExternalsAndForgetting) {
  AsmSymbolTable t;
  DiagnosticSink sink;
  // A global declared before its definition leaves a provisional entry and a pending mark. The
  // definition clears both, and a name that is never defined stays pending.
  declare_global(t, "g");
  EXPECT_TRUE(is_pending_global(t, "g"));
  EXPECT_TRUE(find_symbol(t, "g")->provisional);
  define_symbol(t, "g", 5, {S::kData, 0, 0}, 0, 0, 1, sink, "a.s", false, false);
  EXPECT_FALSE(is_pending_global(t, "g"));
  EXPECT_FALSE(find_symbol(t, "g")->provisional);
  declare_global(t, "g");  // already defined: not pending again
  EXPECT_FALSE(is_pending_global(t, "g"));
  declare_global(t, "never");
  EXPECT_TRUE(is_pending_global(t, "never"));

  declare_external(t, "e");
  EXPECT_EQ(find_symbol(t, "e")->section, S::external_section());
  EXPECT_TRUE(find_symbol(t, "e")->global);
  // The assignment takes e out of the external section. Its default section compares equal to the
  // absolute one, which the second declare_external must leave alone.
  define_assigned(t, "e", 3, {}, 0, 0);
  declare_external(t, "e");  // assigned: keeps its value and section
  EXPECT_EQ(find_symbol(t, "e")->section, S::absolute());
  EXPECT_FALSE(find_symbol(t, "e")->provisional);

  // Forgetting an assigned name: an external or global one stays as a
  // declaration, any other goes.
  forget_assigned_symbol(t, "e");
  ASSERT_NE(find_symbol(t, "e"), nullptr);
  EXPECT_EQ(find_symbol(t, "e")->section, S::external_section());
  EXPECT_EQ(find_symbol(t, "e")->value, 0u);
  EXPECT_TRUE(find_symbol(t, "e")->provisional);
  EXPECT_TRUE(is_pending_global(t, "e"));
  define_assigned(t, "tmp", 1, {}, 0, 0);
  forget_assigned_symbol(t, "tmp");
  EXPECT_EQ(find_symbol(t, "tmp"), nullptr);
  // The name has to leave the order list as well as the lookup, or a walk over the order would
  // meet a symbol that no longer exists.
  EXPECT_EQ(std::count(t.order.begin(), t.order.end(), "tmp"), 0);
  forget_assigned_symbol(t, "g");  // not assigned: nothing happens
  EXPECT_EQ(find_symbol(t, "g")->value, 5u);
  // A weak name stays in the table too, but unlike e it ends up in the absolute section and is not
  // pending.
  define_assigned(t, "w", 1, {}, 0, 0);
  declare_weak(t, "w");
  forget_assigned_symbol(t, "w");
  EXPECT_EQ(find_symbol(t, "w")->section, S::absolute());
  EXPECT_FALSE(is_pending_global(t, "w"));
}

TEST(SymbolTable, SnapshotsReferencesAndLists) {
  AsmSymbolTable t;
  define_assigned(t, "n", 1, {}, 5, 6);
  const SymbolInfo before = symbol_info(t, "n");
  EXPECT_TRUE(before.exists);
  EXPECT_TRUE(before.assigned);
  EXPECT_FALSE(symbol_info(t, "missing").exists);
  // This overwrites the value, the section and the register equate mark together, so the restore
  // has to bring back all three from the snapshot.
  define_register_equate(t, "n", 2, {S::kBss, 0, 0}, 7, 8);
  restore_symbol(t, "n", before);
  EXPECT_EQ(find_symbol(t, "n")->value, 1u);
  EXPECT_FALSE(find_symbol(t, "n")->register_equate);
  EXPECT_EQ(find_symbol(t, "n")->section, S::absolute());

  // A reference made while probing counts for was_referenced only. The same name noted again with
  // probing off then counts as a real one.
  t.probing = true;
  note_symbol_reference(t, "later");
  EXPECT_TRUE(was_referenced(t, "later"));
  EXPECT_FALSE(was_referenced_for_real(t, "later"));
  t.probing = false;
  note_symbol_reference(t, "later");
  EXPECT_TRUE(was_referenced_for_real(t, "later"));
  note_local_reference(t, "main", "x", false);
  // Scope and local name are joined into one key, so the reference is found under the qualified
  // name.
  EXPECT_TRUE(was_referenced(t, "main .x"));
  // Only the marks of the pass are cleared. The symbols stay, which is why n still shows up in the
  // list below.
  reset_pass_marks(t);
  EXPECT_FALSE(was_referenced(t, "later"));
  EXPECT_TRUE(t.defined_this_pass.empty());

  symtab_insert(t, "t2", 0x20, S::named(2), true);
  symtab_insert(t, "ext", 0, S::external_section(), false);
  symtab_insert(t, "ab", 1, {S::kText, 0, 0}, false);
  symtab_insert(t, "a", 1, {S::kBss, 0, 0}, false);
  // The list starts with ten stale entries to show that filling replaces the contents and shrinks
  // to the five symbols instead of appending.
  std::vector<SortedSymbol> list(10, SortedSymbol{"old", 9, 9});
  fill_sorted_symbol_list(t, list);
  ASSERT_EQ(list.size(), 5u);
  // The order is by name and not by insertion, with a prefix before the longer name: a comes
  // before ab.
  EXPECT_EQ(list[0].name, "a");
  EXPECT_EQ(list[0].section_code, 3u);
  EXPECT_EQ(list[1].name, "ab");
  EXPECT_EQ(list[1].section_code, 1u);
  EXPECT_EQ(list[2].name, "ext");
  EXPECT_EQ(list[2].section_code, 0x10000000u);
  EXPECT_EQ(list[3].name, "n");
  EXPECT_EQ(list[3].section_code, 0u);
  EXPECT_EQ(list[4].name, "t2");
  EXPECT_EQ(list[4].section_code, 6u);
  EXPECT_TRUE(same_section(S::named(2), S::named(2)));
  EXPECT_FALSE(same_section(S::named(2), S::named(3)));
  // For text the other two fields play no part, so 1, 7 and 2, 9 compare equal, while named
  // sections 2 and 3 above differ.
  EXPECT_TRUE(same_section({S::kText, 1, 7}, {S::kText, 2, 9}));
}

TEST(SymbolTable, LocalNames) {
  struct Case {
    const char* scope;
    const char* local;
    bool dotted_l;
    const char* name;
  };
  // A local name is stored as scope, blank, dot, name, and an empty scope still leaves the blank.
  // With dotted_l set, Lfoo becomes .Lfoo without a scope and .Lx stays as it is, but x has no L
  // prefix and is qualified as usual.
  for (const Case c : {Case{"main", "Lfoo", false, "main .Lfoo"}, Case{"main", "Lfoo", true, ".Lfoo"},
                       Case{"main", ".Lx", true, ".Lx"}, Case{"main", "x", true, "main .x"},
                       Case{"", "x", false, " .x"}}) {
    EXPECT_EQ(qualify_local_name(c.scope, c.local, c.dotted_l), c.name) << c.local;
  }
  struct Flag {
    const char* name;
    bool numeric;
    bool dot_l;
    bool l_prefixed;
  };
  // Numeric means digits before a closing $, or L? followed by digits alone, so $, a$, L? and L?1a
  // all fail. The .L test also looks behind a scope, as in main .Lx, while the L prefix test looks
  // at the first character of the whole name.
  for (const Flag f : {Flag{"1$", true, false, false}, Flag{"L?12", true, false, true}, Flag{"$", false, false, false},
                       Flag{"a$", false, false, false}, Flag{"L?", false, false, true},
                       Flag{"L?1a", false, false, true}, Flag{".L1", false, true, true},
                       Flag{"main .Lx", false, true, false}, Flag{"L1", false, false, true}}) {
    EXPECT_EQ(is_numeric_local_label(f.name), f.numeric) << f.name;
    EXPECT_EQ(is_dot_l_label(f.name), f.dot_l) << f.name;
    EXPECT_EQ(is_l_prefixed(f.name), f.l_prefixed) << f.name;
  }
}

// The test must look a name up under the key the dialect would have stored it with. The keys
// defined here are therefore already in their qualified form.
TEST(SymbolTable, DefinedTestOfConditionals) {
  AsmSymbolTable t;
  DiagnosticSink sink;
  DialectFeatures vasm = dialect_features(AsmDialect::Vasm);
  DialectFeatures gas = dialect_features(AsmDialect::Gas);
  DialectFeatures turbo = dialect_features(AsmDialect::Turboasm);
  define_symbol(t, "main .x", 1, {}, 0, 0, 1, sink, "a.s", false, false);
  define_symbol(t, ".Lend", 1, {}, 0, 0, 1, sink, "a.s", false, false);
  define_symbol(t, "main .@@a", 1, {}, 0, 0, 1, sink, "a.s", false, false);
  define_symbol(t, "main .1$", 1, {}, 0, 0, 1, sink, "a.s", false, false);
  EXPECT_TRUE(symbol_is_defined(t, vasm, "main", ".x"));
  EXPECT_FALSE(symbol_is_defined(t, vasm, "other", ".x"));
  // Gas looks .Lend up without a scope, so it is found from anywhere. Vasm treats it as local to
  // other and misses it.
  EXPECT_TRUE(symbol_is_defined(t, gas, "other", ".Lend"));
  EXPECT_FALSE(symbol_is_defined(t, vasm, "other", ".Lend"));
  // Turbo takes @@a as a local name and finds main .@@a. For Vasm it is an ordinary name, which
  // nobody defined.
  EXPECT_TRUE(symbol_is_defined(t, turbo, "main", "@@a"));
  EXPECT_FALSE(symbol_is_defined(t, vasm, "main", "@@a"));
  EXPECT_TRUE(symbol_is_defined(t, vasm, "main", "1$"));
  EXPECT_FALSE(symbol_is_defined(t, vasm, "main", "y"));
  // String variables count once the source has used them.
  t.setstr = new_setstr_state();
  {
    // The guard has a block of its own so that it is gone before the queries below look at the
    // string variables.
    SetstrGuard g = lock_setstr_state(*t.setstr);
    set_string_var(g.tables(), "msg", false, "", StringValue{});
    set_string_var(g.tables(), ".tmp", false, "main", StringValue{});
  }
  // String variables match without regard to case, unlike symbols. A dotted one such as .tmp is
  // seen only from the scope that set it.
  EXPECT_TRUE(symbol_is_defined(t, vasm, "main", "MSG"));
  EXPECT_TRUE(is_defined_or_string_var(t, "msg"));
  EXPECT_TRUE(symbol_is_defined(t, vasm, "main", ".tmp"));
  EXPECT_FALSE(symbol_is_defined(t, vasm, "other", ".tmp"));
}

}  // namespace
}  // namespace vq::assembler
