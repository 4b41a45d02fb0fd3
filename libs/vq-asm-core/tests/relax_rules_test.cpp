/*
 * Checks the relaxation rules, each a ladder of instruction forms from shortest to longest, and
 * the step that decides what every recorded reference points at. The first tests read the rule
 * tables and the plain functions over them: whether a rung accepts a distance, which rung fits
 * first, and what displacement emitted bytes hold. The later ones fill a tape and a symbol table,
 * resolve the whole tape in one go and then look at the fixups left in its items. The order of
 * recording matters there, since a name is judged by whether it was recorded before or after the
 * item that uses it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/assembler/relax.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {
namespace {

using namespace relax_rules;

// Each rung must be larger than the one before and reach at least as far, and after a rung without
// a range no later one may have a range. That makes the first rung that fits also the smallest,
// and lets an item grow without losing a target it could already reach.
TEST(RelaxRules, LaddersKeepTheirInvariant) {
  ASSERT_EQ(all_relax_rules().size(), 14u);
  for (const RelaxRule* r : all_relax_rules()) {
    ASSERT_GE(r->forms.size(), 2u) << r->name;
    for (std::size_t i = 0; i + 1 < r->forms.size(); ++i) {
      const RelaxForm& a = r->forms[i];
      const RelaxForm& b = r->forms[i + 1];
      EXPECT_LT(a.size, b.size) << r->name << " rung " << i;
      if (!a.range) {
        EXPECT_FALSE(b.range) << r->name << " rung " << i;
      }
      if (a.range && b.range) {
        EXPECT_GE(a.range->minimum, b.range->minimum) << r->name << " rung " << i;
        EXPECT_LE(a.range->maximum, b.range->maximum) << r->name << " rung " << i;
      }
    }
  }
}

TEST(RelaxRules, RungTests) {
  // zero_ok matters for a distance of 0 in the short form of a branch. There a zero displacement
  // byte means that a word follows, so the short form can't express it; kBranch68000 takes it only
  // when the caller allows it, and kJsrToBsr refuses it even then. A rung past the end, such as 2
  // of kBranch68000, accepts nothing, and the last rung of kJsrToBsr has no limit.
  struct Accept {
    const RelaxRule* rule;
    std::uint32_t rung;
    std::int64_t d;
    bool zero_ok;
    bool accepts;
  };
  for (const Accept a : {Accept{&kJsrToBsr, 0, 0, false, false}, Accept{&kJsrToBsr, 0, 0, true, false},
                         Accept{&kBranch68000, 0, 0, false, false}, Accept{&kBranch68000, 0, 0, true, true},
                         Accept{&kJmpToBranch, 0, 0, false, false}, Accept{&kBranch68020, 0, 0, true, true},
                         Accept{&kBranch68020, 1, 0, false, true}, Accept{&kBranch68000, 0, 127, false, true},
                         Accept{&kBranch68000, 0, 128, false, false}, Accept{&kBranch68000, 2, 0, false, false},
                         Accept{&kD16AnToAn, 0, 0, false, true}, Accept{&kJsrToBsr, 2, 1 << 30, false, true}}) {
    EXPECT_EQ(rung_accepts(*a.rule, a.rung, a.d, a.zero_ok), a.accepts) << a.rule->name << " " << a.rung << " " << a.d;
  }
  EXPECT_EQ(form_size_at(kBranch68000, 2), 4u);  // past the end: the last form's size
  EXPECT_EQ(form_size_at(kBranch68020, 2), 6u);
  EXPECT_EQ(form_size_at(RelaxRule{"EMPTY", {}}, 0), 0u);

  struct Fit {
    const RelaxRule* rule;
    std::int64_t value;
    std::optional<std::uint32_t> rung;
  };
  // The values sit at the edges of the forms: ADDQ holds 1 to 8, so 9 and -1 move on to the 16-bit
  // form, and 40000 is beyond that form's 32767. kBranch68000 has no longer form to fall back on,
  // so 40000 fits no rung.
  for (const Fit f : {Fit{&kAddaImmLea, 8, 0}, Fit{&kAddaImmLea, 9, 1}, Fit{&kAddaImmLea, -1, 1},
                      Fit{&kAddaImmLea, 40000, 2}, Fit{&kMovelImmToMoveq, -128, 0}, Fit{&kMovelImmToMoveq, 128, 1},
                      Fit{&kBranch68000, 40000, std::nullopt}}) {
    EXPECT_EQ(first_fitting_rung(*f.rule, f.value), f.rung) << f.rule->name << " " << f.value;
  }

  // Displacements are sign-extended from the width of the rung: 0xFE reads as -2 and 0x8000 as
  // -32768, while the long form takes the four bytes after the opcode word, 0x00010000. The
  // immediate in the MOVEQ rule is no displacement, so it gives no value.
  const std::vector<std::uint8_t> bsr_s{0x61, 0xFE};
  const std::vector<std::uint8_t> bra_w{0x60, 0x00, 0x80, 0x00};
  const std::vector<std::uint8_t> bra_l{0x60, 0xFF, 0x00, 0x01, 0x00, 0x00};
  const std::vector<std::uint8_t> pcidx{0x41, 0xFB, 0x00, 0x80};
  EXPECT_EQ(read_emitted_displacement(kJsrToBsr, 0, bsr_s), -2);
  EXPECT_EQ(read_emitted_displacement(kBranch68000, 1, bra_w), -32768);
  EXPECT_EQ(read_emitted_displacement(kBranch68020, 2, bra_l), 0x10000);
  EXPECT_EQ(read_emitted_displacement(kBranch68020, 2, bra_w), std::nullopt);  // too short
  EXPECT_EQ(read_emitted_displacement(kPcidxBriefLong, 0, pcidx), -128);
  EXPECT_EQ(read_emitted_displacement(kFpuBranch, 2, bra_l), std::nullopt);
  EXPECT_EQ(read_emitted_displacement(kMovelImmToMoveq, 0, bra_l), std::nullopt);
}

// A tape built the way the first pass records it, with the pool the
// fixups' names point into.
struct Recorded {
  LayoutTape tape;
  std::string pool;
  AsmSymbolTable symbols;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);

  // The reference is an offset and a length into the pool, so it stays good when the pool grows
  // and moves. The offset must be taken before the append.
  NameRef name(std::string_view n) {
    const NameRef r{1, static_cast<std::uint32_t>(pool.size()), static_cast<std::uint32_t>(n.size())};
    pool.append(n);
    return r;
  }
  // Returns the item's index, since a pointer into the vector would not survive the next push. An
  // item without a rule gets target kind -1, which marks it as having no target to resolve.
  std::size_t item(std::uint32_t offset, std::uint32_t size, const Fixup& f = {}, SectionDest d = SectionDest::text()) {
    Fixup g = f;
    if (g.relax_rule == nullptr) g.target_kind = -1;
    tape_push_item(tape, d, offset, size, 0, 0, g, 0, 0, 0);
    return tape.items.size() - 1;
  }
  // Goes into the symbol table alone. A label is also put on the tape, because its place among the
  // items matters as well as its value.
  void absolute(std::string_view n, std::uint32_t value) {
    define_symbol(symbols, n, value, SymbolSection::absolute(), 0, 0, 0, sink, "t.s", false, false);
  }
  void label(std::string_view n, std::uint32_t value) {
    tape_record_label(tape, n, SectionDest::text(), static_cast<std::int32_t>(value));
    define_symbol(symbols, n, value, SymbolSection{SymbolSection::kText, 0, 0}, 0, 0, 0, sink, "t.s", false, false);
  }
  // Resolves every item on the tape; the index only picks which fixup to hand back. Tests with
  // several items therefore call it once and read the others directly.
  const Fixup& resolve(std::size_t i, std::span<const NumericLocalDefinition> locals = {}, bool gas = false) {
    resolve_relax_targets(tape, pool, symbols, locals, gas, false);
    return tape.items[i].fixup;
  }
};

// A fixup still to be resolved, with target kind 0. The rung may move only between floor and ceil,
// and the fallback is taken when the target stays unknown.
Fixup reference(const RelaxRule& rule, std::uint32_t rung, std::uint32_t floor, std::uint32_t ceil,
                std::uint32_t fallback) {
  Fixup f;
  f.relax_rule = &rule;
  f.target_kind = 0;
  f.rung = f.emitted_rung = rung;
  f.floor = floor;
  f.ceil = ceil;
  f.fallback_rung = fallback;
  return f;
}

TEST(RelaxTargets, ValuesMasksAndAbsoluteTargets) {
  struct Mask {
    std::uint32_t value;
    std::uint32_t rung;
  };
  // Of these masks only 0x0100, a single address register, gets the shorter rung. Two or three
  // registers, a single data register and an empty mask stay on rung 1.
  for (const Mask m : {Mask{0x0100, 0}, Mask{0x0300, 1}, Mask{0x0001, 1}, Mask{0x0700, 1}, Mask{0, 1}}) {
    Recorded r;
    r.absolute("regs", m.value);
    Fixup f = reference(kMovemPostincSplit, 1, 0, 1, 1);
    f.value_rule = 1;
    f.name1 = r.name("regs");
    const std::size_t i = r.item(0, 4, f);
    EXPECT_EQ(r.resolve(i).rung, m.rung) << std::hex << m.value;
  }
  struct Jump {
    std::uint32_t value;
    std::uint32_t rung;
  };
  // A short absolute address is sign-extended from 16 bits. 0x7FFE survives that, but 0x8000 would
  // become 0xFFFF8000, so it needs the long form.
  for (const Jump j : {Jump{0x7FFE, 1}, Jump{0x8000, 2}}) {
    Recorded r;
    r.absolute("far", j.value);
    Fixup f = reference(kJmpToBranch, 2, 0, 2, 2);
    f.abs_short_ok = 1;
    f.name1 = r.name("far");
    const std::size_t i = r.item(0, 6, f);
    const Fixup& out = r.resolve(i);
    EXPECT_EQ(out.rung, j.rung) << std::hex << j.value;
    EXPECT_GE(out.rung, out.floor);
    EXPECT_LE(out.rung, out.ceil);
  }
  // The candidate is clamped into the item's range.
  {
    Recorded c;
    c.absolute("near", 0x10);
    // The address 0x10 would fit the short form, but floor and ceil are both 2 and leave no other
    // rung.
    Fixup f = reference(kJsrToBsr, 2, 2, 2, 2);
    f.abs_short_ok = 1;
    f.name1 = c.name("near");
    const std::size_t i = c.item(0, 6, f);
    EXPECT_EQ(c.resolve(i).rung, 2u);
  }
  // A value rule folds its absolute names, scaled.
  Recorded r;
  r.absolute("four", 4);
  r.absolute("five", 5);
  Fixup q = reference(kAddsubImmQuickL, 1, 0, 1, 1);
  q.value_rule = 1;
  q.name1 = r.name("four");
  // The third name is added to the first, giving 4 + 5 = 9. The second name is the one that is
  // subtracted, as in the label difference further down.
  q.name3 = r.name("five");
  const std::size_t sum = r.item(0, 6, q);
  Fixup s = reference(kAddsubImmQuickL, 1, 0, 1, 1);
  s.value_rule = 1;
  s.name1 = r.name("four");
  s.scale_enabled = 1;
  s.scale = {3, 1, 2};  // (4 * 3 + 1) / 2 = 6
  const std::size_t scaled = r.item(6, 6, s);
  Fixup u = reference(kAddsubImmQuickL, 1, 0, 1, 1);
  u.value_rule = 1;
  u.name1 = r.name("unknown");
  const std::size_t unknown = r.item(12, 6, u);
  r.resolve(0);
  EXPECT_EQ(r.tape.items[sum].fixup.rung, 1u);  // 9 does not fit ADDQ
  EXPECT_EQ(r.tape.items[scaled].fixup.rung, 0u);
  EXPECT_EQ(r.tape.items[unknown].fixup.rung, 1u);  // the fallback
}

TEST(RelaxTargets, LabelsEquatesAndNumericLocals) {
  Recorded r;
  r.label("before", 0);
  r.item(0, 2);
  Fixup b = reference(kBranch68000, 1, 0, 1, 1);
  b.name1 = r.name("before");
  // The label was recorded before item 0 at the same offset, so the branch must point back at item
  // 0 and not at its own.
  const std::size_t back = r.item(2, 4, b);
  Fixup fwd = reference(kBranch68000, 1, 0, 1, 1);
  fwd.name1 = r.name("after");
  const std::size_t ahead = r.item(6, 4, fwd);
  Fixup via = reference(kBranch68000, 1, 0, 1, 1);
  via.name1 = r.name("alias");
  // alias = before, recorded before the item that uses it.
  const std::uint32_t stamp = tape_pool_push_zero(r.tape);
  tape_record_equate(r.tape, "alias", std::string_view("before"), 1, {}, 0, 0, stamp, 0);
  const std::size_t through = r.item(10, 4, via);
  Fixup loop = reference(kBranch68000, 1, 0, 1, 1);
  loop.name1 = r.name("ping");
  // ping and pong name each other, so following the chain never reaches a place. The walk has to
  // notice that it has come back and give up.
  const std::uint32_t s2 = tape_pool_push_zero(r.tape);
  tape_record_equate(r.tape, "ping", std::string_view("pong"), 1, {}, 0, 0, s2, 0);
  tape_record_equate(r.tape, "pong", std::string_view("ping"), 1, {}, 0, 0, s2, 1);
  const std::size_t cycle = r.item(14, 4, loop);
  // Walked once, the chains answer the same for later items.
  Fixup again = via;
  const std::size_t through_again = r.item(18, 4, again);
  Fixup loop_again = loop;
  const std::size_t cycle_again = r.item(22, 4, loop_again);
  r.label("after", 26);
  r.item(26, 2);
  // Only a label is looked for ahead: an equate recorded after the item may
  // still be redefined, so the item keeps its fallback.
  Fixup late = reference(kBranch68000, 1, 0, 1, 1);
  late.name1 = r.name("later");
  const std::size_t ahead_equate = r.item(28, 4, late);
  const std::uint32_t s3 = tape_pool_push_zero(r.tape);
  tape_record_equate(r.tape, "later", EquateLocation{SectionDest::text(), 32, 10}, 1, {}, 0, 0, s3, 0);
  r.item(32, 2);
  r.resolve(0);
  EXPECT_EQ(r.tape.items[ahead_equate].fixup.target_kind, 0);
  EXPECT_EQ(r.tape.items[ahead_equate].fixup.rung, 1u);

  const Fixup& fb = r.tape.items[back].fixup;
  // Kind 1 means that the target was tied to an item on the tape, so its address can follow when
  // items before it change size.
  EXPECT_EQ(fb.target_kind, 1);
  EXPECT_EQ(fb.target_item, 0);
  EXPECT_EQ(fb.target_value, 0u);
  // A label the tape records after the item, with nothing of its name
  // before it, is a forward reference to that label's place.
  EXPECT_EQ(r.tape.items[ahead].fixup.target_kind, 1);
  // Item 7 is the one recorded at offset 26, right after the label.
  EXPECT_EQ(r.tape.items[ahead].fixup.target_item, 7);
  EXPECT_EQ(r.tape.items[ahead].fixup.target_value, 26u);
  EXPECT_EQ(r.tape.items[through].fixup.target_kind, 1);
  EXPECT_EQ(r.tape.items[through].fixup.target_item, 0);
  EXPECT_EQ(r.tape.items[cycle].fixup.target_kind, 0);  // the chain came back: unresolved
  EXPECT_EQ(r.tape.items[through_again].fixup.target_kind, 1);
  EXPECT_EQ(r.tape.items[through_again].fixup.target_item, 0);
  EXPECT_EQ(r.tape.items[cycle_again].fixup.target_kind, 0);

  // Numeric locals: forward skips a definition at its own location,
  // backward takes it.
  Recorded n;
  n.item(0, 2);
  Fixup f1 = reference(kBranch68000, 1, 0, 1, 1);
  f1.ref_kind = 1;
  f1.local_number = 1;
  const std::size_t forward = n.item(2, 4, f1);
  Fixup f0 = f1;
  f0.ref_kind = 0;
  const std::size_t backward = n.item(6, 4, f0);
  n.item(10, 2);
  // Three definitions of the local label 1, at offsets 2, 6 and 10. The forward branch at 2 passes
  // over the one at its own place and takes 6; the backward branch at 6 takes the one at its own
  // place, not the earlier one at 2.
  const std::vector<NumericLocalDefinition> defs{{SectionDest::text(), 1, 2, 1}, {SectionDest::text(), 1, 6, 2},
                                                 {SectionDest::text(), 1, 10, 3}};
  n.resolve(0, defs);
  EXPECT_EQ(n.tape.items[forward].fixup.target_value, 6u);
  EXPECT_EQ(n.tape.items[forward].fixup.target_item, 2);
  EXPECT_EQ(n.tape.items[backward].fixup.target_value, 6u);
  EXPECT_EQ(n.tape.items[backward].fixup.target_item, 2);
}

TEST(RelaxTargets, DifferencesExternalsAndPlacesInsideItems) {
  Recorded r;
  r.label("one", 0);
  r.item(0, 8);
  r.label("two", 8);
  // Two names form a difference: two minus one is 8 - 0 = 8. Once it is folded the names are
  // cleared, so only the value is left.
  Fixup d = reference(kD16AnToAn, 1, 0, 1, 1);
  d.name1 = r.name("two");
  d.name2 = r.name("one");
  const std::size_t diff = r.item(8, 4, d);
  // A value inside an item is placed there with the rest in the addend.
  Fixup in = reference(kBranch68000, 1, 0, 1, 1);
  in.ref_kind = 2;
  // Offset 3 lies inside the 8-byte item 0. The target becomes that item plus an addend of 3,
  // because a target can only name the start of an item.
  in.target_value = 3;
  const std::size_t inside = r.item(12, 4, in);
  Fixup ext = reference(kJsrToBsr, 1, 0, 2, 2);
  ext.name1 = r.name("one");
  const std::size_t external = r.item(16, 4, ext);
  // Added after the items were recorded but before they are resolved, which is when the set is
  // consulted. A reference to an external name has its floor raised from 0 to 1, so the shortest
  // form is ruled out.
  r.symbols.external_names.insert("one");
  r.resolve(0);
  EXPECT_EQ(r.tape.items[diff].fixup.target_value, 8u);
  EXPECT_EQ(r.tape.items[diff].fixup.name1.present, 0u);
  EXPECT_EQ(r.tape.items[inside].fixup.target_kind, 1);
  EXPECT_EQ(r.tape.items[inside].fixup.target_item, 0);
  EXPECT_EQ(r.tape.items[inside].fixup.addend, 3u);
  EXPECT_EQ(r.tape.items[external].fixup.floor, 1u);
}

TEST(RelaxTargetsDeathTest, BrokenRecordsStop) {
  Recorded r;
  // Floor 2 above ceil 1 leaves no rung to clamp into, so the resolver stops the program.
  // EXPECT_DEATH runs the call in a child process, and the tape here stays as it was.
  Fixup f = reference(kBranch68000, 1, 2, 1, 1);
  f.ref_kind = 2;
  f.absolute_target = 1;
  r.item(0, 4, f);
  EXPECT_DEATH(r.resolve(0), "min > max. min = 2, max = 1");
  Recorded z;
  z.absolute("v", 4);
  Fixup g = reference(kAddsubImmQuickL, 1, 0, 1, 1);
  g.value_rule = 1;
  g.name1 = z.name("v");
  g.scale_enabled = 1;
  // The last number of the scale is the divisor. The name is known, so the value does get folded,
  // and a divisor of zero has to stop the program before the division.
  g.scale = {1, 0, 0};
  z.item(0, 6, g);
  EXPECT_DEATH(z.resolve(0), "internal: ");
}

}  // namespace
}  // namespace vq::assembler
