// The routine starts after the call-site pass: their C-library votes, their
// header lines and the label names, over small hand-made runs with invented
// signatures; and the signature services they rest on.
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/routine_starts.hpp"
#include "pipeline/stage_runner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "core/tos_program.hpp"
#include "crt/lib_signatures.hpp"
#include "pipeline/annotation_label_names.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "pipeline/pipeline_state.hpp"
#include "stos/runtime_candidates.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::map<std::uint32_t, std::string>;
using Votes = std::map<LibraryFamily, std::uint32_t>;

// The TEXT of each small run begins here and holds the six bytes of kRoutine, so it ends at
// 0x1006: the MOVEM.L takes 0x1000 to 0x1003 and the RTS starts at 0x1004.
constexpr std::uint32_t kStartsText = 0x1000;
// MOVEM.L D0-D1/A0-A1,-(A7) / RTS.
const Bytes kRoutine = {0x48, 0xE7, 0xC0, 0xC0, 0x4E, 0x75};

// Builds a signature that must match byte for byte, since every mask byte is 0xFF; a test that
// wants a wildcard clears a mask byte afterwards. The family follows from the library: anything
// but GfaBasic counts as a C library.
LibrarySignature signature(std::string name, Bytes pattern, LibraryFamily library,
                           std::string description = "") {
  LibrarySignature s;
  s.name = std::move(name);
  s.family = library == LibraryFamily::GfaBasic ? SignatureFamily::GfaBasic : SignatureFamily::CLibrary;
  s.mask.assign(pattern.size(), 0xFF);
  s.pattern = std::move(pattern);
  // The default text ends in the same toolchain group whatever the library, so a header made from
  // it shows that the group is dropped: strlen gives "; strlen routine".
  s.description = description.empty() ? s.name + " routine (Pure C 1.1)" : std::move(description);
  s.category = "routine";
  s.library = library;
  return s;
}

struct SmallRun {
  TosProgram program;
  PipelineState st;
  // The state keeps a pointer to the program beside it, so a copy would still point into the
  // object it was copied from. Deleting the copy also leaves the struct without a move.
  SmallRun(const SmallRun&) = delete;
  SmallRun() {
    program.load_base = kStartsText;
    program.text_start = kStartsText;
    program.text_end = kStartsText + static_cast<std::uint32_t>(kRoutine.size());
    program.text_size = static_cast<std::uint32_t>(kRoutine.size());
    st.inputs.program = &program;
    st.options = default_dis_options();
    st.setup.text_start = kStartsText;
    st.setup.text_end = program.text_end;
    st.setup.kind = InputKind::Tos;
    st.pre_walk.relocated_text_store = kRoutine;
    st.pre_walk.relocated_text_data = st.pre_walk.relocated_text_store;
    // The starts of the two instructions. 0x1002 lies inside the MOVEM.L and is left out, which
    // the case of a label that is no instruction start relies on.
    st.pre_walk.flow_insn_list = {kStartsText, kStartsText + 4};
  }
  // Marks the run as GFA-BASIC in two places, the run-time choice of the pre-walk and the finding
  // kept with the listing. It has to come before the inputs for is_gfa_program are taken from the
  // state.
  void make_gfa_program() {
    st.pre_walk.runtime_choice = IdentityNote{"GFA-BASIC runtime (Magic)", 3, kFamilyGfaBasic};
    st.listing.gfa_program = GfaRuntimeFinding{};
  }
};

// Each case puts one label on the small routine, lets vote_routine_starts judge it against the
// case's own table and compares three results: the votes per library, the headers and the routines
// recorded for each family.
TEST(RoutineStarts, VotesAndHeadersByProgramSwitchesAndPlace) {
  const LibrarySignature c_routine = signature("strlen", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::PureC);
  const LibrarySignature gfa_routine =
      signature("GFA_HIDEM", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::GfaBasic, "HIDEM (hide mouse)");
  const LibrarySignature shorter_lattice = signature("strcpy", {0x48, 0xE7}, LibraryFamily::LatticeC);
  // The twins share name and bytes and differ in library alone: the routine is known, yet its
  // family is not.
  const LibrarySignature lattice_twin = signature("strlen", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::LatticeC);
  const LibrarySignature vbcc_twin = signature("strlen", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::VbccVc);
  // 70 01 occurs nowhere in the routine, so this entry and the next can be reached through the
  // name of a label but never through the bytes.
  const LibrarySignature elsewhere = signature("memcpy", {0x70, 0x01}, LibraryFamily::PureC);
  const LibrarySignature gfa_elsewhere = signature("GFA_SHOWM", {0x70, 0x01}, LibraryFamily::GfaBasic);
  struct Case {
    const char* what;
    std::vector<LibrarySignature> table;
    // gfa_program and gfa_runtime are separate: the first gives C routines a header, the second
    // lets GFA-BASIC signatures be matched against the bytes. A case may set either alone.
    bool gfa_program = false;
    bool gfa_runtime = false;
    bool stdlib = true;
    std::optional<std::string> label{};  // the name of the routine start
    std::uint32_t start = kStartsText;
    bool blob = false;
    Headers before{};
    Votes votes{};
    Headers headers{};
  };
  const std::string strlen_header = "; strlen routine\n";
  // With C-library annotation off, c_routine drops out although it ties with gfa_routine at four
  // bytes, which leaves HIDEM the one longest match. The blob case and the case at 0x1002 fit by
  // name and by bytes (C0 C0 are the third and fourth bytes of the routine) and still yield
  // nothing, so the place decides there. A second c_routine adds no vote, while strnlen with the
  // same bytes takes the vote away.
  const Case cases[] = {
      {"a C routine outside GFA-BASIC votes and gets no header", {c_routine}, false, false, true, {},
       kStartsText, false, {}, {{LibraryFamily::PureC, 1}}, {}},
      {"the longest signature decides the family", {shorter_lattice, c_routine}, false, false, true, {},
       kStartsText, false, {}, {{LibraryFamily::PureC, 1}}, {}},
      {"longest matches of one family vote once", {c_routine, c_routine}, false, false, true, {}, kStartsText,
       false, {}, {{LibraryFamily::PureC, 1}}, {}},
      {"two routines tied at the longest length name none and cast no vote",
       {c_routine, signature("strnlen", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::PureC)}, true, false,
       true, {}, kStartsText, false, {}, {}, {}},
      {"longest matches of two families cast no vote", {lattice_twin, vbcc_twin}, false, false, true, {},
       kStartsText, false, {}, {}, {}},
      {"a C routine in a GFA-BASIC program gets its header", {c_routine}, true, false, true, {}, kStartsText,
       false, {}, {{LibraryFamily::PureC, 1}}, {{kStartsText, strlen_header}}},
      {"a GFA-BASIC routine casts no vote but gets its header", {gfa_routine}, false, true, true, {}, kStartsText,
       false, {}, {}, {{kStartsText, "; HIDEM\n"}}},
      {"GFA-BASIC signatures are not read without the run-time", {gfa_routine}, false, false, true, {},
       kStartsText, false, {}, {}, {}},
      {"without C-library annotation no vote, GFA-BASIC headers still", {c_routine, gfa_routine}, true,
       true, false, {}, kStartsText, false, {}, {}, {{kStartsText, "; HIDEM\n"}}},
      {"a C routine known by its label only gets nothing", {elsewhere}, false, false, true,
       std::string("memcpy"), kStartsText, false, {}, {}, {}},
      {"in a GFA-BASIC program the label names it", {elsewhere}, true, false, true, std::string("memcpy"),
       kStartsText, false, {}, {}, {{kStartsText, "; memcpy routine\n"}}},
      {"a GFA-BASIC routine known by its label", {gfa_elsewhere}, false, false, true,
       std::string("GFA_SHOWM"), kStartsText, false, {}, {}, {{kStartsText, "; GFA_SHOWM routine\n"}}},
      {"a routine start inside a data blob", {c_routine}, true, false, true, std::string("strlen"), kStartsText,
       true, {}, {}, {}},
      {"a label that is no instruction start", {signature("rts", {0xC0, 0xC0}, LibraryFamily::PureC)}, true,
       false, true, std::string("rts"), kStartsText + 2, false, {}, {}, {}},
      {"a header already there stays", {c_routine}, true, false, true, std::string("strlen"), kStartsText, false,
       {{kStartsText, "; from the call site\n"}}, {{LibraryFamily::PureC, 1}}, {{kStartsText, "; from the call site\n"}}},
  };
  for (const Case& c : cases) {
    SmallRun run;
    PipelineState& st = run.st;
    if (c.gfa_program) run.make_gfa_program();
    st.targets.gfa_runtime = c.gfa_runtime;
    st.options.annotate_stdlib = c.stdlib;
    st.pre_walk.labelled_addresses.insert(c.start);
    if (c.label) st.pre_walk.named_labels.emplace(c.start, *c.label);
    if (c.blob) st.blobs.blob_starts.insert(c.start);
    const AnnotationInputs run_inputs = annotation_inputs(st);
    const AnnotationLabelNames names(run_inputs);
    const RoutineStartInputs in{.labelled_addresses = st.pre_walk.labelled_addresses,
                                .text_start = st.setup.text_start,
                                .text_end = st.setup.text_end,
                                .blob_starts = st.blobs.blob_starts,
                                .flow_insn_list = st.pre_walk.flow_insn_list,
                                .image = st.pre_walk.relocated_text_data,
                                .names = names,
                                .routine_headers = c.before,
                                .annotate_stdlib = st.options.annotate_stdlib,
                                .gfa_runtime = st.targets.gfa_runtime,
                                .gfa_program = is_gfa_program(run_inputs, gfa_annotation_inputs(st))};
    RoutineStartVotes made = vote_routine_starts(in, c.table);
    EXPECT_EQ(made.library_votes, c.votes) << c.what;
    // The vote adds headers beside those made before it, never in place of one.
    Headers headers = c.before;
    for (const auto& [a, text] : made.routine_headers) {
      // emplace keeps an entry that is already there, so the merge would hide a header made twice
      // for one address; this check shows it.
      EXPECT_FALSE(c.before.contains(a)) << c.what;
      headers.emplace(a, text);
    }
    EXPECT_EQ(headers, c.headers) << c.what;
    std::set<LibraryFamily> voted;
    for (const auto& [family, routines] : made.family_routines) {
      voted.insert(family);
      EXPECT_EQ(routines, AddressSet{c.start}) << c.what;
    }
    EXPECT_EQ(voted.size(), c.votes.size()) << c.what;
  }
}

// Start-up, call sites and routine starts together: the verdict counts the
// routines behind each family, not how often they were called.
TEST(RoutineStarts, TheVerdictReadsTheRunsEvidence) {
  struct Case {
    const char* what;
    std::optional<std::uint8_t> startup;
    Votes votes;
    std::map<LibraryFamily, AddressSet> routines;
    std::optional<LibraryVote> want;
  };
  // The second and third cases have the same seven votes: two addresses give a verdict, one gives
  // none. In the first case twelve votes and three routines for LatticeC do not displace the
  // verdict from the start-up. The tied families have five votes and two routines each, and the
  // verdict that stays is the empty one the case began with.
  const Case cases[] = {
      {"the start-up's tier before more votes", 0,
       {{LibraryFamily::PureC, 10}, {LibraryFamily::LatticeC, 12}},
       {{LibraryFamily::LatticeC, {0x1000, 0x1010, 0x1020}}}, LibraryVote{0, 2}},
      {"two routines of one family", std::nullopt, {{LibraryFamily::VbccVc, 7}},
       {{LibraryFamily::VbccVc, {0x1000, 0x1010}}}, LibraryVote{1, 1}},
      {"one routine however often called", std::nullopt, {{LibraryFamily::VbccVc, 7}},
       {{LibraryFamily::VbccVc, {0x1000}}}, std::nullopt},
      {"a tie keeps the start-up pass's verdict", std::nullopt,
       {{LibraryFamily::VbccVc, 5}, {LibraryFamily::SozobonDlibs, 5}},
       {{LibraryFamily::VbccVc, {0x1000, 0x1010}}, {LibraryFamily::SozobonDlibs, {0x1020, 0x1030}}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SmallRun run;
    AnnotationState& ann = run.st.annotation;
    ann.startup_family = c.startup;
    // A verdict from the start-up carries 2 in its second place, whereas the one reached by two
    // routines above carries 1.
    if (c.startup) ann.library_vote = LibraryVote{*c.startup, 2};
    EXPECT_EQ(settle_library_verdict(c.votes, c.routines, ann.startup_family, ann.library_vote), c.want)
        << c.what;
  }
}

// Both addresses are automatic labels, but only 0x1004 is a run-time hit: that one must take the
// name of the hit, the other a name made for it.
TEST(RoutineStarts, CallSiteLabelsAreNamedAndRunTimeRoutinesKeepTheirLabel) {
  SmallRun run;
  PipelineState& st = run.st;
  st.pre_walk.auto_labels = {kStartsText, kStartsText + 4};
  st.pre_walk.gfa_routine_hits = {{kStartsText + 4, "_gfa_hidem"}};
  RunLabelState labels(st);
  name_call_site_labels(st.pre_walk.auto_labels, st.pre_walk.gfa_routine_hits, labels.state());
  ASSERT_EQ(st.pre_walk.label_names.size(), 2u);
  EXPECT_FALSE(st.pre_walk.label_names.at(kStartsText).empty());
  EXPECT_NE(st.pre_walk.label_names.at(kStartsText), "_gfa_hidem");
  EXPECT_EQ(st.pre_walk.label_names.at(kStartsText + 4), "_gfa_hidem");
  EXPECT_EQ(st.pre_walk.label_names_ci.at("_gfa_hidem"), std::optional<std::uint32_t>(kStartsText + 4));
}

// The two flags let in C-library and GFA-BASIC entries, in that order. Of the entries that fit,
// those of the greatest length come back in the order of the table.
TEST(LibrarySignatures, LongestMatchesKeepEveryTieInTableOrder) {
  const Bytes code = {0x48, 0xE7, 0xC0, 0xC0, 0x4E, 0x75};
  std::vector<LibrarySignature> table = {
      signature("short", {0x48, 0xE7}, LibraryFamily::PureC),
      signature("first", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::LatticeC),
      signature("gfa", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::GfaBasic),
      signature("table", {0x48, 0xE7, 0xC0, 0xC0, 0x4E, 0x75}, LibraryFamily::PureC),
      signature("second", {0x48, 0xE7, 0xC0, 0xC0}, LibraryFamily::VbccVc),
      signature("masked", {0x48, 0xE7, 0x00, 0xC0}, LibraryFamily::AlcyonC),
      signature("too long", {0x48, 0xE7, 0xC0, 0xC0, 0x4E, 0x75, 0x4E}, LibraryFamily::PureC),
  };
  // This entry fits all six bytes and would beat every other one by length; as data it is passed
  // over, which leaves four as the greatest length.
  table[3].category = "data";
  // The pattern has 00 where the code has C0, so the entry fits only because this mask byte is
  // cleared. It still counts as four bytes long and ties with the exact ones.
  table[5].mask[2] = 0x00;
  const auto names = [](const std::vector<const LibrarySignature*>& found) {
    std::vector<std::string> out;
    for (const auto* s : found) out.push_back(s->name);
    return out;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(names(collect_longest_signature_matches(code, true, false, table)),
            (Names{"first", "second", "masked"}));
  EXPECT_EQ(names(collect_longest_signature_matches(code, true, true, table)),
            (Names{"first", "gfa", "second", "masked"}));
  EXPECT_EQ(names(collect_longest_signature_matches(code, false, true, table)), (Names{"gfa"}));
  // Three code bytes are too few for any entry, the two-byte one included.
  EXPECT_EQ(names(collect_longest_signature_matches(std::span(code).first(3), true, true, table)),
            (Names{}));
  EXPECT_TRUE(collect_longest_signature_matches(Bytes{0x4E, 0x71}, true, true, table).empty());
  // The single match refuses the tie that the list keeps.
  EXPECT_EQ(match_library_signature(code, true, false, table), nullptr);
}

// Only the last balanced group goes, along with the blank before it: the first brackets after
// printf stay, and the nested ones after qsort go as one group. A group written straight against
// the name, a text that is nothing but a group and a closing bracket without an opening one are
// left alone.
TEST(LibrarySignatures, ToolchainSuffixDropsOneClosingGroup) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"strlen (Pure C)", "strlen"},
      {"printf (formatted output) (Lattice C 5)", "printf (formatted output)"},
      {"qsort (Mintlib (GCC 2))", "qsort"},
      {"strlen", "strlen"},
      {"f(x)", "f(x)"},
      {"(Pure C)", "(Pure C)"},
      {"unbalanced)", "unbalanced)"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_toolchain_suffix(in), want) << in;
}

}  // namespace
}  // namespace zuviz
