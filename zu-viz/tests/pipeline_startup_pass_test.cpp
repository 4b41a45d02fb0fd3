/*
 * Checks how comments about program start-up code and return-address tricks are added to a
 * listing, using hand-assembled 68k bytes. A small fixture builds a pipeline state around the
 * bytes and the listed instruction starts. Recognisers, mostly fakes with fixed answers, yield
 * comments and library votes, while the basepage pass finds stack idioms in the code itself. Both
 * hand back additions that the tests merge into one comment table, recognisers before the basepage
 * pass where both run. The last test drives the whole command line with a program file and with
 * the same code as hex.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "report_fixtures.hpp"
#include "run_harness.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/stage_runner.hpp"
#include "pipeline/startup_pass.hpp"

namespace zuviz {
namespace {

using CommentMap = CommentTable;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kStartupText = 0x10000;

// A run over `code` at $10000, each instruction start listed in `starts`.
struct StartupRun {
  // `st.inputs.program` points at this member, so the run has to stay alive and in place while the
  // state is used.
  TosProgram program;
  PipelineState st;

  // `starts` holds absolute addresses, not offsets: 8 bytes of code span $10000 to $10008, and the
  // second two-byte instruction is listed as $10002.
  StartupRun(const Bytes& code, std::vector<std::uint32_t> starts, InputKind kind = InputKind::Tos) {
    program.kind = kind;
    program.text_start = kStartupText;
    program.text_end = kStartupText + static_cast<std::uint32_t>(code.size());
    // Data and BSS are empty and sit at the text end.
    program.data_start = program.data_end = program.bss_start = program.bss_end = program.text_end;
    program.text_size = static_cast<std::uint32_t>(code.size());
    st.inputs.program = &program;
    st.setup.text_start = kStartupText;
    st.setup.text_end = program.text_end;
    st.setup.kind = kind;
    st.pre_walk.relocated_text_store = code;
    // Taken from the stored bytes, not from `code`, which may be a temporary: some tests pass a
    // braced list.
    st.pre_walk.relocated_text_data = st.pre_walk.relocated_text_store;
    st.pre_walk.flow_insn_list = std::move(starts);
  }
  // A copy's state would still point at the source's `program`.
  StartupRun(const StartupRun&) = delete;
};

// The recognisers' step over `comments`, whose additions it takes in, as
// the annotation phase does; the votes and the verdict it found.
StartupProduct recognise_into(PipelineState& st, CommentMap& comments,
                              std::span<const StartupRecogniser> recognisers) {
  // The comments are moved out of the product before it is returned, so callers should read just
  // the votes and the family from it.
  StartupProduct made = run_startup_recognisers(annotation_inputs(st), comments, recognisers);
  comments.take_additions(std::move(made.comments));
  return made;
}

// An empty comment list stands for a start-up that is not recognised. `calls` counts runs whether
// or not they match, and the counter must outlive the recogniser.
StartupRecogniser fake(std::uint8_t family, std::vector<StartupComment> comments, int* calls = nullptr) {
  return {family, [comments, calls](const StartupProgramView& view) -> std::optional<StartupMatch> {
            if (calls != nullptr) ++*calls;
            EXPECT_EQ(view.text_start, kStartupText);
            if (comments.empty()) return std::nullopt;
            return StartupMatch{{}, comments};
          }};
}

// Families 5 and 1 both match and both want to comment on +2. The earlier recogniser's text stays
// there, and the comment present beforehand stays at +0. Losing a comment costs no vote: both
// libraries still get 10.
TEST(StartupPass, RecognisedStartupsVoteAndCommentKeepFirst) {
  const Bytes code{0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75};
  StartupRun run(code, {kStartupText, kStartupText + 2, kStartupText + 4, kStartupText + 6});
  const StartupRecogniser recognisers[] = {
      fake(0, {}),
      fake(5, {{kStartupText, "ahcc entry"}, {kStartupText + 2, "ahcc basepage"}}),
      fake(4, {}),
      fake(1, {{kStartupText + 2, "vbcc basepage"}, {kStartupText + 4, "vbcc main"}}),
  };
  CommentMap comments{{kStartupText, "Pterm0"}};
  const StartupProduct e = recognise_into(run.st, comments, recognisers);
  EXPECT_EQ(comments, (CommentMap{{kStartupText, "Pterm0"}, {kStartupText + 2, "ahcc basepage"},
                                  {kStartupText + 4, "vbcc main"}}));
  // The family comes from the later match, 1, although 5 matched first.
  EXPECT_EQ(e.startup_family, std::optional<std::uint8_t>(1));
  EXPECT_EQ(e.library_votes,
            (std::map<LibraryFamily, std::uint32_t>{{LibraryFamily::VbccVc, 10}, {LibraryFamily::Ahcc, 10}}));
  EXPECT_EQ(e.library_vote, (LibraryVote{1, 2}));
}

TEST(StartupPass, SwitchesDecideVotesAndComments) {
  struct Case {
    bool stdlib;
    bool basepage;
    bool commented;
    bool voted;
  };
  // Either switch is enough to run the recognisers and get comments, but a vote needs `stdlib`.
  const Case cases[] = {
      {true, true, true, true},
      {false, true, true, false},  // commented, but no vote for the header
      {true, false, true, true},
      {false, false, false, false},
  };
  for (const Case& c : cases) {
    const Bytes code{0x4E, 0x75};
    StartupRun run(code, {kStartupText});
    run.st.options.annotate_stdlib = c.stdlib;
    run.st.options.annotate_basepage = c.basepage;
    int calls = 0;
    const StartupRecogniser recognisers[] = {fake(0, {{kStartupText, "Pure C start-up"}}, &calls)};
    CommentMap comments;
    const StartupProduct e = recognise_into(run.st, comments, recognisers);
    SCOPED_TRACE(::testing::Message() << "stdlib " << c.stdlib << " basepage " << c.basepage);
    EXPECT_EQ(comments.contains(kStartupText), c.commented);
    // With both switches off the recogniser must not even be called; dropping its result would not
    // be enough.
    EXPECT_EQ(calls, c.commented ? 1 : 0);
    EXPECT_EQ(e.library_vote.has_value(), c.voted);
    // The fake's family is 0, a valid value, so presence is what has to be tested.
    EXPECT_EQ(e.startup_family.has_value(), c.voted);
    EXPECT_EQ(e.library_votes.empty(), !c.voted);
  }
}

constexpr const char* kPop = "pop caller return address from stack";

TEST(StartupPass, ReturnAddressIdioms) {
  struct Case {
    const char* what;
    Bytes code;
    // The pass takes the following instruction from this list, not from the bytes: with RTS in the
    // code but unlisted, no pop is reported.
    std::vector<std::uint32_t> starts;
    // Empty when no comment may appear at `at`.
    std::optional<std::string> comment;
    std::uint32_t at = kStartupText;  // where the comment is looked for
  };
  // A pop adds exactly 4 to A7, has a listed RTS, BRA or JMP next, and does not directly follow a
  // call. Word size is fine on A7, since address register arithmetic affects the whole register,
  // but not on (A7), where a word add would change just the upper half of the stored address.
  // Advancing the return address needs no following instruction; 6, 8 and 64 are accepted, 0 and
  // 100 are not. ADDQ encodes #8 as a zero count field, so $5097 must read as 8. ADDI cannot
  // target an address register.
  const Case cases[] = {
      {"ADDQ.L #4,A7 / RTS", {0x58, 0x8F, 0x4E, 0x75}, {kStartupText, kStartupText + 2}, kPop},
      {"ADDQ.L #4,A7 / NOP", {0x58, 0x8F, 0x4E, 0x71}, {kStartupText, kStartupText + 2}, std::nullopt},
      // After a call the stack adjustment drops the call's argument.
      {"BSR.S / ADDQ.L #4,A7 / BRA.S", {0x61, 0x02, 0x58, 0x8F, 0x60, 0xFE}, {kStartupText, kStartupText + 2, kStartupText + 4},
       std::nullopt, kStartupText + 2},
      {"JSR (A0) / ADDQ.L #4,A7 / RTS", {0x4E, 0x90, 0x58, 0x8F, 0x4E, 0x75}, {kStartupText, kStartupText + 2, kStartupText + 4},
       std::nullopt, kStartupText + 2},
      {"NOP / ADDQ.L #4,A7 / RTS", {0x4E, 0x71, 0x58, 0x8F, 0x4E, 0x75}, {kStartupText, kStartupText + 2, kStartupText + 4}, kPop,
       kStartupText + 2},
      {"ADDQ.W #4,A7 / BRA.S", {0x58, 0x4F, 0x60, 0xFE}, {kStartupText, kStartupText + 2}, kPop},
      {"ADDA.W #4,A7 / JMP (A0)", {0xDE, 0xFC, 0x00, 0x04, 0x4E, 0xD0}, {kStartupText, kStartupText + 4}, kPop},
      {"LEA 4(A7),A7 / RTS", {0x4F, 0xEF, 0x00, 0x04, 0x4E, 0x75}, {kStartupText, kStartupText + 4}, kPop},
      {"LEA 6(A7),A7 / RTS", {0x4F, 0xEF, 0x00, 0x06, 0x4E, 0x75}, {kStartupText, kStartupText + 4}, std::nullopt},
      {"ADDQ.L #4,A7 last in the list", {0x58, 0x8F, 0x4E, 0x75}, {kStartupText}, std::nullopt},
      {"ADDQ.L #4,A7 then an entry outside the image", {0x58, 0x8F}, {kStartupText, kStartupText + 2}, std::nullopt},
      {"ADDQ.L #4,A7 then an undecodable word", {0x58, 0x8F, 0xFF, 0xFF}, {kStartupText, kStartupText + 2},
       std::nullopt},
      {"ADDQ.L #6,(A7)", {0x5C, 0x97, 0x4E, 0x75}, {kStartupText, kStartupText + 2},
       "advance return address on stack (+6 bytes inline params)"},
      {"ADDQ.L #8,(A7) last in the list", {0x50, 0x97}, {kStartupText},
       "advance return address on stack (+8 bytes inline params)"},
      {"ADDI.L #64,(A7)", {0x06, 0x97, 0x00, 0x00, 0x00, 0x40}, {kStartupText},
       "advance return address on stack (+64 bytes inline params)"},
      {"ADDI.L #100,(A7)", {0x06, 0x97, 0x00, 0x00, 0x00, 0x64, 0x4E, 0x75}, {kStartupText, kStartupText + 6},
       std::nullopt},
      {"ADDI.L #0,(A7)", {0x06, 0x97, 0x00, 0x00, 0x00, 0x00}, {kStartupText}, std::nullopt},
      {"ADDQ.W #6,(A7)", {0x5C, 0x57, 0x4E, 0x75}, {kStartupText, kStartupText + 2}, std::nullopt},
      {"ADDQ.L #6,4(A7)", {0x5C, 0xAF, 0x00, 0x04}, {kStartupText}, std::nullopt},
      {"ADDI.L #4,A7 is no pop", {0x06, 0x8F, 0x00, 0x00, 0x00, 0x04, 0x4E, 0x75}, {kStartupText, kStartupText + 6},
       std::nullopt},
  };
  for (const Case& c : cases) {
    StartupRun run(c.code, c.starts);
    CommentMap comments;
    comments.take_additions(run_basepage_pass(annotation_inputs(run.st), comments));
    const std::string* found = comments.find(c.at);
    // A missing comment becomes an empty optional, so absence and exact text are checked by one
    // comparison.
    EXPECT_EQ(found == nullptr ? std::nullopt : std::optional<std::string>(*found), c.comment)
        << c.what;
  }
}

// Unlike the recognisers' comments, which give way to an existing one, the pop text is appended
// after it with a separator.
TEST(StartupPass, ReturnAddressCommentJoinsAnExistingOne) {
  StartupRun run({0x58, 0x8F, 0x4E, 0x75}, {kStartupText, kStartupText + 2});
  CommentMap comments{{kStartupText, "drop the argument"}};
  comments.take_additions(run_basepage_pass(annotation_inputs(run.st), comments));
  // Stops the test before a null result could be dereferenced below.
  ASSERT_TRUE(comments.contains(kStartupText));
  EXPECT_EQ(*comments.find(kStartupText), std::string("drop the argument · ") + kPop);
}

TEST(StartupPass, BasepageCommentsOnlyForProgramsAndModules) {
  struct Case {
    InputKind kind;
    bool basepage;
    bool commented;
  };
  const Case cases[] = {
      {InputKind::Tos, true, true},
      {InputKind::Cpx, true, true},
      {InputKind::Raw, true, false},
      {InputKind::Tos, false, false},
  };
  for (const Case& c : cases) {
    StartupRun run({0x58, 0x8F, 0x4E, 0x75}, {kStartupText, kStartupText + 2}, c.kind);
    run.st.options.annotate_basepage = c.basepage;
    CommentMap comments;
    // The real recognisers run as well, so a raw image must gain no comment at the start from
    // either step.
    recognise_into(run.st, comments, c_startup_recognisers());
    comments.take_additions(run_basepage_pass(annotation_inputs(run.st), comments));
    EXPECT_EQ(comments.contains(kStartupText), c.commented)
        << "kind " << static_cast<int>(c.kind) << " basepage " << c.basepage;
  }
}

}  // namespace
}  // namespace zuviz

namespace zuviz::cli::testing {
namespace {

// BSR.S to a routine that drops its return address and returns to its
// caller's caller: the program's listing says so, a raw image's does not.
TEST(StartupPassEndToEnd, ReturnAddressCommentInProgramsOnly) {
  using zuviz::testing::Bytes;
  using zuviz::testing::make_prg;
  // BSR.S at +0 branches to +2+4 = +6, where ADDQ.L #4,A7 and RTS form the pop. The bytes between
  // are CLR.W -(A7) and TRAP #1, the GEMDOS call that ends the program. That TRAP directly
  // precedes the pop by address, yet must not suppress the comment as a BSR or JSR would.
  const Bytes code{0x61, 0x04, 0x42, 0x67, 0x4E, 0x41, 0x58, 0x8F, 0x4E, 0x75};
  TempFolder folder;
  const Bytes prg = make_prg(code, {}, {});
  const std::string path = folder.write("pop.prg", std::string(prg.begin(), prg.end()));
  // The same code without a program header, so the third case differs from the first in input
  // kind, not in instructions.
  std::string hex;
  for (const std::uint8_t b : code) hex += fmt::format("{:02X}", b);
  struct Case {
    std::vector<std::string> args;
    bool commented;
  };
  const Case cases[] = {
      {{path}, true},
      {{"--no-annotate-basepage", path}, false},
      {{"--hex", hex}, false},
  };
  for (const Case& c : cases) {
    RunHarness h;
    ASSERT_EQ(h.run(c.args), 0) << h.err();
    SCOPED_TRACE(h.out());
    EXPECT_EQ(h.out().find("pop caller return address from stack") != std::string::npos, c.commented);
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
