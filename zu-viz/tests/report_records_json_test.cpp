// The JSON rows several reports share (string candidates and classified
// regions) and the records a program report embeds (the CPX header and the
// findings of the DSP upload discovery): keys, presence and spelling.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "report/program_parts_json.hpp"
#include "report/string_region_json.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// The record of a row: every key always (label null when there is none),
// printed in key order; a named section is the one-member object.
TEST(StringCandidateJson, KeysAndSegmentForms) {
  // The referenced flag is left unset here, so the expected "referenced":false also pins its
  // default.
  StringCandidate row;
  row.file_off = 40;
  row.addr = 0x1000C;
  row.region = StringRegion::Code;
  row.bytes_len = 5000;
  row.term = StringTerm::Truncated;
  row.score = 77;
  // The literal holds a single backslash, the text A\x5C. JSON escapes it, so the dump shows two,
  // as the raw string below spells them.
  row.text = "A\\x5C";
  const struct {
    StringSegment segment;
    std::optional<std::string> label;
    const char* segment_json;
    const char* label_json;
  } cases[] = {
      {SegmentText{}, std::nullopt, R"("Text")", "null"},
      {SegmentData{}, "msg", R"("Data")", R"("msg")"},
      {SegmentUnknown{}, std::nullopt, R"("Unknown")", "null"},
      {SegmentSection{".rodata"}, "s", R"({"Section":".rodata"})", R"("s")"},
  };
  for (const auto& c : cases) {
    row.segment = c.segment;
    row.label = c.label;
    // Comparing dumped text rather than parsed values pins the key order and the decimal form of
    // the numbers too: 0x1000C must appear as 65548.
    EXPECT_EQ(to_json_value(row).dump(),
              std::string(R"({"addr":65548,"bytes_len":5000,"file_off":40,"label":)") + c.label_json +
                  R"(,"referenced":false,"region":"Code","score":77,"segment":)" + c.segment_json +
                  R"(,"term":"Truncated","text":"A\\x5C"})");
  }
}

// A region without a rule has no "rule" key at all, unlike the label of a string candidate, which
// is written as null. Code that reads these rows has to test for the key.
TEST(RegionJson, RuleOnlyWhenADecisionRuleSettledIt) {
  const struct {
    Region region;
    const char* text;
  } cases[] = {
      {Region{"reachability", std::nullopt, 0x10000, 0x10040, RegionKind::Code},
       R"({"end":65600,"kind":"code","start":65536,"why":"reachability"})"},
      {Region{"uncovered", "pointer-table", 0x10040, 0x10050, RegionKind::Data},
       R"({"end":65616,"kind":"data","rule":"pointer-table","start":65600,"why":"uncovered"})"},
      {Region{"undecodable", std::nullopt, 0xFFFFFFFE, 0xFFFFFFFF, RegionKind::Unknown},
       R"({"end":4294967295,"kind":"unknown","start":4294967294,"why":"undecodable"})"},
  };
  // The last row sits at the top of the 32-bit range: 0xFFFFFFFE must come out as 4294967294, not
  // as a negative number.
  for (const auto& c : cases) EXPECT_EQ(to_json_value(c.region).dump(), c.text);
}

TEST(CpxHeaderJson, EveryFieldButTheProgramBytes) {
  // With real bytes set, their absence from the expected text means something: a key for them
  // would break the comparison.
  const std::uint8_t program[2] = {0x60, 0x1A};
  // icon_text and set_only stay unset and must still be printed, as "" and false.
  CpxHeader h;
  h.magic = 0x0064;
  h.flags = 0x0006;
  h.boot_init = true;
  h.resident = true;
  h.cpx_id = "ABCD";
  h.cpx_version = 0x0102;
  h.title = "Gr\u00fcn";
  h.program = program;
  EXPECT_EQ(to_json_value(h).dump(),
            R"({"boot_init":true,"cpx_id":"ABCD","cpx_version":258,"flags":6,"icon_text":"","magic":100,)"
            R"("resident":true,"set_only":false,"title":")" "Gr\u00fcn" R"("})");
}

TEST(UploadRecordsJson, PurposeNames) {
  EXPECT_EQ(to_json_value(UploadPurpose::BootstrapCodeCandidate), "bootstrap_code_candidate");
  EXPECT_EQ(to_json_value(UploadPurpose::CodeCandidate), "code_candidate");
  EXPECT_EQ(to_json_value(UploadPurpose::Unknown), "unknown");
}

TEST(UploadRecordsJson, CountersAndClassification) {
  UploadStats stats;
  stats.decoded_instructions = 1;
  // The largest unsigned 64-bit value: a detour through a signed integer or a double would change
  // it.
  stats.nested_images_analysed = 0xFFFFFFFFFFFFFFFFULL;
  const json s = to_json_value(stats);
  // Parsed values are compared here, so key order does not matter, but a missing or additional key
  // still fails.
  EXPECT_EQ(s, vq::testing::parse_json(R"({"decoded_instructions": 1, "routines_analysed": 0, "summary_hits": 0,
    "routine_instruction_visits": 0, "reset_instruction_visits": 0, "payload_words_decoded": 0,
    "upload_windows_exhausted": 0, "inline_loops_analysed": 0, "inline_instruction_visits": 0,
    "helper_instruction_visits": 0, "nested_images_analysed": 18446744073709551615})"));

  EXPECT_EQ(to_json_value(PayloadDecodeStats{12, 1, true}).dump(),
            R"({"illegal":1,"instructions":12,"truncated":true})");

  PayloadClassification c;
  // No regions must give an empty array. If the key were left out, this lookup would yield null
  // and the check would fail.
  EXPECT_EQ(to_json_value(c)["regions"], json::array());
  c.code_candidate = true;
  c.instructions = 40;
  c.do_loops = 2;
  c.code_word_count = 48;
  // The members are start, end and the code flag. The first region ends at 0x30, which is 48 and
  // matches the code_word_count set by hand above.
  c.regions = {{0, 0x30, true}, {0x30, 0x40, false}};
  EXPECT_EQ(to_json_value(c), vq::testing::parse_json(R"({"code_candidate": true, "vector_table_candidate": false,
    "instructions": 40, "non_nop": 0, "internal_targets": 0, "external_targets": 0, "backward_branches": 0,
    "calls": 0, "returns": 0, "do_loops": 2, "peripheral_accesses": 0, "invalid_paths": 0,
    "conflicting_boundaries": 0, "code_word_count": 48,
    "regions": [{"start": 0, "end": 48, "code": true}, {"start": 48, "end": 64, "code": false}]})"));
}

}  // namespace
}  // namespace zuviz
