// The report record of an object (what each selection gathers), its text
// report and the products made for an object: on objects the cross
// assembler made and on small hand-made models where a case needs one.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "objects/elf_report.hpp"
#include "objects/object_inspect.hpp"
#include "objects/object_products.hpp"
#include "objects/object_strings.hpp"
#include "objects_fixtures.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {
namespace {

namespace lk = vq::link;
using Bytes = std::vector<std::uint8_t>;

// extb.l d0 (68020 and up), then rts.
const Bytes k68020Code{0x49, 0xC0, 0x4E, 0x75};

// The section is a view over `data`, not a copy, so the caller's bytes must outlive the returned
// object; a temporary would leave it dangling. The kind is fixed to Other, which leaves the name
// and the flags to decide whether the section counts as code.
lk::ObjectFile one_section(std::string_view name, std::uint32_t flags, const Bytes& data) {
  lk::ObjectFile object;
  lk::ObjectSection s = testing::object_section(name, lk::SectionKind::Other, data);
  s.flags = flags;
  object.sections.push_back(s);
  return object;
}

// Nothing is switched on here, so a report built from this selection is empty until a test sets
// the parts it wants.
InspectSelection views() {
  InspectSelection s;
  s.mode = InspectMode::Views;
  return s;
}

// The same selection as a bare inspect: the header and section table are shown, and the Summary
// mode adds the counts.
InspectSelection summary() {
  InspectSelection s;
  s.mode = InspectMode::Summary;
  s.header = s.sections = true;
  return s;
}

// A routine calling a helper, a message in the data that the code loads,
// and a global in the bss.
constexpr const char* kSource =
    "\t.text\n\t.globl\tstart\nstart:\n\tlea\tmessage,%a0\n\tbsr\thelper\n\tmove.l\t%d0,count\n\trts\n"
    "helper:\n\tmoveq\t#1,%d0\n\trts\n"
    "\t.data\nmessage:\n\t.asciz\t\"Hello from the data section\"\n"
    "\t.bss\n\t.globl\tcount\ncount:\n\t.space\t4\n";

TEST(ObjectCpuReport, SectionsThatCount) {
  // Declared before the table because a case below holds a view of it.
  const Bytes empty;
  const struct {
    const char* what;
    lk::ObjectFile object;
    const char* min_cpu;
    std::uint64_t total;
  } cases[] = {
      // Named ".text": walked although its flags do not say executable.
      {"plain .text", one_section(".text", 0, k68020Code), "68020", 2},
      {"executable", one_section("code", 4, k68020Code), "68020", 2},
      {"neither", one_section("code", 2, k68020Code), "68000", 0},
      {"executable without data", one_section("code", 4, empty), "68000", 0},
      {"no section", lk::ObjectFile{}, "68000", 0},
  };
  for (const auto& c : cases) {
    // The model passed in is the M68000 throughout, yet the first two cases report 68020: the
    // minimum comes from the instructions found and is not capped by the model. Their total of 2
    // is extb.l and rts. Where no section is walked, the result stays at 68000 with a total of 0.
    const CpuReport r = object_cpu_report(c.object, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
    EXPECT_EQ(r.min_cpu, c.min_cpu) << c.what;
    EXPECT_EQ(r.total_insns, c.total) << c.what;
  }
}

TEST(ObjectCpuReport, SymbolsSeedTheWalkPastData) {
  // dc.w $FFFF cuts the walk from the start; the global symbol behind it
  // starts a second walk that finds the 68020 instruction.
  const Bytes code{0x4E, 0x75, 0xFF, 0xFF, 0x49, 0xC0, 0x4E, 0x75};
  lk::ObjectFile object = one_section(".text", 6, code);
  // The object has no symbols yet, so the extb.l at offset 4 is not reached and the minimum stays
  // at the base model.
  EXPECT_EQ(object_cpu_report(object, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None).min_cpu, "68000");
  object.symbols.push_back(testing::defined_symbol("later", 4));
  const CpuReport r = object_cpu_report(object, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None);
  EXPECT_EQ(r.min_cpu, "68020");
  ASSERT_EQ(r.non_68000_insns.size(), 1U);
  // The section starts at address 0, so the offset in the bytes and the reported address are the
  // same. The rts after it is a base instruction and is not listed.
  EXPECT_EQ(r.non_68000_insns[0].address, 4U);
  // An odd or outside address is no seed.
  object.symbols[0].value = 5;
  // Address 5 is inside the eight bytes, so it is dropped for being odd and not for being out of
  // range. With that seed gone the result is again that of the walk from the start.
  EXPECT_EQ(object_cpu_report(object, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None).min_cpu, "68000");
}

// This is the fallback that finds routines from the rows alone, without decoding code. It needs
// both a named symbol and a TEXT section of the same name to give a row.
TEST(TextSymbolFunctionRows, RoutinesRunToTheNextSymbol) {
  lk::ObjectRows rows;
  EXPECT_TRUE(text_symbol_function_rows(rows).empty());
  rows.symbols = {{"b", "global", ".text", 0x10, 0}, {"a", "global", ".text", 0x0, 0},
                  {"a2", "local", ".text", 0x0, 0},  {"", "local", ".text", 0x8, 0},
                  {"d", "global", ".data", 0x4, 0},  {"c", "global", "code", 0x2, 0}};
  // Symbols but no TEXT section: nothing to stand for.
  EXPECT_TRUE(text_symbol_function_rows(rows).empty());
  rows.sections = {{".text", "TEXT", 0x18}, {".data", "DATA", 0x10}, {"code", "TEXT", 0x6}};
  // Sizes run to the next higher named address, or to the section's end. Both a and a2 start at 0
  // and get 0x10, since a symbol at the same address does not end a routine and the unnamed one at
  // 8 is ignored. For b the end is 0x18 - 0x10 = 8, and for c it is 6 - 2 = 4. The data symbol d
  // gives no row. Rows follow the order of the sections, then the address, not the order of the
  // symbols.
  const std::vector<FunctionRecord> expected{{0x0, ".text", "a", 0x10},
                                             {0x0, ".text", "a2", 0x10},
                                             {0x10, ".text", "b", 0x8},
                                             {0x2, "code", "c", 0x4}};
  EXPECT_EQ(text_symbol_function_rows(rows), expected);
}

TEST(BuildObjectReport, SelectionDecidesTheParts) {
  const auto object = testing::load_elf(testing::build_object("a.s", kSource, testing::kAssemble));
  ASSERT_TRUE(object);
  const lk::ObjectRows rows = lk::object_rows(*object);

  // Having the object at hand is not enough to fill a part: the selection has to ask for it.
  const ElfReport none = build_object_report(rows, "Elf", 1, 0, views(), &*object);
  EXPECT_EQ(to_json_value(none).dump(), R"({"kind":"Elf","schema":1})");

  // The counts alone: the routines are found and the strings counted with
  // the fixed settings.
  InspectSelection counts = views();
  counts.mode = InspectMode::Summary;
  // The kind is a label that goes straight to the JSON. The same ELF rows are passed with "Dri"
  // here, and nothing but that word changes.
  const ElfReport counted = build_object_report(rows, "Dri", 1, 0, counts, &*object);
  ASSERT_TRUE(counted.counts);
  EXPECT_EQ(counted.counts->symbols, rows.symbols.size());
  EXPECT_EQ(counted.counts->relocs, rows.relocs.size());
  EXPECT_EQ(counted.counts->functions, 2U);
  // The count must match what a scan with the fixed settings finds, since this selection brings no
  // string settings of its own.
  EXPECT_EQ(counted.counts->strings, scan_object_strings(rows, *object, kFixedStringsOptions).size());
  EXPECT_EQ(counted.counts->strings, 1U);
  EXPECT_EQ(to_json_value(counted).dump(),
            R"({"counts":{"functions":2,"relocs":)" + std::to_string(rows.relocs.size()) +
                R"(,"strings":1,"symbols":)" + std::to_string(rows.symbols.size()) + R"(},"kind":"Dri","schema":1})");

  // Without the object the routines come from the symbols; nothing is scanned.
  const ElfReport rows_only = build_object_report(rows, "Elf", 1, 0, counts, nullptr);
  // The number is again 2, but by another path: here start and the local label helper each count
  // as a named symbol of .text, while the analysis above found the callee through the call.
  EXPECT_EQ(rows_only.counts->functions, 2U);
  EXPECT_EQ(rows_only.counts->strings, 0U);

  InspectSelection tables = views();
  tables.functions = tables.cycles = tables.cpu = tables.header = true;
  tables.cpu_model = 255;
  const ElfReport full = build_object_report(rows, "Elf", 1, 0, tables, &*object);
  ASSERT_TRUE(full.functions && full.cycles && full.cpu && full.header);
  ASSERT_EQ(full.functions->size(), 2U);
  // The 18 bytes are lea (6), bsr (4), move.l (6) and rts (2). The callee follows at once, so its
  // address is 18, or 0x12, which also gives it the name sub_000012.
  EXPECT_EQ((*full.functions)[0], (FunctionRecord{0, ".text", "start", 18}));
  // A local label names no routine: the analysis gives the callee its own name.
  EXPECT_EQ((*full.functions)[1], (FunctionRecord{18, ".text", "sub_000012", 4}));
  ASSERT_EQ(full.cycles->size(), 2U);
  EXPECT_EQ((*full.cycles)[1].name, "sub_000012");
  EXPECT_EQ((*full.cycles)[1].cycles, 20U);  // moveq 4 + rts 16
  EXPECT_EQ(full.cpu->min_cpu, "68000");
  // The mode is Views, so no counts are made even though four parts are on. Strings stay unset
  // because no settings for them were given.
  EXPECT_FALSE(full.counts);
  EXPECT_FALSE(full.strings);
  // Entry 0 is written as 0.
  EXPECT_EQ(to_json_value(full)["header"].dump(), R"({"e_type":1,"entry":0,"type_name":"ET_REL"})");
}

TEST(ObjectInspectText, WholeReportOfAnAssembledObject) {
  const auto object = testing::load_elf(testing::build_object("a.s", kSource, testing::kAssemble));
  ASSERT_TRUE(object);
  const lk::ObjectRows rows = lk::object_rows(*object);
  const std::string text = inspect_elf_text_default(*object);
  // The text is compared up to the symbol table. The two relocations are those of message and
  // count; the bsr reaches a label in its own section and needs none.
  EXPECT_EQ(text.substr(0, text.find("=== Symbols")),
            "=== ELF32-BE m68k ET_REL object ===\n"
            "sections: 3  symbols: 8  relocs: 2\n"
            "\n"
            "=== Sections ===\n"
            ".text        TEXT        22 bytes  align 4  flags 0x6\n"
            ".data        DATA        28 bytes  align 4  flags 0x3\n"
            ".bss         BSS          4 bytes  align 4  flags 0x3\n"
            "\n");
  EXPECT_NE(text.find("0x00000000  global .text        start (0 bytes)\n"), std::string::npos) << text;
  // The 66 cycles of start are lea 12, bsr 18, move.l 20 and rts 16. The 20 cycles of the callee
  // are not added in, so each row covers the routine's own instructions.
  EXPECT_NE(text.find("\n=== Functions  (2 recovered entries, owned bytes) ===\n"
                      "Shared blocks count in each owner; bytes are not label extents.\n"
                      "0x00000000        18  .text::start\n"
                      "0x00000012         4  .text::sub_000012\n\n=== Cycles  (2 entries, M68000) ===\n"
                      "0x00000000        66  start\n0x00000012        20  sub_000012\n\n=== Strings  (1 entries"),
            std::string::npos)
      << text;
  // In relocation-table order.
  EXPECT_NE(text.find("\n=== Relocations (2) ===\n.text+0x000C  R_68K_32     count\n"
                      ".text+0x0002  R_68K_32     .data\n\n"),
            std::string::npos)
      << text;
  // The six instructions are the four of start and the two of the callee. Together they fill the
  // 22 bytes of the section.
  EXPECT_NE(text.find("\n=== CPU Requirements ===\nminimum cpu:             68000\n"
                      "fpu required:            no\ntotal instructions:           6\n"
                      "non-68000 instructions:       0\nanalysis scope:          whole section (22 bytes)\n"),
            std::string::npos)
      << text;
  // The run of spaces matters: the header line also has "symbols:", but with a single space before
  // the number, so a shorter search would match it.
  EXPECT_EQ(text.find("symbols:    "), std::string::npos) << "no counts block";
  EXPECT_NE(text.find("=== Strings  (1 entries"), std::string::npos) << text;
}

TEST(ObjectInspectText, CountsBlock) {
  const auto object = testing::load_elf(testing::build_object("a.s", kSource, testing::kAssemble));
  ASSERT_TRUE(object);
  const lk::ObjectRows rows = lk::object_rows(*object);
  // The lines stand in a fixed order, and each names the option that shows the full table. The
  // block is shared by the checks below, so a change of wording is made here once.
  const std::string counts_block =
      "symbols:         8  (pass --inspect symbols for the table)\n"
      "relocs:          2  (pass --inspect relocs for the table)\n"
      "functions:       2  (pass --inspect functions for sizes)\n"
      "cycles:          2  (pass --inspect cycles for M68000 totals)\n"
      "strings:         1  (pass --inspect strings for the table)\n";
  InspectSelection counts = views();
  counts.mode = InspectMode::Summary;
  // Alone it opens the report without an empty line.
  EXPECT_EQ(render_object_inspect(*object, rows, counts, "ELF32-BE m68k"), counts_block);
  // The bare inspect: header and sections, then the counts.
  EXPECT_EQ(render_object_inspect(*object, rows, summary(), "DRI m68k"),
            "=== DRI m68k ET_REL object ===\nsections: 3  symbols: 8  relocs: 2\n\n=== Sections ===\n"
            ".text        TEXT        22 bytes  align 4  flags 0x6\n"
            ".data        DATA        28 bytes  align 4  flags 0x3\n"
            ".bss         BSS          4 bytes  align 4  flags 0x3\n\n" +
                counts_block);
  // A view that is shown drops its line.
  counts.symbols = true;
  // Strings have no flag of their own in this test: giving settings is what asks for the table,
  // and so takes the strings line out of the block.
  counts.strings_settings = kFixedStringsOptions;
  const std::string some = render_object_inspect(*object, rows, counts, "ELF32-BE m68k");
  // The counts come before the tables, so cutting at the first empty line leaves the block alone.
  // The cut also drops the newline of the last line.
  EXPECT_EQ(some.substr(0, some.find("\n\n")),
            "relocs:          2  (pass --inspect relocs for the table)\n"
            "functions:       2  (pass --inspect functions for sizes)\n"
            "cycles:          2  (pass --inspect cycles for M68000 totals)");
  // Every table shown: no counts block at all, its strings line included.
  counts.strings_settings.reset();
  // The symbols flag is still on from above, so all four tables that have a flag are now shown.
  // The string settings were cleared, yet the strings line does not keep the block alive by
  // itself.
  counts.relocs = counts.functions = counts.cycles = true;
  const std::string all = render_object_inspect(*object, rows, counts, "ELF32-BE m68k");
  EXPECT_TRUE(all.starts_with("=== Symbols (8) ===\n")) << all;
  EXPECT_EQ(all.find("strings:"), std::string::npos) << all;
}

TEST(ObjectInspectText, HeaderEntryAndUnknownTypes) {
  lk::ObjectFile object = one_section(".text", 6, k68020Code);
  InspectSelection header = views();
  header.header = true;
  header.cpu = true;  // ignored by the one-line report
  const lk::ObjectRows rows = lk::object_rows(object);
  const struct {
    std::uint16_t e_type;
    std::uint32_t entry;
    const char* text;
  } cases[] = {
      {0, 0, "=== GST m68k (unknown e_type 0) ===\n"},
      {4, 0, "=== GST m68k (unknown e_type 4) ===\n"},
      {1, 0, "=== GST m68k ET_REL object ===\nsections: 1  symbols: 0  relocs: 0\n"},
      {2, 0x1234, "=== GST m68k ET_EXEC executable ===\nentry:    0x00001234\nsections: 1  symbols: 0  relocs: 0\n"},
      {3, 0, "=== GST m68k ET_DYN shared object ===\nsections: 1  symbols: 0  relocs: 0\n"},
  };
  for (const auto& c : cases) {
    object.e_type = c.e_type;
    object.entry = c.entry;
    const std::string text = render_object_inspect(object, rows, header, "GST m68k");
    // The comparison stops after the line before the first empty line, or takes the whole text
    // when there is none. An unknown type gives one line without the totals. The entry line
    // appears for 0x1234 and is absent for the known types whose entry is 0.
    EXPECT_EQ(text.substr(0, text.find("\n\n") == std::string::npos ? text.size() : text.find("\n\n") + 1), c.text)
        << c.e_type;
  }
}

TEST(ObjectInspectText, RelocationAddends) {
  lk::ObjectFile object = one_section(".text", 6, k68020Code);
  object.symbols.push_back(testing::defined_symbol("target", 0));
  // The three relocations share one place and one target, so the rows differ by the addend alone.
  // Zero prints nothing, and a positive value gets an explicit plus sign.
  for (const std::int32_t addend : {0, -4, 4}) {
    object.relocs.push_back(lk::ObjectReloc{.offset = 0x10, .symbol = 0, .addend = addend, .section = 0,
                                            .rtype = lk::RelocKind::from_elf_type(1)});
  }
  InspectSelection relocs = views();
  relocs.relocs = true;
  EXPECT_EQ(render_object_inspect(object, lk::object_rows(object), relocs, "ELF32-BE m68k"),
            "=== Relocations (3) ===\n"
            ".text+0x0010  R_68K_32     target\n"
            ".text+0x0010  R_68K_32     target -4\n"
            ".text+0x0010  R_68K_32     target +4\n");
}

TEST(ObjectInspectText, NonBaseInstructionsShowAtMostFifty) {
  Bytes code;
  // One more than the limit of 50, so that the cut shows. The code is 51 * 2 + 2 = 104 bytes and
  // 52 instructions, counting the closing rts.
  for (int i = 0; i < 51; ++i) code.insert(code.end(), {0x49, 0xC0});
  code.insert(code.end(), {0x4E, 0x75});
  const lk::ObjectFile object = one_section(".text", 6, code);
  InspectSelection cpu = views();
  cpu.cpu = true;
  const std::string text = render_object_inspect(object, lk::object_rows(object), cpu, "ELF32-BE m68k");
  const std::string head =
      "=== CPU Requirements ===\nminimum cpu:             68020\nfpu required:            no\n"
      "total instructions:          52\nnon-68000 instructions:      51\n"
      "analysis scope:          whole section (104 bytes)\n\n"
      "=== Non-68000 Instructions  (51 entries, showing up to 50) ===\n";
  // This must be an ASSERT: the substr below starts at the head's length and would throw if the
  // text were shorter.
  ASSERT_TRUE(text.starts_with(head)) << text;
  const std::string rows = text.substr(head.size());
  // Counting newlines also proves that nothing follows the fiftieth row, neither an empty line nor
  // a note on the entries left out. The heading still gives the full number, 51.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 50);
  EXPECT_TRUE(rows.starts_with("0x00000000  EXTB          68020     EXTB requires 68020+\n")) << rows;
}

TEST(ObjectProducts, RecordsAndRows) {
  // No code section: no routine rows.
  const Bytes data{1, 2, 3, 4};
  lk::ObjectFile no_code;
  no_code.sections.push_back(testing::object_section(".data", lk::SectionKind::Data, data));
  // An object without code gives an empty list and not a failure.
  EXPECT_TRUE(object_function_rows(no_code).empty());

  const auto object = testing::load_elf(testing::build_object("a.s", kSource, testing::kAssemble));
  ASSERT_TRUE(object);
  const nlohmann::json record = object_container_json_default(*object);
  EXPECT_EQ(record["container_kind"], "Object");
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"container_kind", "e_type", "entry", "reloc_count", "sections",
                                            "symbol_count", "type_name"}));
  EXPECT_EQ(record["sections"].size(), 3U);
  // The count is that of the whole symbol table, so the null entry and the three section symbols
  // are in it beside the four named ones.
  EXPECT_EQ(record["symbol_count"], 8);
  EXPECT_EQ(record["reloc_count"], 2);
  EXPECT_EQ(record["type_name"], "ET_REL");

  const auto listing = render_object_listing(*object, default_dis_options(), "ELF32-BE m68k");
  ASSERT_TRUE(listing);
  // The record is built from a finished listing, so the rendering has to come first and succeed.
  // Its container kind is the word passed in, unlike the fixed "Object" of the container record
  // above.
  const JsonRecord listed = object_listing_record(*object, "Elf", *listing);
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["container_kind"], "Elf");
  ASSERT_TRUE((*listed)["function_details"].is_array());
  ASSERT_EQ((*listed)["function_details"].size(), 2U);
  // The routine names match those of the report: the local label helper does not name the callee
  // here either.
  EXPECT_EQ((*listed)["function_details"][1]["name"], "sub_000012");
  EXPECT_TRUE((*listed)["c_annotations"].is_array());

  EXPECT_EQ(named_address_to_json("main", 0x40).dump(), R"({"address":64,"name":"main"})");
}

}  // namespace
}  // namespace zuviz

namespace zuviz {
namespace {

// Names from an object (sections, symbols, relocation targets) reach the
// plain text with their control characters escaped, as the drawn view
// shows them; no byte of one can act on the terminal.
TEST(ObjectInspectText, ControlCharactersOfNamesAreEscaped) {
  // The explicit length of 7 keeps the NUL inside the name; a view made from the bare literal
  // would stop before it.
  lk::ObjectFile object = one_section(std::string_view(".te\x07xt\0", 7), 6, k68020Code);
  object.symbols.push_back(testing::defined_symbol("go\x1b[2J\x1b]0;pwn\x07", 0));
  object.relocs.push_back(lk::ObjectReloc{.offset = 0, .symbol = 0, .addend = 0, .section = 0,
                                          .rtype = lk::RelocKind::from_elf_type(1)});
  InspectSelection all = views();
  all.sections = all.symbols = all.relocs = true;
  const std::string text = render_object_inspect(object, lk::object_rows(object), all, "ELF32-BE m68k");
  for (const char c : text) {
    // The newline is the one control character allowed, as it ends the rows. The cast matters
    // where char is signed: bytes from 0x80 up would be negative there and wrongly count as below
    // 0x20.
    EXPECT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) << text;
  }
  EXPECT_NE(text.find("go\\u{1b}[2J\\u{1b}]0;pwn\\u{7}"), std::string::npos) << text;
  EXPECT_NE(text.find(".te\\u{7}xt\\u{0}"), std::string::npos) << text;
}

}  // namespace
}  // namespace zuviz
