// The scan for printable runs: where a run ends, which runs count inside
// code, what each row says, and what it finds in real boot sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/string_candidates.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

constexpr std::uint32_t kScanBase = 0x10000;

// A program of `text` bytes of text, then data, scanned from the text start.
StringScan program_scan(std::uint32_t text, std::uint32_t data) {
  return string_scan_for_program(kScanBase, 28,
                                 {kScanBase, kScanBase + text, kScanBase + text, kScanBase + text + data,
                                  kScanBase + text + data, kScanBase + text + data});
}

std::vector<std::string> texts_of(const std::vector<StringCandidate>& rows) {
  std::vector<std::string> out;
  for (const StringCandidate& r : rows) out.push_back(r.text);
  return out;
}

// Inside the text segment only a referenced C string of eight printable bytes
// or a run that starts where the listing writes data stands as data;
// everything else there is code, reported on request only.
TEST(FindStringCandidates, TextSegmentRunsAreCodeUnlessReferencedCStrings) {
  const Bytes text = bytes_of(std::string("Press any key to continue", 25) + std::string(1, '\0') + "NuNuNuNuNu" +
                              std::string(1, '\0') + "Short!" + std::string(1, '\0'));
  constexpr std::uint32_t kPress = kScanBase;
  constexpr std::uint32_t kNops = kScanBase + 26;
  constexpr std::uint32_t kShort = kScanBase + 37;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> referenced;
    bool include_code;
    std::uint8_t min_score;
    std::vector<std::pair<std::uint32_t, StringRegion>> expected;
    std::vector<Region> listed{};  // the listing's region table
  };
  const Case cases[] = {
      {"referenced string", {kPress}, false, 40, {{kPress, StringRegion::Data}}},
      {"unreferenced, code left out", {}, false, 40, {}},
      // Doubled RTS words pass the score as code does; they are why code is
      // left out by default.
      {"unreferenced, code included", {}, true, 40, {{kPress, StringRegion::Code}, {kNops, StringRegion::Code}}},
      // The doubled RTS words stay code although referenced; the six-byte
      // string is too short for code while the score filters.
      {"referenced NuNu and short", {kNops, kShort}, false, 40, {}},
      // A minimum score of 0 includes code and lowers the code minimum to
      // the plain one.
      {"no filter", {}, true, 0,
       {{kPress, StringRegion::Code}, {kNops, StringRegion::Code}, {kShort, StringRegion::Code}}},
      // No relocation points at the text, but the listing writes it as text.
      {"listed as a string row", {}, false, 40, {{kPress, StringRegion::Data}},
       {Region{"string heuristic", std::nullopt, kPress, kNops, RegionKind::String}}},
      {"listed inside a data row, with code included", {}, true, 40,
       {{kPress, StringRegion::Data}, {kNops, StringRegion::Code}},
       {Region{"code", std::nullopt, kScanBase + 100, kScanBase + 0x100, RegionKind::Code},
        Region{"unreachable", std::nullopt, kScanBase - 4, kScanBase + 20, RegionKind::Data}}},
      // A data row cuts the run where it starts; code and unknown rows say
      // nothing.
      {"a data row that starts inside the run", {}, false, 40, {{kPress + 6, StringRegion::Data}},
       {Region{"unreachable", std::nullopt, kPress + 6, kNops, RegionKind::Data}}},
      {"code and unknown rows", {}, false, 40, {},
       {Region{"reachability", std::nullopt, kPress, kNops, RegionKind::Code},
        Region{"undecodable", std::nullopt, kNops, kShort, RegionKind::Unknown}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringsOptions options;
    options.include_code = c.include_code;
    options.min_score = c.min_score;
    const auto rows = find_string_candidates(
        text, scan_with_listed_data(scan_with_reloc_targets(program_scan(0x100, 0), c.referenced), c.listed),
        options);
    std::vector<std::pair<std::uint32_t, StringRegion>> got;
    for (const StringCandidate& r : rows) {
      got.emplace_back(r.addr, r.region);
      EXPECT_EQ(r.segment, StringSegment{SegmentText{}});
      EXPECT_EQ(r.referenced, std::ranges::find(c.referenced, r.addr) != c.referenced.end());
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(FindStringCandidates, TerminatorsAndCharsets) {
  struct Case {
    const char* what;
    std::string bytes;
    StringCharset charset;
    std::vector<std::tuple<std::string, std::uint64_t, StringTerm>> expected;  // text, length, term
  };
  const Case cases[] = {
      {"NUL", std::string("Insert disk A", 13) + '\0' + "x", StringCharset::Ascii,
       {{"Insert disk A", 13, StringTerm::Nul}}},
      {"line end", "Drive not ready\r\n", StringCharset::Ascii, {{"Drive not ready", 15, StringTerm::Eol}}},
      {"other byte", "Loading game\x01", StringCharset::Ascii, {{"Loading game", 12, StringTerm::Boundary}}},
      {"end of the bytes", "Loading game", StringCharset::Ascii, {{"Loading game", 12, StringTerm::Truncated}}},
      // TAB ends an ascii run; the printable charset keeps it and writes it
      // as the two characters \t.
      {"tab, ascii", "Name of file\tSize in bytes", StringCharset::Ascii,
       {{"Name of file", 12, StringTerm::Boundary}, {"Size in bytes", 13, StringTerm::Truncated}}},
      {"tab, printable", "Name of file\tSize in bytes", StringCharset::Printable,
       {{"Name of file\\tSize in bytes", 26, StringTerm::Truncated}}},
      // High bytes end an ascii run and belong to an atari one, shown as
      // their characters: $84 is a-umlaut, $81 u-umlaut.
      {"high byte, ascii", "Bitte w\x84hlen Sie", StringCharset::Ascii,
       {{"Bitte w", 7, StringTerm::Boundary}, {"hlen Sie", 8, StringTerm::Truncated}}},
      {"high byte, atari", "Bitte w\x84hlen Sie", StringCharset::Atari,
       {{"Bitte w\xC3\xA4hlen Sie", 16, StringTerm::Truncated}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StringsOptions options;
    options.charset = c.charset;
    const auto rows = find_string_candidates(bytes_of(c.bytes), string_scan_for_range(0x400, 0x1000), options);
    std::vector<std::tuple<std::string, std::uint64_t, StringTerm>> got;
    for (const StringCandidate& r : rows) got.emplace_back(r.text, r.bytes_len, r.term);
    EXPECT_EQ(got, c.expected);
  }
}

// A run that crosses the end of the text segment is cut there: two rows,
// the first ended by the boundary, each weighed by where it lies.
TEST(FindStringCandidates, RunsStopAtSegmentBoundaries) {
  const Bytes bytes = bytes_of(std::string("Copyright 1989 Atari Corp", 25) + '\0');
  StringsOptions options;
  options.include_code = true;
  options.min_score = 0;
  const auto rows = find_string_candidates(bytes, program_scan(10, 0x100), options);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "Copyright ");
  EXPECT_EQ(rows[0].term, StringTerm::Boundary);
  EXPECT_EQ(rows[0].region, StringRegion::Code);
  EXPECT_EQ(rows[0].segment, StringSegment{SegmentText{}});
  EXPECT_EQ(rows[1].text, "1989 Atari Corp");
  EXPECT_EQ(rows[1].term, StringTerm::Nul);
  EXPECT_EQ(rows[1].region, StringRegion::Data);
  EXPECT_EQ(rows[1].segment, StringSegment{SegmentData{}});
  EXPECT_EQ(rows[1].addr, kScanBase + 10);
  EXPECT_EQ(rows[1].file_off, 28u + 10u);
}

// A run longer than the longest shown is scored and written on its first
// 4096 bytes and ends Truncated; its length stays the whole run.
TEST(FindStringCandidates, LongRunsAreCutForShowOnly) {
  std::string text;
  while (text.size() < 5000) text += "The quick brown fox jumps over the lazy dog. ";
  text.resize(5000);
  Bytes bytes = bytes_of(text);
  bytes.push_back(0);
  const auto rows = find_string_candidates(bytes, string_scan_for_range(0, 6000), StringsOptions{});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bytes_len, 5000u);
  EXPECT_EQ(rows[0].term, StringTerm::Truncated);
  EXPECT_EQ(rows[0].text, text.substr(0, 4096));
}

TEST(FindStringCandidates, LengthAndScoreThresholds) {
  const Bytes bytes = bytes_of(std::string("abc", 3) + '\0' + "Quit" + '\0' + "%%%%%%%%%%" + '\0' + "Hello there" + '\0');
  struct Case {
    std::uint64_t min_len;
    std::uint8_t min_score;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {4, 40, {"Quit", "Hello there"}},
      {3, 40, {"abc", "Quit", "Hello there"}},
      {5, 40, {"Hello there"}},
      {4, 0, {"Quit", "%%%%%%%%%%", "Hello there"}},  // punctuation only scores low
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min_len << " " << int{c.min_score});
    StringsOptions options;
    options.min_len = c.min_len;
    options.min_score = c.min_score;
    EXPECT_EQ(texts_of(find_string_candidates(bytes, string_scan_for_range(0, 0x100), options)), c.expected);
  }
}

// Segment, label and offsets of a row: a named range wins over the
// segments; outside the text and data segments a run is Unclassified.
TEST(FindStringCandidates, WhereARunLies) {
  const std::string run = std::string("Hello there", 11) + '\0';
  const Bytes bytes = bytes_of(run + run + run + run);
  StringScan scan = program_scan(12, 24);  // text: run 0; data: runs 1 and 2; run 3 beyond
  scan = scan_with_ranges(std::move(scan), {{"BANNER", kScanBase + 24, kScanBase + 36}});
  scan.labels = {{kScanBase + 12, "hello"}};
  StringsOptions options;
  options.include_code = true;
  const auto rows = find_string_candidates(bytes, scan, options);
  ASSERT_EQ(rows.size(), 4u);
  const struct {
    StringSegment segment;
    StringRegion region;
    std::optional<std::string> label;
  } expected[] = {
      {SegmentText{}, StringRegion::Code, std::nullopt},
      {SegmentData{}, StringRegion::Data, "hello"},
      {SegmentSection{"BANNER"}, StringRegion::Data, std::nullopt},
      {SegmentUnknown{}, StringRegion::Unclassified, std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].addr, kScanBase + 12 * i);
    EXPECT_EQ(rows[i].file_off, 28 + 12 * i);
    EXPECT_EQ(rows[i].segment, expected[i].segment);
    EXPECT_EQ(rows[i].region, expected[i].region);
    EXPECT_EQ(rows[i].label, expected[i].label);
  }
}

TEST(CollectScanBoundaries, InsideTheBytesSortedOnce) {
  StringScan scan = string_scan_for_program(0x100, 0, {0x100, 0x140, 0x140, 0x180, 0x180, 0x1C0});
  scan = scan_with_ranges(std::move(scan), {{"a", 0x120, 0x140}, {"b", 0x80, 0x1000}, {"c", 0x160, 0x170}});
  // 0x100 is offset 0, 0x80 lies before the base, 0x180 and 0x1000 at or
  // past the end of the 0x80 bytes; 0x140 comes three times.
  EXPECT_EQ(collect_scan_boundaries(scan, 0x80), (std::vector<std::uint64_t>{0x20, 0x40, 0x60, 0x70}));
  EXPECT_TRUE(collect_scan_boundaries(scan, 0).empty());
}

// The boot sectors of the corpus floppies: with no filter every run of four
// printable bytes, where GNU strings finds it.
TEST(FindStringCandidates, CorpusBootSectors) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-strings");
  int scanned = 0;
  const struct {
    const char* name;
    std::vector<std::string> shown;  // with the default settings
  } floppies[] = {
      {"bootauto", {"MTOO", "uNO NAME    FAT12   "}},
      {"bootdesk", {"MTOO", "uNO NAME    FAT12   "}},
      {"blank-a", {"MTOO", "NO NAME    FAT12   "}},
  };
  for (const auto& [name, expected_shown] : floppies) {
    SCOPED_TRACE(name);
    VQ_LOAD_CORPUS_GZ(st, std::string("hatari-tests/tosboot/") + name + ".st.gz");
    ASSERT_GE(st.size(), 512u);
    const Bytes boot(st.begin(), st.begin() + 512);
    vq::testing::ScratchFolder dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(vq::testing::write_file(dir.path() / "boot.bin", boot));
    const auto oracle = vq::testing::shell_output("m68k-linux-gnu-strings -a -n 4 -t d " +
                                                  vq::testing::shell_quote((dir.path() / "boot.bin").string()));
    ASSERT_TRUE(oracle);
    StringsOptions options;
    options.min_score = 0;
    options.include_code = true;
    const auto rows = find_string_candidates(boot, string_scan_for_range(0, 512), options);
    // Every run of four printable bytes, at the offset GNU strings gives.
    std::string mine;
    for (const StringCandidate& r : rows) mine += std::to_string(r.file_off) + " " + r.text + "\n";
    std::string theirs(oracle->begin(), oracle->end());
    std::string trimmed;
    for (std::size_t at = 0; at < theirs.size();) {
      const std::size_t end = theirs.find('\n', at);
      std::string line = theirs.substr(at, end - at);
      line.erase(0, line.find_first_not_of(' '));
      trimmed += line + "\n";
      at = end == std::string::npos ? theirs.size() : end + 1;
    }
    EXPECT_EQ(mine, trimmed);
    // With the default settings: the OEM name and the volume label area,
    // as data (a plain range is all segments at once).
    const auto shown = find_string_candidates(boot, string_scan_for_range(0, 512), StringsOptions{});
    EXPECT_EQ(texts_of(shown), expected_shown);
    for (const StringCandidate& r : shown) EXPECT_EQ(r.region, StringRegion::Data);
    ++scanned;
  }
  EXPECT_EQ(scanned, 3);
}

}  // namespace
}  // namespace zuviz
