// The GFA-BASIC program annotations and the run-time call-site pass over
// small hand-made runs, with invented signatures and the recognisers of the
// other subsystems replaced by fakes that say what they were asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "core/tos_program.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_keywords.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/call_site_pass.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/gfa_call_comments.hpp"
#include "pipeline/runtime_services.hpp"
#include "pipeline/stage_runner.hpp"
#include "stos/runtime_candidates.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Comments = CommentTable;

// The hand-made text starts here, and SmallRun uses the same value as load base. An offset into
// the byte tables therefore turns into an address by adding $1000: offset $10 of kCode is $1010.
constexpr std::uint32_t kRuntimeText = 0x1000;
// Target of both direct calls that kCode makes inside its own text. The BSR.W at $1000 has
// displacement $000E, counted from the word after the opcode, so $1002 + $E = $1010. The constant
// must move with the table if bytes are inserted before the MOVEM.
constexpr std::uint32_t kRoutine = 0x1010;

// BSR.W and JSR.L to a routine at $1010 (MOVEM, MOVEM, RTS) and a JSR.L to
// $2000, beyond the program.
const Bytes kCode = {
    0x61, 0x00, 0x00, 0x0E,                    // 1000 BSR.W $1010
    0x4E, 0xB9, 0x00, 0x00, 0x10, 0x10,        // 1004 JSR $1010
    0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75,        // 100A NOP NOP RTS
    0x48, 0xE7, 0xC0, 0xC0,                    // 1010 MOVEM.L D0-D1/A0-A1,-(A7)
    0x4C, 0xDF, 0x03, 0x03,                    // 1014 MOVEM.L (A7)+,D0-D1/A0-A1
    0x4E, 0x75,                                // 1018 RTS
    0x4E, 0xB9, 0x00, 0x00, 0x20, 0x00,        // 101A JSR $2000
    0x4E, 0x75,                                // 1020 RTS
};
// Start address of each instruction in kCode, in ascending order. The tests give this list to the
// pass in place of a real walk over the code, so it has to agree with the instruction lengths
// above: the six-byte JSR at $1004 is followed by $100A.
const std::vector<std::uint32_t> kFlow = {0x1000, 0x1004, 0x100A, 0x100C, 0x100E, 0x1010,
                                          0x1014, 0x1018, 0x101A, 0x1020};
// Same bytes as the MOVEM.L that opens the routine at $1010. A signature built from them matches
// there, and stops matching as soon as a test changes one of those bytes.
const Bytes kRoutineOpening = {0x48, 0xE7, 0xC0, 0xC0};

// Builds a signature in which each pattern byte must match, since the mask is $FF throughout. The
// mask is sized before the pattern is moved into the result; after the move the size could no
// longer be relied on. The description is made from the name, so "strlen" gives "strlen routine",
// the text that the expected comments repeat.
LibrarySignature signature(std::string name, SignatureFamily family, Bytes pattern,
                           LibraryFamily library = LibraryFamily::PureC) {
  LibrarySignature s;
  s.name = std::move(name);
  s.family = family;
  s.mask.assign(pattern.size(), 0xFF);
  s.pattern = std::move(pattern);
  s.description = s.name + " routine";
  s.category = "routine";
  s.library = library;
  s.variant = 1;
  return s;
}

// The pass over `comments`, whose additions it takes in, and over the run,
// which takes its records, votes and headers, as the annotation phase does;
// the routines it hands back for labels.
std::vector<std::uint32_t> call_site_pass_into(PipelineState& st, const RuntimeAnnotationServices& services,
                                               Comments& comments) {
  // The pass gets the run through two input views and returns its findings as a product. Merging
  // that product is left to the lines below, so a test that calls the pass directly would see no
  // change in the run's records, votes or headers.
  CallSiteProduct made = run_call_site_pass(annotation_inputs(st), gfa_annotation_inputs(st), services, comments);
  comments.take_additions(std::move(made.comments));
  // Where the run keeps the rest, for the cases to read.
  for (AnnotationRecord& r : made.records) st.output.annotations.push_back(std::move(r));
  // Votes are added to what the run already holds, so a second pass over the same run would count
  // its calls again. The cases therefore build a new run when they compare votes.
  for (const auto& [family, count] : made.library_votes) st.annotation.library_votes[family] += count;
  for (const auto& [family, routines] : made.family_routines) {
    for (const std::uint32_t a : routines) st.annotation.family_routines[family].insert(a);
  }
  // A map merge keeps the entry already present, so a header that the run holds for an address
  // wins over the one the pass made for it.
  st.annotation.routine_headers.merge(made.routine_headers);
  for (const std::uint32_t a : made.gfa_slot_targets) st.annotation.gfa_slot_targets.insert(a);
  return made.new_labels;
}

// The smallest run the passes accept here: a program whose text is the given bytes, loaded at
// $1000, with the instruction list supplied by hand. With `gfa` set it also carries the two marks
// of a GFA-BASIC program, the chosen run-time identity and the finding in the listing.
struct SmallRun {
  TosProgram program;
  PipelineState st;
  // The run keeps a pointer to the `program` member beside it. A copy would still point into the
  // object it was copied from, so copying is ruled out, and with it the implicit move.
  SmallRun(const SmallRun&) = delete;
  explicit SmallRun(bool gfa, Bytes code = kCode, std::vector<std::uint32_t> flow = kFlow) {
    program.load_base = kRuntimeText;
    program.text_start = kRuntimeText;
    // The size is read here, before the bytes are moved into the store further down. For kCode it
    // is 34 bytes, so the text ends at $1022 and the JSR to $2000 leaves the program.
    program.text_end = kRuntimeText + static_cast<std::uint32_t>(code.size());
    st.inputs.program = &program;
    st.setup.text_start = kRuntimeText;
    st.setup.text_end = program.text_end;
    st.setup.kind = InputKind::Tos;
    st.pre_walk.relocated_text_store = std::move(code);
    // Taken after the store has received the bytes, so both members describe the same text.
    // Setting it before the move would leave it with the empty store.
    st.pre_walk.relocated_text_data = st.pre_walk.relocated_text_store;
    st.pre_walk.flow_insn_list = std::move(flow);
    if (gfa) {
      st.pre_walk.runtime_choice = IdentityNote{"GFA-BASIC runtime (Magic)", 3, kFamilyGfaBasic};
      // A default finding is enough to make the optional present. Tests that need a library code
      // or a match count fill them in through this object, which exists only in runs built with
      // `gfa` set.
      st.listing.gfa_program = GfaRuntimeFinding{};
    }
  }
};

// Fakes that name what they were called with, so that every comment shows
// which recogniser made it and for which call.
RuntimeAnnotationServices fake_services(std::vector<LibrarySignature>& table) {
  RuntimeAnnotationServices s;
  // The services look into the caller's table and keep no copy of the entries: a test further down
  // renames an entry and expects the same services to use the new name. The table must therefore
  // outlive the services.
  s.signatures = table;
  s.helper_call = [](const LibraryCallSite&) { return std::optional<std::string>(); };
  s.routine_description = [](std::string_view d) { return fmt::format("C: {}", d); };
  // The argument comment goes to $100A whichever call is described. The two calls of kCode thus
  // meet at one address, which lets the tests check that both texts are kept and joined with a
  // middle dot.
  s.call_arguments = [](const LibraryCallSite& site, const LibrarySignature& r, std::uint8_t conv) {
    return std::vector<AddressComment>{
        {0x100A, fmt::format("arg {} of {:X} conv {}", r.name, site.call, conv)}};
  };
  // C results are placed $100 after the call and GFA-BASIC results, below, $200 after it. The
  // address alone tells which recogniser answered: for the call at $1000 that is $1100 or $1200.
  s.call_results = [](const LibraryCallSite& site, std::string_view) {
    return std::vector<AddressComment>{{site.call + 0x100, "result"}};
  };
  s.gfa_description = [](std::string_view) { return std::optional<std::string>(); };
  s.gfa_keyword = [](std::string_view) -> const GfaKeyword* { return nullptr; };
  s.gfa_parameters = [](std::string_view) { return std::span<const GfaParameter>(); };
  // Joins name and description with an equals sign, a form the C path does not produce. "GFA_HIDEM
  // = GFA_HIDEM routine" in a result thus proves that the call went through this function.
  s.trap_call_comment = [](const LibraryCallSite&, std::string_view name, std::string_view d,
                           const Comments&) { return TrapCallComment{fmt::format("{} = {}", name, d), {}}; };
  s.gfa_call_results = [](const GfaCallSite& site, std::string_view, const GfaProgramLabels*) {
    return std::vector<AddressComment>{{site.addresses[site.position] + 0x200, "gfa result"}};
  };
  s.gfa_string_descriptors = [](std::span<const std::uint32_t>, const GfaDecodeContext&) {
    return std::vector<AddressComment>{{0x100C, "descriptor"}};
  };
  return s;
}

// The same, with no string descriptors, for the cases about other comments.
RuntimeAnnotationServices without_descriptors(std::vector<LibrarySignature>& table) {
  RuntimeAnnotationServices s = fake_services(table);
  s.gfa_string_descriptors = [](std::span<const std::uint32_t>, const GfaDecodeContext&) {
    return std::vector<AddressComment>{};
  };
  return s;
}

// Runs the pass over kCode with one signature at a time and compares comments, headers, votes and
// records in full. The cases differ in whether the program is GFA-BASIC, whether the run-time vote
// is set, and whether the matching routine is a C or a GFA-BASIC one.
TEST(CallSitePass, DirectCallsByProgramAndSignature) {
  const LibrarySignature c_routine = signature("strlen", SignatureFamily::CLibrary, kRoutineOpening);
  // The library given here is deliberately not the GFA-BASIC one. The expected votes still fall
  // under LibraryFamily::GfaBasic, so for such a routine the signature family decides the vote and
  // not the library field.
  const LibrarySignature gfa_routine =
      signature("GFA_HIDEM", SignatureFamily::GfaBasic, kRoutineOpening, LibraryFamily::CStandard);
  struct Case {
    const char* what;
    bool gfa_program;
    bool gfa_runtime;
    LibrarySignature routine;
    Comments before;
    Comments comments;
    std::map<std::uint32_t, std::string> headers;
    std::map<LibraryFamily, std::uint32_t> votes;
    // Kind and address in the order in which the pass makes them: for each call the call itself,
    // its arguments, then its results. Both calls leave a record at $100A although their comments
    // there are joined into one. The C routine cases expect no records.
    std::vector<std::pair<AnnotationKind, std::uint32_t>> records;
  };
  const Case cases[] = {
      {"a C routine outside GFA-BASIC counts its votes and says nothing", false, false, c_routine,
       {}, {}, {}, {{LibraryFamily::PureC, 2}}, {}},
      {"a C routine in a GFA-BASIC program", true, false, c_routine, {},
       {{0x1000, "C: strlen routine"},
        {0x1004, "C: strlen routine"},
        {0x100A, "arg strlen of 1000 conv 1 \u00B7 arg strlen of 1004 conv 1"},
        {0x1100, "result"},
        {0x1104, "result"}},
       {{kRoutine, "; C: strlen routine\n"}}, {{LibraryFamily::PureC, 2}}, {}},
      {"a GEMDOS wrapper keeps its call comment alone, its arguments are added", true, false,
       c_routine, {{0x1000, "GEMDOS Fopen"}},
       {{0x1000, "GEMDOS Fopen"},
        {0x1004, "C: strlen routine"},
        {0x100A, "arg strlen of 1000 conv 1 \u00B7 arg strlen of 1004 conv 1"},
        {0x1100, "result"},
        {0x1104, "result"}},
       {{kRoutine, "; C: strlen routine\n"}}, {{LibraryFamily::PureC, 2}}, {}},
      {"a GFA-BASIC routine in a GFA-BASIC program", true, false, gfa_routine, {},
       {{0x1000, "GFA_HIDEM = GFA_HIDEM routine"},
        {0x1004, "GFA_HIDEM = GFA_HIDEM routine"},
        {0x100A, "arg GFA_HIDEM of 1000 conv 1 \u00B7 arg GFA_HIDEM of 1004 conv 1"},
        {0x1200, "gfa result"},
        {0x1204, "gfa result"}},
       {{kRoutine, "; GFA_HIDEM routine\n"}}, {{LibraryFamily::GfaBasic, 2}},
       {{AnnotationKind::GfaCall, 0x1000}, {AnnotationKind::GfaArg, 0x100A},
        {AnnotationKind::GfaArg, 0x1200}, {AnnotationKind::GfaCall, 0x1004},
        {AnnotationKind::GfaArg, 0x100A}, {AnnotationKind::GfaArg, 0x1204}}},
      {"a GFA-BASIC routine outside GFA-BASIC, without the run-time vote", false, false,
       gfa_routine, {}, {}, {}, {{LibraryFamily::GfaBasic, 2}}, {}},
      // The vote alone lets the call be described, the C library's way.
      {"a GFA-BASIC routine outside GFA-BASIC, with the run-time vote", false, true, gfa_routine, {},
       {{0x1000, "GFA_HIDEM routine"},
        {0x1004, "GFA_HIDEM routine"},
        {0x100A, "arg GFA_HIDEM of 1000 conv 1 \u00B7 arg GFA_HIDEM of 1004 conv 1"},
        {0x1100, "result"},
        {0x1104, "result"}},
       {{kRoutine, "; GFA_HIDEM routine\n"}}, {{LibraryFamily::GfaBasic, 2}},
       {{AnnotationKind::GfaCall, 0x1000}, {AnnotationKind::GfaArg, 0x100A},
        {AnnotationKind::GfaArg, 0x1100}, {AnnotationKind::GfaCall, 0x1004},
        {AnnotationKind::GfaArg, 0x100A}, {AnnotationKind::GfaArg, 0x1104}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallRun run(c.gfa_program);
    // Set apart from `gfa_program`, because the two have different effects: the program mark
    // selects the GFA-BASIC recognisers, while this flag in a program without the mark still leads
    // to the C result comment at $1100.
    run.st.targets.gfa_runtime = c.gfa_runtime;
    std::vector<LibrarySignature> table = {c.routine};
    Comments comments = c.before;
    call_site_pass_into(run.st, fake_services(table), comments);
    // The string descriptors come first, with GFA annotation only.
    if (c.gfa_program) {
      EXPECT_EQ(comments.at(0x100C), "descriptor");
    }
    Comments expected = c.comments;
    // The descriptor comment is added here once, so that the case tables need not repeat it. An
    // entry a case already had at $100C would be left as it is.
    if (c.gfa_program) expected.try_emplace(0x100C, "descriptor");
    EXPECT_EQ(comments, expected);
    EXPECT_EQ(run.st.annotation.routine_headers, c.headers);
    EXPECT_EQ(run.st.annotation.library_votes, c.votes);
    std::vector<std::pair<AnnotationKind, std::uint32_t>> records;
    for (const AnnotationRecord& r : run.st.output.annotations) {
      records.emplace_back(r.kind, r.address);
      EXPECT_EQ(r.call, std::optional<std::string>("GFA_HIDEM"));
      EXPECT_EQ(r.confidence, AnnotationConfidence::Certain);
    }
    EXPECT_EQ(records, c.records);
    // The call beyond the program is never read, and its callee gets nothing.
    const auto& routines = run.st.annotation.family_routines;
    // A family that is present must hold $1010 and nothing else: two calls to one routine give one
    // entry, and $2000 never appears. Where no family was recorded the loop has nothing to check.
    for (const auto& [family, targets] : routines) EXPECT_EQ(targets, AddressSet{kRoutine});
  }
}

// The run's own call comment of a GFA-BASIC routine: with no argument
// descriptors in the run-time catalogue, the description stands as it is.
TEST(CallSitePass, TheRunsGfaCallCommentIsTheDescriptionWithoutDescriptors) {
  SmallRun run(true);
  std::vector<LibrarySignature> table = {
      signature("GFA_HIDEM", SignatureFamily::GfaBasic, kRoutineOpening, LibraryFamily::CStandard)};
  RuntimeAnnotationServices services = fake_services(table);
  // One service is exchanged for the real one and the rest stay fakes. The fake would give
  // "GFA_HIDEM = GFA_HIDEM routine", so the shorter text expected below shows that the real
  // function answered.
  services.trap_call_comment = runtime_services_for(annotation_inputs(run.st), gfa_annotation_inputs(run.st)).trap_call_comment;
  Comments comments;
  call_site_pass_into(run.st, services, comments);
  EXPECT_EQ(comments.at(0x1000), "GFA_HIDEM routine");
  EXPECT_EQ(comments.at(0x1004), "GFA_HIDEM routine");
}

// A routine known only by its GFA-BASIC signature, which the description
// catalogue does not know: its keyword's syntax line describes it.
TEST(CallSitePass, GfaKeywordSyntaxDescribesASignatureRoutine) {
  SmallRun run(true);
  std::vector<LibrarySignature> table = {
      signature("gfa_alert", SignatureFamily::GfaBasic, kRoutineOpening, LibraryFamily::CStandard)};
  RuntimeAnnotationServices services = without_descriptors(table);
  // The real keyword lookup, while the description service still answers with nothing. The pass
  // therefore falls through to the keyword: "gfa_alert" finds ALERT, and its syntax line takes the
  // place of the signature's "gfa_alert routine".
  services.gfa_keyword = find_gfa_keyword;
  Comments comments;
  call_site_pass_into(run.st, services, comments);
  EXPECT_EQ(comments.at(0x1000), "gfa_alert = ALERT A,MESSAGE$,B,BUTTON$,VAR");
  // No keyword of that name: the signature's own description.
  table[0].name = "gfa_nokeyword";
  table[0].description = "gfa_nokeyword routine";
  Comments others;
  call_site_pass_into(run.st, services, others);
  EXPECT_EQ(others.at(0x1000), "gfa_nokeyword = gfa_nokeyword routine");
}

// Shows the two ways a callee is identified, by the bytes at its address or by its label, and how
// the C and GFA switches limit them. Each case looks at the comment on the call at $1000.
TEST(CallSitePass, SwitchesAndNamesChooseTheRoutine) {
  // Bytes that no signature matches: only the callee's label names it.
  Bytes code = kCode;
  // Turns the opcode word of the MOVEM at $1010 into a NOP, which is enough to defeat the fully
  // masked signature. The length of the text and the instruction list stay as they were.
  code[0x10] = 0x4E;
  code[0x11] = 0x71;
  struct Case {
    const char* what;
    bool stdlib;
    bool gfa;
    std::optional<std::string> label;
    bool by_bytes;
    std::optional<std::string> comment;
  };
  const Case cases[] = {
      {"matched by its bytes", true, true, std::nullopt, true, "C: strlen routine"},
      {"C entries left out without C annotation", false, true, std::nullopt, true, std::nullopt},
      {"both switches off: the pass does not run", false, false, std::string("strlen"), true,
       std::nullopt},
      {"an at-sign label: found without it, register arguments", true, true, std::string("@strlen"),
       false, "C: strlen routine"},
      {"a label no entry has", true, true, std::string("memcpy"), false, std::nullopt},
      {"no label, no match", true, true, std::nullopt, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallRun run(true, c.by_bytes ? kCode : code);
    run.st.options.annotate_stdlib = c.stdlib;
    run.st.options.annotate_gfa = c.gfa;
    // A label is entered only when the case has one. An empty string would be a different input: a
    // labelled address with an empty name.
    if (c.label) run.st.pre_walk.label_names[kRoutine] = *c.label;
    std::vector<LibrarySignature> table = {signature("strlen", SignatureFamily::CLibrary, kRoutineOpening)};
    Comments comments;
    call_site_pass_into(run.st, fake_services(table), comments);
    const std::string* found = comments.find(0x1000);
    // The lookup yields a null pointer where there is no comment. Turning it into an empty
    // optional keeps "no comment" distinct from a comment with empty text.
    EXPECT_EQ(found == nullptr ? std::nullopt : std::optional<std::string>(*found), c.comment);
    if (c.comment) {
      // The fake prints the calling convention it was handed. A leading at-sign on the callee's
      // label changes it from 1 to 3, so "@strlen" must produce "conv 3" while a match by bytes
      // without such a label produces "conv 1".
      const std::string conv = c.label && c.label->starts_with('@') ? "conv 3" : "conv 1";
      ASSERT_TRUE(comments.contains(0x100A));
      EXPECT_NE(comments.at(0x100A).find(conv), std::string::npos) << comments.at(0x100A);
    }
    // A name alone is evidence for the routine, not for its library.
    if (!c.by_bytes) {
      EXPECT_TRUE(run.st.annotation.library_votes.empty());
    }
  }
}

// Feeds line breaks, a carriage return and a tab through the recognisers. A comment has to stay on
// its line in the listing, so none of these characters may survive, neither in a comment nor
// inside a routine header.
TEST(CallSitePass, RecogniserTextsCannotBreakTheListing) {
  SmallRun run(true);
  std::vector<LibrarySignature> table = {signature("strlen", SignatureFamily::CLibrary, kRoutineOpening)};
  RuntimeAnnotationServices services = fake_services(table);
  services.routine_description = [](std::string_view) { return std::string("len\n\tnop"); };
  services.call_arguments = [](const LibraryCallSite&, const LibrarySignature&, std::uint8_t) {
    return std::vector<AddressComment>{{0x100A, "a\rb"}};
  };
  Comments comments;
  call_site_pass_into(run.st, services, comments);
  // Without this the loop below would also pass on an empty table and prove nothing.
  EXPECT_FALSE(comments.empty());
  comments.for_each_in_order([](std::uint32_t a, const std::string& text) {
    EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos) << std::hex << a << ": " << text;
  });
  const std::string& header = run.st.annotation.routine_headers.at(kRoutine);
  EXPECT_TRUE(header.starts_with("; len"));
  // The first line break in the header must be its last character, so the header is exactly one
  // line. If the break inside "len\n\tnop" were kept, the search would stop earlier and the rest
  // would stand in the listing without its semicolon.
  EXPECT_EQ(header.find('\n'), header.size() - 1) << header;
}

// Follows a label from the pass to the run in two steps. The pass reports addresses and leaves the
// label set alone; add_automatic_labels then enters and names them. The signature table is empty,
// so the labels come from the inline data span and the routine hit alone.
TEST(CallSitePass, RunTimeRoutinesGetLabels) {
  SmallRun run(true);
  // The span runs from the call at $1004 to $100C, where execution goes on after the data. Only
  // the second address is expected among the new labels.
  run.st.gfa_dispatch.gfa_inline_data_spans = {{0x1004, 0x100C}};
  run.st.pre_walk.gfa_routine_hits = {{0x1018, "_gfa_hidem"}};
  run.st.pre_walk.auto_labels = {0x1000};
  run.st.pre_walk.label_names[0x1000] = "_L0000";
  std::vector<LibrarySignature> table;
  Comments comments;
  // The pass hands back the routines without a label, which join the set
  // and get their names when added.
  const std::vector<std::uint32_t> added = call_site_pass_into(run.st, fake_services(table), comments);
  EXPECT_EQ(added, (std::vector<std::uint32_t>{0x100C, 0x1018}));
  EXPECT_EQ(run.st.pre_walk.auto_labels, (std::set<std::uint32_t>{0x1000}));
  RunLabelState labels(run.st);
  add_automatic_labels(run.st.pre_walk.auto_labels, labels.state(), added);
  EXPECT_EQ(run.st.pre_walk.auto_labels, (std::set<std::uint32_t>{0x1000, 0x100C, 0x1018}));
  EXPECT_TRUE(run.st.pre_walk.label_names.contains(0x100C));
  EXPECT_TRUE(run.st.pre_walk.label_names.contains(0x1018));
  // The name that was there beforehand must survive the addition of the two new ones; other texts
  // may already refer to it.
  EXPECT_EQ(run.st.pre_walk.label_names[0x1000], "_L0000");
}

// The opening of HIDEM, which the A6 routine resolution knows by its bytes.
const Bytes kHidem = {0x50, 0xEC, 0x02, 0x27, 0x4A, 0xEC, 0x02, 0x26, 0x66, 0x0A, 0x48,
                      0xE7, 0xE0, 0xE0, 0xA0, 0x0A, 0x4C, 0xDF, 0x07, 0x07, 0x4E, 0x75,
                      0xA0, 0x0A, 0x50, 0xEC, 0x02, 0x26, 0x4E, 0x75, 0x51, 0xEC};

// Checks the mapping from an A4 displacement to a slot name. A slot is four bytes, so displacement
// 132 is slot 33 and 188 is slot 47, the last one. Odd, unaligned, negative and larger
// displacements must give an empty text. The value $4000 would be slot $1000, whose low byte is
// zero, so an index cut to a byte would wrongly find slot 0.
TEST(GfaA4Slots, SlotsAreLongsFromZeroTo188) {
  const std::pair<std::int16_t, std::string_view> cases[] = {
      {0, "sys_base (base)"},
      {12, "data_ptr (READ/DATA pointer)"},
      {132, "aes_addrout (AES addrout array pointer)"},
      {136, ""},  // slot 34 has no name
      {168, ""},  // nor has slot 42
      {188, "line_style (current line drawing style)"},
      {192, ""},
      {-4, ""},  // -1 rotated
      {-188, ""},
      {-32768, ""},
      {2, ""},
      {13, ""},
      {14, ""},  // 3 and a half slots
      {0x4000, ""},
  };
  for (const auto& [displacement, text] : cases) {
    EXPECT_EQ(gfa_a4_slot_text(displacement), text) << displacement;
  }
  int named = 0;
  // Tries each 16-bit displacement. The counter is an int because a 16-bit one could never pass
  // 32767 and the loop would not end.
  for (int d = -32768; d <= 32767; ++d) {
    if (gfa_a4_slot_text(static_cast<std::int16_t>(d)).empty()) continue;
    ++named;
    EXPECT_TRUE(d >= 0 && d <= 188 && d % 4 == 0) << d;
  }
  // 48 slots from 0 to 188, less the two without a name, 34 and 42.
  EXPECT_EQ(named, 46);
}

// A GFA-BASIC run with GFA annotation on and the given code at $1000, padded
// with NOPs to $1060.
struct GfaRun : SmallRun {
  // The padding is done while the base is being constructed, before this object exists, which
  // works because `padded` is static. The base then computes the text end from the padded length,
  // $1060 for short code.
  GfaRun(Bytes code, std::vector<std::uint32_t> flow) : SmallRun(true, padded(std::move(code)), std::move(flow)) {
    st.options.annotate_gfa = true;
  }
  // Adds whole NOPs until there are at least $60 bytes, so code of even length ends exactly there.
  // Longer input is returned unchanged, which makes a second call on padded code harmless. Tests
  // rely on the length for targets such as $1040 and $1050 lying inside the text.
  static Bytes padded(Bytes code) {
    while (code.size() < 0x60) {
      code.push_back(0x4E);
      code.push_back(0x71);
    }
    return code;
  }
};

// Operands relative to A4, A5 and A6 are explained without any routine match. An A4 displacement
// is divided into slots, so 48(A4) is slot 12, while 136(A4) is the nameless slot 34 and stays
// without a comment. A5 operands are compared with the variables the program labels know.
TEST(CallSitePass, GfaBaseRegisterOperands) {
  GfaRun run({0x4E, 0xAC, 0x00, 0x0C,  // 1000 JSR 12(A4)
              0x4E, 0xAC, 0x00, 0x88,  // 1004 JSR 136(A4)
              0x4E, 0x94,              // 1008 JSR (A4)
              0x20, 0x2C, 0x00, 0x30,  // 100A MOVE.L 48(A4),D0
              0x30, 0x2D, 0xFF, 0xF4,  // 100E MOVE.W -12(A5),D0
              0x20, 0x2D, 0xFF, 0xF4,  // 1012 MOVE.L -12(A5),D0
              0x30, 0x2D, 0xFF, 0xEA,  // 1016 MOVE.W -22(A5),D0
              0x20, 0x95,              // 101A MOVE.L (A5),(A0)
              0x20, 0x16,              // 101C MOVE.L (A6),D0
              0x20, 0x94,              // 101E MOVE.L (A4),(A0)
              0x30, 0x2D, 0xFF, 0xF0},  // 1020 MOVE.W -16(A5),D0
             {0x1000, 0x1004, 0x1008, 0x100A, 0x100E, 0x1012, 0x1016, 0x101A, 0x101C, 0x101E, 0x1020});
  // A named string descriptor at -16 and a float at -28 that has no name.
  GfaProgramLabels labels;
  // The length word lies four bytes into a descriptor, so MOVE.W -12(A5) reads the length of the
  // string at -16. The long read of the same address and the word read at -16 itself get no
  // comment. For the float at -28 the exponent is six bytes in, at -22, and lacking a name it is
  // shown as -$001C(A5).
  labels.slot_labels[{5, -16}] = "name$";
  labels.string_descriptor_slots = {-16};
  labels.float_slots = {-28};
  run.st.listing.gfa_labels = labels;
  std::vector<LibrarySignature> table;
  RuntimeAnnotationServices services = without_descriptors(table);
  Comments comments;
  call_site_pass_into(run.st, services, comments);
  EXPECT_EQ(comments, (Comments{{0x1000, "data_ptr (READ/DATA pointer)"},
                                {0x1008, "sys_base ((A4))"},
                                {0x100A, "io_table (file / channel table)"},
                                {0x100E, "name$.len (string descriptor length)"},
                                {0x1016, "-$001C(A5).exp (float exponent / zero test)"},
                                {0x101A, "GFA global: base ((A5))"},
                                {0x101C, "GFA frame: frame_ptr ((A6))"},
                                {0x101E, "sys_base ((A4))"}}));
  // Operand explanations are comments and nothing more; no annotation record goes with them.
  EXPECT_TRUE(run.st.output.annotations.empty());

  // Without GFA annotation none of it is said.
  GfaRun off({0x4E, 0x94}, {0x1000});
  off.st.options.annotate_gfa = false;
  // The C switch stays on so that the pass still runs. With both switches off it would not start,
  // and the empty result would say nothing about the GFA switch.
  off.st.options.annotate_stdlib = true;
  Comments none;
  call_site_pass_into(off.st, services, none);
  EXPECT_TRUE(none.empty());
}

// The same JSR 12(A4) that is explained as a data slot when no routine lookup is supplied becomes
// a routine call when the lookup knows the displacement. The routine's text then replaces the slot
// text.
TEST(CallSitePass, GfaRoutineThroughA4) {
  GfaRun run({0x4E, 0xAC, 0x00, 0x0C}, {0x1000});
  std::vector<LibrarySignature> table;
  RuntimeAnnotationServices services = without_descriptors(table);
  services.gfa_a4_routine = [](std::int16_t d) {
    return d == 12 ? std::optional<GfaRoutineInfo>(GfaRoutineInfo{"_gfa_read", "READ next DATA item"})
                   : std::nullopt;
  };
  Comments comments;
  call_site_pass_into(run.st, services, comments);
  // The result comment at $1200 shows that the call also went on to the GFA-BASIC result
  // recogniser. No argument comment is expected at $100A, and so there are two records and not
  // three.
  EXPECT_EQ(comments, (Comments{{0x1000, "_gfa_read = READ next DATA item"}, {0x1200, "gfa result"}}));
  const auto& records = run.st.output.annotations;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, AnnotationKind::GfaCall);
  EXPECT_EQ(records[0].call, "_gfa_read");
  EXPECT_EQ(records[0].text, "_gfa_read = READ next DATA item");
  EXPECT_EQ(records[1].kind, AnnotationKind::GfaArg);
  EXPECT_EQ(records[1].address, 0x1200u);
}

// Calls through the A6 table are named after the label at the slot's address. This needs dispatch
// mode, an instruction not before the user code, and a JSR or JMP with a displacement; each of the
// later cases breaks one of these and expects neither comment nor record.
TEST(CallSitePass, GfaCallsThroughTheA6Table) {
  // A6 = base + text start - basepage = $1040; 16(A6) is $1050.
  struct Case {
    const char* what;
    Bytes code;
    bool dispatch;
    std::uint32_t user_start;
    bool trampoline;
    Comments comments;
  };
  const Case cases[] = {
      {"a dispatched JSR names the slot", {0x4E, 0xAE, 0x00, 0x10}, true, 0, false, {{0x1000, "vec"}}},
      {"a trampoline says where the code resumes", {0x4E, 0xAE, 0x00, 0x10}, true, 0, true,
       {{0x1000, "vec (trampoline; resumes after_data)"}}},
      {"a dispatched JMP reads as the JSR", {0x4E, 0xEE, 0x00, 0x10}, true, 0, false, {{0x1000, "vec"}}},
      {"no dispatch mode, no slot", {0x4E, 0xAE, 0x00, 0x10}, false, 0, false, {}},
      {"before the user code, no slot", {0x4E, 0xAE, 0x00, 0x10}, true, 0x1002, false, {}},
      {"a JMP (A6) is no frame use", {0x4E, 0xD6}, true, 0, false, {}},
      {"other d16(A6) uses get nothing", {0x41, 0xEE, 0x00, 0x10}, true, 0, false, {}},
      {"a four-letter d16(A6) use gets nothing", {0x20, 0x2E, 0x00, 0x10}, true, 0, false, {}},
  };
  for (const Case& c : cases) {
    GfaRun run(c.code, {0x1000});
    run.st.pre_walk.gfa_dispatch_mode = c.dispatch;
    // With the text at $1000 and a basepage of $100 bytes, A6 becomes $140 + $1000 - $100 = $1040.
    // Adding the displacement 16 gives $1050, where the label "vec" is set below.
    run.st.pre_walk.gfa_a6_base = 0x140;
    run.st.pre_walk.gfa_user_code_start = c.user_start;
    run.st.pre_walk.label_names[0x1050] = "vec";
    run.st.pre_walk.label_names[0x1008] = "after_data";
    // Two spans start at the same call. The expected text names the label at $1008, so the first
    // span decides where the code resumes and the second one is passed over.
    if (c.trampoline) run.st.gfa_dispatch.gfa_inline_data_spans = {{0x1000, 0x1008}, {0x1000, 0x100C}};
    std::vector<LibrarySignature> table;
    RuntimeAnnotationServices services = without_descriptors(table);
    Comments comments;
    call_site_pass_into(run.st, services, comments);
    EXPECT_EQ(comments, c.comments) << c.what;
    const auto& records = run.st.output.annotations;
    if (c.comments.empty()) {
      EXPECT_TRUE(records.empty()) << c.what;
    } else {
      ASSERT_EQ(records.size(), 1u) << c.what;
      EXPECT_EQ(records[0].text, *c.comments.find(0x1000)) << c.what;
      // The record carries an empty call name, not a missing one: the slot's label is in the text,
      // but no routine was recognised. Its confidence is accordingly Partial.
      EXPECT_EQ(records[0].call, "") << c.what;
      EXPECT_EQ(records[0].confidence, AnnotationConfidence::Partial) << c.what;
    }
  }
}

// For a call through an address register the pass looks back for the instruction that loaded the
// register. The search gives up at a change of the register, at an RTS, at a labelled instruction
// after the load, or when the load is too far back, since the value at the call would then be
// uncertain.
TEST(CallSitePass, IndirectTargetsByLookBack) {
  const Bytes lea = {0x45, 0xF9, 0x00, 0x00, 0x10, 0x40};  // LEA $1040,A2
  const Bytes jsr_a2 = {0x4E, 0x92};
  const Bytes nop = {0x4E, 0x71};
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const auto nops = [&](int n) {
    Bytes out;
    for (int k = 0; k < n; ++k) out.insert(out.end(), nop.begin(), nop.end());
    return out;
  };
  // Builds an instruction list with one instruction of `first_len` bytes at $1000 and `twos`
  // two-byte ones after it. For starts(6, 8) the last address is $1006 + 7 * 2 = $1014, the JSR
  // behind seven NOPs.
  const auto starts = [](std::uint32_t first_len, int twos) {
    std::vector<std::uint32_t> flow = {0x1000};
    std::uint32_t a = 0x1000 + first_len;
    for (int k = 0; k < twos; ++k, a += 2) flow.push_back(a);
    return flow;
  };
  struct Case {
    const char* what;
    Bytes code;
    std::vector<std::uint32_t> flow;
    std::uint32_t call;
    // Addresses where control may arrive from elsewhere. A label on the call or between load and
    // call ends the search, because a jump there would skip the load. A label on the load itself
    // does no harm: whoever arrives there still executes it.
    std::vector<std::uint32_t> labelled;
    std::optional<std::string> comment;
  };
  // The address looked up is the loaded value plus the call's displacement. With $1040 loaded, the
  // plain call finds the label "handler", 4(A3) finds the signature at $1044, and 8(A2) finds
  // neither and prints $001048. The reach is eight instructions back: seven NOPs in between are
  // accepted and eight are not.
  const Case cases[] = {
      {"LEA of a label", join({lea, jsr_a2}), {0x1000, 0x1006}, 0x1006, {}, "indirect target -> handler (A2)"},
      {"an ADDQ to the register in between", join({lea, {0x54, 0x8A}, jsr_a2}), {0x1000, 0x1006, 0x1008},
       0x1008, {}, std::nullopt},
      {"the call at a labelled address", join({lea, jsr_a2}), {0x1000, 0x1006}, 0x1006, {0x1006}, std::nullopt},
      {"the LEA itself labelled", join({lea, jsr_a2}), {0x1000, 0x1006}, 0x1006, {0x1000},
       "indirect target -> handler (A2)"},
      {"a labelled instruction in between", join({lea, nop, jsr_a2}), {0x1000, 0x1006, 0x1008}, 0x1008,
       {0x1006}, std::nullopt},
      {"an RTS in between", join({lea, {0x4E, 0x75}, jsr_a2}), {0x1000, 0x1006, 0x1008}, 0x1008, {},
       std::nullopt},
      {"a TST in between", join({lea, {0x4A, 0x80}, jsr_a2}), {0x1000, 0x1006, 0x1008}, 0x1008, {},
       "indirect target -> handler (A2)"},
      {"seven instructions in between", join({lea, nops(7), jsr_a2}), starts(6, 8), 0x1014, {},
       "indirect target -> handler (A2)"},
      {"eight instructions in between: too far back", join({lea, nops(8), jsr_a2}), starts(6, 9), 0x1016, {},
       std::nullopt},
      {"MOVEA of an immediate", join({{0x22, 0x7C, 0x00, 0x00, 0x10, 0x40}, {0x4E, 0x91}}), {0x1000, 0x1006},
       0x1006, {}, "indirect target -> handler (A1)"},
      {"PEA then a pop, with a displacement: a signature there",
       join({{0x48, 0x79, 0x00, 0x00, 0x10, 0x40}, {0x26, 0x5F}, {0x4E, 0xAB, 0x00, 0x04}}),
       {0x1000, 0x1006, 0x1008}, 0x1008, {}, "indirect target -> strlen (A3)"},
      {"an immediate pushed then popped, outside the image",
       join({{0x2F, 0x3C, 0x00, 0x12, 0x34, 0x56}, {0x26, 0x5F}, {0x4E, 0xD3}}), {0x1000, 0x1006, 0x1008},
       0x1008, {}, "indirect target -> $123456 (A3)"},
      {"a register pushed then popped", join({{0x2F, 0x00}, {0x26, 0x5F}, {0x4E, 0xD3}}),
       {0x1000, 0x1002, 0x1004}, 0x1004, {}, std::nullopt},
      {"an immediate pushed through the register is no load",
       join({{0x25, 0x3C, 0x00, 0x00, 0x10, 0x40}, jsr_a2}), {0x1000, 0x1006}, 0x1006, {}, std::nullopt},
      {"a plain address in the image", join({lea, {0x4E, 0xAA, 0x00, 0x08}}), {0x1000, 0x1006}, 0x1006, {},
       "indirect target -> $001048 (A2)"},
      {"MOVEM restoring the register", join({lea, {0x4C, 0xDF, 0x04, 0x00}, jsr_a2}), {0x1000, 0x1006, 0x100A},
       0x100A, {}, std::nullopt},
      {"a negative displacement on A6 is a dispatch", join({{0x4D, 0xF9, 0x00, 0x00, 0x10, 0x40}, {0x4E, 0xAE, 0xFF, 0xF0}}),
       {0x1000, 0x1006}, 0x1006, {}, std::nullopt},
      {"a positive one on A4 is looked up", join({{0x49, 0xF9, 0x00, 0x00, 0x10, 0x40}, {0x4E, 0xEC, 0x00, 0x02}}),
       {0x1000, 0x1006}, 0x1006, {}, "indirect target -> $001042 (A4)"},
  };
  for (const Case& c : cases) {
    Bytes code = GfaRun::padded(c.code);
    // Overwrites padding, so the bytes must already have been padded. The instruction lists do not
    // include $1044; the opening matters only to a case whose computed target is that address.
    code[0x44] = 0x48;  // the signature's opening at $1044
    code[0x45] = 0xE7;
    code[0x46] = 0xC0;
    code[0x47] = 0xC0;
    GfaRun run(code, c.flow);
    // The signature is a C one, and C entries are left out of the search when C annotation is off.
    // The case that expects "strlen" as the target depends on this switch.
    run.st.options.annotate_stdlib = true;
    // The name and the barrier are separate: "handler" goes into the name table that supplies the
    // text, while the addresses entered on the next line are those that can stop the look-back.
    run.st.pre_walk.label_names[0x1040] = "handler";
    for (const std::uint32_t a : c.labelled) run.st.pre_walk.labelled_addresses.insert(a);
    std::vector<LibrarySignature> table = {signature("strlen", SignatureFamily::CLibrary, kRoutineOpening)};
    RuntimeAnnotationServices services = without_descriptors(table);
    Comments comments;
    call_site_pass_into(run.st, services, comments);
    const std::string* found = comments.find(c.call);
    const std::optional<std::string> got = found == nullptr ? std::nullopt : std::optional(*found);
    EXPECT_EQ(got, c.comment) << c.what;
  }
}

TEST(GfaProgramPass, NamesTheSlotsAndHandsThemToTheOperands) {
  // $1000 JSR -224(A6); the A6 base $200 puts its target at $1020, where
  // HIDEM's opening lies (the catalogue's routine at -224 is another).
  Bytes code = {0x4E, 0xAE, 0xFF, 0x20};
  // Fills up to offset $20 so that the HIDEM bytes land at $1020. That is where the call goes:
  // $200 + $1000 - $100 - 224 = $1020.
  code.resize(0x20, 0x4E);
  code.insert(code.end(), kHidem.begin(), kHidem.end());
  struct Case {
    bool gfa;
    bool dispatch;
    std::optional<std::string> label;
  };
  // A run that is no GFA-BASIC program gets no label object at all, whereas one without dispatch
  // mode gets an object but no slot name. Only with both does the slot receive the name found from
  // the bytes at its target.
  for (const Case& c : {Case{false, true, std::nullopt}, Case{true, false, std::nullopt},
                        Case{true, true, "GFA_CALL_HIDEM"}}) {
    SmallRun run(c.gfa, code, {0x1000});
    run.st.pre_walk.gfa_a6_base = 0x200;
    run.st.pre_walk.gfa_dispatch_mode = c.dispatch;
    std::vector<LibrarySignature> table;
    RuntimeAnnotationServices services = fake_services(table);
    services.gfa_program = annotate_gfa_program;
    run.st.listing.gfa_labels = run_gfa_program_pass(annotation_inputs(run.st), gfa_annotation_inputs(run.st), services);
    // Must follow the program pass, whose labels it turns into operand names. In the first case it
    // is handed an empty optional and has to leave the names alone.
    name_gfa_slot_operands(run.st.listing.gfa_labels, run.st.pre_walk.symbol_labels.register_displacement_names);
    ASSERT_EQ(run.st.listing.gfa_labels.has_value(), c.gfa);
    const auto& names = run.st.pre_walk.symbol_labels.register_displacement_names;
    // Names are keyed by register and displacement together, here A6 and -224, so the same
    // displacement on another register would be a different entry.
    const auto named = names.find(register_displacement_key(6, -224));
    EXPECT_EQ(named == names.end() ? std::nullopt : std::optional(named->second), c.label);
    // Cases without a label end here. In the first of them the label object is absent and reading
    // it below would be undefined.
    if (!c.label) continue;
    EXPECT_EQ(run.st.listing.gfa_labels->labels, (std::vector<GfaProgramLabel>{{*c.label, -224}}));
  }
}

// The one record that sums up the run-time library. The rows show that the variant alone does not
// fix the ABI wording: variant 1 reads "no v2 dispatch base" with library 0 and "v3 frame ABI"
// with library 5. Only the row with a single library and 1234 matches is Certain.
TEST(GfaProgramPass, LibraryRecordTexts) {
  struct Case {
    std::uint32_t variant;
    std::uint8_t library;
    std::uint32_t matches;
    std::string text;
    std::string detail;
    AnnotationConfidence confidence;
  };
  const Case cases[] = {
      {0, 31, 0, "GFA-BASIC runtime, v2 dispatch ABI, library any (0 signature matches)",
       "\tlibrary: any, abi: v2 dispatch ABI, matches: 0", AnnotationConfidence::Partial},
      {1, 0, 7, "GFA-BASIC runtime, no v2 dispatch base, library unknown (7 signature matches)",
       "\tlibrary: unknown, abi: no v2 dispatch base, matches: 7", AnnotationConfidence::Partial},
      {1, 5, 3, "GFA-BASIC runtime, v3 frame ABI, library 3.50/3.60 (3 signature matches)",
       "\tlibrary: 3.50/3.60, abi: v3 frame ABI, matches: 3", AnnotationConfidence::Partial},
      {4, 2, 1234, "GFA-BASIC runtime, v2 dispatch ABI, library 3.50F (1234 signature matches)",
       "\tlibrary: 3.50F, abi: v2 dispatch ABI, matches: 1234", AnnotationConfidence::Certain},
  };
  for (const Case& c : cases) {
    SmallRun run(true);
    run.st.listing.gfa_program = GfaRuntimeFinding{.variant = c.variant,
                                                  .signature_matches = c.matches,
                                                  .library_code = c.library};
    const std::optional<AnnotationRecord> made = gfa_library_record(annotation_inputs(run.st), gfa_annotation_inputs(run.st));
    ASSERT_TRUE(made.has_value());
    const AnnotationRecord& r = *made;
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.detail, c.detail);
    // "GFA-BASIC runtime, " is 19 characters long, so this cuts out the part up to ", library".
    // For the first row that is "v2 dispatch ABI", which the record also holds on its own as its
    // decoded value.
    EXPECT_EQ(r.decoded, std::optional<std::string>(c.text.substr(19, c.text.find(", library") - 19)));
    EXPECT_EQ(r.value, static_cast<std::int32_t>(c.variant));
    EXPECT_EQ(r.confidence, c.confidence);
    EXPECT_EQ(r.kind, AnnotationKind::GfaLibrary);
    EXPECT_EQ(r.address, kRuntimeText);
    // No call belongs to this record, so the field is absent, unlike the records for A6 slots,
    // where it is present but empty.
    EXPECT_FALSE(r.call.has_value());
  }
  // Not for other programs, nor without GFA annotation.
  for (const bool gfa : {false, true}) {
    SmallRun run(gfa);
    // Each of the two runs lacks exactly one condition: the first has the switch on but is no
    // GFA-BASIC program, the second is one but has the switch off.
    run.st.options.annotate_gfa = !gfa;
    EXPECT_FALSE(gfa_library_record(annotation_inputs(run.st), gfa_annotation_inputs(run.st)).has_value());
  }
}

// Banners mark where the user program and the run-time library begin. The library starts at the
// lowest labelled address that a run-time signature matches, and the user program at the text
// start or, for library 31 in dispatch mode, at the target of the first JMP.
TEST(GfaProgramPass, Banners) {
  constexpr std::string_view kUser = "; === GFA-BASIC user program ===\n";
  constexpr std::string_view kLib = "; === GFA-BASIC runtime library ===\n";
  // JMP 32(A6) at the text start; with base $100 it reaches $1020.
  Bytes code = kCode;
  // Replaces the BSR.W, which is also four bytes long, so the addresses after it stay the same.
  // The JMP's target is $1000 + $100 - $100 + 32 = $1020.
  code[0] = 0x4E;
  code[1] = 0xEE;
  code[2] = 0x00;
  code[3] = 0x20;
  struct Case {
    const char* what;
    std::uint8_t library;
    // Three matches are enough for the library code to count. The case with two expects no banner
    // although labels and signatures are in place.
    std::uint32_t matches;
    bool dispatch;
    bool text_start_labelled;
    bool routine_matches;
    std::map<std::uint32_t, std::string> before;
    std::map<std::uint32_t, std::string> after;
  };
  const std::string header = "; strlen routine\n";
  const Case cases[] = {
      {"library 31: no library banners, and none without dispatch", 31, 9, false, true, true, {}, {}},
      {"library 31 in dispatch mode: the user program where the first JMP lands", 31, 9, true, true,
       true, {}, {{0x1020, std::string(kUser)}}},
      {"too few signatures count as unknown", 3, 2, false, true, true, {}, {}},
      {"an unlabelled text start: only the run-time banner", 3, 3, false, false, true, {},
       {{kRoutine, std::string(kLib)}}},
      {"both banners, in front of a routine header", 3, 3, false, true, true,
       {{kRuntimeText, header}, {kRoutine, header}},
       {{kRuntimeText, std::string(kUser) + header}, {kRoutine, std::string(kLib) + header}}},
      {"no run-time routine: no banner at all", 3, 3, false, true, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmallRun run(true, code);
    run.st.listing.gfa_program->library_code = c.library;
    run.st.listing.gfa_program->signature_matches = c.matches;
    run.st.pre_walk.gfa_dispatch_mode = c.dispatch;
    run.st.pre_walk.gfa_a6_base = 0x100;
    run.st.pre_walk.gfa_user_code_start = kRuntimeText;
    run.st.gfa_dispatch.gfa_dispatch_code_starts = {0x1020};
    // The routine and the RTS at $1018 are labelled in every case, the text start only where a
    // case asks for it. The RTS signature also fits the bytes at $100E, below the routine, but
    // that address has no label and must not become the library's start.
    run.st.pre_walk.labelled_addresses = {kRoutine, 0x1018};
    if (c.text_start_labelled) run.st.pre_walk.labelled_addresses.insert(kRuntimeText);
    // Headers are set before the banners are put in, because a banner has to go in front of an
    // existing header. With the order reversed, the assignment would wipe the banners out.
    run.st.annotation.routine_headers = c.before;
    // Two labelled run-time routines: the lower one starts the library.
    std::vector<LibrarySignature> table;
    if (c.routine_matches) {
      table.push_back(signature("GFA_X", SignatureFamily::GfaBasic, kRoutineOpening));
      table.push_back(signature("GFA_RTS", SignatureFamily::GfaBasic, {0x4E, 0x75}));
    }
    // Placing computes banners by address and putting writes them into the headers, as two
    // separate steps. An address with a header ends up with the banner line first and the header
    // after it; one without gets the banner alone.
    put_gfa_banners(place_gfa_banners(annotation_inputs(run.st), gfa_annotation_inputs(run.st), fake_services(table)),
                    run.st.annotation.routine_headers);
    EXPECT_EQ(run.st.annotation.routine_headers, c.after);
  }
  // Without GFA annotation nothing is placed.
  SmallRun run(true, code);
  // The dispatch base and the code start are set as in the cases above, so the switch is tested on
  // a run that does have a dispatch target.
  run.st.options.annotate_gfa = false;
  run.st.pre_walk.gfa_dispatch_mode = true;
  run.st.pre_walk.gfa_a6_base = 0x100;
  run.st.gfa_dispatch.gfa_dispatch_code_starts = {0x1020};
  std::vector<LibrarySignature> table;
  EXPECT_TRUE(place_gfa_banners(annotation_inputs(run.st), gfa_annotation_inputs(run.st), fake_services(table)).empty());
}

}  // namespace
}  // namespace zuviz
