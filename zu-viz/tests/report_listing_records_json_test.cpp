// The JSON forms of the function list, the routine details and the C-view
// findings: which members are always there, which only when present, and
// how the enumerations are spelled.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "input/tos_loader.hpp"
#include "report/listing_records_json.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// The object type sorts its keys by name, so the dumped text is stable and can be compared as a
// string. The address 0x10020 is written as the decimal number 65568.
TEST(ListingRecordsJson, FunctionRecordWritesSectionOnlyWhenItHasOne) {
  FunctionRecord plain;
  plain.address = 0x10020;
  plain.name = "main";
  plain.size = 48;
  EXPECT_EQ(to_json_value(plain).dump(), R"({"address":65568,"name":"main","size":48})");
  // Once set, the section lands between "name" and "size" because of the sorted keys, not because
  // of the field order.
  plain.section = "text";
  EXPECT_EQ(to_json_value(plain).dump(),
            R"({"address":65568,"name":"main","section":"text","size":48})");
}

TEST(ListingRecordsJson, FunctionDetailKeepsEveryListAndNamesItsReasons) {
  FunctionDetail d;
  d.address = 0x10000;
  d.name = "start";
  // Uses five different reasons so that the spelling of each is checked in the output, in the
  // order given.
  d.evidence = {FunctionReason::ProgramEntry, FunctionReason::GlobalSymbol, FunctionReason::DirectCall,
                FunctionReason::AddressTaken, FunctionReason::LibraryIdentity};
  // A block is its start, its end and its successors: 65536, 65544 and then 65544 and 65568 in
  // decimal.
  d.blocks.push_back(BasicBlock{0x10000, 0x10008, {0x10008, 0x10020}});
  CallSite known;
  known.address = 0x10004;
  known.target = 0x10040;
  known.symbol = "_main";
  // A call without a known target keeps both "target" and "symbol" as null instead of dropping
  // them, so every call object has the same members.
  CallSite unknown;
  unknown.address = 0x10006;
  unknown.tail = true;
  d.calls = {known, unknown};
  d.returns = {0x1001E};
  d.instructions = {0x10000, 0x10004};
  d.code_bytes = 8;
  // The largest 32-bit value must come out as 4294967295; passing through a signed type would turn
  // it into -1.
  d.static_cycles_m68000 = 0xFFFFFFFF;
  d.incomplete = true;

  const json j = to_json_value(d).value();
  // Comparing parsed values ignores key order but not extra members. The absence of "section",
  // "library_candidates" and "c_facts" here therefore proves that they are left out while unset.
  EXPECT_EQ(j, vq::testing::parse_json(R"({
    "address": 65536, "name": "start", "aliases": [],
    "evidence": ["program_entry", "global_symbol", "direct_call", "address_taken", "library_identity"],
    "blocks": [{"start": 65536, "end": 65544, "successors": [65544, 65568]}],
    "calls": [{"address": 65540, "target": 65600, "symbol": "_main", "tail": false},
              {"address": 65542, "target": null, "symbol": null, "tail": true}],
    "returns": [65566], "instructions": [65536, 65540],
    "code_bytes": 8, "static_cycles_m68000": 4294967295, "incomplete": true})"));

  d.section = "text";
  d.library_candidates = {"strlen"};
  // An empty flow record is enough to make the member appear. Inside it, a contract that is not
  // set is written as null, not omitted.
  d.c_facts = RoutineFlow{};
  d.c_facts->address = 0x10000;
  const json with = to_json_value(d).value();
  EXPECT_EQ(with["section"], "text");
  EXPECT_EQ(with["library_candidates"], json::array({"strlen"}));
  EXPECT_EQ(with["c_facts"]["address"], 0x10000);
  EXPECT_EQ(with["c_facts"]["contract"], nullptr);
}

TEST(ListingRecordsJson, EmptyDetailKeepsItsListsAndLeavesOutTheRest) {
  FunctionDetail d;
  // The reasons stand in the opposite order to the test above and must come out as given, so the
  // list is not sorted on the way.
  d.evidence = {FunctionReason::GlobalSymbol, FunctionReason::ProgramEntry};
  const json j = to_json_value(d).value();
  EXPECT_EQ(j.dump(),
            R"({"address":0,"aliases":[],"blocks":[],"calls":[],"code_bytes":0,)"
            R"("evidence":["global_symbol","program_entry"],"incomplete":false,"instructions":[],"name":"",)"
            R"("returns":[],"static_cycles_m68000":0})");
}

TEST(ListingRecordsJson, CAnnotationAlwaysWritesSectionAndSpellsItsEnumerations) {
  const std::pair<CAnnotationKind, const char*> kinds[] = {
      {CAnnotationKind::Context, "context"},   {CAnnotationKind::Function, "function"},
      {CAnnotationKind::Call, "call"},         {CAnnotationKind::Argument, "argument"},
      {CAnnotationKind::Result, "result"},     {CAnnotationKind::Effect, "effect"},
      {CAnnotationKind::Frame, "frame"},       {CAnnotationKind::Condition, "condition"},
  };
  // Each pass sets one field on a fresh annotation, so a wrong word points to a single enumerator.
  for (const auto& [kind, word] : kinds) {
    CAnnotation a;
    a.kind = kind;
    EXPECT_EQ(to_json_value(a)["kind"], word);
  }
  const std::pair<Certainty, const char*> certainties[] = {
      {Certainty::Declared, "declared"}, {Certainty::Observed, "observed"}, {Certainty::Unresolved, "unresolved"}};
  for (const auto& [certainty, word] : certainties) {
    CAnnotation a;
    a.certainty = certainty;
    EXPECT_EQ(to_json_value(a)["certainty"], word);
  }

  // Unlike a function record, an annotation without a section writes it as null.
  CAnnotation a;
  a.address = 0x10010;
  a.function = 0x10000;
  a.kind = CAnnotationKind::Call;
  a.certainty = Certainty::Observed;
  a.text = "strlen(s)";
  a.evidence = {0x1000C, 0x10010};
  // The second literal needs its own delimiter, j, because the text contains a closing parenthesis
  // followed by a quote, which would end a plain raw string.
  EXPECT_EQ(to_json_value(a).dump(),
            R"({"address":65552,"certainty":"observed","evidence":[65548,65552],"function":65536,)"
            R"j("kind":"call","section":null,"text":"strlen(s)"})j");
  a.section = "text";
  EXPECT_EQ(to_json_value(a)["section"], "text");
}

TEST(ListingRecordsJson, InputKindAndLayout) {
  // Input kinds keep their capital letter, unlike the lower-case words of the enumerations above.
  EXPECT_EQ(serialize_input_kind(InputKind::Tos), "Tos");
  EXPECT_EQ(serialize_input_kind(InputKind::Raw), "Raw");
  EXPECT_EQ(serialize_input_kind(InputKind::Disk), "Disk");

  // The image runs from 0xFC0000 (16515072) for 0x30000 bytes to 0xFF0000 (16711680). All of it is
  // text, so data and bss are empty and start and end at that upper address.
  const TosProgram raw = raw_image_program(0xFC0000, 0x30000);
  EXPECT_EQ(serialize_section_layout(raw).dump(),
            R"({"bss_end":16711680,"bss_start":16711680,"data_end":16711680,"data_start":16711680,)"
            R"("text_end":16711680,"text_start":16515072})");
}

}  // namespace
}  // namespace zuviz
