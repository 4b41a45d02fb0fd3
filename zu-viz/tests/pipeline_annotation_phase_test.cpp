// The annotation phase: how the passes' comments on one instruction join,
// which steps run under which switches, and the STOS passes with recorded
// recognisers in place of the real ones.
#include "pipeline/annotation_phase.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "annotate/comment_merge.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/stos_pass.hpp"

namespace zuviz {
namespace {

using Comments = CommentTable;

// Address at which the first byte of TEXT lies. The file keeps a 28-byte header in front, so TEXT
// offset 4 is byte 32 of the file and address 0x10004; the tests below move between these three
// countings.
constexpr std::uint32_t kPhaseText = 0x10000;

// Each way of adding a comment, on the same inputs, so that one rule
// standing in for another shows.
TEST(CommentMerge, TheFourRulesAndTheLineRuleSideBySide) {
  // Each value stands for one function called in the switch below: Join for add_address_comment,
  // Short for add_comment_at, KeepFirst for add_comment_keep_first and Line for
  // add_stos_line_comment.
  enum class Rule { Join, Short, KeepFirst, Line };
  struct Case {
    const char* what;
    Rule rule;
    // An absent value means the address has no entry at all, which differs from an entry holding
    // empty text; in the expected value it means that nothing was inserted.
    std::optional<std::string> existing;
    std::string text;
    std::optional<std::string> expected;
  };
  // Repeating digits make the point of a cut readable in a failure message.
  const std::string forty = "0123456789012345678901234567890123456789";
  const Case cases[] = {
      {"join: a second text follows a middle dot", Rule::Join, "a", "b", "a \u00B7 b"},
      {"join: blanks are kept", Rule::Join, "a", "  ", "a \u00B7   "},
      {"join: no length limit", Rule::Join, forty, "b", forty + " \u00B7 b"},
      {"join: no duplicate test", Rule::Join, "a", "a", "a \u00B7 a"},
      {"short: only blanks change nothing", Rule::Short, "a", "  \t", "a"},
      {"short: only blanks insert nothing", Rule::Short, std::nullopt, "\u00A0 \u3000", std::nullopt},
      {"short: Unicode blanks are trimmed", Rule::Short, std::nullopt, "\u2003b\u00A0", "b"},
      {"short: a text already held changes nothing", Rule::Short, "xabcx", "abc", "xabcx"},
      {"short: the new text comes first", Rule::Short, "a", "b", "b; a"},
      {"short: an empty comment is replaced", Rule::Short, "", " b ", "b"},
      {"short: 36 characters stay whole", Rule::Short, std::nullopt, forty.substr(0, 36), forty.substr(0, 36)},
      {"short: 40 characters are cut", Rule::Short, std::nullopt, forty, forty.substr(0, 33) + "..."},
      {"short: the joined value is cut", Rule::Short, forty.substr(0, 30), "new text", "new text; " + forty.substr(0, 23) + "..."},
      // 36 characters in 37 bytes: not cut.
      {"short: characters, not bytes", Rule::Short, std::nullopt, "GEMDOS Fopen \u00B7 mode 0 read-only abcd",
       "GEMDOS Fopen \u00B7 mode 0 read-only abcd"},
      {"short: a multi-byte character is never split", Rule::Short, std::nullopt,
       std::string(32, 'x') + "\u00E9\u00E9\u00E9\u00E9\u00E9", std::string(32, 'x') + "\u00E9..."},
      {"keep-first: an existing comment stays", Rule::KeepFirst, "a", "b", "a"},
      {"keep-first: inserted where none is", Rule::KeepFirst, std::nullopt, "b", "b"},
      {"line: a GOSUB comment gets the line in front", Rule::Line, "GOSUB 1000", "LINE 10", "LINE 10: GOSUB 1000"},
      {"line: whatever the length", Rule::Line, "GOTO " + forty, "LINE 10", "LINE 10: GOTO " + forty},
      {"line: GOTO needs its blank", Rule::Line, "GOTOX", "LINE 10", "LINE 10; GOTOX"},
      {"line: any other comment joins short", Rule::Line, forty, "LINE 10", "LINE 10; " + forty.substr(0, 24) + "..."},
      {"line: inserted where none is", Rule::Line, std::nullopt, " LINE 10 ", "LINE 10"},
  };
  for (const Case& c : cases) {
    Comments map;
    // The entry is made straight in the table, past the rules under test, so that even an empty
    // comment can be set up as it stands.
    if (c.existing) map.try_emplace(0x100, *c.existing);
    switch (c.rule) {
      case Rule::Join: add_address_comment(map, 0x100, c.text); break;
      case Rule::Short: add_comment_at(map, 0x100, c.text); break;
      case Rule::KeepFirst: add_comment_keep_first(map, 0x100, c.text); break;
      case Rule::Line: add_stos_line_comment(map, 0x100, c.text); break;
    }
    const std::string* found = map.find(0x100);
    // The lookup gives a null pointer where there is no comment; turning it into an optional lets
    // one comparison cover both a wrong text and a wrong presence.
    const std::optional<std::string> got = found == nullptr ? std::nullopt : std::optional(*found);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// Stores a big-endian long, the 68000's byte order: 0x200 becomes 00 00 02 00. It does nothing
// when the four bytes do not fit, so a case with a short file can go through the same set-up as
// the others.
void put_long(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) {
  if (file.size() < at + 4) return;
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A STOS-sized file: the 28-byte header with TEXT size `text_size`, then
// `stored` bytes of TEXT.
std::vector<std::uint8_t> stos_file(std::uint32_t text_size, std::size_t stored) {
  // The size written in the header and the number of bytes stored are independent, which lets a
  // case describe a file cut short of what its header says. Everything but the magic word and the
  // TEXT size stays zero.
  std::vector<std::uint8_t> file(28 + stored, 0);
  // 0x601A, the magic word at the start of a TOS program file.
  file[0] = 0x60;
  file[1] = 0x1A;
  put_long(file, 2, text_size);
  return file;
}

// Writes the two bytes that the header-table lookups depend on. They lie at TEXT offsets 546 and
// 547 (574 - 28 and 575 - 28), so TEXT must have at least 548 bytes to hold them. A shorter file
// is left unchanged and so has no marker.
void put_marker(std::vector<std::uint8_t>& file) {
  if (file.size() >= 576) {
    file[574] = 0xFF;
    file[575] = 0x00;
  }
}

// Builds a recognised run-time call whose shown name and catalogue name agree. The id matters
// where it turns up as a record's opcode; elsewhere the default of 1 will do.
StosCallMatch call(std::string name, std::uint32_t address, std::uint64_t id = 1) {
  StosCallMatch m;
  // The copy has to come before the move in the next statement, which leaves the parameter without
  // its text.
  m.name = name;
  m.catalogue_name = std::move(name);
  m.id = id;
  m.call_address = address;
  return m;
}

// With a usable table the base is its long plus the text start plus 2, so 0x200 gives 0x10202.
// Each fault in the table falls back to the address of the first return routine among the calls,
// and without one there is no base.
TEST(StosSystemVariableBase, HeaderTableElseTheReturnRoutineElseNone) {
  // PRINT comes first to show that not just any call is taken, and two return routines follow to
  // show that the earlier one, at 0x10040, wins over the one at 0x10080.
  const std::vector<StosCallMatch> with_return = {call("PRINT", 0x10010), call("EXIT TO GEM", 0x10040),
                                                  call("RETURN TO STOS", 0x10080)};
  struct Case {
    const char* what;
    std::uint32_t text_size;
    std::size_t stored;
    bool marker;
    std::uint32_t table_long;
    std::vector<StosCallMatch> calls;
    std::optional<std::uint32_t> expected;
  };
  // Header and file fail separately here. With 547 bytes of TEXT the marker is in the file, but
  // its second byte, at offset 547, is outside TEXT. With 540 bytes stored the file ends at byte
  // 568, before the marker's place at 574. With 100 stored it ends at 128, before the long at 186.
  const Case cases[] = {
      {"the header table", 600, 600, true, 0x200, with_return, 0x200 + kPhaseText + 2},
      {"no marker: the first return routine", 600, 600, false, 0x200, with_return, 0x10040},
      {"a zero long: the return routine", 600, 600, true, 0, with_return, 0x10040},
      {"TEXT shorter than 548: the return routine", 547, 600, true, 0x200, with_return, 0x10040},
      {"the file cut short of the table", 600, 540, true, 0x200, with_return, 0x10040},
      {"a file shorter than the long read", 600, 100, false, 0, with_return, 0x10040},
      {"neither: no base", 100, 100, false, 0, {call("PRINT", 0x10010)}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto file = stos_file(c.text_size, c.stored);
    if (c.marker) put_marker(file);
    // Byte 186 of the file is TEXT offset 158. In the files of 128 bytes the write is skipped.
    put_long(file, 186, c.table_long);
    EXPECT_EQ(stos_system_variable_base(file, kPhaseText, c.calls), c.expected) << c.what;
  }
}

// The result is an offset into TEXT, not an address: a bank area of 0x100 gives 0x100 + 68 =
// 0x144. When that value cannot be used, the answer is the TEXT size less 2, here 0x3FE.
TEST(StosVariableAreaStart, BankAreaInsideTheTextElseTwoBeforeItsEnd) {
  struct Case {
    const char* what;
    std::uint32_t text_size;
    std::size_t stored;
    bool marker;
    std::uint32_t bank_area;
    std::uint32_t expected;
  };
  // The end itself still counts as inside: 0x400 - 68 gives 0x400, while one more gives 0x401 and
  // falls back. 0xFFFFFFF0 + 68 would be 0x34 in 32 bits and pass for a small offset, so the
  // comparison must not wrap. Nor may the fallback: a TEXT of one byte gives 0, not 1 - 2.
  const Case cases[] = {
      {"the bank area plus 68", 0x400, 0x400, true, 0x100, 0x144},
      {"reaching the end exactly", 0x400, 0x400, true, 0x400 - 68, 0x400},
      {"past the end", 0x400, 0x400, true, 0x400 - 67, 0x3FE},
      {"a long that would wrap", 0x400, 0x400, true, 0xFFFFFFF0, 0x3FE},
      {"no marker", 0x400, 0x400, false, 0x100, 0x3FE},
      {"a zero bank area", 0x400, 0x400, true, 0, 0x3FE},
      {"the file shorter than its header says", 0x400, 0x100, true, 0x100, 0x3FE},
      {"TEXT of one byte", 1, 1, false, 0, 0},
  };
  for (const Case& c : cases) {
    auto file = stos_file(c.text_size, c.stored);
    if (c.marker) put_marker(file);
    // Byte 34 of the file, TEXT offset 6. It fits even in the file with 0x100 bytes stored, so
    // that case turns on the missing marker and the short length, not on a missing long.
    put_long(file, 34, c.bank_area);
    EXPECT_EQ(stos_variable_area_start(file), c.expected) << c.what;
  }
}

// What each recogniser was asked, in order, and the answers it gives.
struct RecordedStos {
  // One entry per call, in the order of the calls; comparing the whole list catches a step that is
  // left out, repeated, moved or added.
  std::vector<std::string> asked;
  std::vector<StosCallMatch> calls;
  std::vector<StosLineRecord> lines;
  StosCallArguments arguments;
  StosComments statements, jumps, strings, line_texts, layout, system_variables, variables, extension;
  bool compiler_extension = false;
  bool interpreter_extension = false;
  std::vector<StosTrapCall> traps;
  // What the steps handed over, kept for the tests to look at after the run. These start out
  // absent, so an absent ABI name or flag means that its recogniser was not called.
  std::optional<std::uint32_t> variable_base_seen;
  std::optional<bool> variable_flag_seen;
  std::optional<std::string> abi_seen;
  std::vector<std::uint32_t> code_seen;

  // Builds the set of recognisers that the phase calls instead of the real ones; each notes its
  // name and returns the answer stored in this object. The functions hold a pointer to this
  // object, so it must stay alive and in place while they are in use.
  StosServices services() {
    StosServices s;
    s.identify_runtime_routines = [this](StosInstructions, std::uint32_t, const StosDecodeContext&) {
      asked.push_back("calls");
      return calls;
    };
    // The answer is present even when the list in it is empty, so the phase sees a line table that
    // was found but has no lines.
    s.parse_line_table = [this](StosBytes) {
      asked.push_back("line table");
      return std::optional(lines);
    };
    s.call_arguments = [this](StosInstructions, const StosDecodeContext&,
                              const std::map<std::uint32_t, std::uint32_t>&, std::span<const StosCallMatch>,
                              StosBytes) {
      asked.push_back("arguments");
      return arguments;
    };
    s.variable_labels = [this](StosBytes, std::optional<std::uint32_t> base, StosInstructions,
                               const StosDecodeContext&) {
      asked.push_back("variable labels");
      variable_base_seen = base;
      return StosVariableNames{};
    };
    // The expected lists below do not contain this name, so a call to it shows up as an extra
    // entry and fails the comparison.
    s.collect_variables = [this](const StosSourceProgram&, std::uint32_t, StosInstructions,
                                 const StosDecodeContext&,
                                 std::span<const std::pair<std::uint32_t, std::uint32_t>>) {
      asked.emplace_back("source variables");
      return StosVariableNames{};
    };
    // Names ending in "!" stand for those whose qualifier tells nothing.
    s.qualifier_is_empty = [](std::string_view name) { return name.ends_with('!'); };
    // Writes one question mark per argument, whatever the expression: two arguments give "INK (?,
    // ?)", or "(?, ?)" when the name is empty, and a null list gives the name alone. It notes no
    // call, so formatting does not disturb the recorded order.
    s.format_call = [](std::string_view name, const std::vector<StosExpression>* args,
                       const StosVariableNames&) {
      if (args == nullptr) return std::string(name);
      std::string joined;
      for (std::size_t i = 0; i < args->size(); ++i) joined += i ? ", ?" : "?";
      return name.empty() ? "(" + joined + ")" : std::string(name) + " (" + joined + ")";
    };
    s.statements = [this](const std::map<std::uint32_t, StosStatement>&, const StosVariableNames&) {
      asked.push_back("statements");
      return statements;
    };
    // Besides noting the call, it copies the instruction addresses it was handed, so that a test
    // can check which ones the phase had filtered out.
    s.line_jumps = [this](StosBytes, std::uint32_t, StosInstructions code, std::optional<std::uint32_t>,
                          const StosDecodeContext&) {
      asked.push_back("line jumps");
      code_seen.assign(code.begin(), code.end());
      return jumps;
    };
    s.string_constants = [this](StosInstructions, StosBytes, const StosDecodeContext&) {
      asked.push_back("strings");
      return strings;
    };
    s.line_comments = [this](StosBytes, std::uint32_t) {
      asked.push_back("lines");
      return line_texts;
    };
    s.parse_banks = [this](StosBytes) {
      asked.push_back("banks");
      return std::optional(StosProgramLayout{});
    };
    s.layout_comments = [this](const StosProgramLayout&, std::uint32_t) {
      asked.push_back("layout");
      return layout;
    };
    s.system_variables = [this](StosInstructions, const StosDecodeContext&) {
      asked.push_back("system variables");
      return system_variables;
    };
    s.variable_comments = [this](const StosVariableNames&, bool flag, std::optional<std::uint32_t>,
                                 StosInstructions, const StosDecodeContext&) {
      asked.push_back("variables");
      variable_flag_seen = flag;
      return variables;
    };
    // This answer and that of identify_extension steer the phase: a present value means a compiler
    // extension, a non-empty identity an interpreter extension. Both flags are off by default,
    // which describes a plain program.
    s.detect_compiler_extension = [this](StosBytes) {
      asked.push_back("compiler extension?");
      return compiler_extension ? std::optional(StosCompilerExtension{}) : std::nullopt;
    };
    s.compiler_extension_comments = [this](StosBytes, std::uint32_t) {
      asked.push_back("compiler extension");
      return extension;
    };
    s.identify_extension = [this](StosBytes) {
      asked.push_back("extension?");
      StosExtensionIdentity id;
      if (interpreter_extension) id.identity = "extension";
      return id;
    };
    // Keeps the name of the calling convention received, which shows whether the phase passed the
    // user's own profile on or put in the STOS one.
    s.trap_calls = [this](StosInstructions, const StosDecodeContext&, const AbiProfile& abi) {
      asked.push_back("traps");
      abi_seen = abi.name;
      return traps;
    };
    return s;
  }
};

// A program of NOPs; code discovery found nothing to annotate in it.
class AnnotationPhase : public ::testing::Test {
 protected:
  // Sets up the state that the earlier stages would have left: a file with 64 bytes of TEXT, its
  // relocated copy and the list of instruction addresses. The state refers to the fixture's own
  // program, so both have to live equally long.
  AnnotationPhase() {
    file = stos_file(64, 64);
    // Fills TEXT with 0x4E71, the NOP, starting behind the header. This has to come before the
    // relocated copy is taken below, or the copy would hold zeros.
    for (std::size_t i = 28; i + 1 < file.size(); i += 2) {
      file[i] = 0x4E;
      file[i + 1] = 0x71;
    }
    program.text_start = kPhaseText;
    program.text_end = kPhaseText + 64;
    program.text_size = 64;
    program.load_base = kPhaseText;
    program.kind = InputKind::Tos;
    st.inputs.program = &program;
    st.inputs.bytes = file;
    st.options = default_dis_options();
    st.setup.text_start = kPhaseText;
    st.setup.text_end = program.text_end;
    // TEXT exists twice from here on, in the file and in this copy. Tests that plant other
    // instructions write them to both, in place and without changing the length.
    st.pre_walk.relocated_text_store.assign(file.begin() + 28, file.end());
    st.pre_walk.relocated_text_data = st.pre_walk.relocated_text_store;
    // A NOP is two bytes long, so the 64 bytes give 32 instruction addresses.
    for (std::uint32_t a = kPhaseText; a < kPhaseText + 64; a += 2) st.pre_walk.flow_insn_list.push_back(a);
  }
  // The recognisers are built anew for each run and read their answers when called, so a test may
  // change or replace the recorded object between runs.
  void run() { run_annotation_phase(st, stos.services()); }
  const Comments& comments() const { return st.annotation.comments; }

  std::vector<std::uint8_t> file;
  TosProgram program;
  PipelineState st;
  RecordedStos stos;
};

// Each case sets the user's switch, what is known of the program and the chosen ABI profile, then
// compares the complete list of questions asked and the ABI handed to the TRAP step.
TEST_F(AnnotationPhase, StosStepsRunAsTheSwitchesAndTheProgramSay) {
  // For a compiled program the list holds neither of the two extension questions: that finding
  // already settles that the STOS steps apply.
  const std::vector<std::string> compiled = {"calls", "line table", "arguments", "variable labels",
                                             "statements", "line jumps", "strings", "lines", "banks",
                                             "layout", "system variables", "variables", "traps"};
  struct Case {
    const char* what;
    bool annotate_stos;
    bool stos_compiled;
    bool compiler_extension;
    bool interpreter_extension;
    std::optional<std::string> abi;
    std::vector<std::string> expected;
    std::optional<std::string> abi_seen;
  };
  // In the second case everything but the switch speaks for STOS, so an empty list proves that the
  // switch alone stops it. In the last case the user's profile reaches the TRAP step unchanged;
  // where no profile is set and the step runs, it receives "stos-trap ABI".
  const Case cases[] = {
      {"a compiled program: A, then C", true, true, false, false, std::nullopt, compiled, "stos-trap ABI"},
      {"--no-annotate-stos: nothing", false, true, true, true, "stos-trap ABI", {}, std::nullopt},
      {"a compiler extension: B, then C asks", true, false, true, false, std::nullopt,
       {"compiler extension?", "compiler extension", "extension?"}, std::nullopt},
      {"an interpreter extension: C", true, false, false, true, std::nullopt,
       {"compiler extension?", "extension?", "traps"}, "stos-trap ABI"},
      {"a plain program with the STOS TRAP profile", true, false, false, false, "stos-trap ABI",
       {"compiler extension?", "extension?", "traps"}, "stos-trap ABI"},
      {"a plain program with another profile", true, false, false, false, "Pure C 16-bit int",
       {"compiler extension?", "extension?"}, std::nullopt},
      {"a compiled program hands its own profile on", true, true, false, false, "Pure C 16-bit int", compiled,
       "Pure C 16-bit int"},
  };
  for (const Case& c : cases) {
    // A new object clears the list of questions and the ABI seen; otherwise each case would be
    // compared with the calls of those before it too.
    stos = RecordedStos{};
    stos.compiler_extension = c.compiler_extension;
    stos.interpreter_extension = c.interpreter_extension;
    st.options.annotate_stos = c.annotate_stos;
    st.targets.stos_compiled = c.stos_compiled;
    // The state is shared by all the cases, so the profile of the previous one has to be removed
    // before a case without a profile runs.
    st.options.abi.reset();
    if (c.abi) {
      AbiProfile profile;
      profile.name = *c.abi;
      st.options.abi = profile;
    }
    run();
    EXPECT_EQ(stos.asked, c.expected) << c.what;
    EXPECT_EQ(stos.abi_seen, c.abi_seen) << c.what;
  }
}

// Four calls, four outcomes: one at a site that already has a comment, one with arguments but no
// usable name, one with neither, and one plain name. A comment and a record are separate results
// here, and a call can leave a record without leaving a comment.
TEST_F(AnnotationPhase, RunTimeCallsLeaveCommentedSitesAndEmptyFramesAlone) {
  st.targets.stos_compiled = true;
  // At kPhaseText a GEMDOS call is commented first: TRAP #1 with Pterm0 before it.
  const std::vector<std::uint8_t> pterm0 = {0x42, 0x67, 0x4E, 0x41};  // CLR.W -(SP) / TRAP #1
  std::copy(pterm0.begin(), pterm0.end(), st.pre_walk.relocated_text_store.begin());
  std::copy(pterm0.begin(), pterm0.end(), file.begin() + 28);
  // The TRAP lies at offset 2 because the CLR.W before it takes two bytes; the second value is the
  // TRAP number.
  st.discovery.record.trap_sites.push_back({kPhaseText + 2, 1});
  st.discovery.views.routine_starts = {kPhaseText};
  // The names ending in "!" reach the formatter empty. The id 0x10000 is the first one that does
  // not fit in 16 bits.
  stos.calls = {call("PRINT", kPhaseText + 2, 7), call("POINT!", kPhaseText + 8, 9),
                call("PLOT!", kPhaseText + 12, 0x10000), call("INK", kPhaseText + 16, 11)};
  stos.calls[3].one_kind_evidence = true;
  // Two arguments for POINT! make its formatted text "(?, ?)", a frame without any information.
  // PLOT! gets none, so its text is empty.
  stos.arguments.arguments[kPhaseText + 8] = {StosExpression{}, StosExpression{}};
  run();
  ASSERT_TRUE(comments().contains(kPhaseText + 2)) << "the GEMDOS pass comments the TRAP";
  // The pass borrows the instruction list; the STOS passes after it read it.
  ASSERT_EQ(st.pre_walk.flow_insn_list.size(), 32u) << "the system-call pass gave the instruction list back";
  EXPECT_EQ(st.pre_walk.flow_insn_list.front(), kPhaseText);
  EXPECT_EQ(comments().at(kPhaseText + 2).find("PRINT"), std::string::npos);
  EXPECT_FALSE(comments().contains(kPhaseText + 8)) << "a frame of question marks is no comment";
  EXPECT_FALSE(comments().contains(kPhaseText + 12)) << "nor is a dropped name without arguments";
  EXPECT_EQ(comments().at(kPhaseText + 16), "INK");

  std::vector<std::pair<std::uint32_t, std::string>> stos_records;
  for (const AnnotationRecord& r : st.output.annotations) {
    // The GEMDOS pass files records in the same list, so the other kinds are passed over.
    if (r.kind != AnnotationKind::StosCall) continue;
    stos_records.emplace_back(r.address, r.text);
    EXPECT_EQ(r.detail, r.call);
    if (r.address == kPhaseText + 8) {
      EXPECT_EQ(r.opcode, 9);
    }
    if (r.address == kPhaseText + 12) {
      EXPECT_EQ(r.opcode, std::nullopt) << "ids from 65536 on are no opcode";
    }
    EXPECT_EQ(r.name_evidence, r.address == kPhaseText + 16 ? NameEvidence::OneKind : NameEvidence::TwoKind);
  }
  // The two calls without a comment still have records, with empty text, while PRINT has none
  // because its site was taken.
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {kPhaseText + 8, ""}, {kPhaseText + 12, ""}, {kPhaseText + 16, "INK"}};
  EXPECT_EQ(stos_records, expected) << "none at the GEMDOS call";
}

TEST_F(AnnotationPhase, EachStosFindingJoinsByItsOwnRule) {
  st.targets.stos_compiled = true;
  // Each address collects findings from a different set of steps, so that every join in the
  // expected table can be traced to one pair of rules.
  const std::uint32_t a = kPhaseText + 4, b = kPhaseText + 8, c = kPhaseText + 12, d = kPhaseText + 16;
  stos.statements = {{a, "X=1"}};
  stos.jumps = {{a, "GOTO 20"}, {b, "GOSUB 30"}};
  stos.strings = {{a, "\"HI\""}};
  stos.line_texts = {{b, "LINE 10"}, {c, "LINE 20"}};
  stos.layout = {{c, "start-up"}};
  stos.system_variables = {{c, "sysvar"}, {d, "sysvar d"}};
  stos.variables = {{d, "A$"}};
  // The fields are the comment text, the short name, the description, the address, the function
  // code and the TRAP number. The first finding lies on d, which is already commented by then; the
  // second has its address to itself.
  stos.traps = {StosTrapCall{"STOS TRAP #3: chrout (char=65)", "chrout", "print a character", d, 2, 3},
                StosTrapCall{"STOS TRAP #5: show", "show", "show the sprites", kPhaseText + 20, 17, 5}};
  run();
  const Comments expected = {
      {a, "\"HI\"; X=1"},                       // statement first, the jump kept out, the string in front
      {b, "LINE 10: GOSUB 30"},                 // the line rule
      {c, "start-up; LINE 20"},                 // system variable kept out
      {d, "A$; sysvar d"},                      // the TRAP finds a comment there
      {kPhaseText + 20, "STOS TRAP #5: show"},
  };
  EXPECT_EQ(comments(), expected);
  // The other steps give comments only, so the single free TRAP accounts for the entire list.
  ASSERT_EQ(st.output.annotations.size(), 1u) << "a TRAP at a commented site leaves no record";
  const AnnotationRecord& r = st.output.annotations[0];
  EXPECT_EQ(r.address, kPhaseText + 20);
  EXPECT_EQ(r.text, "STOS TRAP #5: show");
  // Put together from the TRAP number and the description, unlike the text, which is the finding's
  // own string.
  EXPECT_EQ(r.decoded, "TRAP #5: show the sprites");
  EXPECT_EQ(r.detail, "STOS TRAP #5: show");
  EXPECT_EQ(r.call, "show");
  EXPECT_EQ(r.opcode, 17);
  EXPECT_EQ(r.kind, AnnotationKind::StosCall);
  EXPECT_EQ(r.name_evidence, NameEvidence::None);
  // Without a header table nor a return routine the base is absent, and the
  // variable comments are not told to stop.
  EXPECT_EQ(stos.variable_base_seen, std::nullopt);
  // A present false, not an absent value: the variable step did run and was passed false.
  EXPECT_EQ(stos.variable_flag_seen, false);
}

// The list that reaches the line-jump step must leave out addresses that lie in data items,
// although the state's own list still names them.
TEST_F(AnnotationPhase, LineJumpsAndLaterStepsSkipDataItems) {
  st.targets.stos_compiled = true;
  // Extents are half open. The first covers the addresses at offsets 4, 6 and 8 and leaves 10 as
  // code; the second covers 60 and 62 and reaches the end of TEXT.
  st.pre_walk.pre_walk_item_extents = {{kPhaseText + 4, kPhaseText + 10}, {kPhaseText + 60, kPhaseText + 64}};
  run();
  std::vector<std::uint32_t> expected;
  // Stopping at offset 60 leaves out the second extent and the test inside leaves out the first,
  // so 27 of the 32 addresses remain.
  for (std::uint32_t a = kPhaseText; a < kPhaseText + 60; a += 2) {
    if (a < kPhaseText + 4 || a >= kPhaseText + 10) expected.push_back(a);
  }
  EXPECT_EQ(stos.code_seen, expected);
}

// Records are filed step by step, calls before TRAP findings, and put in address order at the end.
// The sort has to be stable: for the two records at offset 10 the order of filing is the only
// thing that decides which comes first.
TEST_F(AnnotationPhase, RecordsAreSortedByAddressKeepingTheirOrder) {
  st.targets.stos_compiled = true;
  // A call whose comment counts as empty leaves its site open for a TRAP
  // finding: two records at one address, the call's made first. A finding
  // at a commented call site is dropped.
  stos.calls = {call("B", kPhaseText + 20), call("A", kPhaseText + 4), call("P!", kPhaseText + 10)};
  stos.traps = {StosTrapCall{"STOS TRAP #3: one", "one", "first", kPhaseText + 10, 1, 3},
                StosTrapCall{"STOS TRAP #3: two", "two", "second", kPhaseText + 20, 2, 3}};
  run();
  std::vector<std::pair<std::uint32_t, std::string>> order;
  for (const AnnotationRecord& r : st.output.annotations) order.emplace_back(r.address, r.text);
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {kPhaseText + 4, "A"}, {kPhaseText + 10, ""}, {kPhaseText + 10, "STOS TRAP #3: one"}, {kPhaseText + 20, "B"}};
  EXPECT_EQ(order, expected);
}

// A caller that files no records (a listing without a JSON summary) gets
// the same comments without the system-call records, which in a program of
// system calls are one every two bytes.
TEST_F(AnnotationPhase, SystemCallRecordsAreKeptOnlyForACallerThatReadsThem) {
  // CLR.W -(SP) / TRAP #1 (Pterm0), then two bare TRAP #14.
  const std::vector<std::uint8_t> code = {0x42, 0x67, 0x4E, 0x41, 0x4E, 0x4E, 0x4E, 0x4E};
  std::copy(code.begin(), code.end(), st.pre_walk.relocated_text_store.begin());
  std::copy(code.begin(), code.end(), file.begin() + 28);
  // The first instruction is at offset 0 and each takes two bytes, so the three TRAPs lie at
  // offsets 2, 4 and 6.
  st.discovery.record.trap_sites = {{kPhaseText + 2, 1}, {kPhaseText + 4, 14}, {kPhaseText + 6, 14}};
  st.discovery.views.routine_starts = {kPhaseText};
  run();
  // This has to be a copy: the annotation state is replaced before the second run, and a reference
  // would then compare the new comments with themselves.
  const Comments read = comments();
  std::vector<std::uint32_t> sites;
  for (const AnnotationRecord& r : st.output.annotations) sites.push_back(r.address);
  // Each call's record, after those of the function number the CLR.W
  // pushes for all three.
  const std::vector<std::uint32_t> expected = {kPhaseText, kPhaseText, kPhaseText, kPhaseText + 2, kPhaseText + 4,
                                               kPhaseText + 6};
  EXPECT_EQ(sites, expected) << "a caller with no switches reads the records";
  ASSERT_TRUE(read.contains(kPhaseText + 6));

  RunSwitches switches;
  switches.annotation_records_unread = true;
  // The state keeps just the address of the switches, so the local object has to outlive the run
  // below.
  st.inputs.switches = &switches;
  // Both results of the first run must go. Records left over would fail the check for an empty
  // list, and comments left over could be joined with the same texts again or hide that the second
  // run made none.
  st.output.annotations.clear();
  st.annotation = AnnotationState{};
  run();
  EXPECT_EQ(comments(), read) << "the listing's comments do not depend on the records";
  EXPECT_TRUE(st.output.annotations.empty());
}

// The program counts as STOS compiled and has a call ready to be commented, so the empty results
// come from the switches and not from a lack of findings.
TEST_F(AnnotationPhase, WithEveryAnnotationOffOnlyTheOperatingSystemStepRuns) {
  st.targets.stos_compiled = true;
  stos.calls = {call("PRINT", kPhaseText + 4)};
  DisOptions& o = st.options;
  // The assignments run over two statements and cover eight switches; one left on could bring its
  // steps back into the run.
  o.annotate_traps = o.annotate_hw = o.annotate_vdi = o.annotate_aes = o.annotate_stos = false;
  o.annotate_gfa = o.annotate_stdlib = o.annotate_basepage = false;
  run();
  EXPECT_TRUE(stos.asked.empty());
  EXPECT_TRUE(comments().empty());
  EXPECT_TRUE(st.output.annotations.empty());
}

// MOVEA.L 4(A7),A5 / MOVE.L 12(A5),D0 at the entry: the field comment of
// the structure-offset step, which belongs to C library recognition.
TEST_F(AnnotationPhase, StructureFieldsAreNamedOnlyWithLibraryRecognition) {
  const std::vector<std::uint8_t> code = {0x2A, 0x6F, 0x00, 0x04, 0x20, 0x2D, 0x00, 0x0C};
  std::copy(code.begin(), code.end(), st.pre_walk.relocated_text_store.begin());
  std::copy(code.begin(), code.end(), file.begin() + 28);
  // Both instructions take four bytes, so the list has to be rebuilt: the fixture's entries at
  // offsets 2 and 6 would point into the middle of them. From offset 8 on, the NOPs are listed as
  // before.
  st.pre_walk.flow_insn_list = {kPhaseText, kPhaseText + 4};
  for (std::uint32_t a = kPhaseText + 8; a < kPhaseText + 64; a += 2) st.pre_walk.flow_insn_list.push_back(a);
  program.kind = InputKind::Raw;
  struct Case {
    const char* what;
    bool stdlib;
    bool gfa;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"with C library recognition", true, false, "BASEPAGE.p_tlen"},
      {"without it", false, false, std::nullopt},
      {"never in a GFA-BASIC program", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // Without this the comment made by the first case would still be in the table and the other
    // two would seem to name the field.
    st.annotation = {};
    st.options.annotate_stdlib = c.stdlib;
    st.listing.gfa_program.reset();
    // A finding with default contents is enough: its presence marks the program as GFA-BASIC, and
    // it outweighs the library switch, which is on in that case too.
    if (c.gfa) st.listing.gfa_program = GfaRuntimeFinding{};
    run();
    const std::string* found = comments().find(kPhaseText + 4);
    EXPECT_EQ(found == nullptr ? std::nullopt : std::optional(*found), c.expected) << c.what;
  }
}

// Two Lattice C routines seen at call sites: the verdict is taken only
// with C library recognition, and the evidence is gone after the phase.
TEST_F(AnnotationPhase, TheLibraryVerdictBelongsToLibraryRecognition) {
  struct Case {
    const char* what;
    bool stdlib;
    bool gfa;
    std::optional<LibraryVote> expected;
  };
  const Case cases[] = {
      {"with C library recognition", true, false, LibraryVote{4, 1}},
      {"GFA-BASIC annotation alone", false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    st.annotation = {};
    // The phase empties the evidence, so each case has to supply it again, and this must follow
    // the reset above, which would wipe it out.
    st.annotation.library_votes = {{LibraryFamily::LatticeC, 3}};
    st.annotation.family_routines = {{LibraryFamily::LatticeC, {kPhaseText + 8, kPhaseText + 16}}};
    st.options.annotate_stdlib = c.stdlib;
    st.options.annotate_gfa = c.gfa;
    run();
    EXPECT_EQ(st.annotation.library_vote, c.expected) << c.what;
    // Checked in the case without a verdict as well, where clearing the evidence cannot be a side
    // effect of having used it.
    EXPECT_TRUE(st.annotation.library_votes.empty()) << c.what;
    EXPECT_TRUE(st.annotation.family_routines.empty()) << c.what;
  }
}

}  // namespace
}  // namespace zuviz
