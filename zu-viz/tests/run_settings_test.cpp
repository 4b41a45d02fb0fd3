/*
 * Turns argument lists into a parsed CommandLine and checks the RunSettings or StringsOptions
 * derived from it. The helpers form a chain: parsed() reads the arguments, try_settings_of()
 * derives settings and keeps the error, and settings_of() and strings_of() fall back to a
 * default-constructed result after recording a failure. Most checks are tables of arguments with
 * an expected field, so a new option usually means a new row. The dialect tests also compare the
 * declared option values with the renderer's own names and numbers. The tests share no state; each
 * call parses from scratch.
 */
#include "main/run_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vq/fs/real_fs.hpp>

#include "crt/abi_profiles.hpp"
#include "main/cli.hpp"
#include "main/cli_definition.hpp"
#include "render/dialects.hpp"
#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

using vq::m68k::CpuModel;
using vq::m68k::FpuKind;
using Renderer = zuviz::ListingDialect;

// Puts the program name in front, since the reader expects a full argument vector. A refused
// command line records a test failure with the reader's error text and gives nullopt, so a caller
// must test the result before using cli.
std::optional<CommandLine> parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "zu-viz");
  CommandLine line = read_command_line(args);
  EXPECT_TRUE(line.cli.has_value()) << line.err_text;
  if (!line.cli) return std::nullopt;
  return line;
}

// Keeps the derivation error for tests that expect one. A line that does not parse gives the fixed
// text "unparsed" instead, on top of the failure parsed() has already recorded. The host's real
// file system is passed in, so an option naming a file is looked up on disk.
std::expected<RunSettings, std::string> try_settings_of(std::vector<std::string> args) {
  const auto line = parsed(std::move(args));
  if (!line) return std::unexpected(std::string("unparsed"));
  return derive_run_settings(*line->cli, line->matches, vq::fs::RealFs{}, default_dis_options());
}

RunSettings settings_of(std::vector<std::string> args) {
  auto s = try_settings_of(std::move(args));
  // The streamed text is evaluated only when the expectation fails, so error() is never called on
  // a result that holds settings.
  EXPECT_TRUE(s.has_value()) << s.error();
  return s ? *s : RunSettings{};
}

// A line that does not parse yields value-initialised options, which need not equal the derived
// defaults; the failure recorded by parsed() is what marks the test as failed.
StringsOptions strings_of(std::vector<std::string> args) {
  const auto line = parsed(std::move(args));
  return line ? derive_strings_options(*line->cli) : StringsOptions{};
}

// default_dis_options() is also the base handed to the derivation, so equality here means that a
// run without options changes no compared field and gives no notes.
TEST(RunSettings, NoOptionKeepsTheDefaults) {
  const RunSettings s = settings_of({});
  EXPECT_EQ(s.options, default_dis_options());
  EXPECT_TRUE(s.notes.empty());
}

TEST(RunSettings, FieldsDerivedFromTheOptions) {
  // One row of the table: the arguments, a predicate over the fields they should decide, and the
  // text printed when it fails. The predicate sees only the options; notes are checked in a
  // separate test.
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const DisOptions&)> holds;
    const char* what;
  };
  // Several rows pin how two options combine. A CPU given alone brings its FPU along: 68030 gives
  // 68882. A 68881 typed next to 68040 or ColdFire gives way to that CPU's own unit, while
  // ColdFire with "none" really ends up without one. For letter case, whichever of --case, --upper
  // or --lower comes last decides.
  const std::vector<Case> cases = {
      {{"--cpu", "68030"},
       [](const DisOptions& o) { return o.cpu == CpuModel::M68030 && o.fpu == FpuKind::M68882 && !o.auto_target; },
       "explicit 68030 turns auto-target off"},
      {{"--fpu", "68882"}, [](const DisOptions& o) { return o.fpu == FpuKind::M68882 && !o.auto_target; },
       "explicit 68882"},
      {{"--cpu", "68040", "--fpu", "68881"}, [](const DisOptions& o) { return o.fpu == FpuKind::M68040; },
       "68040 keeps its own FPU"},
      {{"--cpu", "coldfire"}, [](const DisOptions& o) { return o.cpu == CpuModel::ColdFire && o.fpu == FpuKind::ColdFire; },
       "coldfire"},
      {{"--cpu", "coldfire", "--fpu", "none"}, [](const DisOptions& o) { return o.fpu == FpuKind::None; },
       "coldfire without FPU"},
      {{"--cpu", "coldfire", "--fpu", "68881"}, [](const DisOptions& o) { return o.fpu == FpuKind::ColdFire; },
       "coldfire ignores a 68881"},
      {{"--cpu", "68000", "--auto-target"}, [](const DisOptions& o) { return o.auto_target; }, "--auto-target"},
      {{"--cpu", "coldfire", "--annotate-cycles"}, [](const DisOptions& o) { return !o.annotate_cycles; },
       "no cycle model for ColdFire"},
      {{"--annotate", "--no-annotate-cycles"},
       [](const DisOptions& o) { return !o.annotate_cycles && o.annotate_offsets && o.annotate_traps; },
       "--annotate without cycles"},
      {{"--no-annotate", "--cycle-pairing"},
       [](const DisOptions& o) {
         // Pairing is tested as set because --no-annotate must clear the annotation switches
         // without touching --cycle-pairing, which was typed after it.
         return !o.annotate_traps && !o.annotate_hw && !o.annotate_externs && !o.annotate_vt52 && !o.annotate_vdi &&
                !o.annotate_aes && !o.annotate_embedded_executables && !o.annotate_stdlib && !o.annotate_gfa &&
                !o.annotate_stos && !o.annotate_basepage && o.cycle_pairing;
       },
       "--no-annotate leaves pairing on"},
      {{"--no-cycle-pairing"}, [](const DisOptions& o) { return !o.cycle_pairing; }, "--no-cycle-pairing"},
      {{"--explain", "$10006"}, [](const DisOptions& o) { return o.record_decisions; }, "--explain records"},
      {{"--case", "lower", "--upper"}, [](const DisOptions& o) { return o.letter_case == LetterCase::Upper; },
       "last --upper wins"},
      {{"--upper", "--case", "lower"}, [](const DisOptions& o) { return o.letter_case == LetterCase::Lower; },
       "last --case wins"},
      {{"--lower"}, [](const DisOptions& o) { return o.letter_case == LetterCase::Lower; }, "--lower"},
      {{"--dialect", "vasm"}, [](const DisOptions& o) { return o.dialect == Renderer::Vasm && !o.disasm_dsp; }, "vasm"},
      {{"--dialect", "vasm", "--disasm-dsp"}, [](const DisOptions& o) { return o.disasm_dsp; },
       "vasm with DSP disassembly"},
      {{"--dialect", "mot"}, [](const DisOptions& o) { return o.dialect == Renderer::Vasm; }, "motorola is vasm"},
      {{"--dialect", "lattice"}, [](const DisOptions& o) { return o.dialect == Renderer::Lattice; }, "lattice skips id 5"},
      {{"--dialect", "a56"}, [](const DisOptions& o) { return o.dialect == Renderer::VqAsm && o.disasm_dsp; }, "a56"},
      {{"--no-disasm-dsp"}, [](const DisOptions& o) { return !o.disasm_dsp; }, "--no-disasm-dsp"},
      {{"--machine", "falcon"}, [](const DisOptions& o) { return o.machine == MachineFilter::Falcon; }, "falcon"},
      {{"--machine", "st"}, [](const DisOptions& o) { return o.machine == MachineFilter::St; }, "st"},
      {{"--tabs=2"}, [](const DisOptions& o) { return o.indent == Indent{true, 2}; }, "tabs"},
      {{"--tabs"}, [](const DisOptions& o) { return o.indent == Indent{true, 1}; }, "bare tabs"},
      {{"--spaces=2"}, [](const DisOptions& o) { return o.indent == Indent{false, 2}; }, "spaces"},
      {{"--no-smart-labels", "--no-spacing", "--no-abs-parens"},
       [](const DisOptions& o) { return !o.smart_labels && !o.spacing && !o.abs_parens && o.strings; },
       "layout switches"},
      {{"--label-prefix", "L_", "--label-start", "0x100"},
       [](const DisOptions& o) { return o.label_prefix == "L_" && o.label_start == 0x100U; }, "label naming"},
      {{"--c-abi", "purec-register"},
       [](const DisOptions& o) { return o.abi == parse_abi_profile("purec-register") && o.abi->name == "Pure C 16-bit int"; },
       "--c-abi takes the compiler's model"},
      {{"--fpu", "none"}, [](const DisOptions& o) { return o.fpu == FpuKind::None && !o.auto_target; }, "no FPU"},
      {{"--fpu", "auto", "--cpu", "auto"}, [](const DisOptions& o) { return o.auto_target; },
       "auto typed is still auto"},
      {{"--no-auto-target"}, [](const DisOptions& o) { return !o.auto_target && o.cpu == CpuModel::M68030; },
       "--no-auto-target"},
      {{"--data-width", "word", "--sp", "--unused-equates"},
       [](const DisOptions& o) { return o.data_width == DataWidth::Word && o.sp_name && o.unused_equates; },
       "data width, sp, unused equates"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure.
  for (const Case& c : cases) EXPECT_TRUE(c.holds(settings_of(c.args).options)) << c.what;
}

TEST(RunSettings, EveryDialectSpellingSelectsTheRendererDialectOfThatName) {
  // The command line declares its dialect names and aliases apart from the
  // renderer's table: each spelling must reach the renderer dialect that
  // answers to it. motorola and a56 are the two the renderer knows by
  // another dialect.
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  const OptionDecl* decl = command.find("dialect");
  ASSERT_NE(decl, nullptr);
  // values is a pointer and is followed on the next line, so a missing list has to end the test
  // here.
  ASSERT_NE(decl->values, nullptr);
  // Pins the number of declared dialects. Adding or removing one stops the test here, a reminder
  // to bring the number table in the next test up to date as well.
  ASSERT_EQ(decl->values->values.size(), 26u);
  for (const PossibleValue& value : decl->values->values) {
    std::vector<std::string> spellings{std::string(value.name)};
    // Splits the space-separated aliases. At the last alias find() gives npos, which min() cuts
    // down to the length, so the next start lies past the end and the loop stops. For "ab cd" the
    // pieces are [0,2) and [3,5), then at becomes 6 and exceeds 5. An empty list skips the loop.
    for (std::size_t at = 0; at < value.aliases.size();) {
      const std::size_t end = std::min(value.aliases.find(' ', at), value.aliases.size());
      spellings.emplace_back(value.aliases.substr(at, end - at));
      at = end + 1;
    }
    std::optional<Renderer> expected = parse_listing_dialect(value.name);
    // Both overrides come before the check for a value, so the renderer need not know these two
    // names itself; any other name it cannot parse fails the check.
    if (value.name == "motorola") expected = Renderer::Vasm;
    if (value.name == "a56") expected = Renderer::VqAsm;
    ASSERT_TRUE(expected.has_value()) << value.name;
    for (const std::string& spelling : spellings) {
      EXPECT_EQ(settings_of({"--dialect", spelling}).options.dialect, *expected) << spelling;
    }
  }
}

// The renderer's dialect numbers: no value gives 5, so every value from
// lattice on is one past its place in the list; motorola lists as vasm and
// a56 as the default.
TEST(RunSettings, DialectValuesGiveTheRendererNumbers) {
  // The enum values are written as plain numbers so that reordering the renderer's enum shows up
  // here. For example, lattice has index 5 in the list but must give 6, and genpc has index 23 but
  // must give 24. The six rows after a56 add other spellings, some in upper case, that must reach
  // the same numbers.
  const std::pair<const char*, int> cases[] = {
      {"vq-asm", 0},     {"vasm", 1},      {"devpac1", 2},   {"devpac2", 3},   {"devpac3", 4},   {"lattice", 6},
      {"purec", 7},      {"turboasm", 8},  {"gas", 9},       {"madmac", 10},   {"rmac", 11},     {"alcyon", 12},
      {"sozobon", 13},   {"josy", 14},     {"mwc", 15},      {"assempro", 16}, {"gfaasm", 17},   {"brainstorm", 18},
      {"metacomco", 19}, {"gstasm", 20},   {"seka", 21},     {"aztec", 22},    {"mri", 23},      {"genpc", 24},
      {"motorola", 1},   {"a56", 0},       {"DEVPAC", 4},    {"genst", 4},     {"GST", 20},      {"VQASM", 0},
      {"mot", 1},        {"LC5", 6},
  };
  for (const auto& [value, id] : cases) {
    EXPECT_EQ(static_cast<int>(settings_of({"--dialect", value}).options.dialect), id) << value;
  }
  EXPECT_EQ(static_cast<int>(settings_of({}).options.dialect), 0);
}

TEST(RunSettings, NotesForOptionsWithoutEffect) {
  // Comparing the whole vector also proves that no second note is given.
  EXPECT_EQ(settings_of({"--cpu", "68060", "--fpu", "none"}).notes,
            std::vector<std::string>{"zu-viz: --fpu ignored for 68040/68060 (uses its integrated FPU)"});
  // An FPU typed as "auto" asks for nothing the 68040 would override, so it must stay silent.
  EXPECT_TRUE(settings_of({"--cpu", "68040", "--fpu", "auto"}).notes.empty());
  // --annotate switches cycle annotation on as part of its group, so the note names
  // --annotate-cycles although that option was not typed.
  EXPECT_EQ(settings_of({"--cpu", "coldfire", "--annotate"}).notes,
            std::vector<std::string>{
                "zu-viz: --annotate-cycles ignored for ColdFire (cycle model not available for ColdFire)"});
}

TEST(RunSettings, StringScanSettings) {
  // The first field is the minimum length and the fourth the minimum score, as the next check
  // shows by changing just those and the character set.
  EXPECT_EQ(strings_of({}), (StringsOptions{4, 8, 4096, 40, StringCharset::Ascii, false}));
  EXPECT_EQ(strings_of({"--strings-min-len", "10", "--strings-charset", "atari", "--strings-min-score", "75"}),
            (StringsOptions{10, 8, 4096, 75, StringCharset::Atari, false}));
  EXPECT_EQ(strings_of({"--strings-charset", "printable"}).charset, StringCharset::Printable);
  // A minimum score of 0 filters nothing, so code runs are reported as well.
  EXPECT_TRUE(strings_of({"--strings-min-score", "0"}).include_code);
  EXPECT_TRUE(strings_of({"--strings-include-code"}).include_code);
  // One is the lowest score that still filters, so it marks the boundary: 0 includes code runs, 1
  // does not.
  EXPECT_FALSE(strings_of({"--strings-min-score", "1"}).include_code);
}

TEST(RunSettings, UnreadableStosSourceIsTheOnlyFailure) {
  testing::TempFolder folder;
  // The temporary folder exists but the file is never created, which makes the read fail on any
  // host.
  const std::string missing = (folder.path() / "missing.bas").string();
  const auto s = try_settings_of({"--stos-source", missing});
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().starts_with("zu-viz: error: --stos-source " + missing + ": ")) << s.error();
  // Only the presence of a reason is checked, not its wording, because that text comes from the
  // host.
  EXPECT_GT(s.error().size(), ("zu-viz: error: --stos-source " + missing + ": ").size()) << "the reason follows";
}

}  // namespace
}  // namespace zuviz::cli
