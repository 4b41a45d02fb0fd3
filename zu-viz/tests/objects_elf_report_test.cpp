// The JSON form of an ELF object's report: the header's type names, which
// parts a report writes, its inspect summary, and the rows of an object
// that the cross assembler made.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "classify/strings_options.hpp"
#include "objects/elf_report.hpp"
#include "objects/object_strings.hpp"
#include "objects_fixtures.hpp"
#include "report/json_envelope.hpp"
#include "vq/link/object_rows.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {


// Only 1, 2 and 3 have names of their own. The values on either side, 0 and 4, and the largest
// 16-bit value fall back to "ET_UNKNOWN" while e_type keeps the raw number. The entry is written
// in decimal, so 0x1234 must read 4660.
TEST(ElfReportJson, HeaderTypeNames) {
  const struct {
    std::uint16_t e_type;
    const char* name;
  } cases[] = {{0, "ET_UNKNOWN"}, {1, "ET_REL"}, {2, "ET_EXEC"}, {3, "ET_DYN"}, {4, "ET_UNKNOWN"},
               {0xFFFF, "ET_UNKNOWN"}};
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_value(ElfHeaderInfo{c.e_type, 0x1234}).dump(),
              R"({"e_type":)" + std::to_string(c.e_type) + R"(,"entry":4660,"type_name":")" + c.name + "\"}")
        << c.e_type;
  }
}

// A part that is unset leaves no key at all, while a part that is set but empty writes an empty
// array. A reader of the JSON can thus tell "not asked for" from "nothing found". The kind and the
// schema are written in both cases.
TEST(ElfReportJson, OnlyThePartsTheReportHolds) {
  ElfReport report;
  EXPECT_EQ(to_json_value(report).dump(), R"({"kind":"Elf","schema":1})");

  // Parts asked for but empty are written empty; the counts are a record.
  report.sections.emplace();
  report.symbols.emplace();
  report.relocs.emplace();
  report.functions.emplace();
  report.cycles.emplace();
  report.strings.emplace();
  report.counts = ReportCounts{};
  EXPECT_EQ(to_json_value(report).dump(),
            R"({"counts":{"functions":0,"relocs":0,"strings":0,"symbols":0},"cycles":[],"functions":[],)"
            R"("kind":"Elf","relocs":[],"schema":1,"sections":[],"strings":[],"symbols":[]})");

  report.cpu = CpuReport{};
  report.header = ElfHeaderInfo{1, 0};
  // With cpu and header set as well, the nine keys above become eleven. Just the key names are
  // compared, so this check does not fix the contents of the cpu record.
  const json full = to_json_value(report);
  std::vector<std::string> keys;
  for (const auto& [key, value] : full.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"counts", "cpu", "cycles", "functions", "header", "kind", "relocs",
                                            "schema", "sections", "strings", "symbols"}));
}

TEST(ElfReportJson, RowsWriteEveryFieldAndASignedAddend) {
  // The values are positional. The 0 after the flags and the last value, 0x34, have no key in the
  // expected text, so six of the eight show: size 0x14 as 20 and addr 0x100 as 256, for example.
  const vq::link::SectionRow section{".text", "TEXT", 0x14, 4, 6, 0, 0x100, 0x34};
  EXPECT_EQ(to_json_value(section).dump(),
            R"({"addr":256,"align":4,"flags":6,"kind":"TEXT","name":".text","size":20})");
  const vq::link::SymbolRow symbol{"count", "global", ".bss", 0, 4};
  EXPECT_EQ(to_json_value(symbol).dump(), R"({"bind":"global","name":"count","section":".bss","size":4,"value":0})");
  const struct {
    std::int32_t addend;
    const char* text;
  } addends[] = {{0, "0"}, {-4, "-4"}, {4, "4"}, {INT32_MIN, "-2147483648"}};
  // INT32_MIN is the edge case: its magnitude does not fit in a signed 32-bit integer, so a writer
  // that negates the addend before printing would overflow. A writer that treats it as unsigned
  // would already fail at -4.
  for (const auto& c : addends) {
    const vq::link::RelocRow reloc{".data", "start", "R_68K_32", 8, c.addend};
    EXPECT_EQ(to_json_value(reloc).dump(), std::string(R"({"addend":)") + c.text +
                                               R"(,"offset":8,"rtype":"R_68K_32","section":".data","symbol":"start"})");
  }
}

TEST(ElfReportJson, InspectSummaryNamesTheInputKind) {
  ElfReport report;
  report.header = ElfHeaderInfo{1, 0};
  EXPECT_EQ(elf_summary_value(report).dump(),
            R"({"header":{"e_type":1,"entry":0,"type_name":"ET_REL"},"input_kind":"Elf"})");

  // Without an envelope the push must do nothing, and in particular must not create one. Callers
  // can therefore push without first testing whether JSON output is wanted.
  std::optional<JsonEnvelope> none;
  push_elf_summary(none, "a.o", report);
  EXPECT_FALSE(none.has_value());
  std::optional<JsonEnvelope> envelope = new_json_envelope(nlohmann::json::object());
  push_elf_summary(envelope, "a.o", report);
  const nlohmann::json parsed = vq::testing::parse_json(*finish_json_envelope(envelope));
  ASSERT_EQ(parsed["summaries"].size(), 1U);
  // Inside an envelope "kind" says which sort of summary this is, so the object format moves to
  // "input_kind". The schema number of the full report is left out of the summary.
  EXPECT_EQ(parsed["summaries"][0]["source"], "a.o");
  EXPECT_EQ(parsed["summaries"][0]["kind"], "inspect");
  EXPECT_EQ(parsed["summaries"][0]["input_kind"], "Elf");
  EXPECT_FALSE(parsed["summaries"][0].contains("schema"));
}

// The rows of an object the cross assembler made, as its readelf lists
// them: a global in the bss, a local label of the text that a PC-relative
// call reaches (no relocation), a data word that points before the start,
// and a message in the data that the string scan finds under its label.
TEST(ElfReportJson, RowsOfAnAssembledObject) {
  // The text adds up to 20 bytes: move.l at 0 (6), the call at 6 (4), move.l at 10 (6), rts at 16,
  // helper at 18. Each absolute address follows a two-byte opcode, which puts the relocations at 2
  // and 12. In the data, three longs take 12 bytes, so message starts at 12 and its 19 characters
  // and NUL end at 32. Changing any instruction shifts the numbers expected below.
  const auto object = testing::load_elf(testing::build_object("a.s",
                                                              "\t.text\n\t.globl\tstart\nstart:\n"
                                                              "\tmove.l\ttable+4,%d0\n\tjsr\thelper\n"
                                                              "\tmove.l\t%d0,count\n\trts\nhelper:\n\trts\n"
                                                              "\t.data\ntable:\n\t.long\t1,2\n\t.long\tstart-4\n"
                                                              "message:\n\t.asciz\t\"Hello from the data\"\n"
                                                              "\t.bss\n\t.globl\tcount\ncount:\n\t.space\t4\n",
                                                              testing::kAssemble));
  ASSERT_TRUE(object);
  const vq::link::ObjectRows rows = vq::link::object_rows(*object);
  ElfReport report;
  report.header = ElfHeaderInfo{object->e_type, object->entry};
  report.sections = rows.sections;
  report.symbols = rows.symbols;
  report.relocs = rows.relocs;
  // The scan takes the rows as well as the object. The parts not assigned here, such as functions
  // and counts, stay unset and add no keys.
  report.strings = scan_object_strings(rows, *object, StringsOptions{});
  const json j = to_json_value(report);
  EXPECT_EQ(j["header"].dump(), R"({"e_type":1,"entry":0,"type_name":"ET_REL"})");
  EXPECT_EQ(j["sections"].dump(),
            R"([{"addr":0,"align":4,"flags":6,"kind":"TEXT","name":".text","size":20},)"
            R"({"addr":0,"align":4,"flags":3,"kind":"DATA","name":".data","size":32},)"
            R"({"addr":0,"align":4,"flags":3,"kind":"BSS","name":".bss","size":4}])");
  // In symbol-table order; the unnamed entries are the null and section symbols.
  ASSERT_EQ(j["symbols"].size(), 9U);
  // Locals come before globals in an ELF symbol table: the null entry, three section symbols, then
  // table, helper and message at 4 to 6, and start and count at 7 and 8.
  EXPECT_EQ(j["symbols"][5].dump(), R"({"bind":"local","name":"helper","section":".text","size":0,"value":18})");
  EXPECT_EQ(j["symbols"][7].dump(), R"({"bind":"global","name":"start","section":".text","size":0,"value":0})");
  EXPECT_EQ(j["symbols"][8].dump(), R"({"bind":"global","name":"count","section":".bss","size":0,"value":0})");
  // In relocation-table order, as readelf -r lists them.
  EXPECT_EQ(j["relocs"].dump(),
            R"([{"addend":0,"offset":12,"rtype":"R_68K_32","section":".text","symbol":"count"},)"
            R"({"addend":4,"offset":2,"rtype":"R_68K_32","section":".text","symbol":".data"},)"
            R"({"addend":-4,"offset":8,"rtype":"R_68K_32","section":".data","symbol":"start"}])");
  // The length leaves out the closing NUL. The file offset is the 52-byte ELF header plus 20 bytes
  // of text plus 12 into the data, which makes 84.
  EXPECT_EQ(j["strings"].dump(),
            R"([{"addr":12,"bytes_len":19,"file_off":84,"label":"message","referenced":false,"region":"Data",)"
            R"("score":100,"segment":{"Section":".data"},"term":"Nul","text":"Hello from the data"}])");
}

}  // namespace
}  // namespace zuviz
