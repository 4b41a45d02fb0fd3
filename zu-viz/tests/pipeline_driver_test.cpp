/*
 * Checks the stage around a disassembly run: splitting a listing into lines, collecting its
 * labels, deciding from the first listing whether a second run is needed, and merging user names
 * into the program's symbols. Most tests pass literal text or hand-built programs straight to one
 * function and compare whole results, so order counts as well as content. The last test drives the
 * full entry point with code discovery replaced by a counter, which makes the number of runs
 * observable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "input/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/listing_driver.hpp"
#include "pipeline/listing_readback.hpp"

namespace zuviz {
namespace {

NameSet names(std::initializer_list<const char*> list) {
  NameSet out;
  for (const auto* n : list) out.emplace(n);
  return out;
}

TEST(PipelineReadback, ListingLinesAndLabels) {
  EXPECT_TRUE(listing_lines("").empty());
  // Both CRLF and LF end a line, an empty line in the middle is kept, and a last line without a
  // terminator still counts.
  EXPECT_EQ(listing_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  const std::string text =
      "start:\n"
      "    move.l d0,d1\n"
      "\tlocal:\n"
      " indented:\n"
      "; comment:\n"
      "_L1234:\r\n"
      "data: dc.w 1\n"
      "last:";
  // A label must start in the first column and its colon must end the line. That drops the tabbed
  // and indented names, the comment, and "data:", which has a directive after it; "_L1234:" stays
  // although CRLF follows it.
  EXPECT_EQ(collect_listing_labels(text), names({"start", "_L1234", "last"}));
}

// The four sets share one type, so rows with two of them swapped still compile. Keep the order
// defined, symbols, ambiguous, missing, which is also the order in which the loop fills the facts.
struct SecondRunCase {
  const char* what;
  std::string text;
  NameSet defined;
  NameSet symbols;
  NameSet ambiguous;
  NameSet missing;
  bool fires;
};

TEST(PipelineDriver, SecondRunTests) {
  // Rows come in near pairs that differ in one condition. For example, a branch to SIZE fires
  // after "SIZE = $10", but not when the target is SIZE2 or when a comment follows the value.
  const SecondRunCase cases[] = {
      {"undefined pc-relative name", "    lea buf(PC),a0\n", {}, {}, {}, {}, true},
      {"defined pc-relative name", "    lea _x.buf(PC),a0\n", names({"_x.buf"}), {}, {}, {}, false},
      {"hexadecimal displacement", "    lea $1234(PC),a0\n", {}, {}, {}, {}, false},
      {"after a parenthesis", "    move.w (a0)(PC),d0\n", {}, {}, {}, {}, true},
      {"at the start of a line", "(PC) buf\n", {}, {}, {}, {}, false},
      {"lower-case pc", "    lea buf(pc),a0\n", {}, {}, {}, {}, false},
      {"branch to a hex equate", "SIZE = $10\n    bra.s SIZE\n", {}, {}, {}, {}, true},
      {"branch to a longer name", "SIZE = $10\n    bra.s SIZE2\n", {}, {}, {}, {}, false},
      {"immediate of an equate", "SIZE = $10\n    move.w #SIZE,d0\n", {}, {}, {}, {}, false},
      {"jmp is no listed branch", "SIZE = $10\n    jmp SIZE\n", {}, {}, {}, {}, false},
      {"dbf in upper case", "SIZE = $10\n    DBF d0,SIZE\n", {}, {}, {}, {}, true},
      {"not a hex value", "MAX = $1G\n    bra.s MAX\n", {}, {}, {}, {}, false},
      {"comment after the value", "SIZE = $10 ; n\n    bra.s SIZE\n", {}, {}, {}, {}, false},
      {"ambiguous symbol label absolute", "    move.l (foo).L,d0\n", names({"foo"}),
       names({"foo"}), names({"foo"}), {}, true},
      {"ambiguous symbol label with offset", "    move.w (foo+4).W,d0\n", names({"foo"}),
       names({"foo"}), names({"foo"}), {}, true},
      {"ambiguous symbol label immediate", "    move.l #foo,d0\n", names({"foo"}),
       names({"foo"}), names({"foo"}), {}, true},
      {"ambiguous pc-relative", "    lea foo(PC),a0\n", names({"foo"}), names({"foo"}),
       names({"foo"}), {}, true},
      {"ambiguous but no symbol label", "    move.l #foo,d0\n", names({"foo"}), {},
       names({"foo"}), {}, false},
      {"missing text symbol", "    jsr (entry).L\n", {}, {}, {}, names({"entry"}), true},
      {"missing text symbol as immediate", "    move.l #entry,d0\n", {}, {}, {},
       names({"entry"}), false},
      {"nothing to find", "    rts\n", {}, {}, {}, {}, false},
  };
  for (const auto& c : cases) {
    FirstListingFacts facts{c.defined, c.symbols, c.ambiguous, c.missing};
    EXPECT_EQ(needs_second_run(c.text, facts), c.fires) << c.what;
  }
}

// The sections touch and each end is exclusive: text ends at 0x10100, where data starts, and data
// ends at 0x10110, where bss starts. A boundary address therefore tests which segment claims it.
TosProgram sections_program() {
  TosProgram p;
  p.text_start = 0x10000;
  p.text_size = 0x100;
  p.text_end = 0x10100;
  p.data_start = 0x10100;
  p.data_size = 0x10;
  p.data_end = 0x10110;
  p.bss_start = 0x10110;
  p.bss_size = 0x20;
  p.bss_end = 0x10130;
  p.symbols = {ProgramSymbol{"start", 0x10000, 0xA200, true, SymbolSegment::Text},
               ProgramSymbol{"buf", 0x10110, 0x8100, false, SymbolSegment::Bss}};
  return p;
}

TEST(PipelineDriver, ProgramCopyCarriesUserNames) {
  const TosProgram p = sections_program();
  // With no names to apply the result is empty, not an unchanged copy.
  EXPECT_FALSE(program_with_user_names(p, ResolvedNames{}).has_value());

  ResolvedNames n;
  // The labels cover four outcomes: an address exactly at the bss end is accepted, one equal to an
  // existing symbol renames it, one two bytes past "buf" becomes a new symbol, and 0x20000 is
  // dropped.
  n.labels = {ResolvedLabel{"at_bss_end", "$10130", std::nullopt, 0x10130},
              ResolvedLabel{"main", "start", std::string("start"), 0x10000},
              ResolvedLabel{"other", "buf", std::string("buf"), 0x10112},
              ResolvedLabel{"outside", "$20000", std::nullopt, 0x20000}};
  n.equates = {ResolvedEquate{"FOO", 5}};
  const auto copy = program_with_user_names(p, n);
  ASSERT_TRUE(copy.has_value());
  // New labels come first, then equates, then the program's own symbols. "main" takes over the
  // place, type and flag of "start", while added labels get type 0.
  const std::vector<ProgramSymbol> expected = {
      {"at_bss_end", 0x10130, 0, false, SymbolSegment::Bss},
      {"other", 0x10112, 0, false, SymbolSegment::Bss},
      {"FOO", 5, 0x0800, false, SymbolSegment::Abs},
      {"main", 0x10000, 0xA200, true, SymbolSegment::Text},
      {"buf", 0x10110, 0x8100, false, SymbolSegment::Bss},
  };
  EXPECT_EQ(copy->symbols, expected);
  EXPECT_EQ(copy->text_end, p.text_end);

  // The text end of a program without data and bss is in no segment.
  TosProgram text_only = p;
  // Only the sizes become zero; the data and bss bounds keep their old values. The label at
  // 0x10100 is then dropped, yet a copy is still returned.
  text_only.data_size = text_only.bss_size = 0;
  ResolvedNames at_end;
  at_end.labels = {ResolvedLabel{"end", "$10100", std::nullopt, 0x10100}};
  const auto copy2 = program_with_user_names(text_only, at_end);
  ASSERT_TRUE(copy2.has_value());
  EXPECT_EQ(copy2->symbols, text_only.symbols);
}

// The services hold a pointer to the sink and a lambda that captures this object, so it must stay
// where it was built and outlive the call that uses them.
struct CountingServices {
  int runs = 0;
  std::ostringstream sink;
  PipelineServices services = default_pipeline_services();
  CountingServices() {
    // Answering no for every name keeps the outcome independent of settings outside the test.
    services.has_var = [](std::string_view) { return false; };
    services.profile_sink = &sink;
    services.discover_code = [this](auto&&...) {
      ++runs;
      return CodeDiscovery{};
    };
  }
};

TEST(PipelineDriver, OneRunWhenNothingCallsForASecond) {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), {0x4E, 0x71, 0x4E, 0x75});
  // The 4 matches the number of bytes appended after the header.
  const TosProgram program = raw_image_program(0, 4);
  CountingServices counting;
  // Set beforehand so that the later check proves the call itself turned the flag off.
  set_region_walk_cache_used(true);
  DisOptions o = default_dis_options();
  o.comments = {UserComment{"odd", "--comment", 0, 0x3}};
  const auto result = disassemble_image_with(bytes, program, o, {}, {}, counting.services);
  EXPECT_EQ(counting.runs, 1);
  EXPECT_FALSE(region_walk_cache_used());
  EXPECT_FALSE(result.error.has_value());
  // An odd address renders no line.
  EXPECT_EQ(result.unplaced_comments, (std::vector<std::uint32_t>{0x3}));
}

}  // namespace
}  // namespace zuviz
