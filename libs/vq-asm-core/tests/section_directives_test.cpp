/*
 * Checks how a section directive picks or creates the section that later output goes to. Two small
 * wrappers call execute_section_directive in its GNU and plain forms; an empty result means
 * success and a string carries the refusal. Tests start from a Fresh assembler, run selections and
 * read the state these leave: current section and kind, the named section list, recorded names and
 * flags. The later ones go below the directive, to the functions that select fixed sections,
 * normalise names and mark the tape.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "assembler_fixture.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/section_directives.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;

std::optional<std::string> gnu(Assembler& a, std::string_view name, std::string_view flags = "", bool nobits = false,
                               bool progbits = false, std::uint32_t entry_size = 0) {
  return execute_section_directive(a, true, true, name, flags, nobits, progbits, entry_size);
}

// Runs the plain form. The type word travels in the argument that carries the flag letters in the
// GNU form.
std::optional<std::string> section(Assembler& a, std::string_view name, std::string_view type = "",
                                   bool named_allowed = true) {
  return execute_section_directive(a, false, named_allowed, name, type, false, false, 0);
}

// Quotes, surrounding blanks and letter case do not matter: each spelling ends in a fixed section.
// The expected kind comes from classify_section_name, so directive and classifier must agree.
TEST(SectionDirectives, GnuFormNamesOfTheFixedSections) {
  for (const char* name : {".text", "\"TEXT\"", ".code", " .data ", ".bss"}) {
    SCOPED_TRACE(name);
    Fresh f;
    ASSERT_EQ(gnu(f.a, ".data"), std::nullopt);  // something else current first
    ASSERT_EQ(gnu(f.a, name), std::nullopt);
    EXPECT_EQ(f.a.current_section, SectionSelector::fixed());
    EXPECT_EQ(f.a.current_kind, classify_section_name(name));
    EXPECT_TRUE(f.a.named_sections.empty());
  }
}

TEST(SectionDirectives, GnuFormNamedSectionAttributes) {
  // The first five members after the name's slot onwards up to entry_size are input, those from
  // kind on the stored result. Kinds are 0 for code, 1 for data and 2 for bss.
  struct Case {
    const char* name;
    const char* flags;
    bool nobits;
    bool progbits;
    std::uint32_t entry_size;
    std::uint8_t kind;
    std::uint8_t nobits_out;
    // ELF section flag bits: write 1, allocate 2, execute 4, merge 0x10, strings 0x20,
    // thread-local 0x400.
    std::uint32_t flags_out;
    std::uint32_t entry_size_out;
  };
  // The kind can add bits to those the letters ask for. "aMS" on .rodata.str gives 2 + 0x10 +
  // 0x20, and the data kind adds write, hence 0x33. With no letters .debug_info stays at 0, while
  // .plain falls back to code with 6.
  const Case cases[] = {
      {".data.rel", "aw", false, false, 0, 1, 0, 0x3, 0},
      {".rodata.str", "aMS", false, true, 1, 1, 0, 0x33, 1},
      {".rodata.str1", "aMS", false, true, 0, 1, 0, 0x33, 1},  // strings imply entries of one byte
      {".tbss", "awT", true, false, 0, 2, 1, 0x403, 0},
      {".debug_info", "", false, false, 0, 0, 0, 0, 0},
      {".comment", "MS", false, false, 0, 0, 0, 0x30, 1},
      {".text.startup", "", false, false, 0, 0, 0, 0x6, 0},
      {".bss.big", "", false, false, 0, 2, 1, 0x3, 0},
      {".bss.kept", "", false, true, 0, 1, 0, 0x3, 0},  // progbits: data-like with bytes
      {".myflags", "ax", false, false, 0, 0, 0, 0x6, 0},
      {".mydata", "w", false, false, 0, 1, 0, 0x3, 0},
      {".mybss", "b", false, false, 0, 2, 1, 0x3, 0},
      {".plain", "", false, false, 0, 0, 0, 0x6, 0},
      {"boot", "a", false, false, 0, 0, 0, 0x6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f;
    ASSERT_EQ(gnu(f.a, c.name, c.flags, c.nobits, c.progbits, c.entry_size), std::nullopt);
    ASSERT_EQ(f.a.named_sections.size(), 1u);
    const NamedSection& n = f.a.named_sections[0];
    const std::string_view given = c.name;
    // A name without a leading dot is stored with one, so boot becomes .boot.
    EXPECT_EQ(n.name, given.starts_with('.') ? std::string(given) : fmt::format(".{}", given));
    EXPECT_EQ(n.kind, c.kind);
    EXPECT_EQ(n.nobits, c.nobits_out);
    EXPECT_EQ(n.flags, c.flags_out);
    EXPECT_EQ(n.entry_size, c.entry_size_out);
    EXPECT_EQ(n.marker, 0);
    EXPECT_EQ(f.a.current_section, SectionSelector::named(0));
    EXPECT_EQ(f.a.current_kind, c.kind);
    EXPECT_TRUE(f.a.flag_section_selected);
  }
}

// Opening a name again selects the existing entry when the attributes match. Returning to .text in
// between makes the reselection visible in current_section.
TEST(SectionDirectives, ReselectionAndConflicts) {
  Fresh f;
  ASSERT_EQ(gnu(f.a, ".data.rel", "aw"), std::nullopt);
  ASSERT_EQ(gnu(f.a, ".text"), std::nullopt);
  EXPECT_EQ(gnu(f.a, ".data.rel", "aw"), std::nullopt);
  EXPECT_EQ(f.a.current_section, SectionSelector::named(0));
  ASSERT_EQ(gnu(f.a, ".text"), std::nullopt);
  // The stored flags for "aw" are 0x3 while "ax" asks for 0x6, so the two cannot share an entry.
  EXPECT_EQ(gnu(f.a, ".data.rel", "ax"),
            "section '.data.rel' cannot be opened (conflicting attributes, or the 252 named-section limit)");
  EXPECT_EQ(f.a.current_section, SectionSelector::fixed());  // the refusal changes nothing
  EXPECT_EQ(f.a.named_sections.size(), 1u);

  // Entry sizes conflict only when both are given.
  ASSERT_EQ(gnu(f.a, ".rodata.s", "aM", false, true, 2), std::nullopt);
  // Without the S letter a size of 0 means none given, so it agrees with the stored 2; the
  // explicit 4 below does not.
  EXPECT_EQ(gnu(f.a, ".rodata.s", "aM", false, true, 0), std::nullopt);
  EXPECT_NE(gnu(f.a, ".rodata.s", "aM", false, true, 4), std::nullopt);
  // Without a size, strings mean entries of one byte.
  ASSERT_EQ(gnu(f.a, ".rodata.t", "aMS", false, true, 2), std::nullopt);
  // Here S turns the 0 into 1, which differs from the stored 2.
  EXPECT_NE(gnu(f.a, ".rodata.t", "aMS", false, true, 0), std::nullopt);

  // The GNU stack note is the one section with the marker.
  ASSERT_EQ(gnu(f.a, ".note.GNU-stack", ""), std::nullopt);
  const NamedSection& note = f.a.named_sections.back();
  EXPECT_EQ(note.name, ".note.GNU-stack");
  EXPECT_EQ(note.marker, 1);
  EXPECT_EQ(note.flags, 0u);
  EXPECT_EQ(note.kind, 0);
}

// Fills the list with .s0 to .s251, then shows that the limit stops new names only.
TEST(SectionDirectives, TheNamedSectionLimit) {
  Fresh f;
  for (std::size_t i = 0; i < kMaxNamedSections; ++i) {
    ASSERT_EQ(gnu(f.a, fmt::format(".s{}", i), "a"), std::nullopt) << i;
  }
  EXPECT_EQ(gnu(f.a, ".s253", "a"),
            "section '.s253' cannot be opened (conflicting attributes, or the 252 named-section limit)");
  EXPECT_EQ(f.a.named_sections.size(), kMaxNamedSections);
  EXPECT_EQ(f.a.current_section, SectionSelector::named(kMaxNamedSections - 1));
  // A full list is reported as false together with its size, an index one past the last entry.
  EXPECT_EQ(find_or_add_named_section(f.a, ".more", 0, 0, 0, 6, 0), std::make_pair(false, kMaxNamedSections));
  // Existing names still open.
  EXPECT_EQ(gnu(f.a, ".s7", "a"), std::nullopt);
  // Indexes follow the order of opening, so .s7, the eighth, is at 7.
  EXPECT_EQ(f.a.current_section, SectionSelector::named(7));
}

// Without a type word the name itself decides the kind: BSS_C is bss and code_f,x is code. Those
// two become named sections where allowed, whereas DATA and foo select fixed ones.
TEST(SectionDirectives, SectionWithTypeWords) {
  {
    Fresh f;
    ASSERT_EQ(section(f.a, "BSS_C"), std::nullopt);
    ASSERT_EQ(f.a.named_sections.size(), 1u);
    EXPECT_EQ(f.a.named_sections[0].name, ".BSS_C");
    EXPECT_EQ(f.a.named_sections[0].kind, 2);
    EXPECT_EQ(f.a.named_sections[0].nobits, 1);
    EXPECT_EQ(f.a.named_sections[0].flags, 3u);
    EXPECT_EQ(f.a.current_kind, 2);
    EXPECT_FALSE(f.a.flag_section_selected);  // only the GNU form marks a named selection
  }
  {
    Fresh f;
    ASSERT_EQ(section(f.a, "BSS_C", "", false), std::nullopt);
    EXPECT_TRUE(f.a.named_sections.empty());
    EXPECT_EQ(f.a.current_section, SectionSelector::fixed());
    EXPECT_EQ(f.a.current_kind, 2);
  }
  {
    Fresh f;
    ASSERT_EQ(section(f.a, "code_f,x"), std::nullopt);
    ASSERT_EQ(f.a.named_sections.size(), 1u);
    EXPECT_EQ(f.a.named_sections[0].name, ".code_f,x");
    EXPECT_EQ(f.a.named_sections[0].kind, 0);
    EXPECT_EQ(f.a.named_sections[0].flags, 6u);
  }
  {
    Fresh f;
    ASSERT_EQ(section(f.a, "DATA"), std::nullopt);
    EXPECT_EQ(f.a.current_kind, 1);
    EXPECT_TRUE(f.a.named_sections.empty());
  }
  {
    Fresh f;
    // Data is made current first, so that the refusal below can be seen to leave the kind at 1.
    ASSERT_EQ(gnu(f.a, ".data"), std::nullopt);
    EXPECT_EQ(section(f.a, "foo", " bar "),
              "section 'foo': unrecognised type 'bar' — expected CODE/TEXT, DATA or BSS. Defaulting to TEXT would "
              "place this section's contents inside the code segment.");
    EXPECT_EQ(f.a.current_kind, 1);
    // An unknown name alone is accepted as fixed text; its spelling is still recorded in
    // section_names.
    EXPECT_EQ(section(f.a, "foo"), std::nullopt);
    EXPECT_EQ(f.a.current_kind, 0);
    EXPECT_EQ(f.a.current_section, SectionSelector::fixed());
    EXPECT_EQ(f.a.section_names.back(), "foo");
  }
}

// Sets by hand the state that a selection clears. If the offset block stayed active, later output
// would keep moving its counter instead of filling the section.
TEST(SectionDirectives, SelectionEndsOffsetBlockAndOrgRegion) {
  Fresh f;
  f.a.offset_block.active = true;
  f.a.flag_org_used = true;
  f.a.org_state.active = true;
  f.a.org_region_start = 0x100;
  f.a.data.base = 0x4000;
  EXPECT_NE(section(f.a, "foo", "bar"), std::nullopt);
  EXPECT_TRUE(f.a.offset_block.active);  // only a success ends it
  ASSERT_EQ(section(f.a, "data"), std::nullopt);
  EXPECT_FALSE(f.a.offset_block.active);
  EXPECT_FALSE(f.a.flag_org_used);
  EXPECT_FALSE(f.a.org_state.active);
  EXPECT_EQ(f.a.org_region_start, std::nullopt);
  EXPECT_EQ(f.a.data.base, 0u);
  // One bit per kind: data is kind 1, so bit 1 is set. The refused directive left no bit.
  EXPECT_EQ(f.a.sections_used, 0b010);
}

// flag_reopened_with_content makes flat_image_sections_ok fail, so it must rise only when output
// is really split over several names or regions.
TEST(SectionDirectives, ReopenedWithContent) {
  {
    Fresh f;
    select_fixed_section(f.a, 0, "text");
    emit_word(f.a, 0x4E75);
    select_fixed_section(f.a, 0, ".TEXT");
    EXPECT_FALSE(f.a.flag_reopened_with_content);
    select_fixed_section(f.a, 1, "data");
    EXPECT_TRUE(f.a.flag_reopened_with_content);
    // ".TEXT" added no entry because it normalises to the name already there. The kinds run
    // parallel to the names.
    EXPECT_EQ(f.a.section_names, (std::vector<std::string>{"text", "data"}));
    EXPECT_EQ(f.a.section_name_kinds, (std::vector<std::uint8_t>{0, 1}));
  }
  {
    // Text with content under another name than it was opened under.
    Fresh f;
    select_fixed_section(f.a, 0, "text");
    emit_word(f.a, 0x4E75);
    select_fixed_section(f.a, 0, "code");
    EXPECT_FALSE(f.a.flag_reopened_with_content);  // "code" is the name "text"
    select_fixed_section(f.a, 0, "main");
    EXPECT_TRUE(f.a.flag_reopened_with_content);
  }
  {
    // Under ORG a new name before any selection is a second region.
    Fresh f;
    f.a.flag_org_used = true;
    select_fixed_section(f.a, 0, "text");
    EXPECT_TRUE(f.a.flag_reopened_with_content);
  }
  {
    Fresh f;
    select_fixed_section(f.a, 0, "text");
    f.a.flag_org_used = true;
    select_fixed_section(f.a, 1, "data");
    EXPECT_FALSE(f.a.flag_reopened_with_content);  // nothing emitted anywhere yet
  }
}

// Normalising strips blanks, quotes and leading dots and lowers the case; the dot inside the name
// stays.
TEST(SectionDirectives, NameNormalisation) {
  EXPECT_EQ(normalize_section_name("  \"..Text.Foo\"  "), "text.foo");
  EXPECT_EQ(classify_section_name("\"CODE\""), 0);
  EXPECT_EQ(classify_section_name("data"), 1);
  EXPECT_EQ(classify_section_name("..BSS"), 2);
  // 255 means that the name is none of the fixed ones. The whole name has to match, so a bss
  // prefix is not enough.
  EXPECT_EQ(classify_section_name("bss.x"), 255);
  EXPECT_TRUE(bytes_contain('w', "aw"));
  EXPECT_FALSE(bytes_contain('x', ""));
  Fresh f;
  // A name that is empty once blanks and quotes are gone becomes .text, stored here as a named
  // entry at index 0.
  EXPECT_EQ(find_or_add_named_section(f.a, " \"\" ", 0, 0, 0, 6, 0), std::make_pair(true, std::size_t{0}));
  EXPECT_EQ(f.a.named_sections[0].name, ".text");
}

TEST(SectionDirectives, TapeMarkers) {
  Fresh f;
  tape_mark_section(f.a, true);
  EXPECT_TRUE(f.a.tape.markers.empty());
  emit_word(f.a, 0);
  ASSERT_EQ(gnu(f.a, ".rodata.x", "a"), std::nullopt);
  emit_long(f.a, 0);
  tape_mark_section(f.a, false);
  ASSERT_EQ(f.a.tape.markers.size(), 1u);
  const TapeMarker& m = f.a.tape.markers[0];
  // Kind 3 stands for a named section and extra holds its index.
  EXPECT_EQ(m.dest.kind, 3);
  EXPECT_EQ(m.dest.extra, 0);
  // Offsets are per section: the long makes 4, and the word emitted into text earlier does not
  // count.
  EXPECT_EQ(m.start, 4u);
  EXPECT_EQ(m.first_item, 0u);
  EXPECT_EQ(m.absolute, 0);
}

}  // namespace
}  // namespace vq::assembler
