// The region table: the walk's data spans classified by the rule table,
// merged, the code gaps between them filled, the DATA and BSS rows added and
// the code rows cut at the user's code regions.
#include "pipeline/region_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<Region>;
using Spans = std::vector<DataSpan>;
using K = RegionKind;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Region row(std::string_view why, std::uint32_t start, std::uint32_t end, RegionKind kind) {
  return Region{why, std::nullopt, start, end, kind};
}

UserRegion user(std::uint32_t start, std::uint32_t end, UserRegionKind kind) {
  return UserRegion{"--region", 0, start, end, kind};
}

// A TEXT of $400 zero bytes at $0 (zeros never read as text), with bytes
// written where a case needs them, and no DATA or BSS unless a case asks.
struct Program {
  Bytes text = Bytes(0x400, 0);
  std::vector<UserRegion> regions;
  AddressSet switch_tables;
  std::unordered_map<std::uint32_t, EmbeddedPrgHeader> embedded;
  std::map<std::uint32_t, std::uint32_t> walked;
  AddressSet islands;
  std::vector<std::uint32_t> named;  // ascending
  std::vector<UndecodableSpan> undecodable;

  void put(std::uint32_t at, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) text.at(at + i) = static_cast<std::uint8_t>(s[i]);
  }

  RegionTableInputs inputs() const {
    RegionTableInputs in;
    in.text = text;
    in.text_start = 0;
    in.text_end = 0x400;
    in.data_start = in.data_end = in.bss_start = in.bss_end = 0x400;
    in.user_regions = regions;
    in.switch_table_starts = &switch_tables;
    in.embedded_programs = &embedded;
    in.walked_runs = &walked;
    in.code_like_islands = &islands;
    in.named_addresses = named;
    return in;
  }

  Rows table(Spans spans) const { return build_region_table(inputs(), std::move(spans), undecodable); }
};

TEST(PipelineRegionTable, TextTestOfADataSpan) {
  struct Case {
    const char* what;
    std::string_view bytes;  // all the bytes up to the end of TEXT
    bool text;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"five letters and NUL", "Hello\0"sv, true},
      {"LF NUL ends a string", "Hi\n\0"sv, true},
      {"CR LF NUL ends a string", "Hi\r\n\0"sv, true},
      {"a lone CR ends none", "Hi\r\x01"sv, false},
      {"eight printable bytes without an end", "abcdefgh\xFF"sv, true},
      {"seven printable bytes without an end", "abcdefg\xFF"sv, false},
      {"RTS RTS and four printable bytes", "NuNuabcd\xFF"sv, false},
      {"NOP NOP likewise", "NqNqabcd\xFF"sv, false},
      {"RTE RTE likewise", "NsNsabcd\xFF"sv, false},
      {"two different returns read as text", "NuNsabcd\xFF"sv, true},
      {"an alert with an Atari character is text by the alert test alone",
       "[1][\x84r][OK]\0"sv, true},
      {"six printable bytes up to the end of TEXT", "abcdef"sv, false},
      {"a NUL that is past the end of TEXT is not read", "Hello"sv, false},
      {"nothing left", ""sv, false},
  };
  for (const Case& c : cases) {
    const Bytes b = bytes_of(c.bytes);
    EXPECT_EQ(data_span_reads_as_text(0x1000, b), c.text) << c.what;
  }
}

TEST(PipelineRegionTable, RuleTableGivesKindAndRule) {
  constexpr std::uint32_t V = 0x100;
  struct Case {
    const char* what;
    bool text = false;
    bool user_data = false;
    bool user_code = false;
    bool switch_table = false;
    bool embedded = false;
    bool walked = false;
    bool island = false;
    bool named = false;
    Region expected;
  };
  const Case cases[] = {
      {.what = "five letters and NUL", .text = true, .expected = row("string heuristic", V, 0x110, K::String)},
      {.what = "the same in a user data region",
       .text = true,
       .user_data = true,
       .expected = row("user", V, 0x110, K::String)},
      {.what = "other bytes in a user data region", .user_data = true, .expected = row("user", V, 0x110, K::Data)},
      {.what = "a user data region outranks a switch table",
       .user_data = true,
       .switch_table = true,
       .expected = row("user", V, 0x110, K::Data)},
      {.what = "a switch table outranks text",
       .text = true,
       .switch_table = true,
       .expected = row("switch-table idiom", V, 0x110, K::Data)},
      {.what = "an embedded executable outranks text",
       .text = true,
       .embedded = true,
       .expected = row("embedded executable", V, 0x110, K::Data)},
      {.what = "text outranks a walked run",
       .text = true,
       .walked = true,
       .expected = row("string heuristic", V, 0x110, K::String)},
      {.what = "a walked run", .walked = true, .expected = row("unreachable", V, 0x110, K::Data)},
      {.what = "otherwise a named symbol", .named = true, .expected = row("named symbol", V, 0x110, K::Data)},
      {.what = "otherwise, with no name there, bytes no code reaches",
       .expected = row("not reached", V, 0x110, K::Data)},
      {.what = "a name does not outrank a walked run",
       .walked = true,
       .named = true,
       .expected = row("unreachable", V, 0x110, K::Data)},
      {.what = "a code-like island keeps its rule, of unknown kind",
       .walked = true,
       .island = true,
       .expected = row("unreachable", V, 0x110, K::Unknown)},
      {.what = "a code-like string likewise",
       .text = true,
       .island = true,
       .expected = row("string heuristic", V, 0x110, K::Unknown)},
      {.what = "a code-like island in a user data region stays data",
       .user_data = true,
       .island = true,
       .expected = row("user", V, 0x110, K::Data)},
      {.what = "a user code region does not reach data rows",
       .user_code = true,
       .expected = row("not reached", V, 0x110, K::Data)},
  };
  for (const Case& c : cases) {
    Program p;
    if (c.text) p.put(V, "Hello");
    if (c.user_data) p.regions.push_back(user(0xF0, 0x120, UserRegionKind::Data));
    if (c.user_code) p.regions.push_back(user(0x80, 0x200, UserRegionKind::Code));
    if (c.switch_table) p.switch_tables.insert(V);
    if (c.embedded) p.embedded[V] = EmbeddedPrgHeader{};
    if (c.walked) p.walked[V] = 0x110;
    if (c.island) p.islands.insert(V);
    if (c.named) p.named.push_back(V);
    const Rows rows = p.table({{V, 0x110}});
    const auto it = std::find_if(rows.begin(), rows.end(), [](const Region& r) { return r.start == V; });
    ASSERT_NE(it, rows.end()) << c.what;
    EXPECT_EQ(*it, c.expected) << c.what;
  }
}

TEST(PipelineRegionTable, MergingAndGapFilling) {
  struct Case {
    const char* what;
    Spans spans;
    std::vector<UserRegion> regions;
    std::vector<UndecodableSpan> undecodable;
    Rows expected;
  };
  const auto code = [](std::uint32_t a, std::uint32_t b) { return row("reachability", a, b, K::Code); };
  const auto data = [](std::uint32_t a, std::uint32_t b) { return row("not reached", a, b, K::Data); };
  const auto mine = [](std::uint32_t a, std::uint32_t b) { return row("user", a, b, K::Data); };
  const Case cases[] = {
      {"no span: the whole TEXT is code", {}, {}, {}, {code(0, 0x400)}},
      {"overlapping spans become one row",
       {{100, 200}, {150, 300}},
       {},
       {},
       {code(0, 100), data(100, 300), code(300, 0x400)}},
      {"touching spans also merge", {{100, 200}, {200, 300}}, {}, {}, {code(0, 100), data(100, 300), code(300, 0x400)}},
      {"the walk's order and repeats do not matter",
       {{200, 300}, {100, 200}, {200, 300}},
       {},
       {},
       {code(0, 100), data(100, 300), code(300, 0x400)}},
      {"a user region's start opens a row of its own",
       {{100, 200}, {200, 300}},
       {user(200, 300, UserRegionKind::Data)},
       {},
       {code(0, 100), data(100, 200), mine(200, 300), code(300, 0x400)}},
      // The user row starts inside the longer row before it; the gap after
      // it must not turn the rest of that row into code.
      {"the cursor never moves back",
       {{100, 400}, {150, 200}},
       {user(150, 200, UserRegionKind::Data)},
       {},
       {code(0, 100), data(100, 400), mine(150, 200), code(400, 0x400)}},
      {"equal starts keep their order",
       {{100, 300}, {100, 200}},
       {user(100, 300, UserRegionKind::Data)},
       {},
       {code(0, 100), mine(100, 200), mine(100, 300), code(300, 0x400)}},
      {"a span past the end of TEXT is cut there", {{0x3F0, 0x500}}, {}, {}, {code(0, 0x3F0), data(0x3F0, 0x400)}},
      {"a span wholly past the end of TEXT gives no row", {{0x400, 0x500}}, {}, {}, {code(0, 0x400)}},
      {"undecodable spans split a gap",
       {{0x100, 0x200}},
       {},
       {{0x300, 0x310}},
       {code(0, 0x100), data(0x100, 0x200), code(0x200, 0x300), row("undecodable", 0x300, 0x310, K::Unknown),
        code(0x310, 0x400)}},
  };
  for (const Case& c : cases) {
    Program p;
    p.regions = c.regions;
    p.undecodable = c.undecodable;
    EXPECT_EQ(p.table(c.spans), c.expected) << c.what;
  }
}

TEST(PipelineRegionTable, MergedRowKeepsTheFirstRowsRule) {
  Program p;
  p.put(100, "Hello");
  EXPECT_EQ(p.table({{100, 200}, {150, 300}}),
            (Rows{row("reachability", 0, 100, K::Code), row("string heuristic", 100, 300, K::String),
                  row("reachability", 300, 0x400, K::Code)}));
}

TEST(PipelineRegionTable, SegmentRows) {
  struct Case {
    const char* what;
    std::uint32_t data_size, data_end, bss_size, bss_end;
    Rows tail;  // the rows after the TEXT row
  };
  const Case cases[] = {
      {"DATA and BSS", 0x20, 0x420, 0x10, 0x430,
       {row("segment header", 0x400, 0x420, K::Data), row("segment header", 0x420, 0x430, K::Bss)}},
      {"an empty DATA segment gets no row", 0, 0x400, 0x10, 0x410, {row("segment header", 0x400, 0x410, K::Bss)}},
      {"BSS start equal to BSS end gets no row, whatever the size field", 0x20, 0x420, 0x10, 0x420,
       {row("segment header", 0x400, 0x420, K::Data)}},
      {"a DATA size field with no room gets no row", 0x20, 0x400, 0, 0x400, {}},
  };
  for (const Case& c : cases) {
    const Program p;
    RegionTableInputs in = p.inputs();
    in.data_size = c.data_size;
    in.data_end = in.bss_start = c.data_end;
    in.bss_size = c.bss_size;
    in.bss_end = c.bss_end;
    Rows expected = {row("reachability", 0, 0x400, K::Code)};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(build_region_table(in, {}, {}), expected) << c.what;
  }
}

TEST(PipelineRegionTable, UserCodeRegionsCutCodeRowsOnly) {
  struct Case {
    const char* what;
    std::vector<UserRegion> regions;
    Rows expected;
  };
  const auto code = [](std::uint32_t a, std::uint32_t b) { return row("reachability", a, b, K::Code); };
  const auto mine = [](std::uint32_t a, std::uint32_t b) { return row("user", a, b, K::Code); };
  const Region span = row("not reached", 0x100, 0x200, K::Data);
  const Case cases[] = {
      {"inside one code row", {user(0x40, 0x80, UserRegionKind::Code)},
       {code(0, 0x40), mine(0x40, 0x80), code(0x80, 0x100), span, code(0x200, 0x400)}},
      {"across a data row: both code rows are cut, the data row is not",
       {user(0x80, 0x280, UserRegionKind::Code)},
       {code(0, 0x80), mine(0x80, 0x100), span, mine(0x200, 0x280), code(0x280, 0x400)}},
      {"from the start of a row", {user(0, 0x40, UserRegionKind::Code)},
       {mine(0, 0x40), code(0x40, 0x100), span, code(0x200, 0x400)}},
      {"two regions and a shared bound",
       {user(0x300, 0x340, UserRegionKind::Code), user(0x280, 0x300, UserRegionKind::Code)},
       {code(0, 0x100), span, code(0x200, 0x280), mine(0x280, 0x300), mine(0x300, 0x340), code(0x340, 0x400)}},
      {"a user data region cuts nothing", {user(0x40, 0x80, UserRegionKind::Data)},
       {code(0, 0x100), span, code(0x200, 0x400)}},
  };
  for (const Case& c : cases) {
    Program p;
    p.regions = c.regions;
    EXPECT_EQ(p.table({{0x100, 0x200}}), c.expected) << c.what;
  }
}

TEST(PipelineRegionTable, RowsCarryTheRecordedDecisionOnlyWhenAsked) {
  Program p;
  p.walked[0x100] = 0x200;
  DecisionLog log;
  record_decision(log, DecisionRecord{.votes = {}, .rule = "unreachable.string", .start = 0x100,
                                      .length = 0x100, .kind = K::Data});
  record_decision(log, DecisionRecord{.votes = {}, .rule = "code.flow_run", .start = 0x200,
                                      .length = 0x200, .kind = K::Code});
  RegionTableInputs in = p.inputs();
  const Rows plain = build_region_table(in, {{0x100, 0x200}}, {});
  ASSERT_EQ(plain.size(), 3u);
  for (const Region& r : plain) EXPECT_FALSE(r.rule) << r.start;

  in.decisions = &log;
  const Rows explained = build_region_table(in, {{0x100, 0x200}}, {});
  ASSERT_EQ(explained.size(), 3u);
  EXPECT_EQ(explained[0].rule, std::nullopt);
  EXPECT_EQ(explained[1].rule, "unreachable.string");
  EXPECT_EQ(explained[2].rule, "code.flow_run");
  EXPECT_EQ(explained[1].why, "unreachable");
}

}  // namespace
}  // namespace zuviz
