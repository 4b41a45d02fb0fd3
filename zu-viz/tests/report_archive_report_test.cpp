// The JSON form of an archive's report and of the per-member results of
// disassembling an archive.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "report/archive_report.hpp"
#include "report/json_envelope.hpp"
#include "report/listing_records_json.hpp"
#include "vq/testing/json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// An empty warnings list drops its key, while an empty members list is still written as []. The
// JSON library sorts object keys, which makes comparing the dumped text stable.
TEST(ArchiveReportJson, WarningsOnlyWhenThereAreAny) {
  ArchiveReport empty;
  EXPECT_EQ(to_json_value(empty).dump(), R"({"kind":"Archive","members":[],"schema":1})");

  ArchiveReport report;
  report.members = {{"crt0.o", "ELF object", 1204}, {"readme", "raw/unknown", 0}};
  EXPECT_EQ(to_json_value(report).dump(),
            R"({"kind":"Archive","members":[{"bytes":1204,"kind":"ELF object","name":"crt0.o"},)"
            R"({"bytes":0,"kind":"raw/unknown","name":"readme"}],"schema":1})");
  report.warnings = {"member 2 runs past the end of the archive"};
  EXPECT_EQ(to_json_value(report)["warnings"].dump(), R"(["member 2 runs past the end of the archive"])");
}

TEST(ArchiveReportJson, InspectSummaryNamesTheInputKind) {
  ArchiveReport report;
  report.members = {{"a.o", "DRI/GST object", 64}};
  EXPECT_EQ(archive_summary_value(report).dump(),
            R"({"input_kind":"Archive","members":[{"bytes":64,"kind":"DRI/GST object","name":"a.o"}]})");

  // Pushing into an absent envelope does nothing and does not create one, so a caller without JSON
  // output can make the same call.
  std::optional<JsonEnvelope> none;
  push_archive_summary(none, "lib.a", report);
  EXPECT_FALSE(none.has_value());
  std::optional<JsonEnvelope> envelope = new_json_envelope(json::object());
  push_archive_summary(envelope, "lib.a", report);
  const json parsed = vq::testing::parse_json(*finish_json_envelope(envelope));
  ASSERT_EQ(parsed["summaries"].size(), 1U);
  EXPECT_EQ(parsed["summaries"][0]["source"], "lib.a");
  EXPECT_EQ(parsed["summaries"][0]["kind"], "inspect");
  EXPECT_EQ(parsed["summaries"][0]["input_kind"], "Archive");
  // The schema number belongs to the standalone report. Inside an envelope the summary goes
  // without it, and since "kind" there says "inspect", the archive type moves to "input_kind".
  EXPECT_FALSE(parsed["summaries"][0].contains("schema"));
}

// Builds an annotation with fixed addresses and text, so that callers vary just the kind and the
// certainty.
CAnnotation note(CAnnotationKind kind, Certainty certainty) {
  CAnnotation a;
  a.address = 0x12;
  a.function = 0x10;
  a.kind = kind;
  a.certainty = certainty;
  a.text = "n = 3";
  a.evidence = {0x12, 0x16};
  return a;
}

TEST(ArchiveReportJson, MemberDetailErrorIsNullWhenItWorked) {
  ArchiveMemberDetail ok;
  ok.index = 0;
  ok.name = "crt0.o";
  ok.c_annotations = {note(CAnnotationKind::Call, Certainty::Observed)};
  ok.function_details = {FunctionDetail{}};
  ArchiveMemberDetail failed;
  failed.index = 1;
  failed.name = "bad.o";
  failed.error = "section 3 runs past the end of the member";

  const std::vector<ArchiveMemberDetail> details{ok, failed};
  const auto converted = to_json_array(std::span<const ArchiveMemberDetail>(details));
  // The stop on failure matters here, because the result is dereferenced right after.
  ASSERT_TRUE(converted.has_value()) << converted.error().message();
  const json& a = *converted;
  ASSERT_EQ(a.size(), 2U);
  EXPECT_EQ(a[0]["error"].dump(), "null");
  EXPECT_EQ(a[0]["index"], 0);
  EXPECT_EQ(a[0]["c_annotations"].size(), 1U);
  EXPECT_EQ(a[0]["function_details"].size(), 1U);
  EXPECT_EQ(a[1]["error"], "section 3 runs past the end of the member");
  // A failed member keeps its list keys as empty arrays, so a reader can walk them without first
  // looking at the error.
  EXPECT_EQ(a[1]["c_annotations"], json::array());
  EXPECT_EQ(a[1]["function_details"], json::array());
  EXPECT_EQ(a[1]["name"], "bad.o");
}

// A routine whose C facts nest past what the writer takes.
FunctionDetail unwritable_detail() {
  // The loop bound is inclusive, so it wraps the register in limit + 1 dereferences. Counting the
  // register itself, the value is limit + 2 levels deep, which is past what the conversion
  // accepts.
  SymbolicValue v{SymEntryRegister{Register{RegisterBank::Address, 0}}, 4, {}};
  for (std::size_t i = 0; i <= kMaxSymbolicNesting; ++i) v = SymbolicValue{SymDereference{std::move(v)}, 4, {}};
  MemoryWrite w;
  w.destination = SymbolicValue{SymAddress{0x20000}, 4, {}};
  w.value = std::move(v);
  RoutineFlow flow;
  flow.writes = {w};
  FunctionDetail detail;
  detail.c_facts = flow;
  return detail;
}

TEST(ArchiveReportJson, MemberDetailThatCannotBeWrittenIsRefusedWhole) {
  ArchiveMemberDetail detail;
  detail.name = "deep.o";
  // The bad routine comes second, after one that converts. The refusal must still climb from the
  // routine to the member and from the member to the array, with no partial result.
  detail.function_details = {FunctionDetail{}, unwritable_detail()};
  EXPECT_FALSE(to_json_value(detail).has_value());
  const std::vector<ArchiveMemberDetail> details{ArchiveMemberDetail{}, detail};
  EXPECT_FALSE(to_json_array(std::span<const ArchiveMemberDetail>(details)).has_value());
}

}  // namespace
}  // namespace zuviz
