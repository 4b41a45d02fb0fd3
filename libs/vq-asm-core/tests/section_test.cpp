/*
 * Exercises the layer that puts bytes into sections and records references to be resolved later.
 * Emission, reservation and alignment act on the current section, or on a counter while an offset
 * block is active. Reserved space is at first only a pending count, which turns into zero bytes
 * once something is emitted behind it, so size and held content can differ. Further tests cover
 * the size limits, ORG ranges and image relocations. The last ones follow the two-slot fixup pair
 * and the name pool its records point into.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/section.hpp"
#include "assembler_fixture.hpp"

namespace vq::assembler {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::Fresh;

// Puts the text section at `offset` bytes without holding them.
void at_offset(Assembler& a, std::uint32_t offset) {
  // Pending fill counts towards the section size, so a test gets close to the limit without
  // storing anything first. A byte accepted behind it does turn the fill into real zeros, about
  // 256 MiB at the largest offset that still takes one.
  a.text.pending_fill = offset;
}

TEST(SectionEmission, BytesReservationsAndAlignment) {
  struct Case {
    std::string_view what;
    std::function<void(Assembler&)> run;
    Bytes content;
    std::uint32_t size;
    // Pairs of section offset and length.
    std::vector<SectionReservation> reservations;
  };
  const std::vector<Case> cases{
      {"word in a fresh section", [](Assembler& a) { emit_word(a, 0x1234); }, {0x12, 0x34}, 2, {}},
      {"reservation then a byte",
       [](Assembler& a) {
         // The three pending bytes become zeros when the 7 follows, yet the record {0, 3} remains.
         EXPECT_TRUE(reserve_space(a, 3));
         emit_byte(a, 7);
       },
       {0, 0, 0, 7},
       4,
       {{0, 3}}},
      {"reservation at the end stays pending", [](Assembler& a) { EXPECT_TRUE(reserve_space(a, 3)); }, {}, 3, {{0, 3}}},
      {"align 4 with a fill at address 1",
       [](Assembler& a) {
         emit_byte(a, 0xFF);
         // Going from 1 to 4 takes three bytes. The fill word starts at the gap's first byte, high
         // byte first, and is cut off after 4E 71 4E.
         EXPECT_TRUE(align_section(a, 4, 0x4E71));
       },
       {0xFF, 0x4E, 0x71, 0x4E},
       4,
       {}},
      {"align 4 with fill 0 at address 6",
       [](Assembler& a) {
         emit_long(a, 0x01020304);
         emit_word(a, 0x0506);
         // A fill of 0 reserves the gap instead of writing it: 6 to 8 gives the record {6, 2} and
         // no new content.
         EXPECT_TRUE(align_section(a, 4, 0));
       },
       {1, 2, 3, 4, 5, 6},
       8,
       {{6, 2}}},
      {"the address decides, base included",
       [](Assembler& a) {
         // 0x1001 plus one byte is 0x1002, so reaching 0x1004 takes 2 bytes. Going by the offset 1
         // alone would give 3.
         a.text.base = 0x1001;
         emit_byte(a, 9);
         EXPECT_TRUE(align_section_reserve(a, 4));
       },
       {9},
       3,
       {{1, 2}}},
      {"align 0 and 1 change nothing",
       [](Assembler& a) {
         emit_byte(a, 1);
         EXPECT_TRUE(align_section(a, 0, 0x4E71));
         EXPECT_TRUE(align_section(a, 1, 0));
       },
       {1},
       1,
       {}},
      {"an aligned address needs no gap",
       [](Assembler& a) {
         emit_word(a, 0);
         EXPECT_TRUE(align_section(a, 2, 0x4E71));
       },
       {0, 0},
       2,
       {}},
  };
  for (const Case& c : cases) {
    Fresh f;
    c.run(f.a);
    EXPECT_EQ(f.a.text.content, c.content) << c.what;
    EXPECT_EQ(section_size(f.a.text), c.size) << c.what;
    EXPECT_EQ(f.a.text.reservations, c.reservations) << c.what;
    EXPECT_TRUE(f.a.flag_touched) << c.what;
    EXPECT_TRUE(f.a.flag_emitted_since_org) << c.what;
  }
  Fresh f;
  // Address 0 is already aligned, but the request still raises the section's alignment.
  EXPECT_TRUE(align_section(f.a, 8, 0));
  EXPECT_EQ(f.a.text.alignment, 8u);
  EXPECT_TRUE(align_section(f.a, 4, 0));
  EXPECT_EQ(f.a.text.alignment, 8u);  // the largest one asked for
}

// A section may be exactly 0x10000000 bytes long. At 0x0FFFFFFF one byte reaches that size and is
// taken, whereas a word would end at 0x10000001 and is refused as a whole.
TEST(SectionEmission, TheLimitIsTestedBeforeAppending) {
  struct Case {
    std::uint32_t offset;
    unsigned width;
    bool accepted;
  };
  for (const Case c : {Case{0x0FFFFFFF, 2, false}, Case{0x0FFFFFFF, 1, true}, Case{0x0FFFFFFC, 4, true},
                       Case{0x0FFFFFFD, 4, false}, Case{0x10000000, 1, false}}) {
    AsmSection s;
    s.pending_fill = c.offset;
    const auto before = section_size(s);
    if (c.width == 2) section_emit_word(s, 0xABCD);
    if (c.width == 4) section_emit_long(s, 0xABCD);
    if (c.width == 1) {
      // Bytes exist only with the assembler's bookkeeping; a lone section
      // takes words and longs.
      Fresh f;
      at_offset(f.a, c.offset);
      f.a.content_bytes = 0;
      emit_byte(f.a, 1);
      EXPECT_EQ(f.a.text.overflowed, !c.accepted) << std::hex << c.offset;
      continue;
    }
    EXPECT_EQ(s.overflowed, !c.accepted) << std::hex << c.offset << " " << c.width;
    EXPECT_EQ(section_size(s), c.accepted ? before + c.width : before);
  }
  // Once overflowed, a section drops even what would fit; reservations keep
  // their own test.
  Fresh f;
  at_offset(f.a, 0x0FFFFFFF);
  emit_word(f.a, 1);
  ASSERT_TRUE(f.a.text.overflowed);
  // Removing the fill makes room again, which shows that the overflowed mark itself, not the size,
  // rejects the next word.
  f.a.text.pending_fill = 0;
  emit_word(f.a, 2);
  EXPECT_TRUE(f.a.text.content.empty());
  EXPECT_TRUE(reserve_space(f.a, 4));
  // 4 bytes are already reserved, so this one would end at 0x10000004.
  EXPECT_FALSE(reserve_space(f.a, 0x10000000));
  EXPECT_EQ(section_size(f.a.text), 4u);  // a refused reservation changes nothing
  EXPECT_EQ(first_overflowing_section(f.a), "text");
}

TEST(SectionEmission, OffsetBlocksBssCountAndOrgRange) {
  Fresh f;
  // An active block with its counter at 10. Space now moves the counter instead of a section: 10 +
  // 6 = 16.
  f.a.offset_block = {true, 10};
  EXPECT_TRUE(reserve_space(f.a, 6));
  EXPECT_EQ(f.a.offset_block.counter, 16u);
  EXPECT_EQ(f.a.last_offset, 16u);
  EXPECT_EQ(location_counter(f.a), 16u);
  // 12 is not a power of two, so a bit mask would not do for the rounding: the next multiple after
  // 16 is 24.
  EXPECT_TRUE(align_section(f.a, 12, 0x4E71));
  EXPECT_EQ(f.a.offset_block.counter, 24u);
  EXPECT_EQ(f.a.last_offset, 24u);
  EXPECT_EQ(section_size(f.a.text), 0u);  // no section touched
  EXPECT_FALSE(f.a.first_content_under[0]);

  Fresh b;
  b.a.current_kind = 2;
  emit_byte(b.a, 0);
  EXPECT_EQ(b.a.bss_nonzero_bytes, 0u);
  // The count goes by the width of a nonzero value, so all four bytes count although only one of
  // them is nonzero.
  emit_long(b.a, 1);
  EXPECT_EQ(b.a.bss_nonzero_bytes, 4u);
  // Two more would wrap to 0; the counter has to stop at its maximum instead.
  b.a.bss_nonzero_bytes = 0xFFFFFFFE;
  emit_word(b.a, 5);
  EXPECT_EQ(b.a.bss_nonzero_bytes, 0xFFFFFFFFu);
  EXPECT_EQ(b.a.bss.content.size(), 7u);
  // A named section of bss kind counts the same way.
  Fresh n;
  n.a.named_sections.push_back({".bss2", {}, 0, 0, 0, 1, 2});
  n.a.current_section = SectionSelector::named(0);
  n.a.current_kind = 2;
  emit_word(n.a, 7);
  EXPECT_EQ(n.a.bss_nonzero_bytes, 2u);
  EXPECT_EQ(n.a.named_sections[0].section.content, (Bytes{0, 7}));

  for (const bool long_value : {true, false}) {
    Fresh o;
    // The region starts two bytes below 4 GiB. A word ends exactly there and is allowed; a long
    // ends two bytes beyond and raises the flag.
    o.a.org_state = {true, 0xFFFFFFFE, 0};
    if (long_value) {
      emit_long(o.a, 0);
    } else {
      emit_word(o.a, 0);
    }
    EXPECT_EQ(o.a.flag_past_4gib, long_value);
  }
  // The check runs when the emission was dropped too.
  Fresh d;
  at_offset(d.a, 0x0FFFFFFF);
  // 0xF0000002 plus the 0x0FFFFFFF bytes already in the section is 0x100000001, past 4 GiB even
  // without the word.
  d.a.org_state = {true, 0xF0000002, 0};
  emit_word(d.a, 0);
  EXPECT_TRUE(d.a.text.overflowed);
  EXPECT_TRUE(d.a.flag_past_4gib);
}

TEST(SectionEmission, FirstContentRecordAndFlatImageCheck) {
  Fresh f;
  f.a.section_names = {"CODE", "MORE"};
  // opened_under holds an index into section_names for each fixed section, so content arriving now
  // is recorded under CODE.
  f.a.opened_under[0] = 0;
  EXPECT_TRUE(reserve_space(f.a, 0));
  EXPECT_FALSE(f.a.first_content_under[0]);  // an empty reservation is no content
  emit_byte(f.a, 1);
  EXPECT_EQ(f.a.first_content_under[0], 0u);
  f.a.opened_under[0] = 1;
  emit_byte(f.a, 2);
  EXPECT_EQ(f.a.first_content_under[0], 0u);  // the first record stays
  // The content arrived under a name that is no longer the last one.
  EXPECT_FALSE(flat_image_sections_ok(f.a));
  // With a single name left, index 0 is the last one and the check passes.
  f.a.section_names = {"CODE"};
  EXPECT_TRUE(flat_image_sections_ok(f.a));
  f.a.flag_reopened_with_content = true;
  EXPECT_FALSE(flat_image_sections_ok(f.a));

  Fresh two;
  emit_byte(two.a, 1);
  two.a.current_kind = 1;
  // A reservation counts as content, so text and data are both listed and the flat image check
  // fails.
  EXPECT_TRUE(reserve_space(two.a, 2));
  EXPECT_EQ(sections_with_content(two.a), (std::vector<std::string_view>{"text", "data"}));
  EXPECT_FALSE(flat_image_sections_ok(two.a));
}

TEST(SectionEmission, ImageRelocationsAndBssRelocations) {
  Fresh f;
  EXPECT_TRUE(collect_image_relocations(f.a).empty());
  Bytes out;
  write_image_relocation_table(f.a, out);
  EXPECT_TRUE(out.empty());  // no terminator either

  f.a.text.content.resize(0x10);
  f.a.text.pending_fill = 0x10;  // data counts after the whole text, pending part included
  f.a.text.relocations.push_back({std::nullopt, {}, 0, 0, 8, 0, AsmRelocKind::Abs32});
  f.a.text.relocations.push_back({std::string("ext"), {}, 0, 0, 4, 0, AsmRelocKind::Abs32});
  f.a.text.relocations.push_back({std::nullopt, {}, 0, 0, 12, 0, AsmRelocKind::Abs16});
  f.a.data.relocations.push_back({std::nullopt, {1, 0, 0}, 0, 0, 2, 0, AsmRelocKind::Abs32});
  push_image_relocation(f.a, 8);
  push_image_relocation(f.a, 4);
  // Text is 0x10 + 0x10 = 0x20 bytes long, which puts the data relocation at 2 on 0x22. The result
  // is sorted, the two entries for 8 merge into one, and the Abs16 at 12 is left out.
  EXPECT_EQ(collect_image_relocations(f.a), (std::vector<std::uint32_t>{4, 8, 0x22}));
  write_image_relocation_table(f.a, out);
  // Each offset is a big-endian long, and 0xFFFFFFFF ends the list.
  EXPECT_EQ(out, (Bytes{0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0, 0x22, 0xFF, 0xFF, 0xFF, 0xFF}));

  EXPECT_FALSE(bss_holds_relocations(f.a));
  f.a.named_sections.push_back({".keep", {}, 0, 0, 0, 0, 1});
  f.a.named_sections.back().section.relocations.emplace_back();
  EXPECT_FALSE(bss_holds_relocations(f.a));
  // Relocations in a named section count here once nobits is set, since a section without file
  // bytes has no place for the relocated value.
  f.a.named_sections.back().nobits = 1;
  EXPECT_TRUE(bss_holds_relocations(f.a));
}

TEST(SectionEmission, PatchesValuesAndOffsets) {
  Fresh f;
  emit_long(f.a, 0);
  EXPECT_TRUE(reserve_space(f.a, 2));
  // The noted offset is the size including pending space: 4 + 2.
  note_long_offset(f.a);
  EXPECT_EQ(f.a.text.long_offsets, (std::vector<std::uint32_t>{6}));
  section_patch_word(f.a.text, 4, 0xBEEF);  // inside the pending fill: materialised first
  EXPECT_EQ(f.a.text.content, (Bytes{0, 0, 0, 0, 0xBE, 0xEF}));
  section_patch_long(f.a.text, 0, 0x11223344);
  EXPECT_EQ(f.a.text.content, (Bytes{0x11, 0x22, 0x33, 0x44, 0xBE, 0xEF}));
  // The kind argument picks the section: 1 puts the value in data although text is current. The
  // relocation below goes to the current section.
  push_section_value(f.a, 1, 77);
  EXPECT_EQ(f.a.data.section_values, (std::vector<std::uint32_t>{77}));
  push_section_reloc(f.a, {std::string("x"), {}, 0, 0, 0, 0, AsmRelocKind::Pc16});
  ASSERT_EQ(f.a.text.relocations.size(), 1u);
  EXPECT_EQ(reloc_kind_name(f.a.text.relocations[0].kind), "Pc16");
}

TEST(SectionEmissionDeathTest, APatchPastTheBytesStops) {
  AsmSection s;
  s.content = {1, 2, 3};
  EXPECT_DEATH(section_patch_word(s, 2, 0), "internal: ");
  // In 32 bits 0xFFFFFFFE + 4 wraps to 2, which would look like a place inside the content, so the
  // bounds test must not be fooled by wrapping.
  EXPECT_DEATH(section_patch_long(s, 0xFFFFFFFE, 0), "internal: ");
}

TEST(SectionEmission, TheContentCapCountsEverySection) {
  Fresh f;
  // content_bytes is a running total over the sections, so setting it near the cap replaces
  // filling memory. The word leaves room for one more byte.
  f.a.content_bytes = kContentLimit - 3;
  emit_word(f.a, 1);
  EXPECT_FALSE(f.a.flag_content_limit);
  f.a.current_kind = 1;
  EXPECT_TRUE(reserve_space(f.a, 4));  // reservations hold nothing yet
  emit_byte(f.a, 2);                   // would turn the 4 pending bytes and itself into content
  EXPECT_TRUE(f.a.data.overflowed);
  EXPECT_TRUE(f.a.data.content.empty());
  EXPECT_TRUE(f.a.flag_content_limit);
  const auto report = content_limit_report(f.a);
  ASSERT_TRUE(report);
  EXPECT_NE(report->find("1024 MiB"), std::string::npos);
  reset_sections_for_pass(f.a);
  EXPECT_EQ(f.a.content_bytes, 0u);
  EXPECT_FALSE(content_limit_report(f.a));
}

TEST(SectionEmission, OrgGapBeyondTheLimitIsReported) {
  Fresh f;
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  EXPECT_TRUE(reserve_org_gap(f.a, 16, 3, 4, sink));
  EXPECT_EQ(section_size(f.a.text), 16u);
  // 0x10000000 is the 268435456 of the message. The refusal adds the only diagnostic and leaves
  // the size at 16.
  EXPECT_FALSE(reserve_org_gap(f.a, 0x10000000, 3, 4, sink));
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message,
            "section exceeds the 256 MiB limit (needs 268435456 more bytes) — no 68k program is this large, so the "
            "source or its inputs are malformed");
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::LayoutError);
  EXPECT_EQ(sink.records[0].severity, Severity::Error);
  EXPECT_EQ(section_size(f.a.text), 16u);
}

// Builds a reference at a site; code 3 together with an index stands for a named section.
Fixup at(std::uint16_t code, std::uint16_t index = 0) {
  Fixup f;
  f.site_code = code;
  f.site_index = index;
  return f;
}

TEST(Fixups, ThePairCapturesTwoReferencesOfOneSection) {
  Fresh f;
  emit_word(f.a, 0x6100);
  add_named_fixup(f.a, at(0), "first");
  emit_word(f.a, 0);  // the first reference's bytes
  add_named_fixup(f.a, at(0), "second");
  EXPECT_EQ(f.a.pair_state, kPairTwo);
  // The second reference sits at 4, which is the pair's offset. The first sits at 2, so its bias
  // equals the distance 4 - 2 = 2, while the second's is 0.
  EXPECT_EQ(f.a.pair_offset, 4u);
  EXPECT_EQ(f.a.pending_fixups[0].pc_bias, 2);
  EXPECT_EQ(f.a.pending_fixups[1].pc_bias, 0);
  EXPECT_EQ(fixup_name(f.a, f.a.pending_fixups[1].name1), "second");
  const Fixup b = f.a.pending_fixups[1];
  add_named_fixup(f.a, at(0), "third");  // nothing changes after a pair
  EXPECT_EQ(f.a.pair_state, kPairTwo);
  EXPECT_EQ(f.a.pending_fixups[1].name1, b.name1);
  EXPECT_EQ(fixup_name(f.a, f.a.pending_fixups[0].name1), "first");
  // The names of a record that was not captured stay in the pool.
  EXPECT_EQ(f.a.fixup_names, "firstsecondthird");

  struct Other {
    Fixup first;
    Fixup second;
  };
  // The sites differ in code or, for named sections, in index. The second reference is then not
  // captured and the first keeps its slot.
  for (const Other& o : {Other{at(0), at(1)}, Other{at(3, 1), at(3, 2)}, Other{at(2), at(3)}}) {
    Fresh g;
    add_named_fixup(g.a, o.first, "a");
    add_named_fixup(g.a, o.second, "b");
    EXPECT_EQ(g.a.pair_state, kPairOne);
    EXPECT_EQ(fixup_name(g.a, g.a.pending_fixups[0].name1), "a");
  }
  // Named sections with the same index pair up.
  Fresh h;
  add_named_fixup(h.a, at(3, 5), std::nullopt);
  add_named_fixup(h.a, at(3, 5), std::nullopt);
  EXPECT_EQ(h.a.pair_state, kPairTwo);
}

// A record holds a start and a length into fixup_names rather than the text, with present at 0
// where no name was given.
TEST(Fixups, NamesGoToThePoolBackToBack) {
  Fresh f;
  add_named_fixup(f.a, at(0), std::nullopt);
  EXPECT_EQ(f.a.pair_state, kPairOne);  // captured without a name
  EXPECT_EQ(f.a.pending_fixups[0].name1.present, 0u);
  add_difference_fixup(f.a, at(0), "end", "start");
  // Refers to slot 1 and is read again after set_pending_fixup, so the later check relies on that
  // call leaving slot 1 as it was.
  const Fixup& d = f.a.pending_fixups[1];
  EXPECT_EQ(fixup_name(f.a, d.name1), "end");
  EXPECT_EQ(fixup_name(f.a, d.name2), "start");
  EXPECT_EQ(d.name2.start, d.name1.start + d.name1.length);
  EXPECT_EQ(d.name3.present, 0u);

  set_pending_fixup(f.a, at(1), "forced");  // replaces the pair
  EXPECT_EQ(f.a.pair_state, kPairOne);
  EXPECT_EQ(fixup_name(f.a, f.a.pending_fixups[0].name1), "forced");
  // Replacing the pair does not rewind the pool: "end" and "start" took 3 + 5 bytes, so "forced"
  // starts at 8.
  EXPECT_EQ(f.a.pending_fixups[0].name1.start, d.name2.start + d.name2.length);

  // Back to idle, so that the next fixup lands in slot 0.
  f.a.pair_state = kPairIdle;
  add_global_sum_fixup(f.a, at(0), std::nullopt, "other");
  EXPECT_EQ(f.a.pending_fixups[0].name1.present, 0u);
  EXPECT_EQ(fixup_name(f.a, f.a.pending_fixups[0].name3), "other");

  struct Local {
    std::string_view name;
    bool dotted_l;
    std::string_view pooled;
  };
  // With dotted_l set, the names beginning with L or .L are pooled as .Lx without their parent.
  // The other cases give parent, blank, dot and the name as written, which is why .Lx ends up with
  // two dots.
  for (const Local l : {Local{".Lx", true, ".Lx"}, Local{"Lx", true, ".Lx"}, Local{"loop", true, "main .loop"},
                        Local{"Lx", false, "main .Lx"}, Local{".Lx", false, "main ..Lx"}}) {
    Fresh g;
    add_local_named_fixup(g.a, at(0), "main", l.name, l.dotted_l);
    EXPECT_EQ(fixup_name(g.a, g.a.pending_fixups[0].name1), l.pooled) << l.name << l.dotted_l;
    // The direct call appends a second copy, which starts where the first one ended; end is
    // exclusive.
    const auto [start, end] = append_local_name_to_pool(g.a, "main", l.name, l.dotted_l);
    EXPECT_EQ(start, g.a.pending_fixups[0].name1.length);
    EXPECT_EQ(end - start, l.pooled.size());
  }
}

}  // namespace
}  // namespace vq::assembler
