// The Pure C reader: what the writer writes reads back, and files made by
// hand show the header checks, the record walk with its long skips, the
// definitions and segment names the fixups resolve against, and the errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "object_model_view.hpp"
#include "vq/assembler/purec.hpp"

namespace vq::assembler {
namespace {

using namespace vq::assembler::testing;
using Bytes = std::vector<std::uint8_t>;
using Rec = objfmt::PureCFixupRecord;

// A file of the given image, records and names (the names' area padded to
// an even length, as the writer does).
Bytes purec_file(const Bytes& image, const std::vector<Rec>& records, const std::vector<std::string>& names,
                 std::size_t fixup_extra = 0) {
  Bytes fixups;
  for (const Rec& r : records) {
    const auto b = objfmt::encode_purec_fixup(r);
    fixups.insert(fixups.end(), b.begin(), b.end());
  }
  fixups.resize(fixups.size() + fixup_extra, 0xEE);
  Bytes area;
  for (const std::string& n : names) {
    area.push_back(static_cast<std::uint8_t>(n.size()));
    area.insert(area.end(), n.begin(), n.end());
  }
  if (area.size() % 2 != 0) area.push_back(0);
  const auto h = objfmt::encode_purec_header({.image_size = static_cast<std::uint32_t>(image.size()),
                                              .fixup_size = static_cast<std::uint32_t>(fixups.size()),
                                              .name_size = static_cast<std::uint32_t>(area.size())});
  Bytes out;
  out.reserve(h.size() + image.size() + fixups.size() + area.size());
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), image.begin(), image.end());
  out.insert(out.end(), fixups.begin(), fixups.end());
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

struct RelocRow {
  std::uint32_t offset;
  std::string target;  // a symbol name, or "@text", "@data", "@bss"
  std::int32_t addend;
  AsmRelocKind kind;
  friend bool operator==(const RelocRow&, const RelocRow&) = default;
};
void PrintTo(const RelocRow& r, std::ostream* os) {
  *os << r.offset << " " << r.target << "+" << r.addend << " " << reloc_kind_name(r.kind);
}
std::vector<RelocRow> rows(const std::vector<AsmReloc>& relocs) {
  std::vector<RelocRow> out;
  for (const AsmReloc& r : relocs) {
    static constexpr const char* kSections[] = {"@text", "@data", "@bss"};
    out.push_back({r.offset, r.symbol ? *r.symbol : kSections[r.section.code % 3], r.addend, r.kind});
  }
  return out;
}

TEST(PureCReader, ReadsBackWhatTheWriterWrote) {
  Fresh f;
  put_bytes(f.a.text, {0x4E, 0xB9, 0, 0, 0, 0, 0x41, 0xF9, 0, 0, 0, 0, 0x43, 0xF9, 0, 0, 0, 0, 0x61, 0x00, 0, 0});
  put_bytes(f.a.data, {1, 2, 3, 4, 0, 0, 7, 8});
  f.a.bss.pending_fill = 0x300;
  symtab_insert(f.a.symbols, "main", 0, kText, true);
  symtab_insert(f.a.symbols, "loop", 6, kText, false);
  symtab_insert(f.a.symbols, "tab", 4, kData, true);
  symtab_insert(f.a.symbols, "buf", 0x200, kBss, true);
  declare_external(f.a.symbols, "printf");
  f.a.text.relocations = {symbol_reloc("printf", 2, AsmRelocKind::Abs32, 6), section_reloc(1, 8, AsmRelocKind::Abs32, 4),
                          section_reloc(2, 14, AsmRelocKind::Abs32, 0x208),
                          symbol_reloc("printf", 20, AsmRelocKind::Pc16, -2)};
  f.a.data.relocations = {section_reloc(0, 4, AsmRelocKind::Abs16, 6)};
  const auto file = write_purec_object(f.a, f.a.symbols);
  ASSERT_TRUE(file.has_value());
  const auto object = read_purec_object(*file);
  ASSERT_TRUE(object.has_value()) << object.error().message();
  EXPECT_EQ(object->text, Bytes(file->begin() + 32, file->begin() + 32 + 22));
  EXPECT_EQ(object->data, Bytes(file->begin() + 32 + 22, file->begin() + 32 + 30));
  EXPECT_EQ(object->bss_size, 0x300u);
  std::vector<PureCSymbol> symbols = object->symbols;
  std::sort(symbols.begin(), symbols.end(), [](const auto& l, const auto& r) { return l.name < r.name; });
  EXPECT_EQ(symbols, (std::vector<PureCSymbol>{{"buf", kBss, 0x200}, {"main", kText, 0}, {"tab", kData, 4}}));
  EXPECT_EQ(rows(object->text_relocations), rows(f.a.text.relocations));
  EXPECT_EQ(rows(object->data_relocations), rows(f.a.data.relocations));
}

TEST(PureCReader, HeaderChecks) {
  const Bytes good = purec_file({1, 2}, {{3, 0, 0xFFFF}, {1, 2, 0xFFFF}}, {});
  EXPECT_TRUE(read_purec_object(good).has_value());
  struct Row {
    const char* what;
    Bytes file;
    PureCObjectError error;
  };
  const auto patched = [&](std::size_t at, std::uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return b;
  };
  const Row rows_[] = {
      {"one byte", {0x4E}, PureCObjectError::bad_magic()},
      {"another magic", Bytes{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PureCObjectError::bad_magic()},
      {"15 bytes", Bytes{0x4E, 0xFA, 0, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, PureCObjectError::truncated()},
      {"negative image", patched(4, 0xFFFFFFFE), PureCObjectError::truncated()},
      {"image past the file", patched(4, 0x7FFFFFFF), PureCObjectError::truncated()},
      {"negative fixups", patched(8, 0x80000000), PureCObjectError::truncated()},
      {"fixups past the file", patched(8, 9), PureCObjectError::truncated()},
      {"data start past the image", purec_file({1, 2}, {{3, 0, 0xFFFF}, {4, 4, 0xFFFF}, {1, 0, 0xFFFF}}, {}),
       PureCObjectError::truncated()},
      {"a definition past the names", purec_file({1, 2}, {{3, 0, 0xFFFF}, {8, 0, 1}}, {"a"}),
       PureCObjectError::bad_name_index(1)},
      {"a field past the image", purec_file({1, 2}, {{3, 0, 0xFFFF}, {11, 3, 0xFFFF}}, {}),
       PureCObjectError::reloc_offset_out_of_range(3)},
      {"a field past the names", purec_file({0, 0, 0, 0}, {{3, 0, 0xFFFF}, {11, 0, 5}}, {"a"}),
       PureCObjectError::bad_name_index(5)},
  };
  for (const Row& row : rows_) {
    const auto out = read_purec_object(row.file);
    ASSERT_FALSE(out.has_value()) << row.what;
    EXPECT_EQ(out.error(), row.error) << row.what << ": " << out.error().message();
  }
  // A name area that does not fit is no error: there are no names.
  EXPECT_TRUE(read_purec_object(patched(12, 1000)).has_value());
}

TEST(PureCReader, RecordWalk) {
  {
    // A fixup area of 6 bytes holds one record.
    const auto out = read_purec_object(purec_file({0, 0, 0, 0}, {{5, 0, 0xFFFF}}, {}, 2));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->bss_size, 0u);
  }
  {
    // A long skip as the last record moves on with a low byte of 0.
    const auto out = read_purec_object(purec_file({}, {{5, 0, 0xFFFF}, {2, 0, 0x0001}}, {}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->bss_size, 0x100u);
  }
  {
    // A long skip carries the upper bits of the next delta; a bss of 4 GiB
    // less a byte is a size only.
    const auto out = read_purec_object(
        purec_file({}, {{5, 0, 0xFFFF}, {2, 0xFF, 0xFFFF}, {1, 0xFF, 0xFFFF}}, {}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->bss_size, 0xFFFFFFFFu);
  }
  {
    // The later definition counts; code 7 with no name and a field with no
    // name and no definition.
    const Bytes image{0, 0, 0, 0, 0, 0, 0, 5};
    const auto out = read_purec_object(purec_file(
        image, {{3, 0, 0xFFFF}, {8, 0, 0}, {7, 2, 0xFFFF}, {8, 2, 0}, {11, 0, 0xFFFF}, {11, 0, 0}, {1, 4, 0xFFFF}},
        {"start"}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->symbols, (std::vector<PureCSymbol>{{"start", kText, 4}}));
    EXPECT_EQ(rows(out->text_relocations),
              (std::vector<RelocRow>{{4, "", 5, AsmRelocKind::Abs32}, {4, "@text", 5 + 4, AsmRelocKind::Abs32}}));
  }
  {
    // A field at the end of the image reads 0; the kinds of the codes the
    // writer never writes; fields beyond the text go to the data.
    const auto out = read_purec_object(purec_file(
        {0xFF, 0xFE, 0x80, 0xAA},
        {{3, 0, 0xFFFF}, {16, 0, 0xFFFF}, {4, 2, 0xFFFF}, {18, 0, 0xFFFF}, {17, 1, 0xFFFF}, {13, 1, 0xFFFF}, {6, 0, 0xFFFF}},
        {}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(rows(out->text_relocations), (std::vector<RelocRow>{{0, "", -2, AsmRelocKind::Pc16}}));
    EXPECT_EQ(rows(out->data_relocations), (std::vector<RelocRow>{{0, "", -128, AsmRelocKind::Pc8},
                                                                 {1, "", static_cast<std::int32_t>(0xFFFFAA00), AsmRelocKind::Pc16},
                                                                 {2, "", 0, AsmRelocKind::Pc32}}));
  }
  {
    // Definitions and segment names in data and bss resolve to those
    // sections, their offsets counted from the section's start.
    const Bytes image{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2};
    const auto out = read_purec_object(purec_file(
        image,
        {{3, 0, 0xFFFF}, {11, 4, 2}, {4, 4, 0xFFFF}, {9, 0, 3}, {10, 0, 1}, {11, 0, 3}, {5, 4, 0xFFFF}, {9, 0, 4},
         {8, 8, 0}, {1, 8, 0xFFFF}},
        {"buf", "tab", "", "", ""}));
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_EQ(out->bss_size, 16u);
    EXPECT_EQ(out->symbols, (std::vector<PureCSymbol>{{"buf", kBss, 8}}));
    EXPECT_EQ(rows(out->text_relocations), (std::vector<RelocRow>{{4, "", 1, AsmRelocKind::Abs32}}));
    EXPECT_EQ(rows(out->data_relocations), (std::vector<RelocRow>{{0, "@data", 2, AsmRelocKind::Abs32}}));
  }
}

}  // namespace
}  // namespace vq::assembler
