/*
 * Checks how a layout tape records what statements add to the sections, and how sizes and start
 * addresses are worked out again when a branch takes another form. `statement` drives the recorder
 * around a piece of emitting code; `branch` builds relaxable references and `select` switches
 * sections. The layout tests read the recorded items and markers, then pass rung choices to
 * `layout_tape`, whose sizes feed `segment_starts`. The equate and label tests work on a bare
 * `LayoutTape` and call the recording functions directly.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"
#include "assembler_fixture.hpp"

namespace vq::assembler {
namespace {

// A rung is an index into this ladder: rung 0 takes 2 bytes and reaches -128 to 127, rung 1 takes
// 4 bytes and reaches a signed 16-bit distance, rung 2 takes 6 bytes and has no range. The size
// expectations below (2, 4, 6) come from the last member of these entries.
constexpr std::array<RelaxForm, 3> kBranchForms{RelaxForm{RelaxRange{-128, 127}, 2},
                                               RelaxForm{RelaxRange{-32768, 32767}, 4}, RelaxForm{std::nullopt, 6}};
// Fixups keep a pointer to this rule, so it has to outlive the tapes; at namespace scope it lasts
// for the whole run.
constexpr RelaxRule kBranch{"BRANCH", kBranchForms};

using testing::Fresh;

// Runs one top-level statement through the recorder: `prologue` stands for
// the label and ORG handling, `operation` for the statement itself.
void statement(Assembler& a, const std::function<void(Assembler&)>& operation, bool force = false,
               const std::function<void(Assembler&)>& prologue = {}) {
  // The depth goes up before the statement opens and down after it is recorded, so a statement run
  // inside another one works at its own depth. NestedStatementsKeepTheirOwnSnapshots depends on
  // this.
  ++a.tape.depth;
  tape_begin_statement(a);
  if (prologue) prologue(a);
  // The prologue is recorded before the operation emits, which keeps a label or ORG apart from the
  // statement's own bytes. The pair 10, 20 is the source span that items later show as
  // `stmt_start` and `stmt_end`.
  tape_record_prologue(a, 10, 20);
  operation(a);
  tape_record_statement(a, 10, 20, force);
  --a.tape.depth;
}

// A target kind of 1 marks a real reference, in contrast to the -1 of items that carry none.
// `site` is the kind of the section holding the reference, and `emitted_rung` has to match the
// bytes the test really emits: rung 1 goes with 4 bytes.
Fixup branch(std::uint16_t site, std::uint32_t emitted_rung) {
  Fixup f;
  f.relax_rule = &kBranch;
  f.target_kind = 1;
  f.site_code = site;
  f.emitted_rung = emitted_rung;
  f.rung = emitted_rung;
  return f;
}

// The kind is set before `section_address` is asked, so the marker starts at the current end of
// the newly selected section and not of the one just left. The final false makes it a marker that
// moves with its section.
void select(Assembler& a, std::uint8_t kind) {
  a.current_kind = kind;
  tape_push_marker(a.tape, SectionDest{kind, 0}, section_address(a), false);
}

// An item without bytes is recorded when the caller forces it or when an alignment is pending;
// with neither, the tape stays empty. The alignment needs its item even at size 0, because a later
// layout may have to pad there.
TEST(LayoutTape, StatementsThatEmitNothing) {
  struct Case {
    bool force;
    bool align;
    std::size_t items;
    std::uint32_t align_field;
  };
  for (const Case c : {Case{false, false, 0, 0}, Case{true, false, 1, 0}, Case{false, true, 1, 4},
                       Case{true, true, 1, 4}}) {
    Fresh f;
    // These 4 bytes are emitted outside `statement`, so they make no item, but they put the
    // statement at offset 4, where an alignment to 4 adds nothing.
    emit_long(f.a, 0);  // aligned already
    statement(
        f.a,
        [&](Assembler& a) {
          if (c.align) a.pending_alignment = PendingAlignment{4, 0};
          EXPECT_TRUE(align_section(a, 4, 0));
        },
        c.force);
    // The count is asserted, not just expected, since `items[0]` is read next and must exist.
    ASSERT_EQ(f.a.tape.items.size(), c.items) << c.force << c.align;
    if (c.items == 0) continue;
    const TapeItem& item = f.a.tape.items[0];
    EXPECT_EQ(item.size, 0u);
    EXPECT_EQ(item.offset, 4u);
    EXPECT_EQ(item.align, c.align_field);
    EXPECT_EQ(item.fixup.target_kind, -1);
    EXPECT_EQ(item.stmt_start, 10u);
    EXPECT_EQ(item.stmt_end, 20u);
  }
  // A pending alignment is consumed by the statement that left it.
  Fresh f;
  f.a.pending_alignment = PendingAlignment{2, 0};
  f.a.pending_org_target = 0x40;
  // The operation emits nothing and records no growth, yet both pending fields must be empty
  // afterwards; left set, they would attach to the next statement.
  statement(f.a, [](Assembler&) {});
  EXPECT_FALSE(f.a.pending_alignment);
  EXPECT_FALSE(f.a.pending_org_target);
}

// One statement that grows several sections gives one item per section. The items come out by
// section key (text 0, data 1, bss 2, first named section 3), whatever order the bytes were
// written in.
TEST(LayoutTape, GrowthInSeveralSectionsAndTheFixupsSection) {
  Fresh f;
  f.a.named_sections.push_back({".extra", {}, 0, 0, 0, 0, 1});
  statement(f.a, [](Assembler& a) {
    // Written in the order named, bss, data, text: recorded in section order.
    a.current_section = SectionSelector::named(0);
    emit_byte(a, 1);
    // With the selector back to fixed, `current_kind` decides again which of the built-in sections
    // receives the bytes.
    a.current_section = SectionSelector::fixed();
    a.current_kind = 2;
    EXPECT_TRUE(reserve_space(a, 8));
    a.current_kind = 1;
    emit_word(a, 2);
    add_named_fixup(a, branch(1, 1), "target");
    a.current_kind = 0;
    emit_long(a, 3);
  });
  ASSERT_EQ(f.a.tape.items.size(), 4u);
  // Pairs of section kind and byte count: the long in text, the word in data, the 8 reserved bytes
  // in bss and the single byte in the named section.
  const std::vector<std::pair<std::uint16_t, std::uint32_t>> expected{{0, 4}, {1, 2}, {2, 8}, {3, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.a.tape.items[i].dest.kind, expected[i].first) << i;
    EXPECT_EQ(f.a.tape.items[i].size, expected[i].second) << i;
    EXPECT_EQ(f.a.tape.items[i].size_pass1, expected[i].second) << i;
    // The reference lies in data: only that item carries it.
    EXPECT_EQ(f.a.tape.items[i].fixup.target_kind, i == 1 ? 1 : -1) << i;
  }
  EXPECT_EQ(f.a.pair_state, kPairIdle);  // the recorder consumed the pair
  // Each section got an absolute marker at its first item.
  ASSERT_EQ(f.a.tape.markers.size(), 4u);
  for (const TapeMarker& m : f.a.tape.markers) EXPECT_EQ(m.absolute, 1);
}

// Two references in one statement cannot share an item, as an item holds one fixup. The statement
// starts at 2 and writes 8 bytes; the second reference is added after 4 of them, so the split
// gives 2..5 and 6..9.
TEST(LayoutTape, APairOfReferencesSplitsTheStatement) {
  Fresh f;
  emit_word(f.a, 0);
  statement(f.a, [](Assembler& a) {
    emit_word(a, 0x303C);
    add_named_fixup(a, branch(0, 1), "one");
    emit_word(a, 0);
    add_named_fixup(a, branch(0, 2), "two");
    emit_long(a, 0);
  });
  ASSERT_EQ(f.a.tape.items.size(), 2u);
  const TapeItem& first = f.a.tape.items[0];
  const TapeItem& second = f.a.tape.items[1];
  EXPECT_EQ(first.offset, 2u);
  EXPECT_EQ(first.size, 4u);
  EXPECT_EQ(second.offset, 6u);  // where the second reference's bytes begin
  EXPECT_EQ(second.size, 4u);
  EXPECT_EQ(first.fixup.emitted_rung, 1u);
  EXPECT_EQ(second.fixup.emitted_rung, 2u);
  EXPECT_EQ(second.fixup.pc_bias, 0);
}

// Text and data alternate, so the tape gets the runs text 0, data 0, text 4, data 4 and then the
// ORG run at 0x1000. A changed size in one run must move later runs of the same section and leave
// the other section and the absolute run alone.
TEST(LayoutTape, RunsFollowTheirSectionOrTheirOrg) {
  Fresh f;
  select(f.a, 0);
  statement(f.a, [](Assembler& a) {
    emit_word(a, 0x6000);
    add_named_fixup(a, branch(0, 1), "far");
    emit_word(a, 0);
  });
  select(f.a, 1);
  statement(f.a, [](Assembler& a) { emit_long(a, 0); });
  select(f.a, 0);
  statement(f.a, [](Assembler& a) { emit_word(a, 0); });
  select(f.a, 1);
  statement(f.a, [](Assembler& a) { emit_word(a, 0); });
  // An ORG re-bases text: what follows stays where it was recorded.
  statement(
      f.a, [](Assembler& a) { emit_word(a, 0); }, false,
      [](Assembler& a) {
        a.current_kind = 0;
        // Text already holds 4 + 2 = 6 bytes, so the base becomes 0x1000 - 6 = 0xFFA and the next
        // byte lands at 0x1000.
        a.text.base = 0x1000 - section_size(a.text);
        // The true makes the marker absolute, which is why this run stays at 0x1000 when the
        // branch before it changes size.
        tape_push_marker(a.tape, SectionDest::text(), 0x1000, true);
      });
  ASSERT_EQ(f.a.tape.markers.size(), 5u);
  ASSERT_EQ(f.a.tape.items.size(), 5u);
  EXPECT_EQ(f.a.tape.items[4].offset, 0x1000u);

  // Without sizes the starts are those of the first pass, the baseline for the two layouts below.
  const std::vector<std::int32_t> recorded = segment_starts(f.a.tape, {});
  EXPECT_EQ(recorded, (std::vector<std::int32_t>{0, 0, 4, 4, 0x1000}));
  // The branch shrinks by 2: the later text run moves 2 earlier, the data
  // runs and the ORG run stay.
  const std::vector<std::int32_t> sizes = layout_tape(f.a.tape, std::vector<std::uint32_t>{0});
  EXPECT_EQ(sizes, (std::vector<std::int32_t>{2, 4, 2, 2, 2}));
  // `layout_tape` returns signed sizes while `segment_starts` takes unsigned ones, hence the copy.
  const std::vector<std::uint32_t> chosen(sizes.begin(), sizes.end());
  EXPECT_EQ(segment_starts(f.a.tape, chosen), (std::vector<std::int32_t>{0, 0, 2, 4, 0x1000}));
  // Growing it instead moves the same run 2 later.
  const std::vector<std::int32_t> grown = layout_tape(f.a.tape, std::vector<std::uint32_t>{2});
  EXPECT_EQ(grown[0], 6);
  const std::vector<std::uint32_t> grown_sizes(grown.begin(), grown.end());
  EXPECT_EQ(segment_starts(f.a.tape, grown_sizes), (std::vector<std::int32_t>{0, 0, 6, 4, 0x1000}));
}

// The first pass writes 4 + 2 bytes of branches, 2 of padding and a long. `layout_tape` works the
// padding out again from the chosen branch sizes and does not reuse the recorded 2.
TEST(LayoutTape, ChoicesAlignmentAndPadding) {
  Fresh f;
  statement(f.a, [](Assembler& a) {
    emit_word(a, 0x6100);
    add_named_fixup(a, branch(0, 1), "x");
    emit_word(a, 0);
  });
  statement(f.a, [](Assembler& a) {
    emit_word(a, 0x6100);
    add_named_fixup(a, branch(0, 0), "y");
  });
  // Address 6: an alignment to 4 pads 2 in the first pass.
  statement(f.a, [](Assembler& a) {
    a.pending_alignment = PendingAlignment{4, 0};
    EXPECT_TRUE(align_section(a, 4, 0));
  });
  statement(f.a, [](Assembler& a) { emit_long(a, 0); });
  ASSERT_EQ(f.a.tape.items.size(), 4u);
  EXPECT_EQ(f.a.tape.items[2].size, 2u);
  EXPECT_EQ(f.a.tape.items[2].align, 4u);

  // `choices` gives a rung for the two branches in tape order; `sizes` lists the expected bytes of
  // the four items: branch, branch, padding, long. For {0, 1} the branches take 2 + 4 = 6 bytes,
  // so 2 bytes of padding bring the long to 8.
  struct Case {
    std::vector<std::uint32_t> choices;
    std::vector<std::int32_t> sizes;
  };
  for (const Case& c : {
           Case{{}, {2, 2, 0, 4}},         // no choices: rung 0 everywhere
           Case{{1, 0}, {4, 2, 2, 4}},     // the first-pass forms
           Case{{1, 1}, {4, 4, 0, 4}},     // 2 bytes of growth: 2 less padding
           Case{{0, 1}, {2, 4, 2, 4}},     // 2 bytes shrunk, 2 grown
           Case{{2, 0}, {6, 2, 0, 4}},     // rung 2 of the first
           Case{{2, 5}, {6, 6, 0, 4}},     // past the last form: the last form's size
       }) {
    EXPECT_EQ(layout_tape(f.a.tape, c.choices), c.sizes) << c.choices.size();
    // Whatever the choice, the item after the alignment stays aligned.
    const std::vector<std::int32_t> s = layout_tape(f.a.tape, c.choices);
    // Text starts at 0, so the sum of the first three sizes is the address of the long.
    EXPECT_EQ((s[0] + s[1] + s[2]) % 4, 0);
  }

  // An ORG gap pads up to its target whatever comes before it.
  Fresh g;
  statement(g.a, [](Assembler& a) {
    emit_word(a, 0x6100);
    add_named_fixup(a, branch(0, 1), "x");
    emit_word(a, 0);
  });
  statement(g.a, [](Assembler& a) {
    // The pending target marks the reserved bytes as a gap up to an address and not as a fixed
    // amount. The branch took 4 bytes, so the first pass reserves 12.
    a.pending_org_target = 0x10;
    EXPECT_TRUE(reserve_space(a, 0x10 - section_size(a.text)));
  });
  ASSERT_EQ(g.a.tape.items.size(), 2u);
  EXPECT_EQ(g.a.tape.items[1].pad_target, 0x10u);
  // Branch and gap must always add up to 0x10: 2 + 14 with the short form, 6 + 10 with the
  // longest.
  EXPECT_EQ(layout_tape(g.a.tape, std::vector<std::uint32_t>{0}), (std::vector<std::int32_t>{2, 14}));
  EXPECT_EQ(layout_tape(g.a.tape, std::vector<std::uint32_t>{2}), (std::vector<std::int32_t>{6, 10}));
}

// The inner statement opens and closes while the outer one is still open, so its sizes must be
// measured against a second snapshot. The outer item covers 2 + 4 + 2 = 8 bytes, the inner ones
// included.
TEST(LayoutTape, NestedStatementsKeepTheirOwnSnapshots) {
  Fresh f;
  statement(f.a, [](Assembler& a) {
    emit_word(a, 1);
    statement(a, [](Assembler& inner) { emit_long(inner, 2); });
    emit_word(a, 3);
  });
  ASSERT_EQ(f.a.tape.items.size(), 2u);
  EXPECT_EQ(f.a.tape.items[0].offset, 2u);  // the inner statement, recorded first
  EXPECT_EQ(f.a.tape.items[0].size, 4u);
  EXPECT_EQ(f.a.tape.items[1].offset, 0u);  // the outer one, measured from its own start
  EXPECT_EQ(f.a.tape.items[1].size, 8u);
  EXPECT_EQ(f.a.tape.snapshots.size(), 2u);
}

TEST(LayoutTape, LabelsTheirMarkersAndSlots) {
  Fresh f;
  LayoutTape& t = f.a.tape;
  // The return value is the label's slot. Data has no marker yet, so the first label there creates
  // one at its own address.
  EXPECT_EQ(tape_record_label(t, "start", SectionDest::data(), 0x20), 0u);
  ASSERT_EQ(t.markers.size(), 1u);
  EXPECT_EQ(t.markers[0].absolute, 1);
  EXPECT_EQ(t.markers[0].start, 0x20u);
  EXPECT_EQ(t.markers[0].dest.kind, 1);
  EXPECT_EQ(tape_record_label(t, "next", SectionDest::data(), 0x24), 1u);
  EXPECT_EQ(t.markers.size(), 1u);  // the section's marker is found again
  ASSERT_EQ(tape_pass_labels(t).size(), 2u);
  EXPECT_EQ(tape_name(t, t.labels[1].name_start, t.labels[1].name_length), "next");

  // The next first pass overwrites the slots in place.
  clear_layout_tape(t);
  // Clearing resets the count of labels in use but keeps the vector, so `tape_pass_labels` is
  // empty while two old slots remain. Code that wants the current labels must go through that
  // function.
  EXPECT_EQ(t.labels.size(), 2u);
  EXPECT_TRUE(tape_pass_labels(t).empty());
  EXPECT_EQ(tape_record_label(t, "again", SectionDest::text(), 4), 0u);
  EXPECT_EQ(t.labels.size(), 2u);
  EXPECT_EQ(tape_name(t, t.labels[0].name_start, t.labels[0].name_length), "again");

  const std::uint32_t stamp = tape_pool_push_zero(t);
  // The stamp is the position of the zero byte just added. Clearing also emptied the name pool, so
  // it holds the 5 characters of "again" and the zero goes to index 5.
  EXPECT_EQ(stamp, 5u);
  EXPECT_EQ(t.name_pool.size(), 6u);
  t.name_pool += "\xFF";
  // Index 6 holds a lone 0xFF byte, which is not valid UTF-8 and is read back as a question mark.
  EXPECT_EQ(tape_name(t, 6, 1), "?");
}

TEST(LayoutTapeDeathTest, BrokenIndexesStop) {
  // For kind 3 the key is 3 plus the extra number: 251 gives 254, the highest accepted, and 252
  // would give 255 and stops the program.
  EXPECT_DEATH(dest_key(3, 252), "dest_key: Extra\\(252\\) is outside the u8 key space");
  EXPECT_EQ(dest_key(3, 251), 254);
  LayoutTape t;
  // A count of 1 over an empty label vector is an inconsistent tape, which must stop instead of
  // reading past the end.
  t.label_count = 1;
  EXPECT_DEATH(tape_pass_labels(t), "internal: ");
  LayoutTape u;
  u.items.emplace_back();
  // The item names marker 3 on a tape that has no markers.
  u.items.back().marker = 3;
  EXPECT_DEATH(layout_tape(u, {}), "internal: ");
}

// The equate's stored first term.
const EquateTerm& term_of(const LayoutTape& t, std::string_view name) {
  // Records are kept sorted by stamp, so the search from the back finds the latest definition of a
  // name. The returned reference points into `equates` and should not be kept across another
  // recording.
  for (auto it = t.equates.rbegin(); it != t.equates.rend(); ++it) {
    if (tape_name(t, it->name_start, it->name_length) == name) return it->term1;
  }
  // ADD_FAILURE lets the test go on, so a reference still has to be returned; the static object
  // outlives the call.
  static const EquateTerm kNone;
  ADD_FAILURE() << "no equate " << name;
  return kNone;
}

// When B is defined as A and A is nothing but a location, B takes over A's location term. The
// cases break one condition at a time, and B must then keep the name A as its term.
TEST(EquateRecords, PlainLocationAliasesAreCopied) {
  // The location is address 0x30 in data with an item count of 7, the values a copied term must
  // show.
  const EquateLocation here{SectionDest::data(), 0x30, 7};
  struct Case {
    std::string_view what;
    std::function<void(LayoutTape&)> first;
    bool copied;
  };
  const std::vector<Case> cases{
      {"plain alias", [&](LayoutTape& t) { tape_record_equate(t, "A", here, 1, {}, 0, 0, 1, 0); }, true},
      {"a constant", [&](LayoutTape& t) { tape_record_equate(t, "A", here, 1, {}, 0, 4, 1, 0); }, false},
      {"c1 of 2", [&](LayoutTape& t) { tape_record_equate(t, "A", here, 2, {}, 0, 0, 1, 0); }, false},
      {"a second term",
       [&](LayoutTape& t) { tape_record_equate(t, "A", here, 1, std::string_view("B0"), -1, 0, 1, 0); }, false},
      {"a name term", [&](LayoutTape& t) { tape_record_equate(t, "A", std::string_view("L"), 1, {}, 0, 0, 1, 0); },
       false},
      {"a label A between",
       [&](LayoutTape& t) {
         tape_record_equate(t, "A", here, 1, {}, 0, 0, 1, 0);
         // Stamps are positions in the name pool. Padding the pool to 4 puts the label's name at
         // 4, between A's stamp 1 and B's stamp 10, so at B the name A means the label and not the
         // equate.
         t.name_pool.resize(4, '\0');  // the label's name starts after the stamp
         tape_record_label(t, "A", SectionDest::text(), 0);
       },
       false},
      {"the alias is later", [&](LayoutTape& t) { tape_record_equate(t, "A", here, 1, {}, 0, 0, 50, 0); }, false},
      {"only the newest record counts",
       [&](LayoutTape& t) {
         tape_record_equate(t, "A", here, 1, {}, 0, 0, 1, 0);
         // The second A, at stamp 2, holds a name, so the location recorded at stamp 1 no longer
         // counts.
         tape_record_equate(t, "A", std::string_view("X"), 1, {}, 0, 0, 2, 0);
       },
       false},
  };
  for (const Case& c : cases) {
    LayoutTape t;
    c.first(t);
    // B is recorded at stamp 10 in all cases, so an A with stamp 50 is a later definition and is
    // not copied.
    tape_record_equate(t, "B", std::string_view("A"), 1, {}, 0, 0, 10, 0);
    const EquateTerm& b = term_of(t, "B");
    if (c.copied) {
      EXPECT_EQ(b.kind, 1) << c.what;
      // The field has two uses: an address when the term is a location, the length of the name
      // when it is a name. `kind` tells which, so it is checked first.
      EXPECT_EQ(b.location_or_name_length, 0x30u) << c.what;
      EXPECT_EQ(b.item_count, 7u) << c.what;
      EXPECT_EQ(b.marker_or_name_start, term_of(t, "A").marker_or_name_start) << c.what;
    } else {
      EXPECT_EQ(b.kind, kEquateTermName) << c.what;
      EXPECT_EQ(tape_name(t, b.marker_or_name_start, b.location_or_name_length), "A") << c.what;
    }
  }
  // A term naming the equate itself is kept as the name.
  LayoutTape t;
  tape_record_equate(t, "A", here, 1, {}, 0, 0, 1, 0);
  tape_record_equate(t, "A", std::string_view("A"), 1, {}, 0, 0, 5, 0);
  EXPECT_EQ(term_of(t, "A").kind, kEquateTermName);
}

TEST(EquateRecords, SortedByStampStableAndForgotten) {
  LayoutTape t;
  struct Rec {
    std::string_view name;
    std::uint32_t stamp;
    std::uint32_t sub;
  };
  // The records are given out of order on purpose, with ties at (3,1) and (9,0): the second number
  // decides between equal stamps, and full ties show whether insertion is stable.
  for (const Rec r : {Rec{"c", 9, 0}, Rec{"a", 3, 1}, Rec{"b", 3, 0}, Rec{"d", 3, 1}, Rec{"e", 1, 0},
                      Rec{"a", 9, 0}}) {
    tape_record_equate(t, r.name, std::string_view("x"), 1, {}, 0, 0, r.stamp, r.sub);
  }
  std::string order;
  for (const TapeEquate& e : t.equates) order += tape_name(t, e.name_start, e.name_length);
  EXPECT_EQ(order, "ebadca");  // (1,0) (3,0) (3,1) (3,1) (9,0) (9,0), ties in recording order
  // Both records named "a" must go, at (3,1) and at (9,0), while the others keep their order.
  tape_forget_equates(t, "a");
  order.clear();
  for (const TapeEquate& e : t.equates) order += tape_name(t, e.name_start, e.name_length);
  EXPECT_EQ(order, "ebdc");
  // Forgotten records are no alias any more.
  tape_record_equate(t, "a", EquateLocation{SectionDest::text(), 8, 0}, 1, {}, 0, 0, 20, 0);
  tape_forget_equates(t, "a");
  tape_record_equate(t, "f", std::string_view("a"), 1, {}, 0, 0, 30, 0);
  EXPECT_EQ(term_of(t, "f").kind, kEquateTermName);

  // A location term of a section without a marker makes an absolute one.
  LayoutTape m;
  // The location term stores a marker and not just an address, so a marker must exist. None does
  // for named section 2, and one is made at 0x500.
  tape_record_equate(m, "here", EquateLocation{SectionDest::named(2), 0x500, 0}, 1, {}, 0, 0, 1, 0);
  ASSERT_EQ(m.markers.size(), 1u);
  EXPECT_EQ(m.markers[0].absolute, 1);
  EXPECT_EQ(m.markers[0].start, 0x500u);
  EXPECT_EQ(m.markers[0].dest.extra, 2);
  EXPECT_EQ(term_of(m, "here").kind, 3);
  EXPECT_EQ(term_of(m, "here").extra, 2);
  // Names go to the pool as equate name, term1, term2.
  LayoutTape p;
  tape_record_equate(p, "q", std::string_view("r"), 1, std::string_view("s"), -1, 0, 0, 0);
  // Stored terms find their names by position and length in this pool, which has no separators, so
  // the order of appending matters.
  EXPECT_EQ(p.name_pool, "qrs");
  EXPECT_EQ(p.equates[0].c2, -1);
}

}  // namespace
}  // namespace vq::assembler
