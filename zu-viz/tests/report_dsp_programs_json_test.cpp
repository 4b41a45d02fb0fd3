// The JSON form of DSP programs: what an embedded program leaves out when
// nothing refers to it, the members written null, the byte lanes, and the
// summary of a DSP input.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "report/dsp_programs_json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// The sizes agree with each other: 12 bytes at a stride of 3 give 4 words, and lanes 0, 1 and 2
// use the whole stride. Origin, entry and initialisation sites are left for the tests to set.
HostDspFinding payload() {
  HostDspFinding f;
  f.offset = 0x31C;
  f.address = 0x10300;
  f.length = 12;
  f.words = 4;
  f.encoding = "dsp24-packed-be";
  f.source_stride = 3;
  f.byte_lanes = {0, 1, 2};
  f.skipped_bytes_zero = true;
  f.purpose = UploadPurpose::CodeCandidate;
  f.callers = {0x10040};
  return f;
}

TEST(EmbeddedDspJson, ReferenceAndTransferOnlyWhenPresent) {
  EmbeddedDspProgram p;
  p.finding.address = 0x10200;
  p.finding.byte_size = 96;
  p.finding.format = "cooked";
  p.offset = 0x21C;
  p.entry = 0x40;
  p.p_words = 30;
  p.y_words = 2;
  // The comparison covers the whole text, so it proves that "referenced_by" and "host_transfer"
  // are left out when unset, not written null. The address, size and format come from the nested
  // finding but appear at the top level, with 0x10200 as 66048.
  EXPECT_EQ(to_json_value(p).dump(),
            R"({"entry":64,"format":"cooked","guest_addr":66048,"length":96,"offset":540,"p_words":30,)"
            R"("x_words":0,"y_words":2})");

  p.reference = DspProgramReference{0x10088, "Dsp_LodToBinary"};
  p.host_transfer = payload();
  const json j = to_json_value(p);
  EXPECT_EQ(j["referenced_by"].dump(), R"({"call":"Dsp_LodToBinary","trap_addr":65672})");
  EXPECT_EQ(j["host_transfer"]["guest_addr"], 0x10300);
}

TEST(HostDspJson, FindingWritesUnknownOriginAsNull) {
  const struct {
    std::optional<std::uint32_t> origin;
    std::optional<std::uint32_t> entry;
    HostDspEvidence evidence;
    const char* origin_text;
    const char* entry_text;
    // The expected texts are raw JSON, so the evidence words carry their quotes while null and the
    // numbers do not.
    const char* evidence_text;
  } cases[] = {
      {std::nullopt, std::nullopt, HostDspEvidence::DirectArguments, "null", "null", R"("direct_arguments")"},
      {0x40, 0x40, HostDspEvidence::InitialisedTableCandidate, "64", "64",
       R"("initialised_table_candidate")"},
      {0, std::nullopt, HostDspEvidence::DirectArguments, "0", "null", R"("direct_arguments")"},
  };
  for (const auto& c : cases) {
    HostDspFinding f = payload();
    f.dsp_origin = c.origin;
    f.dsp_entry = c.entry;
    f.evidence = c.evidence;
    f.initialisation_sites = {0x10010, 0x10016};
    const json j = to_json_value(f);
    EXPECT_EQ(j["dsp_origin"].dump(), c.origin_text);
    EXPECT_EQ(j["dsp_entry"].dump(), c.entry_text);
    EXPECT_EQ(j["evidence"].dump(), c.evidence_text);
    EXPECT_EQ(j["byte_lanes"].dump(), "[0,1,2]");
    EXPECT_EQ(j["callers"].dump(), "[65600]");
    EXPECT_EQ(j["initialisation_sites"].dump(), "[65552,65558]");
    EXPECT_EQ(j["purpose"], "code_candidate");
    EXPECT_EQ(j["decode"].dump(), R"({"illegal":0,"instructions":0,"truncated":false})");
    EXPECT_TRUE(j["classification"].contains("regions"));
    // Counting the members catches an added or dropped key that the lookups above do not name. A
    // change to the finding's JSON form needs this number changed as well.
    EXPECT_EQ(j.size(), 16U);
  }
}

TEST(HostDspJson, ReportAndTransfers) {
  HostDspReport report;
  // A report without findings still writes its three lists as empty arrays, so a reader need not
  // test for the keys.
  EXPECT_EQ(to_json_value(report)["payloads"], json::array());
  EXPECT_EQ(to_json_value(report)["transfers"], json::array());
  EXPECT_EQ(to_json_value(report)["limits"], json::array());

  HostDspTransfer resolved;
  resolved.caller = 0x10040;
  resolved.uploader = 0x10400;
  resolved.interface = "falcon";
  resolved.host_base = 0xFFFFA200;
  // With a stride of 4 and lanes 1, 2 and 3, the first byte of each group of four is not part of
  // the word.
  resolved.source_stride = 4;
  resolved.byte_lanes = {1, 2, 3};
  // The second offset is 2 to the power of 32 and must come out as 4294967296, which a 32-bit
  // field would turn into 0.
  resolved.payload_offsets = {0x31C, 0x0000000100000000ULL};
  resolved.evidence = {"host transmit loop"};
  // A transfer that was cut short keeps its addresses and lanes but has no payload offsets, and
  // its reason is in "unresolved". For the resolved one that member is null, so the two can be
  // told apart without looking at the offsets.
  HostDspTransfer cut = resolved;
  cut.payload_offsets.clear();
  cut.unresolved = "payload decoding budget exhausted";
  report.findings = {payload()};
  report.transfers = {resolved, cut};
  report.limits = {"payload decoding budget exhausted"};
  report.stats.payload_words_decoded = 4;

  const json j = to_json_value(report);
  EXPECT_EQ(j["transfers"][0].dump(),
            R"({"byte_lanes":[1,2,3],"caller":65600,"evidence":["host transmit loop"],"host_base":4294943232,)"
            R"("interface":"falcon","payload_offsets":[796,4294967296],"source_stride":4,"unresolved":null,)"
            R"("uploader":66560})");
  EXPECT_EQ(j["transfers"][1]["unresolved"], "payload decoding budget exhausted");
  EXPECT_EQ(j["transfers"][1]["payload_offsets"], json::array());
  EXPECT_EQ(j["payloads"].size(), 1U);
  EXPECT_EQ(j["stats"]["payload_words_decoded"], 4);
  EXPECT_EQ(j["limits"].dump(), R"(["payload decoding budget exhausted"])");
}

TEST(DspSummaryJson, EntryNullWithoutStartAndSymbolsAsCount) {
  DspProgramSummary s;
  s.format = "lod";
  s.p_words = 512;
  s.x_words = 16;
  // The summary holds a number of symbols, not their names, so the JSON has 3 here and no list.
  s.symbols = 3;
  EXPECT_EQ(to_json_value(s).dump(),
            R"({"entry":null,"format":"lod","p_words":512,"symbols":3,"x_words":16,"y_words":0})");
  // With a start the entry becomes an object of name and address; without one the key stays and
  // holds null, unlike the optional members of an embedded program.
  s.entry = DspEntry{"START", 0x40};
  EXPECT_EQ(to_json_value(s)["entry"].dump(), R"({"address":64,"name":"START"})");
}

}  // namespace
}  // namespace zuviz
