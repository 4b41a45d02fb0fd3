// The JSON form of the hardware-access scan, the STOS findings and the
// GFA-BASIC run-time: the members that are left out rather than written
// null, the lower-case enumeration words and the slot letter.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "report/program_findings_json.hpp"

namespace zuviz {
namespace {

using nlohmann::json;

// A site with its fixed fields filled in. Direction, addressing and read usage keep their
// defaults, for the tests to set where they matter.
HwAccess site() {
  HwAccess a;
  a.address = 0x10020;
  a.mnemonic = "MOVE.W $FFFF8240.W,D0";
  a.target = 0xFFFF8240;
  a.register_name = "palette[0]";
  a.subsystem = "shifter";
  a.machines = "all machines";
  a.size = ".W";
  return a;
}

TEST(HwAccessJson, ReadUsageOnlyWhenTheValueIsUsed) {
  const struct {
    HwAccessDirection direction;
    HwAddressing addressing;
    std::optional<HwReadUsage> usage;
    const char* tail;
  } cases[] = {
      {HwAccessDirection::Read, HwAddressing::Direct, std::nullopt, R"("direction":"read",)"},
      {HwAccessDirection::Read, HwAddressing::Indirect, HwReadUsage::Steer,
       R"("direction":"read",)"},
      {HwAccessDirection::ReadWrite, HwAddressing::Direct, HwReadUsage::Stored,
       R"("direction":"read_write",)"},
      {HwAccessDirection::Write, HwAddressing::Indirect, std::nullopt, R"("direction":"write",)"},
      {HwAccessDirection::Address, HwAddressing::Direct, std::nullopt, R"("direction":"address",)"},
  };
  // The whole text is compared, so a member written as null fails as surely as a wrong value.
  // nlohmann::json sorts object keys by name, which fixes the order in which the expected text is
  // put together.
  for (const auto& c : cases) {
    HwAccess a = site();
    a.direction = c.direction;
    a.addressing = c.addressing;
    a.read_usage = c.usage;
    const json j = to_json_value(a);
    const std::string addressing = c.addressing == HwAddressing::Direct ? "direct" : "indirect";
    std::string expected = R"({"address":65568,"addressing":")" + addressing + R"(",)" + c.tail +
                           R"("machines":"all machines","mnemonic":"MOVE.W $FFFF8240.W,D0",)";
    // The usage belongs between "mnemonic" and "register" in key order. Without a usage nothing is
    // added, even for a read. The table holds just the two usages told apart here.
    if (c.usage) expected += *c.usage == HwReadUsage::Steer ? R"("read_usage":"steer",)" : R"("read_usage":"stored",)";
    expected += R"("register":"palette[0]","size":".W","subsystem":"shifter","target_addr":4294935104})";
    EXPECT_EQ(j.dump(), expected);
  }
}

TEST(HwAccessJson, ReportWithItsSummariesAndSites) {
  HwAccessReport report;
  // The totals are set by hand and not derived from the site list, so the test shows that the
  // writer copies them. The indirect count is left at its default and must still be written as 0.
  report.total_accesses = 1;
  report.direct_accesses = 1;
  report.machine_specific_accesses = 0;
  report.subsystems = {HwSubsystemSummary{"shifter", 1, 1, 0, 0, 1, {"palette[0]"}}};
  report.sites = {site()};
  const json j = to_json_value(report);
  EXPECT_EQ(j["subsystems"].dump(),
            R"([{"addresses":1,"read_writes":0,"reads":1,"registers":["palette[0]"],"subsystem":"shifter",)"
            R"("total":1,"writes":0}])");
  EXPECT_EQ(j["sites"].size(), 1U);
  EXPECT_EQ(j["sites"][0]["register"], "palette[0]");
  EXPECT_EQ(j["direct_accesses"], 1);
  EXPECT_EQ(j["indirect_accesses"], 0);
  EXPECT_EQ(j["total_accesses"], 1);
  EXPECT_EQ(j["machine_specific_accesses"], 0);
  // A scan that found nothing still writes its lists.
  EXPECT_EQ(to_json_value(HwAccessReport{}).dump(),
            R"({"direct_accesses":0,"indirect_accesses":0,"machine_specific_accesses":0,"sites":[],)"
            R"("subsystems":[],"total_accesses":0})");
}

TEST(StosJson, CompiledIdentityLeavesOutWhatItDoesNotKnow) {
  // The version is the exception to leaving members out: unknown, it is written as null, while
  // mode, subsystems, extensions and banks are absent until they hold something.
  StosCompiledIdentity none;
  EXPECT_EQ(to_json_value(none).dump(), R"({"confidence":"none","identity":"none","version":null})");

  StosCompiledIdentity partial;
  partial.identity = "compiled";
  partial.confidence = "partial";
  partial.version = "2.6";
  EXPECT_EQ(to_json_value(partial).dump(), R"({"confidence":"partial","identity":"compiled","version":"2.6"})");

  StosCompiledIdentity full = partial;
  full.confidence = "probable";
  full.mode = "gem";
  full.subsystems = {"music", "sprites"};
  full.extensions = {"EXT_A (.ECA)"};
  // The JSON has these numbers in decimal: flag 0x81 is 129, size 0x1200 is 4608 and text offset
  // 0x4A0 is 1184.
  full.banks = {StosBank{1, 0x81, "Sprites", 0x1200, 0x4A0}};
  // The middle piece needs the x delimiter because the extension name ends in a bracket followed
  // by a quote, which would close a plain raw string too early.
  EXPECT_EQ(to_json_value(full).dump(),
            R"({"banks":[{"bank":1,"flag":129,"kind":"Sprites","size":4608,"text_offset":1184}],)"
            R"x("confidence":"probable","extensions":["EXT_A (.ECA)"],"identity":"compiled","mode":"gem",)x"
            R"("subsystems":["music","sprites"],"version":"2.6"})");
}

TEST(StosJson, CompilerExtensionSlotAndRoutineNames) {
  StosCompilerExtension ext;
  ext.para_offset = 0x20;
  ext.init_offset = 0x40;
  ext.libr_offset = 0x60;
  // Deliberately not the number of routines: the count is written as it stands, next to a list of
  // two.
  ext.token_count = 3;
  // The first routine has no name and its object must lack the member; the second has one. The
  // rest are offsets and sizes, so 0x60 and 0x64 appear as 96 and 100.
  ext.routines = {StosExtensionRoutine{0, 0x60, 0x64, 12, std::nullopt},
                  StosExtensionRoutine{1, 0x70, 0x74, 8, "fade"}};
  const json bare = to_json_value(ext);
  EXPECT_FALSE(bare.contains("slot"));
  EXPECT_EQ(bare.dump(),
            R"({"confidence":"probable","identity":"compiler_extension","init_offset":64,"libr_offset":96,)"
            R"("para_offset":32,"routines":[{"code_offset":100,"header_offset":96,"index":0,"size":12},)"
            R"({"code_offset":116,"header_offset":112,"index":1,"name":"fade","size":8}],"token_count":3})");

  // The slot is one character, also when the file's byte is not ASCII:
  // the printed document must stay valid UTF-8.
  const struct {
    char slot;
    const char* text;
  } slots[] = {{'A', "\"A\""}, {'z', "\"z\""}, {'\xC4', "\"\xC3\x84\""}};
  for (const auto& c : slots) {
    ext.slot = c.slot;
    const json j = to_json_value(ext);
    // The byte 0xC4 becomes the character U+00C4, which takes the two bytes C3 84 in UTF-8. Where
    // char is signed that byte is negative, so it has to be widened as an unsigned value.
    EXPECT_EQ(j["slot"].dump(), c.text);
    // By default the library's dump throws on a string that is not valid UTF-8, so this covers the
    // whole document and not just the slot.
    EXPECT_NO_THROW((void)j.dump());
  }
}

TEST(StosJson, IdentificationOptionalParts) {
  // An empty identification still writes its compiled and extension parts, with an empty token
  // list; the compiler extension and the packed hint have no member at all until they are set.
  StosIdentification id;
  EXPECT_EQ(to_json_value(id).dump(),
            R"({"compiled":{"confidence":"none","identity":"none","version":null},)"
            R"("extension":{"confidence":"none","identity":"none","tokens":[]}})");
  id.extension.identity = "extension";
  id.extension.confidence = "probable";
  // The fields go in by position: offset 0x3A is written as 58 and token 0x80 as 128.
  id.extension.tokens = {StosToken{0x3A, "fade", 0x80, "confirmed"}};
  id.compiler_extension = StosCompilerExtension{};
  id.packed_hint = "packed program (ICE)";
  const json j = to_json_value(id);
  EXPECT_EQ(j["extension"]["tokens"].dump(), R"([{"name":"fade","offset":58,"status":"confirmed","token":128}])");
  EXPECT_TRUE(j.contains("compiler_extension"));
  EXPECT_EQ(j["packed_hint"], "packed program (ICE)");
}

TEST(GfaJson, RuntimeIdentity) {
  // Filled by position too, so two swapped text fields would still compile; the named members in
  // the expected text catch that.
  EXPECT_EQ(to_json_value(GfaRuntimeIdentity{"v3 frame ABI", "3.5x", 14}).dump(),
            R"({"abi":"v3 frame ABI","library":"3.5x","signature_matches":14})");
}

}  // namespace
}  // namespace zuviz
