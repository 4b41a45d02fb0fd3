#include "objects/object_strings.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objects/object_loaders.hpp"
#include "objects_fixtures.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {
namespace {

using vq::link::ObjectFile;
using vq::link::ObjectReloc;
using vq::link::ObjectSection;
using vq::link::ObjectSymbol;
using vq::link::SectionIndex;
using vq::link::SectionKind;

// The report's fixed settings.
const StringsOptions kReport{4, 8, 4096, 40, StringCharset::Ascii, false};

struct Row {
  std::string section;
  std::uint32_t addr = 0;
  std::string text;
  bool referenced = false;
  std::optional<std::string> label;
  StringRegion region = StringRegion::Data;

  friend bool operator==(const Row&, const Row&) = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.section << "@" << r.addr << " \"" << r.text << "\" ref=" << r.referenced
      << " label=" << r.label.value_or("-") << " region=" << static_cast<int>(r.region);
}

std::vector<Row> rows_of(const std::vector<StringCandidate>& found) {
  std::vector<Row> out;
  for (const StringCandidate& c : found) {
    const auto* section = std::get_if<SegmentSection>(&c.segment);
    out.push_back({section != nullptr ? section->name : "?", c.addr, c.text, c.referenced, c.label, c.region});
  }
  return out;
}

// Each row's file offset holds its text in the object file.
void expect_file_offsets(const std::vector<StringCandidate>& found, const std::vector<std::uint8_t>& file) {
  for (const StringCandidate& c : found) {
    ASSERT_LE(c.file_off + c.text.size(), file.size()) << c.text;
    EXPECT_EQ(std::string(file.begin() + static_cast<std::ptrdiff_t>(c.file_off),
                          file.begin() + static_cast<std::ptrdiff_t>(c.file_off + c.text.size())),
              c.text);
  }
}

TEST(ScanObjectStrings, CompiledObjectSectionBySection) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-gcc");
  constexpr std::string_view source = R"(
extern void puts_fn(const char *);
const char banner[] = "Banner text of the data";
char msg_buf[] = "A writable message";
void hello(void) { puts_fn("Hello, object world"); puts_fn("Second literal here"); puts_fn(banner); }
)";
  const auto file = testing::build_object("a.c", source, testing::kCompile);
  ASSERT_TRUE(file);
  const auto object = load_elf_object(*file);
  ASSERT_TRUE(object) << object.error().message();
  const auto found = scan_object_strings(vq::link::object_rows(*object), *object, kReport);
  // The literals are reached through relocations against their section's
  // symbol; the named arrays are reached through their own symbols, so they
  // carry labels but count as unreferenced.
  const std::vector<Row> want = {
      {".data", 0, "A writable message", false, "msg_buf"},
      {".rodata.str1.1", 0, "Hello, object world", true, std::nullopt},
      {".rodata.str1.1", 0x14, "Second literal here", true, std::nullopt},
      {".rodata", 0, "Banner text of the data", false, "banner"},
  };
  EXPECT_EQ(rows_of(found), want);
  expect_file_offsets(found, *file);
}

TEST(ScanObjectStrings, CodeSectionKeepsOnlyReferencedStrings) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  constexpr std::string_view source = R"(
        .text
        .globl  start
start:  move.l  #msg,%d0
        rts
        .asciz  "Unreferenced words in code"
msg:    .asciz  "Referenced from the code"
)";
  const auto file = testing::build_object("a.s", source, testing::kAssemble);
  ASSERT_TRUE(file);
  const auto object = load_elf_object(*file);
  ASSERT_TRUE(object) << object.error().message();
  const auto rows = vq::link::object_rows(*object);
  const auto found = scan_object_strings(rows, *object, kReport);
  EXPECT_EQ(rows_of(found), (std::vector<Row>{{".text", 0x23, "Referenced from the code", true, "msg"}}));
  expect_file_offsets(found, *file);

  // Asked for code runs too, the unreferenced one is there as code, run on
  // from the printable RTS word before it.
  StringsOptions with_code = kReport;
  with_code.include_code = true;
  const auto all = rows_of(scan_object_strings(rows, *object, with_code));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "NuUnreferenced words in code");
  EXPECT_EQ(all[0].region, StringRegion::Code);
}

// A model made by hand: kinds decide what is scanned and how, whatever the
// names say.
TEST(ScanObjectStrings, KindsDecideWhatIsScanned) {
  static const std::vector<std::uint8_t> bytes = [] {
    const std::string_view s("RESERVED SPACE\0first\0second\0", 28);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  }();
  const std::span<const std::uint8_t> all(bytes);
  ObjectFile object;
  // A bss section is never scanned, even with bytes (a GST bss keeps its
  // reserved bytes).
  object.sections.push_back(ObjectSection{.name = ".data", .data = all.first(15), .size = 15, .addr = 0x40,
                                          .offset = 0x200, .kind = SectionKind::Bss});
  object.sections.push_back(ObjectSection{.name = "notes", .data = all.subspan(15), .size = 13, .addr = 0x100,
                                          .offset = 0x300, .kind = SectionKind::Other});
  // Named "BSS" but empty: nothing to scan.
  object.sections.push_back(ObjectSection{.name = "BSS", .size = 64, .kind = SectionKind::Data});
  object.symbols = {
      ObjectSymbol{.section = SectionIndex::idx(1)},
      ObjectSymbol{.name = "greeting", .value = 0x106, .section = SectionIndex::idx(1)},
      ObjectSymbol{.name = "elsewhere", .value = 0x100, .section = SectionIndex::idx(0)},
  };
  // Against the section symbol: section address + addend is referenced.
  // Against the named symbol: no section is named "greeting".
  object.relocs = {ObjectReloc{.offset = 0, .symbol = 0, .addend = 6, .section = 1},
                   ObjectReloc{.offset = 4, .symbol = 1, .addend = -6, .section = 1}};
  StringsOptions options = kReport;
  options.min_score = 0;
  const auto found = scan_object_strings(vq::link::object_rows(object), object, options);
  EXPECT_EQ(rows_of(found), (std::vector<Row>{{"notes", 0x100, "first", false, std::nullopt},
                                              {"notes", 0x106, "second", true, "greeting"}}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].file_off, 0x300u);
  EXPECT_EQ(found[1].file_off, 0x306u);
}

}  // namespace
}  // namespace zuviz
