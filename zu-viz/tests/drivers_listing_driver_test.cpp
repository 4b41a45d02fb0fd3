/*
 * Tests the driver that turns a program image into a listing in one pipeline run, or in two when
 * the first listing calls for it. The first tests take the pieces singly: reading lines and labels
 * back from listing text, the decision for a second run, and the program copy that carries the
 * user's names. The driver tests then put a scripted pipeline behind disassemble_image_with. It
 * answers with prepared listings in call order and keeps the arguments of each call, so what
 * passes from the first run to the second can be compared afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "drivers/listing_driver.hpp"
#include "core/listing_readback.hpp"
#include "listing_definitions_reader.hpp"
#include "render/comment_align.hpp"

namespace zuviz {
namespace {

NameSet names(std::initializer_list<const char*> list) {
  NameSet out;
  for (const auto* n : list) out.emplace(n);
  return out;
}

TEST(PipelineReadback, ListingLinesAndLabels) {
  EXPECT_TRUE(collect_lines("").empty());
  // The lines come back as views into the text, so the text must outlive them, as these literals
  // do. The empty line between two LFs is kept, and the last line counts without an LF of its own.
  EXPECT_EQ(collect_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  // A CR ends a line only in front of an LF.
  EXPECT_EQ(collect_lines("a\rb\r"), (std::vector<std::string_view>{"a\rb\r"}));
  // A label must start its line and the colon must end it. "data:" fails because code follows, the
  // two lines set in by a tab or a space fail for their indent, and "; comment:" is a comment in
  // spite of its colon. "_L1234:" counts because the CR goes with the line end, and "last:" counts
  // without any line end.
  const std::string text =
      "start:\n"
      "    move.l d0,d1\n"
      "\tlocal:\n"
      " indented:\n"
      "; comment:\n"
      "_L1234:\r\n"
      "data: dc.w 1\n"
      "start: ; again\n"
      "\xC2\xA0nbsp:\n"  // other white space than a tab or a space is dropped
      "\xC2\xA0; note:\n"
      "last:";
  EXPECT_EQ(collect_listing_labels(text), names({"start", "_L1234", "nbsp", "last"}));
  // Unlike the line rule of `label_of_listing_line`, white space after the
  // colon makes the line define nothing here.
  EXPECT_EQ(collect_listing_labels("start:"), names({"start"}));
  EXPECT_EQ(collect_listing_labels("start: "), names({}));
  EXPECT_EQ(collect_listing_labels(" start:"), names({}));
}

// One listing text with the four name sets the decision needs. They are given by hand, so the
// decision can be tested without a pipeline run.
struct SecondRunCase {
  const char* what;
  std::string text;
  NameSet defined;
  NameSet symbols;
  NameSet ambiguous;
  NameSet missing;
  bool fires;
};

// Four things call for a second run: a (PC) operand whose name is not defined, a branch to a name
// equated to a hexadecimal value, an ambiguous symbol label used as an absolute, immediate or
// pc-relative operand, and a missing text symbol written as an absolute operand. The rows that
// expect false mark the edge of each rule.
TEST(PipelineDriver, SecondRunTests) {
  // Names are compared whole. With A and B equated, "x_A+B" fires through B, because the
  // underscore makes A part of a longer name. An equate must have the form "NAME = $hex" and fill
  // its line, so a trailing comment or a second "=" rules it out. It may also stand below the
  // branch that uses it.
  const SecondRunCase cases[] = {
      {"undefined pc-relative name", "    lea buf(PC),a0\n", {}, {}, {}, {}, true},
      {"defined pc-relative name", "    lea _x.buf(PC),a0\n", names({"_x.buf"}), {}, {}, {}, false},
      {"hexadecimal displacement", "    lea $1234(PC),a0\n", {}, {}, {}, {}, false},
      {"decimal displacement", "    pea *-4(PC)\n", {}, {}, {}, {}, false},
      {"a name ending in digits", "    lea buf2(PC),a0\n", {}, {}, {}, {}, true},
      {"after a parenthesis", "    move.w (a0)(PC),d0\n", {}, {}, {}, {}, true},
      {"at the start of a line", "(PC) buf\n", {}, {}, {}, {}, false},
      {"lower-case pc", "    lea buf(pc),a0\n", {}, {}, {}, {}, false},
      {"branch to a hex equate", "SIZE = $10\n    bra.s SIZE\n", {}, {}, {}, {}, true},
      {"branch to a longer name", "SIZE = $10\n    bra.s SIZE2\n", {}, {}, {}, {}, false},
      {"name inside a longer one", "SIZE = $10\n    bra.s _SIZE\n", {}, {}, {}, {}, false},
      {"second name of an expression", "A = $1\nB = $2\n    bne.w x_A+B\n", {}, {}, {}, {}, true},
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
      // The marks are found in the whole text: where a line starts and ends
      // still counts as it does line by line.
      {"(PC) starting a later line", "    rts\n(PC) buf\n", {}, {}, {}, {}, false},
      {"name at the start of a later line", "    rts\nbuf(PC)\n", {}, {}, {}, {}, true},
      {"a dollar ending the line above", "    dc.b $\nbuf(PC)\n", {}, {}, {}, {}, true},
      {"name after CR LF", "x:\r\n    lea buf(PC),a0\r\n", names({"x"}), {}, {}, {}, true},
      {"defined name after CR LF", "buf:\r\n    lea buf(PC),a0\r\n", names({"buf"}), {}, {},
       {}, false},
      {"defined only in a later line", "    lea buf(PC),a0\n    lea far(PC),a1\n", names({"buf"}),
       {}, {}, {}, true},
      {"hex equate with CR LF", "SIZE = $10\r\n    bra.s SIZE\r\n", {}, {}, {}, {}, true},
      {"hex equate on the last line", "    bra.s SIZE\nSIZE = $10", {}, {}, {}, {}, true},
      {"hex equate after an unspaced one", "A= $1 = $2\n    bra.s A\n", {}, {}, {}, {}, false},
      {"second equate of a line", "X = $1 = $2\n    bra.s X\n", {}, {}, {}, {}, false},
      {"equate below a line without one", "    rts\nSIZE = $10\n    beq SIZE\n", {}, {}, {}, {},
       true},
  };
  for (const auto& c : cases) {
    // The members are filled by position: defined, symbols, ambiguous, missing. The fifth stays
    // empty in each row.
    FirstListingFacts facts{c.defined, c.symbols, c.ambiguous, c.missing, {}};
    EXPECT_EQ(needs_second_run(c.text, facts), c.fires) << c.what;
  }
}

// Three segments laid end to end: text from 0x10000 to 0x10100, data to 0x10110, bss to 0x10130.
// Each end is the next segment's start, which lets the tests ask which side a boundary address
// belongs to.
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
  // With no names to add there is no copy, and the caller goes on with its own program.
  EXPECT_FALSE(program_with_user_names(p, ResolvedNames{}).has_value());

  ResolvedNames n;
  // The four labels are four different cases. "at_bss_end" lies exactly on the end of bss and
  // still belongs to it. "main" has the address of the symbol "start" and takes over that entry.
  // "other" refers to "buf" but lies two bytes past it, so it becomes a symbol of its own.
  // "outside" lies in no segment and is left out.
  n.labels = {ResolvedLabel{"at_bss_end", "$10130", std::nullopt, 0x10130},
              ResolvedLabel{"main", "start", std::string("start"), 0x10000},
              ResolvedLabel{"other", "buf", std::string("buf"), 0x10112},
              ResolvedLabel{"outside", "$20000", std::nullopt, 0x20000}};
  n.equates = {ResolvedEquate{"FOO", 5}};
  const auto copy = program_with_user_names(p, n);
  ASSERT_TRUE(copy.has_value());
  // New labels come first in the order given, then the equates, then the program's own symbols.
  // "main" stands where "start" stood and keeps its 0xA200 and its flag, while "buf" is unchanged.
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
  // Only the sizes are cleared; the start and end addresses still describe the old segments. The
  // label at 0x10100 must therefore be turned away by the size, since the stale data range would
  // take it in.
  text_only.data_size = text_only.bss_size = 0;
  ResolvedNames at_end;
  at_end.labels = {ResolvedLabel{"end", "$10100", std::nullopt, 0x10100}};
  const auto copy2 = program_with_user_names(text_only, at_end);
  ASSERT_TRUE(copy2.has_value());
  EXPECT_EQ(copy2->symbols, text_only.symbols);
}

// The default services with code discovery replaced by a counter that finds nothing, so the number
// of pipeline runs can be read from outside. The callback holds a pointer to this object, so a
// copied or moved object would go on counting in the first one.
struct CountingServices {
  int runs = 0;
  PipelineServices services = default_pipeline_services();
  CountingServices() {
    services.discover_code = [this](auto&&...) {
      ++runs;
      return CodeDiscovery{};
    };
  }
};

TEST(PipelineDriver, OneRunWhenNothingCallsForASecond) {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), {0x4E, 0x71, 0x4E, 0x75});
  const TosProgram program = raw_image_program(0, 4);
  CountingServices counting;
  RunSwitches switches;
  // Switched on beforehand, so the check after the run can pass only if the driver has turned it
  // off.
  set_region_walk_cache_used(switches, true);
  DisOptions o = default_dis_options();
  o.comments = {UserComment{"odd", "--comment", 0, 0x3}};
  const auto result = disassemble_image_with(bytes, program, o, {}, {},
                                             pipeline_with_services(counting.services), switches);
  EXPECT_EQ(counting.runs, 1);
  EXPECT_FALSE(region_walk_cache_used(switches));
  EXPECT_FALSE(result.error.has_value());
  // An odd address renders no line.
  EXPECT_EQ(result.unplaced_comments, (std::vector<std::uint32_t>{0x3}));
}

// A pipeline that answers each run with a prepared listing and records what
// the driver handed it.
struct ScriptedPipeline {
  // What one run answers. The error is handed out as the pipeline's contract message and does not
  // hold back the listing.
  struct Run {
    std::string listing;
    std::unordered_set<std::string> symbol_names;
    std::vector<std::uint32_t> listed_addresses;
    std::optional<std::string> error;
    // The names the run's writers noted; by default those a reader finds
    // in the prepared listing.
    std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> noted{};
  };
  // The arguments of one call, copied out of the spans because those need not outlive the call.
  // The cache is kept twice, as it came in and as it was handed back.
  struct Call {
    std::optional<std::unordered_set<std::string>> label_names;
    std::vector<std::uint32_t> extra_seeds;
    std::vector<std::uint32_t> user_label_addresses;
    TosProgram program;
    RunCache cache_in;
    RunCache cache_out;
  };
  std::vector<Run> runs;  // the last one answers every later run
  std::vector<Call> calls;
  RunSwitches switches;

  // The returned function refers to this object, so the object must stay where it is for as long
  // as the driver may call it. At least one prepared run is needed: with an empty list the index
  // below would have no last entry to fall back on.
  BuildListingFn fn() {
    return [this](std::span<const std::uint8_t>, const TosProgram& program, const DisOptions&,
                  const std::optional<std::unordered_set<std::string>>& label_names,
                  std::span<const std::uint32_t> seeds, std::span<const std::uint32_t> addresses,
                  std::span<const ListingInsertion>, RunCache cache, RunSwitches&) {
      // The call is recorded at the end, so the size of the list is the number of earlier calls.
      // With two prepared runs the first call takes index 0, the second takes 1, and a third would
      // take 1 again.
      const Run& run = runs[std::min(calls.size(), runs.size() - 1)];
      PipelineOutput out;
      out.listing = run.listing;
      // A row that states its noted names overrides what the listing text says, so text and notes
      // can be made to disagree.
      if (run.noted) {
        for (const auto& name : run.noted->first) out.definitions.labels.note(name);
        for (const auto& name : run.noted->second) out.definitions.equates.note(name);
      } else {
        out.definitions = testing::read_listing_definitions(run.listing);
      }
      out.symbol_names = run.symbol_names;
      out.listed_addresses = run.listed_addresses;
      out.contract_message = run.error;
      out.run_cache = cache;
      // New cache objects are made only when none came in. A run that receives the earlier caches
      // hands the same pointers back, so a test can tell by pointer whether the driver passed them
      // on.
      if (!out.run_cache.insn_start_memo) {
        out.run_cache.insn_start_memo = std::make_shared<InsnStartMemo>();
        out.run_cache.relocated_image = std::make_shared<const LoadedText>(std::vector<std::uint8_t>{});
      }
      calls.push_back(Call{label_names, {seeds.begin(), seeds.end()},
                           {addresses.begin(), addresses.end()}, program, cache, out.run_cache});
      return out;
    };
  }
};

// The scripted pipeline ignores its image argument, so one blank image serves the tests that use
// it.
const std::vector<std::uint8_t> kImage(kTosHeaderSize + 4, 0);

TEST(PipelineDriver, OneRunGivesTheAlignedFirstListing) {
  const std::string listing =
      "start:\n"
      "    move.l d0,d1  ; copy\n"
      "    rts  ; done\n";
  ScriptedPipeline pipe;
  pipe.runs = {{listing, {}, {}, std::nullopt}};
  const TosProgram program = raw_image_program(0, 4);
  // Deliberately out of ascending order, so a driver that sorted the seeds would be noticed.
  const std::vector<std::uint32_t> seeds = {0x2, 0x0};
  const auto result =
      disassemble_image_with(kImage, program, default_dis_options(), seeds, {}, pipe.fn(),
                             pipe.switches);
  ASSERT_EQ(pipe.calls.size(), 1u);
  // The first run is given no label names and empty caches, because both come out of a finished
  // run.
  EXPECT_FALSE(pipe.calls[0].label_names.has_value());
  EXPECT_FALSE(pipe.calls[0].cache_in.insn_start_memo);
  EXPECT_FALSE(pipe.calls[0].cache_in.relocated_image);
  EXPECT_EQ(pipe.calls[0].extra_seeds, seeds);  // unchanged, order kept
  EXPECT_EQ(pipe.calls[0].program, program);
  EXPECT_EQ(result.text, align_listing_comments(listing));
  // Without this the check above would also pass if aligning left the listing as it was. The two
  // comments start in different columns, so it has to change.
  EXPECT_NE(result.text, listing);
}

// The name sets of SecondRunCase are missing here: the driver has to work them out from the run's
// output and the program's symbols.
struct DriverRunCase {
  const char* what;
  std::string listing;
  std::unordered_set<std::string> symbol_names;
  std::vector<ProgramSymbol> symbols;
  std::size_t runs;
};

TEST(PipelineDriver, SecondRunOnlyWhenTheFirstListingCallsForIt) {
  // "foo" is ambiguous because two symbols with different addresses share the name. A symbol that
  // is missing from the listing counts only if it lies in text, which is the one difference
  // between the last two rows. An equate defines its name for a pc-relative operand just as a
  // label does.
  const DriverRunCase cases[] = {
      {"nothing to find", "start:\n    rts\n", {}, {}, 1},
      {"undefined pc-relative name", "    lea buf(PC),a0\n", {}, {}, 2},
      {"defined pc-relative name", "_x.buf:\n    lea _x.buf(PC),a0\n", {}, {}, 1},
      {"hexadecimal displacement", "    lea $1234(PC),a0\n", {}, {}, 1},
      {"immediate naming a symbol label", "main:\n    move.l #main,d0\n", {"main"}, {}, 2},
      {"immediate naming a synthetic label", "main:\n    move.l #main,d0\n", {}, {}, 1},
      {"symbol label only as data", "main:\n    dc.l main\n", {"main"}, {}, 1},
      {"branch to a hex equate", "SIZE = $10\n    bra.s SIZE\n", {}, {}, 2},
      {"pc-relative name of an equate", "_L5 EQU $00000005\n    pea _L5(PC)\n", {}, {}, 1},
      {"pc-relative name of a gas equate", "_L5 .equ $00000005\n    pea _L5(PC)\n", {}, {}, 1},
      {"an equate beside an undefined pc-relative name", "_L5 EQU $00000005\n    pea _L6(PC)\n", {}, {}, 2},
      {"an indented equate defines nothing", "    _L5 EQU $00000005\n    pea _L5(PC)\n", {}, {}, 2},
      {"ambiguous symbol label",
       "foo:\n    lea foo(PC),a0\n",
       {"foo"},
       {{"foo", 0x10, 0, false, SymbolSegment::Text}, {"foo", 0x20, 0, false, SymbolSegment::Data}},
       2},
      {"text symbol the listing does not define",
       "    jsr (entry).L\n",
       {},
       {{"entry", 0x0, 0, true, SymbolSegment::Text}},
       2},
      {"data symbol the listing does not define",
       "    jsr (entry).L\n",
       {},
       {{"entry", 0x0, 0, true, SymbolSegment::Data}},
       1},
  };
  for (const auto& c : cases) {
    ScriptedPipeline pipe;
    // One prepared listing answers each run, so a listing that calls for a second run calls for a
    // third as well. A count of exactly 2 shows that the driver stops there.
    pipe.runs = {{c.listing, c.symbol_names, {}, std::nullopt}};
    TosProgram program = raw_image_program(0, 4);
    program.symbols = c.symbols;
    disassemble_image_with(kImage, program, default_dis_options(), {}, {}, pipe.fn(),
                           pipe.switches);
    EXPECT_EQ(pipe.calls.size(), c.runs) << c.what;
  }
}

// The driver takes the listing's own names as the run's writers noted them,
// not from its text: a name noted but written nowhere counts, a label line
// no writer noted does not.
TEST(PipelineDriver, ListingNamesAreThoseTheRunNoted) {
  using Noted = std::pair<std::vector<std::string>, std::vector<std::string>>;
  struct Case {
    const char* what;
    std::string listing;
    Noted noted;
    std::size_t runs;
    // The names the second run must be given. It is read only in rows that expect two runs.
    std::unordered_set<std::string> told;
  };
  const Case cases[] = {
      {"a noted label", "    lea buf(PC),a0\n", {{"buf"}, {}}, 1, {}},
      {"a noted equate", "    lea buf(PC),a0\n", {{}, {"buf"}}, 1, {}},
      {"a label line no writer noted", "buf:\n    lea buf(PC),a0\n", {{"start"}, {}}, 2, {"start"}},
  };
  for (const auto& c : cases) {
    ScriptedPipeline pipe;
    pipe.runs = {{c.listing, {}, {}, std::nullopt, c.noted}};
    disassemble_image_with(kImage, raw_image_program(0, 4), default_dis_options(), {}, {}, pipe.fn(),
                           pipe.switches);
    // Stops the test on a wrong count, because the second call is indexed right below.
    ASSERT_EQ(pipe.calls.size(), c.runs) << c.what;
    if (c.runs == 2) {
      EXPECT_EQ(pipe.calls[1].label_names, c.told) << c.what;
    }
  }
}

TEST(PipelineDriver, SecondRunTakesTheFirstListingsLabelsAndCaches) {
  ScriptedPipeline pipe;
  // The first listing calls for a second run, and so does the second: there
  // is still no third.
  pipe.runs = {{"start:\nloop:\n    lea buf(PC),a0\n", {}, {}, std::nullopt},
               {"start:\nbuf:\n    lea nowhere(PC),a0  ; x\n    rts  ; y\n",
                {},
                {0x10},
                std::nullopt}};
  DisOptions o = default_dis_options();
  // Unplaced in the first run, placed in the second: no warning is due.
  o.comments = {UserComment{"here", "--comment", 0, 0x10}};
  const std::vector<std::uint32_t> seeds = {0x4};
  const TosProgram program = raw_image_program(0, 4);
  const auto result =
      disassemble_image_with(kImage, program, o, seeds, {}, pipe.fn(), pipe.switches);
  ASSERT_EQ(pipe.calls.size(), 2u);
  const auto& second = pipe.calls[1];
  ASSERT_TRUE(second.label_names.has_value());
  // Both names come from the first listing. The second listing's "buf" must not be among them,
  // because this set is handed over before that listing exists.
  EXPECT_EQ(*second.label_names, (std::unordered_set<std::string>{"start", "loop"}));
  // Compares pointers, so an equal but newly built cache would fail.
  EXPECT_EQ(second.cache_in.insn_start_memo, pipe.calls[0].cache_out.insn_start_memo);
  EXPECT_EQ(second.cache_in.relocated_image, pipe.calls[0].cache_out.relocated_image);
  EXPECT_EQ(second.extra_seeds, seeds);
  EXPECT_EQ(second.user_label_addresses, pipe.calls[0].user_label_addresses);
  // The "buf" label and the comments stand only in the second listing, so the text must come from
  // there.
  EXPECT_EQ(result.text, align_listing_comments(pipe.runs[1].listing));
  EXPECT_TRUE(result.unplaced_comments.empty());
}

TEST(PipelineDriver, ResultComesFromTheFinalRunOnly) {
  ScriptedPipeline pipe;
  // The first run refuses and lists the comment's address; the second does neither. Keeping
  // anything from the first run would leave an error in the result or lose the unplaced comment.
  pipe.runs = {{"    lea buf(PC),a0\n", {}, {0x10}, std::string("first refusal")},
               {"    rts\n", {}, {}, std::nullopt}};
  DisOptions o = default_dis_options();
  o.comments = {UserComment{"here", "--comment", 0, 0x10}};
  const auto result =
      disassemble_image_with(kImage, raw_image_program(0, 4), o, {}, {}, pipe.fn(), pipe.switches);
  ASSERT_EQ(pipe.calls.size(), 2u);
  EXPECT_FALSE(result.error.has_value());
  EXPECT_EQ(result.unplaced_comments, (std::vector<std::uint32_t>{0x10}));

  // A refusal of the final run is handed on, and becomes the Message error.
  ScriptedPipeline refusing;
  refusing.runs = {{"    rts\n", {}, {}, std::string("C contracts require a 68k input")}};
  auto refused = disassemble_image_with(kImage, raw_image_program(0, 4), default_dis_options(),
                                        {}, {}, refusing.fn(), refusing.switches);
  EXPECT_EQ(refused.error, "C contracts require a 68k input");
  // The refused listing is moved in and must not be read afterwards. The text kept in its error
  // field becomes the message of the returned error.
  const auto as_error = listing_into_result(std::move(refused));
  ASSERT_FALSE(as_error.has_value());
  EXPECT_EQ(as_error.error(), DisError::message("C contracts require a 68k input"));
}

TEST(PipelineDriver, UserNamesReachBothRunsWithoutChangingTheCallersProgram) {
  TosProgram program = sections_program();
  DisOptions o = default_dis_options();
  // The rows stand in the order 0x10120, 0x10000, 0x10100, so the ascending addresses expected
  // below can't come from keeping the order given.
  o.labels = {UserLabel{"$10120", "late", "--label", 0}, UserLabel{"start", "main", "--label", 0},
              UserLabel{"$10100", "data0", "--label", 0}};
  o.equates = {UserEquate{"FOO", "5", "--equate", 0}};
  const TosProgram before = program;
  ScriptedPipeline pipe;
  // The undefined "buf" calls for a second run, so the names are checked on both.
  pipe.runs = {{"    lea buf(PC),a0\n", {}, {}, std::nullopt}};
  disassemble_image_with(kImage, program, o, {}, {}, pipe.fn(), pipe.switches);
  EXPECT_EQ(program, before);
  ASSERT_EQ(pipe.calls.size(), 2u);

  // Whatever the resolver makes of the rows is what both runs see: the
  // program copy with the user's names, and the label addresses ascending.
  const ResolvedNames resolved = resolve_user_names(program, o).value_or(ResolvedNames{});
  std::vector<std::uint32_t> addresses;
  for (const auto& l : resolved.labels) addresses.push_back(l.address);
  std::sort(addresses.begin(), addresses.end());
  const TosProgram expected = program_with_user_names(program, resolved).value_or(program);
  for (const auto& call : pipe.calls) {
    EXPECT_EQ(call.user_label_addresses, addresses);
    EXPECT_EQ(call.program, expected);
  }
}

TEST(PipelineDriver, ParseAtTheDefaultLoadBase) {
  std::vector<std::uint8_t> file(kTosHeaderSize + 2, 0);
  file[0] = 0x60;
  file[1] = 0x1A;
  file[5] = 2;  // text size
  file[kTosHeaderSize] = 0x4E;
  file[kTosHeaderSize + 1] = 0x75;
  const auto program = parse_tos_program_default_base(file);
  ASSERT_TRUE(program.has_value());
  // The shorter call must give the same program as naming the base. The next check then fixes the
  // base itself at 0x10000, which this comparison alone would not show.
  EXPECT_EQ(*program, *parse_tos_program(file, kDefaultLoadBase));
  EXPECT_EQ(program->text_start, 0x00010000u);
  // Ten bytes are too few for a header, so both calls fail, and they must fail with the same
  // error.
  EXPECT_EQ(parse_tos_program_default_base(std::span(file).first(10)).error(),
            parse_tos_program(std::span(file).first(10), kDefaultLoadBase).error());
}

}  // namespace
}  // namespace zuviz
