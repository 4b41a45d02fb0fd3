// The link entry and its driver: which reader each input meets, what an
// unreadable input or archive says, the checks between the stages, and the
// limits and assembly of the image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf_builder.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/link/lib.hpp"

namespace vq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An OMAGIC a.out object with no contents: the 32-byte header only.
Bytes empty_aout() {
  // Every size field stays zero. The magic 0x0107 belongs in bytes 2 and 3; the format test below
  // puts the same two bytes at the front and expects a refusal.
  Bytes out(32, 0);
  out[1] = 0x02;
  out[2] = 0x01;
  out[3] = 0x07;
  return out;
}

// An ELF object with one text section holding `code`.
Bytes elf_with_text(Bytes code) {
  // The builder fills in the rest of the object; a test that needs one readable input only chooses
  // the code bytes.
  testing::ElfBuilder b;
  b.sections.push_back({.name = ".text", .flags = testing::kAlloc | testing::kExec, .data = std::move(code), .align = 2});
  return b.build();
}

// A layout by its regions alone.
LinkLayout regions(std::uint32_t text_size, std::uint32_t data_start, std::uint32_t data_size,
                   std::uint32_t bss_start, std::uint32_t bss_size) {
  // The list of placed sections stays empty, so a check given this layout can judge only the
  // region bounds.
  LinkLayout out;
  out.text_size = text_size;
  out.data_start = data_start;
  out.data_size = data_size;
  out.bss_start = bss_start;
  out.bss_size = bss_size;
  return out;
}

// Renders the diagnostics in the order they were reported. The tests compare the whole list, so an
// extra, a missing or a reordered message fails as surely as a wrong text.
std::vector<std::string> rendered(const std::vector<LinkDiagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(format_link_diagnostic(d));
  return out;
}

// Runs inputs that are complete, cut short or foreign through the one entry and tells the chosen
// reader by the outcome or by the message.
TEST(LinkObjectFormat, ChosenByTheFirstBytes) {
  // The reader's own refusal shows which reader a short input met.
  std::vector<LinkDiagnostic> dri_short;
  (void)read_dri_object(Bytes{0x60, 0x1A, 0x00}, "x.o", dri_short);
  // The case table below takes element 0 of this list, so the test must stop here if the reader
  // reported nothing.
  ASSERT_EQ(dri_short.size(), 1u);

  // One input, whether it reads as an object, and the full list of messages it must leave.
  struct Case {
    const char* what;
    Bytes bytes;
    bool read;
    std::vector<std::string> messages;
  };
  // Two bytes, 60 1A, are enough to choose the DRI reader, which then refuses the short input
  // itself. Three ELF bytes are not enough: without the fourth byte of the magic the input counts
  // as unknown.
  const Case cases[] = {
      {"ELF", elf_with_text({0x4E, 0x75}), true, {}},
      {"a.out", empty_aout(), true, {}},
      {"three DRI bytes", {0x60, 0x1A, 0x00}, false, {format_link_diagnostic(dri_short[0])}},
      {"three ELF bytes", {0x7F, 0x45, 0x4C}, false, {"x.o: error: unknown object format (not ELF or DRI)"}},
      {"empty", {}, false, {"x.o: error: unknown object format (not ELF or DRI)"}},
      {"a.out magic in the first bytes", {0x01, 0x07, 0x00, 0x00}, false,
       {"x.o: error: unknown object format (not ELF or DRI)"}},
  };
  for (const auto& c : cases) {
    std::vector<LinkDiagnostic> diags;
    const auto object = read_link_object(c.bytes, "x.o", diags);
    EXPECT_EQ(object.has_value(), c.read) << c.what;
    EXPECT_EQ(rendered(diags), c.messages) << c.what;
    // The name passed in becomes the object's name; it is checked only where an object came back,
    // as a refused input has none.
    if (object) {
      EXPECT_EQ(object->name, "x.o") << c.what;
    }
  }
}

TEST(LinkDriver, ReportsEveryBadInputBeforeFailing) {
  // These four bytes match no known format. The good object stands between two bad ones, so the
  // second report shows that reading went on past both a failure and a success.
  const Bytes bad{0x12, 0x34, 0x56, 0x78};
  const Bytes good = elf_with_text({0x4E, 0x75});
  const std::vector<LinkInput> inputs{{"a.o", bad, false}, {"b.o", good, false}, {"c.o", bad, false}};
  const auto result = link_objects(inputs, LinkOptions{});
  ASSERT_FALSE(result.has_value());
  // Both bad inputs are named, in input order, and the readable b.o adds nothing to the list.
  EXPECT_EQ(rendered(result.error()), (std::vector<std::string>{"a.o: error: unknown object format (not ELF or DRI)",
                                                                 "c.o: error: unknown object format (not ELF or DRI)"}));
}

TEST(LinkDriver, ArchivesAreReadBeforeObjects) {
  // The archive's refusal comes first although the object comes first in
  // the input list: archives are parsed, checked, then objects read.
  const std::string not_ar = "not an archive";
  const Bytes bad_archive(not_ar.begin(), not_ar.end());
  // Four zero bytes are no known object either. Were objects still read after an archive failed,
  // o.o would add a second message and the comparison below would fail.
  const Bytes bad_object{0, 0, 0, 0};
  const std::vector<LinkInput> inputs{{"o.o", bad_object, false}, {"lib.a", bad_archive, true}};
  const auto result = link_objects(inputs, LinkOptions{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(rendered(result.error()),
            (std::vector<std::string>{"lib.a: error: not a valid ar archive (bad magic)"}));
}

TEST(LinkDriver, ArchiveWarningsNameTheArchive) {
  // A member header that promises more bytes than follow: the reader warns
  // and stops its scan; the link goes on.
  std::string ar = "!<arch>\n";
  // An ar member header has fixed columns: name 16, date 12, owner 6, group 6, mode 8, size 10,
  // and two closing bytes. The size column here promises 100 bytes.
  std::string header = "m.o/            0           0     0     644     100       `\n";
  // The header is spaced by hand. One blank too many would shift the columns and test a different
  // fault, so its length is checked first.
  ASSERT_EQ(header.size(), 60u);
  // Only 5 of the promised 100 bytes follow.
  ar += header + "short";
  const Bytes archive(ar.begin(), ar.end());
  const std::vector<LinkInput> inputs{{"lib.a", archive, true}};
  const auto result = link_objects(inputs, LinkOptions{});
  // A link of nothing succeeds and hands the warning back with the output.
  ASSERT_TRUE(result) << format_link_diagnostic(result.error().front());
  ASSERT_EQ(result->warnings.size(), 1u);
  EXPECT_EQ(result->warnings[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(result->warnings[0].file, "lib.a");
  // The member header starts right behind the 8-byte archive magic, hence offset 8.
  EXPECT_NE(result->warnings[0].message.find("offset 8"), std::string::npos) << result->warnings[0].message;
  // With an error as well, the failure hands back both, in the order found.
  const Bytes bad{0, 0, 0, 0};
  // The archive stands first and is also read first, so its warning must precede the error from
  // x.o.
  const std::vector<LinkInput> with_bad{{"lib.a", archive, true}, {"x.o", bad, false}};
  const auto failed = link_objects(with_bad, LinkOptions{});
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().size(), 2u);
  EXPECT_EQ(failed.error()[0].severity, DiagnosticSeverity::Warning);
  EXPECT_EQ(format_link_diagnostic(failed.error()[1]), "x.o: error: unknown object format (not ELF or DRI)");
}

// Checks how the options of a link turn into those of the layout, first for a program and then for
// a relocatable output with the same settings left on.
TEST(LinkDriver, LayoutOptionsFollowTheLinkOptions) {
  LinkOptions o;
  o.data_start = 0x100;
  o.min_section_align = 4;
  o.base_address = 0x10000;
  o.identity_marker = true;
  o.small_data = true;
  o.relax_all = true;
  // The pair is an object number and a section number, the form in which entry_section_of returns
  // the entry.
  const auto entry = std::optional<std::pair<std::uint32_t, std::uint16_t>>({2, 3});
  LayoutOptions l = layout_options_for(o, entry);
  EXPECT_EQ(l.data_start, 0x100u);
  EXPECT_FALSE(l.bss_start);
  EXPECT_EQ(l.entry_section, entry);
  EXPECT_EQ(l.min_align, 4u);
  EXPECT_EQ(l.bss_align_floor, 4u);
  EXPECT_EQ(l.base, 0x10000u);
  EXPECT_EQ(l.marker_size, 6u);
  EXPECT_TRUE(l.reserve_marker);
  EXPECT_TRUE(l.small_data);
  EXPECT_TRUE(l.relax_all);

  // The other options keep their values: identity_marker is still on, yet a relocatable output
  // must reserve no marker and drop the entry section. The word alignment lowers the floor of the
  // bss from 4 to 2.
  o.word_bss_align = true;
  o.relocatable = true;
  l = layout_options_for(o, entry);
  EXPECT_EQ(l.bss_align_floor, 2u);
  EXPECT_FALSE(l.reserve_marker);
  EXPECT_FALSE(l.entry_section);
}

// The entry is looked up by name among the global definitions and answered as a pair of object and
// section number; a definition outside a section gives no entry.
TEST(LinkDriver, EntrySection) {
  GlobalSymbolTable table;
  // The third field is the object number and the fourth the section number again, so this
  // definition must come back as {2, 1}.
  table.globals["_start"] = SymbolDef{SectionIndex::idx(1), 0, 2, 1, SymbolBinding::Global};
  table.globals["__start"] = SymbolDef{SectionIndex::idx(4), 0, 3, 4, SymbolBinding::Global};
  table.globals["main"] = SymbolDef{SectionIndex::idx(0x8001), 0, 1, 0x8001, SymbolBinding::Global};
  table.globals["abs"] = SymbolDef{SectionIndex::abs(), 0x40, 0, -1, SymbolBinding::Global};
  table.weaks["weak_entry"] = SymbolDef{SectionIndex::idx(0), 0, 0, 0, SymbolBinding::Weak};

  using Entry = std::optional<std::pair<std::uint32_t, std::uint16_t>>;
  struct Case {
    std::optional<std::string> name;
    Entry expected;
  };
  const Case cases[] = {
      {std::nullopt, Entry({2, 1})},
      {"main", Entry({1, 0x8001})},  // a section number above 32767 still names a section
      {"__start", Entry({3, 4})},
      {"abs", std::nullopt},
      {"missing", std::nullopt},
      {"weak_entry", std::nullopt},  // globals only
  };
  // With no name given, _start wins while both default names are defined.
  for (const auto& c : cases) {
    LinkOptions o;
    o.entry_name = c.name;
    EXPECT_EQ(entry_section_of(table, o), c.expected) << c.name.value_or("(default)");
  }
  // Once _start is gone the default falls back to __start, here section 4 of object 3.
  table.globals.erase("_start");
  EXPECT_EQ(entry_section_of(table, LinkOptions{}), Entry({3, 4}));
  // A relocatable link has no entry section, although __start is still in the table.
  LinkOptions relocatable;
  relocatable.relocatable = true;
  EXPECT_EQ(entry_section_of(table, relocatable), std::nullopt);
}

// Checks the limit from both sides: a region that ends exactly at 256 MiB passes, one byte more
// fails.
TEST(LinkDriver, ImageSizeLimit) {
  constexpr std::uint32_t kLimit = 0x10000000;
  const std::string too_large = "<link>: error: layout exceeds maximum supported image size (256 MiB)";
  struct Case {
    const char* what;
    LinkLayout layout;
    bool passes;
  };
  // In the two bss cases the region starts at 0x200, so a size of kLimit - 0x200 ends exactly at
  // the limit and kLimit - 0x1FF ends one byte past it.
  const Case cases[] = {
      {"text exactly 256 MiB", regions(kLimit, kLimit, 0, kLimit, 0), true},
      {"text one byte more", regions(kLimit + 1, kLimit + 2, 0, kLimit + 2, 0), false},
      {"data and bss end exactly at the limit",
       regions(0, 0x100, 0x100, 0x200, kLimit - 0x200), true},
      {"bss one byte past the limit",
       regions(0, 0x100, 0x100, 0x200, kLimit - 0x1FF), false},
      // Each part in range, their sum not: a 32-bit sum would wrap to a
      // small value and pass.
      {"sum past the limit", regions(0, 0, 0, kLimit, kLimit), false},
      {"data size alone", regions(0, 0, kLimit + 1, kLimit + 1, 0), false},
  };
  for (const auto& c : cases) {
    std::vector<LinkDiagnostic> diags;
    EXPECT_EQ(check_image_limits(c.layout, LinkOptions{}, diags), c.passes) << c.what;
    // A layout that passes must also leave the list empty; one that fails gives this message once.
    EXPECT_EQ(rendered(diags), c.passes ? std::vector<std::string>{} : std::vector<std::string>{too_large}) << c.what;
  }
}

// Regions may touch but not overlap. The options say which start was given explicitly, and the
// layout holds the starts and sizes that resulted.
TEST(LinkDriver, ExplicitRegionStartsMustNotOverlap) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> data_start, bss_start;
    LinkLayout layout;
    const char* message;  // nullptr: passes
  };
  // In most cases the text ends at 0x20 and 8 bytes of data follow, so the data ends at 0x28: a
  // bss start of 0x28 passes and 0x24 fails. The last case moves only the data, whose end 0x108
  // then passes the bss start that was not moved with it.
  const Case cases[] = {
      {"data at the end of the text", 0x20, std::nullopt,
       regions(0x20, 0x20, 8, 0x28, 0), nullptr},
      {"data inside the text", 0x10, std::nullopt,
       regions(0x20, 0x10, 8, 0x28, 0),
       "<link>: error: explicit data_start 0x10 lies inside the text region (text ends at 0x20)"},
      {"bss at the end of the data", std::nullopt, 0x28,
       regions(0x20, 0x20, 8, 0x28, 0), nullptr},
      {"bss inside the data", std::nullopt, 0x24,
       regions(0x20, 0x20, 8, 0x24, 0),
       "<link>: error: explicit bss_start 0x24 lies below the end of the data region (0x28)"},
      {"bss below the data", std::nullopt, 0x4,
       regions(0x20, 0x20, 8, 0x4, 0),
       "<link>: error: explicit bss_start 0x4 lies below the end of the data region (0x28)"},
      {"data moved past the computed bss", 0x100, std::nullopt,
       regions(0x20, 0x100, 8, 0x28, 0),
       "<link>: error: explicit data_start 0x100 puts the end of the data region (0x108) past the start of the bss "
       "region (0x28)"},
  };
  for (const auto& c : cases) {
    LinkOptions o;
    o.data_start = c.data_start;
    o.bss_start = c.bss_start;
    std::vector<LinkDiagnostic> diags;
    EXPECT_EQ(check_image_limits(c.layout, o, diags), c.message == nullptr) << c.what;
    EXPECT_EQ(rendered(diags), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.what;
  }
}

// Copies section bytes to their placed offsets. The text buffer must reach up to the data start,
// and bytes that would run past the data buffer must be cut off.
TEST(LinkDriver, AssemblesTheImage) {
  const Bytes text_a{1, 2, 3, 4}, text_b{5, 6}, data_a{7, 8, 9}, long_data{10, 11, 12, 13, 14};
  std::vector<LinkObject> objects(2);
  objects[0].sections = {{.name = ".text", .data = text_a, .size = 4, .kind = SectionKind::Text},
                         {.name = ".data", .data = data_a, .size = 3, .kind = SectionKind::Data},
                         {.name = ".bss", .size = 16, .kind = SectionKind::Bss}};
  objects[1].sections = {{.name = ".text", .data = text_b, .size = 2, .kind = SectionKind::Text},
                         {.name = ".data", .data = long_data, .size = 5, .kind = SectionKind::Data}};
  // Placed out of address order, with the marker room at the front and a
  // data section whose bytes run past the data buffer.
  LinkLayout layout{.placed = {{0, 0, 8, 4, 2, SectionKind::Text},
                               {0, 1, 0, 3, 1, SectionKind::Data},
                               {0, 2, 0, 16, 4, SectionKind::Bss},
                               {1, 0, 6, 2, 2, SectionKind::Text},
                               {1, 1, 4, 5, 1, SectionKind::Data}},
                    .text_size = 12,
                    .data_size = 7,
                    .bss_size = 16,
                    .data_start = 14,
                    .bss_start = 24};
  // The text buffer is 14 bytes long, the data start, although the text ends at 12; the last two
  // are padding. The six marker bytes fill the room in front of the section placed at 6.
  const ImageBuffers image = assemble_image(objects, layout, true);
  EXPECT_EQ(image.text, (Bytes{0x60, 0x04, 0x56, 0x51, 0x43, 0x43, 5, 6, 1, 2, 3, 4, 0, 0}));
  // The second data section starts at 4 and has 5 bytes, but the buffer holds 7, so only 10, 11
  // and 12 are copied. Byte 3 is the gap between the sections and stays zero.
  EXPECT_EQ(image.data, (Bytes{7, 8, 9, 0, 10, 11, 12}));
  // Without the marker its room stays zero and no section moves, since the offsets come from the
  // layout alone.
  const ImageBuffers plain = assemble_image(objects, layout, false);
  EXPECT_EQ(plain.text, (Bytes{0, 0, 0, 0, 0, 0, 5, 6, 1, 2, 3, 4, 0, 0}));
}

}  // namespace
}  // namespace vq::link
