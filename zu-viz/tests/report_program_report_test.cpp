// The JSON form of a program report: which members a report with only its
// fixed parts writes, the order of a full one, how it becomes an inspect
// summary, and the presence rules of its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/json_envelope.hpp"
#include "report/program_report.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// items() walks a default nlohmann object, which keeps its members sorted by key, so the names
// come back in key order whatever order they were added in.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// The dumped text is compared whole, so a part that is not set must leave no member at all; a null
// in its place would fail here too.
TEST(ProgramReportJson, OnlyTheFixedPartsGiveThreeMembers) {
  ProgramReport report;
  EXPECT_EQ(to_json_value(report).dump(), R"({"kind":"Tos","schema":1,"symtab_motorola":false})");
  report.kind = InputKind::Cpx;
  report.symtab_motorola = true;
  EXPECT_EQ(to_json_value(report).dump(), R"({"kind":"Cpx","schema":1,"symtab_motorola":true})");
}

// Sets all 20 optional parts. With kind, schema and symtab_motorola, which are written in any
// case, the JSON has 23 members. A new optional part has to be added here and to the key list of
// the next test.
ProgramReport full_report() {
  ProgramReport r;
  r.header = HeaderSummary{};
  r.prgflags = PrgFlagsReport{};
  r.layout = SectionLayout{};
  r.section_diagnostics = SectionDiagnostics{};
  // emplace() makes the optional hold an empty list. Assigning {} would leave it without a value,
  // and the member would then be missing from the JSON.
  r.symbols.emplace();
  r.relocs.emplace();
  r.functions.emplace();
  r.cycles.emplace();
  r.strings.emplace();
  r.cpu = CpuReport{};
  r.regions.emplace();
  r.counts = ReportCounts{};
  r.symtab_discard = "symbol table overlaps the relocations";
  r.embedded_dsp.emplace();
  r.host_dsp = HostDspReport{};
  r.stos = StosIdentification{};
  r.gfa = GfaRuntimeIdentity{};
  r.hw = HwAccessReport{};
  r.debug_lines.emplace();
  r.alcyon_invalid_relocs.emplace();
  return r;
}

TEST(ProgramReportJson, EveryPartPresentComesOutInKeyOrder) {
  // The value is dumped and parsed again, so the keys checked are those of the written text.
  const json j = vq::testing::parse_json(to_json_value(full_report()).dump());
  EXPECT_EQ(keys_of(j),
            (std::vector<std::string>{"alcyon_invalid_relocs", "counts", "cpu", "cycles", "debug_lines",
                                      "embedded_dsp", "functions", "gfa", "header", "host_dsp", "hw", "kind",
                                      "layout", "prgflags", "regions", "relocs", "schema",
                                      "section_diagnostics", "stos", "strings", "symbols", "symtab_discard",
                                      "symtab_motorola"}));
  // Lists that were asked for are written even when empty.
  for (const char* list : {"alcyon_invalid_relocs", "cycles", "debug_lines", "embedded_dsp", "functions",
                           "regions", "relocs", "strings", "symbols"}) {
    EXPECT_EQ(j[list], json::array()) << list;
  }
}

TEST(ProgramReportJson, InspectSummaryDropsSchemaAndNamesTheInputKind) {
  ProgramReport report;
  report.kind = InputKind::Cpx;
  // The whole value is compared: the report's kind now stands under input_kind, and schema is
  // gone.
  EXPECT_EQ(program_summary_value(report), vq::testing::parse_json(R"({"input_kind":"Cpx","symtab_motorola":false})"));

  // Without an envelope the push must do nothing; in particular it must not create one.
  std::optional<JsonEnvelope> none;
  push_program_summary(none, "a.cpx", report);
  EXPECT_FALSE(none.has_value());

  std::optional<JsonEnvelope> envelope = new_json_envelope(json::object());
  push_program_summary(envelope, "a.cpx", report);
  const std::string text = *finish_json_envelope(envelope);
  // The line breaks and six blanks inside the raw string are part of the match. They pin the
  // member order and the depth. The entry's own kind is "inspect", which is why the report's kind
  // needs another name.
  EXPECT_NE(text.find(R"("source": "a.cpx",
      "kind": "inspect",
      "input_kind": "Cpx",
      "symtab_motorola": false)"),
            std::string::npos)
      << text;
  // Only a schema followed by a line indented six blanks or more matches, so a schema member of
  // the envelope at a shallower depth does not disturb the check.
  EXPECT_EQ(text.find("schema\": 1,\n      "), std::string::npos) << text;

  // With every part present the summary's own members follow source and
  // kind in key order, input_kind standing where kind stood.
  const json full = program_summary_value(full_report());
  EXPECT_FALSE(full.contains("schema"));
  EXPECT_FALSE(full.contains("kind"));
  const std::vector<std::string> keys = keys_of(full);
  // Gives the position of a key in the list, or the list's length when the key is missing.
  const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  EXPECT_EQ(at("input_kind"), at("hw") + 1);
  EXPECT_EQ(at("layout"), at("input_kind") + 1);
}

// An unknown section leaves the member out instead of writing null or an empty string. Addresses
// are decimal numbers in the JSON, so 0x10000 reads 65536.
TEST(ProgramReportJson, FunctionEntrySectionOnlyWhenKnown) {
  const struct {
    std::optional<std::string> section;
    const char* text;
  } cases[] = {
      {std::nullopt, R"([{"address":65536,"name":"main","size":24}])"},
      {"TEXT", R"([{"address":65536,"name":"main","section":"TEXT","size":24}])"},
  };
  for (const auto& c : cases) {
    ProgramReport report;
    report.functions = {FunctionRecord{0x10000, c.section, "main", 24}};
    EXPECT_EQ(to_json_value(report)["functions"].dump(), c.text);
  }
}

// Absent and empty mean different things: no member when symbols were not asked for, [] when they
// were and none was found.
TEST(ProgramReportJson, SymbolListPresentEmptyOrAbsent) {
  ProgramReport report;
  EXPECT_FALSE(to_json_value(report).contains("symbols"));
  report.symbols.emplace();
  EXPECT_EQ(to_json_value(report)["symbols"], json::array());
}

TEST(ProgramReportJson, SymbolSegmentsByName) {
  const struct {
    SymbolSegment segment;
    const char* name;
  } cases[] = {
      {SymbolSegment::Text, "Text"}, {SymbolSegment::Data, "Data"},       {SymbolSegment::Bss, "Bss"},
      {SymbolSegment::Abs, "Abs"},   {SymbolSegment::Unknown, "Unknown"},
  };
  for (const auto& c : cases) {
    // The value has its top bit set, so it must be written unsigned: 0xFFFF8240 is 4294935104, not
    // a negative number. The type word 0xA200 is 41472.
    const ProgramSymbol symbol{"_start", 0xFFFF8240, 0xA200, true, c.segment};
    EXPECT_EQ(to_json_value(symbol).dump(),
              std::string(R"({"global":true,"name":"_start","segment":")") + c.name +
                  R"(","type_word":41472,"value":4294935104})");
  }
}

TEST(ProgramReportJson, HeaderAndFixedRecordsWriteEveryField) {
  // The initialisers follow the field order of the struct while the text follows key order. The
  // sizes all differ, so two swapped fields would show: 0x100 is text 256, 0x20 data 32, 0x400 bss
  // 1024.
  HeaderSummary header{0x100, 0x20, 0x400, 0x1C, 0x7, false, 0x4D694E54};
  EXPECT_EQ(to_json_value(header).dump(),
            R"({"bss_size":1024,"data_size":32,"flags":7,"has_relocs":false,"sym_size":28,)"
            R"("symtab_type":1298746964,"text_size":256})");
  PrgFlagsReport flags{0x10000037, true, true, true, false, "global", false, 1, 0x40000, true};
  EXPECT_EQ(to_json_value(flags).dump(),
            R"({"fastload":true,"has_reserved_bits":true,"mem_protect":"global","raw":268435511,)"
            R"("shared_library":false,"shared_text":false,"tpa_bytes":262144,"tpa_nibble":1,)"
            R"("ttram_load":true,"ttram_mem":true})");
  // 0xFFFFFFFFF needs 36 bits, so a count cut to 32 bits would not give 68719476735.
  EXPECT_EQ(to_json_value(ReportCounts{3, 0, 12, 0xFFFFFFFFFULL}).dump(),
            R"({"functions":12,"relocs":0,"strings":68719476735,"symbols":3})");
  // A cycle count of zero is still written.
  EXPECT_EQ(to_json_value(CycleEntry{0x10040, "_L10040", 0}).dump(),
            R"({"address":65600,"cycles":0,"name":"_L10040"})");
  EXPECT_EQ(to_json_value(DebugLine{"MAIN.C", 17, 0x1002A}).dump(),
            R"({"address":65578,"file":"MAIN.C","line":17})");
}

TEST(ProgramReportJson, EntropyThatIsNotFiniteIsNull) {
  // JSON has no form for NaN or infinity, and nlohmann's dump writes null for both.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {7.5, "7.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    // The case value goes into text_entropy and relocs_per_kb. data_entropy stays at zero to show
    // that a plain zero is written as the number 0.0.
    SectionDiagnostics d{c.value, 0.0, true, c.value, false};
    const json j = to_json_value(d);
    EXPECT_EQ(j["text_entropy"].dump(), c.text);
    EXPECT_EQ(j["relocs_per_kb"].dump(), c.text);
    EXPECT_EQ(j["data_entropy"].dump(), "0.0");
  }
}

}  // namespace
}  // namespace zuviz
