// The zu-viz command line: its declarations, the options record and the
// process statuses of parsing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "main/arg_parser.hpp"
#include "main/cli.hpp"
#include "main/cli_definition.hpp"
#include "main/prepass.hpp"

namespace zuviz::cli {
namespace {

using Strings = std::vector<std::string>;

// Builds the full declaration table from scratch and returns it by value, so a test may alter its
// copy, as MissingDefaultIsReportedByTheRecordReader does, without touching the table other tests
// parse with.
Command zu_viz() { return build_cli_command(Command(std::string(kCommandName))); }

// Parses without the pre-pass, as the parser sees a rewritten list.
ParseResult parse_only(const Strings& words) {
  // Built on the first call and reused afterwards. The switch, twin and conflict tests call this
  // function in loops, and rebuilding 115 declarations for each parse would be wasted work. It is
  // const because all those parses share it.
  static const Command command = zu_viz();
  // The argument list has the shape of argv, so the program name must come first; without it the
  // first word under test would stand in its place.
  Strings args{"zu-viz"};
  args.insert(args.end(), words.begin(), words.end());
  return parse_arguments(command, args);
}

// Takes words all the way to the options record, for command lines that must be accepted. The
// function returns a value, so it can't use the ASSERT macros, which need a void function. It
// records a failure and goes on instead.
Cli cli_of(const Strings& words) {
  auto r = parse_only(words);
  EXPECT_EQ(r.status, ParseStatus::kOk) << ::testing::PrintToString(words) << "\n" << r.text;
  // The matches are moved out here, so r.matches must not be read after this line. The message
  // above uses only the status and the text.
  auto cli = cli_from_matches(std::move(r.matches));
  EXPECT_TRUE(cli.has_value());
  // On a reader error a default record is returned rather than dereferencing an empty result. The
  // test has already been marked as failed by then, and the caller's own checks can still run.
  return cli ? *cli : Cli{};
}

// Pins the shape of the whole table: the number of options, their order, the naming scheme and the
// uniqueness of ids and names. Adding, removing or moving an option means updating the count, and
// possibly the first id, the last id or the string of short letters.
TEST(CliDefinition, DeclaresEveryFieldOnceInFieldOrder) {
  const Command c = zu_viz();
  EXPECT_EQ(c.name, "zu-viz");
  EXPECT_EQ(c.version, "0.11.36");
  // The parser's own help and version handling is off. The command declares help, help_short,
  // version and version_short as ordinary options, so they arrive in the matches like the rest.
  EXPECT_FALSE(c.builtin_help);
  EXPECT_FALSE(c.builtin_version);
  // Has to be an ASSERT: front() and back() just below are undefined on an empty list.
  ASSERT_EQ(c.options.size(), 115u);
  EXPECT_EQ(c.options.front().id, "input");
  EXPECT_EQ(c.options.back().id, "help_short");

  // One group named Cli lists the id of each option in declaration order. It allows several
  // members together and requires none, so it puts no limit on a command line by itself.
  ASSERT_EQ(c.groups.size(), 1u);
  EXPECT_EQ(c.groups[0].name, "Cli");
  EXPECT_TRUE(c.groups[0].multiple);
  EXPECT_FALSE(c.groups[0].required);
  // Equal sizes are required before the loop, which reads ids[i] with an index that runs over the
  // options.
  ASSERT_EQ(c.groups[0].ids.size(), c.options.size());

  // One set of names serves all options and takes long names, shown aliases and hidden aliases
  // alike. A hidden alias that repeats another option's long name therefore fails the insert, just
  // as two equal long names would.
  std::set<std::string_view> ids, names;
  std::string shorts;
  for (std::size_t i = 0; i < c.options.size(); ++i) {
    const auto& d = c.options[i];
    SCOPED_TRACE(std::string(d.id));
    EXPECT_EQ(c.groups[0].ids[i], d.id);
    EXPECT_TRUE(ids.insert(d.id).second);
    // A short name of 0 means the option has none. Collecting the letters in table order lets the
    // single comparison after the loop pin both which letters exist and their order.
    if (d.short_name != 0) shorts += d.short_name;
    // The long name is the id with '-' for '_'.
    if (d.id != "input" && d.id != "version_short" && d.id != "help_short") {
      // For example the id no_disasm_dsp must give the long name no-disasm-dsp. The three ids
      // excluded above don't follow the scheme: input is the positional file, and the two short
      // forms are reached by their letter.
      std::string expected(d.id);
      std::replace(expected.begin(), expected.end(), '_', '-');
      EXPECT_EQ(d.long_name, expected);
    }
    for (auto list : {d.long_name, d.shown_aliases, d.hidden_aliases}) {
      for_each_word(list, [&](std::string_view n) { EXPECT_TRUE(names.insert(n).second) << n; });
    }
    // The conflicts are a word list of option ids, not of long names. A misspelt id would match no
    // option, so each one must be found in the table. Whether the conflict works in both orders is
    // checked by parsing in DeclaredConflictsRefuseBothOrders.
    for_each_word(d.conflicts, [&](std::string_view other) { EXPECT_NE(c.find(other), nullptr) << other; });
    EXPECT_FALSE(d.help.empty());
    // An equality rather than an implication: the two short forms must be hidden, and no other
    // option may be.
    EXPECT_EQ(d.hidden, d.id == "version_short" || d.id == "help_short");
    if (!d.long_help.empty()) {
      EXPECT_FALSE(d.long_help.ends_with('\n'));
    }
  }
  EXPECT_EQ(shorts, "oqmVh");
}

// Collects each heading when it first appears in the table. An option placed later under an
// earlier heading adds nothing, so the test pins the order of first appearance and does not
// require the options of one heading to be adjacent.
TEST(CliDefinition, HeadingsAppearInTheirOrder) {
  const Command c = zu_viz();
  Strings headings;
  for (const auto& d : c.options) {
    if (!d.heading.empty() && std::find(headings.begin(), headings.end(), d.heading) == headings.end()) {
      headings.emplace_back(d.heading);
    }
  }
  EXPECT_EQ(headings, (Strings{"Input", "Containers", "Output", "Display", "Raw images", "Listing layout",
                               "Annotations", "Archives", "Disk images", "Strings"}));
  EXPECT_EQ(c.find("no_disasm_dsp")->heading, "Output");
  // These five have no heading, which is why the help can show the file argument, --version and
  // --help ahead of the first headed section. ShortAndLongHelp checks that placement.
  for (auto id : {"version", "version_short", "help", "help_short", "input"}) EXPECT_TRUE(c.find(id)->heading.empty());
}

TEST(CliDefinition, ValueListsAreInEnumeratorOrder) {
  // The help lists each field's values in this order; the record takes the
  // value from the row the parser matched, whatever its rank.
  struct Case {
    // The option id, the primary names of its values in table order, and whether letter case is
    // ignored. Aliases don't belong in the names: --inspect accepts dsp, but the listed name is
    // embedded-dsp.
    std::string_view id;
    Strings names;
    bool ignore_case;
  };
  // A row is needed for each option that has a list of values. The flag at its end decides whether
  // another letter case is accepted: RAW passes for output_format, while NEVER is refused for
  // color.
  const Case cases[] = {
      {"output_format", {"asm", "raw"}, true},
      {"inspect",
       {"summary", "header", "sections", "symbols", "relocs", "functions", "cycles", "strings", "regions", "cpu",
        "disk", "embedded-dsp", "stos", "hw", "all"},
       false},
      {"color", {"auto", "always", "never"}, false},
      {"banner", {"none", "line", "logo"}, false},
      {"arch", {"auto", "68k", "dsp", "hd6301"}, true},
      {"input_format",
       {"auto", "tos", "elf", "dri", "gst", "aout", "ar", "cpx", "disk", "raw", "p56", "lod", "out", "cooked"},
       false},
      {"cpu", {"auto", "68000", "68010", "68020", "68030", "68040", "68060", "coldfire"}, true},
      {"fpu", {"auto", "none", "68881", "68882", "coldfire"}, true},
      {"machine", {"st", "ste", "mste", "tt", "falcon"}, true},
      {"space", {"p", "x", "y"}, true},
      {"float_format", {"text", "raw"}, false},
      {"imm_format", {"auto", "hex", "dec"}, false},
      {"data_width", {"auto", "byte", "word", "long"}, true},
      {"case", {"upper", "lower"}, false},
      {"dialect",
       {"vq-asm", "vasm", "devpac1", "devpac2", "devpac3", "lattice", "purec", "turboasm", "gas", "madmac", "rmac",
        "alcyon", "sozobon", "josy", "mwc", "assempro", "gfaasm", "brainstorm", "metacomco", "gstasm", "seka",
        "aztec", "mri", "genpc", "motorola", "a56"},
       true},
      {"c_abi",
       {"vbcc32-stack", "vbcc16-stack", "purec-register", "purec-stack", "ahcc-register", "ahcc-stack",
        "alcyon16-stack", "lattice32-stack", "lattice16-stack", "lattice32-register", "lattice16-register",
        "sozobon16-stack", "sozobon32-stack", "megamax16-stack", "mwc16-stack", "gcc-mint32-stack",
        "gcc-mint16-stack", "stos-trap"},
       false},
      {"strings_charset", {"ascii", "printable", "atari"}, false},
  };
  const Command command = zu_viz();
  std::size_t lists = 0;
  for (const auto& d : command.options) lists += d.values != nullptr ? 1 : 0;
  // Counting the lists closes the gap the loop leaves open: an option that gains a value list but
  // has no row above would otherwise go unnoticed.
  EXPECT_EQ(lists, std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    const auto* d = command.find(c.id);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->values, nullptr);
    EXPECT_EQ(d->values->ignore_case, c.ignore_case);
    Strings names;
    for (const auto& v : d->values->values) {
      names.emplace_back(v.name);
      // Hidden values would be missing from the help, so none is allowed in these lists.
      EXPECT_FALSE(v.hidden) << v.name;
    }
    EXPECT_EQ(names, c.names);
  }
  // Parses a few values through to the record to show that the matched row gives the right value.
  // The names cooked, a56 and stos-trap are the last of their lists, where a shift between names
  // and values would show.
  EXPECT_EQ(cli_of({"--input-format", "cooked"}).input_format, InputFormat::Cooked);
  // The a56 dialect has no listing dialect of its own. It is stored as VqAsm with the a56 flag
  // set, so code that looks only at the code member can't tell it from vq-asm.
  EXPECT_EQ(cli_of({"--dialect", "a56"}).dialect, (DialectChoice{.code = ListingDialect::VqAsm, .a56 = true}));
  EXPECT_EQ(cli_of({"--c-abi", "stos-trap"}).c_abi, "stos-trap");
  EXPECT_EQ(cli_of({"--strings-charset", "printable"}).strings_charset, StringsCharset::Printable);
}

// Separates three kinds of field: optional ones that stay empty when nothing is typed, plain ones
// that take a declared default, and lists that start empty. Later code can tell "not given" from a
// value only for the optional ones.
TEST(CliDefinition, EmptyCommandLineGivesTheDefaults) {
  const Cli c = cli_of({});
  EXPECT_FALSE(c.input || c.hex || c.container || c.output || c.output_format || c.inspect || c.banner);
  EXPECT_EQ(c.color, ColorWhen::Auto);
  EXPECT_EQ(c.arch, ArchChoice::Auto);
  EXPECT_EQ(c.input_format, InputFormat::Auto);
  EXPECT_EQ(c.cpu, CpuChoice::Auto);
  EXPECT_EQ(c.fpu, FpuChoice::Auto);
  EXPECT_EQ(c.imm_format, ImmFormat::Auto);
  EXPECT_EQ(c.float_format, FloatFormat::Text);
  // These numbers come from the defaults declared in the table, not from the record type. If a
  // declaration loses its default, reading the record fails, as
  // MissingDefaultIsReportedByTheRecordReader shows.
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(c.strings_min_len, 4u);
  EXPECT_EQ(c.strings_charset, StringsCharset::Ascii);
  EXPECT_EQ(c.strings_min_score, 40u);
  EXPECT_FALSE(c.machine || c.org || c.space || c.len || c.sym || c.explain || c.spaces || c.tabs ||
               c.label_prefix || c.label_start || c.data_width || c.case_ || c.dialect || c.entry_symbol ||
               c.extract_dsp || c.extract_dsp_all || c.extract_dsp_asm || c.extract_dsp_lod || c.extract_dsp_bin ||
               c.extract_dsp_p56 || c.c_abi || c.stos_source || c.archive_member || c.disk || c.help ||
               c.help_short);
  // Repeatable options are stored as vectors, so "not given" is an empty list and needs no
  // optional around it.
  EXPECT_TRUE(c.equates.empty() && c.equate.empty() && c.labels.empty() && c.label.empty() &&
              c.comments.empty() && c.comment.empty() && c.regions.empty() && c.region_code.empty() &&
              c.region_data.empty() && c.c_contracts.empty());
  // Every flag is false: an all-false record compares equal field by field.
  const bool flags[] = {c.normalise, c.json, c.quiet, c.ascii, c.auto_target, c.no_auto_target, c.record_decisions,
                        c.unpack, c.unused_equates, c.no_unused_equates, c.smart_labels, c.no_smart_labels,
                        c.spacing, c.no_spacing, c.jump_tables, c.no_jump_tables, c.strings, c.no_strings,
                        c.data_pack, c.no_data_pack, c.no_abs_parens, c.lower, c.upper, c.sp, c.embedded_dsp,
                        c.disasm_dsp, c.annotate_traps, c.annotate_hw, c.annotate_externs, c.annotate_vt52,
                        c.annotate_cycles, c.cycle_pairing, c.annotate_offsets, c.annotate_vdi, c.annotate_aes,
                        c.annotate_embedded_executables, c.annotate_stdlib, c.annotate_gfa, c.annotate_stos,
                        c.no_annotate_stos, c.annotate_basepage, c.annotate, c.no_annotate, c.no_annotate_traps,
                        c.no_annotate_hw, c.no_annotate_externs, c.no_annotate_vt52, c.no_annotate_cycles,
                        c.no_cycle_pairing, c.no_annotate_offsets, c.no_annotate_vdi, c.no_annotate_aes,
                        c.no_annotate_embedded_executables, c.no_disasm_dsp, c.no_annotate_stdlib,
                        c.no_annotate_gfa, c.no_annotate_basepage, c.bootsector, c.strings_include_code, c.version,
                        c.version_short};
  // Counting the true entries tests them all at once, but a failure does not say which flag was
  // set. The array is kept by hand, so a new switch is covered here only after its field has been
  // added.
  EXPECT_EQ(std::count(std::begin(flags), std::end(flags), true), 0);
}

TEST(CliDefinition, EverySwitchSetsItsOwnField) {
  // Each switch alone: exactly its field turns true (catches a table row
  // read into the wrong field).
  const Command command = zu_viz();
  // Types each switch alone and compares it with all switches, so the work grows with the square
  // of their number. New switches join without any change here.
  for (const auto& d : command.options) {
    if (d.kind != ArgKind::kSwitch) continue;
    SCOPED_TRACE(std::string(d.id));
    // An option without a long name can be typed only by its letter, so version_short is tried as
    // -V.
    const std::string word = d.long_name.empty() ? std::string("-") + d.short_name : "--" + std::string(d.long_name);
    auto r = parse_only({word});
    ASSERT_EQ(r.status, ParseStatus::kOk) << r.text;
    for (const auto& other : command.options) {
      if (other.kind != ArgKind::kSwitch) continue;
      // A switch that was not typed still has exactly one value, its default. The size must be
      // certain before element 0 is read.
      ASSERT_EQ(r.matches.values(other.id).size(), 1u);
      // The two sides are equal only if the typed switch reads true and every other one does not.
      // One comparison thus covers both a switch that has no effect and one that sets a neighbour.
      EXPECT_EQ(r.matches.values(other.id)[0].text == "true", other.id == d.id) << other.id;
    }
  }
}

// The check is a predicate because the fields under test have different types. A function can't be
// printed usefully, so the text in `what` names the case when it fails.
struct ValueCase {
  Strings args;
  std::function<bool(const Cli&)> holds;
  std::string what;
};

// These cases go through cli_of and so skip the pre-pass. An optional value counts only when
// attached with =, so "--inspect cpu" here gives the Summary view and the input file cpu.
// ReadCommandLineRunsThePrepassFirst shows the same words read as the Cpu view.
TEST(CliDefinition, ValuesReachTheirFields) {
  // The rows also pin what a bare option stands for. --spaces alone means 4 and --disk alone means
  // "all", while --disk= keeps the empty string. --extract-dsp gives an empty string either way,
  // present but without a directory.
  const ValueCase cases[] = {
      {{"--equates", "a.txt", "--equates", "b.txt", "F"},
       [](const Cli& c) { return c.equates == Strings{"a.txt", "b.txt"} && c.input == "F"; }, "equates in order"},
      {{"--equate", "N=1", "--equate", "M=2"}, [](const Cli& c) { return c.equate == Strings{"N=1", "M=2"}; },
       "equate"},
      {{"--inspect=cpu", "--inspect"},
       [](const Cli& c) { return c.inspect == std::vector{InspectView::Cpu, InspectView::Summary}; }, "inspect"},
      {{"--inspect=header,symbols", "--inspect=cpu"},
       [](const Cli& c) {
         // A comma splits one value into several views, and a repeated option appends to the list.
         // The two words give three views in the order typed, with nothing sorted.
         return c.inspect == std::vector{InspectView::Header, InspectView::Symbols, InspectView::Cpu};
       },
       "inspect list"},
      {{"--inspect=dsp"}, [](const Cli& c) { return c.inspect == std::vector{InspectView::EmbeddedDsp}; }, "dsp"},
      {{"--inspect", "cpu"},
       [](const Cli& c) { return c.inspect == std::vector{InspectView::Summary} && c.input == "cpu"; },
       "inspect bare"},
      {{"--disk="}, [](const Cli& c) { return c.disk == ""; }, "disk empty"},
      {{"--disk"}, [](const Cli& c) { return c.disk == "all"; }, "disk bare"},
      {{"--disk=boot"}, [](const Cli& c) { return c.disk == "boot"; }, "disk boot"},
      {{"--extract-dsp="}, [](const Cli& c) { return c.extract_dsp == ""; }, "extract empty"},
      {{"--extract-dsp"}, [](const Cli& c) { return c.extract_dsp == ""; }, "extract bare"},
      {{"--export-dsp-asm=out", "--extract-dsp-all"},
       [](const Cli& c) { return c.extract_dsp_asm == "out" && c.extract_dsp_all == ""; }, "export alias"},
      {{"--spaces"}, [](const Cli& c) { return c.spaces == 4u && !c.tabs; }, "spaces bare"},
      {{"--tabs=3"}, [](const Cli& c) { return c.tabs == 3u; }, "tabs"},
      {{"--spaces=0"}, [](const Cli& c) { return c.spaces == 0u; }, "spaces zero"},
      {{"--cpu", "M68000"}, [](const Cli& c) { return c.cpu == CpuChoice::M68000; }, "cpu"},
      {{"-m", "68K"}, [](const Cli& c) { return c.cpu == CpuChoice::M68000; }, "-m"},
      {{"--cpu=000"}, [](const Cli& c) { return c.cpu == CpuChoice::M68000; }, "cpu ="},
      {{"--cpu", "cf548x", "--fpu", "CF"},
       [](const Cli& c) { return c.cpu == CpuChoice::ColdFire && c.fpu == FpuChoice::ColdFire; }, "coldfire"},
      {{"--arch", "ikbd"}, [](const Cli& c) { return c.arch == ArchChoice::Hd6301; }, "arch alias"},
      {{"--arch", "HD6301"}, [](const Cli& c) { return c.arch == ArchChoice::Hd6301; }, "arch in another case"},
      {{"--input-format", "archive"}, [](const Cli& c) { return c.input_format == InputFormat::Ar; }, "ar"},
      {{"--format", "msa"}, [](const Cli& c) { return c.input_format == InputFormat::Disk; }, "format alias"},
      {{"--input-format", "dsp"}, [](const Cli& c) { return c.input_format == InputFormat::Cooked; }, "cooked"},
      {{"--machine", "MEGA-STE"}, [](const Cli& c) { return c.machine == MachineModel::Mste; }, "machine"},
      {{"--output-format", "RAW"}, [](const Cli& c) { return c.output_format == OutputFormat::Raw; }, "raw"},
      {{"--base", "$FC0000"}, [](const Cli& c) { return c.org == 0xFC0000u; }, "base"},
      {{"--org", "0xFFFFFFFF"}, [](const Cli& c) { return c.org == 0xFFFFFFFFu; }, "org max"},
      {{"--offset", "16", "--len", "$20"}, [](const Cli& c) { return c.offset == 16u && c.len == 32u; }, "raw"},
      {{"--float-format", "hex"}, [](const Cli& c) { return c.float_format == FloatFormat::Raw; }, "float"},
      {{"--data-width", "W"}, [](const Cli& c) { return c.data_width == DataWidth::Word; }, "width"},
      {{"--case", "lower"}, [](const Cli& c) { return c.case_ == LetterCase::Lower; }, "case"},
      {{"--sp-reg"}, [](const Cli& c) { return c.sp; }, "sp alias"},
      {{"--normalize"}, [](const Cli& c) { return c.normalise; }, "normalize"},
      {{"--annotate-libs", "--no-annotate-traps"},
       [](const Cli& c) { return c.annotate_stdlib && c.no_annotate_traps; }, "libs alias"},
      {{"--no-embedded-dsp"}, [](const Cli& c) { return c.no_disasm_dsp; }, "no-embedded-dsp"},
      {{"--embedded-dsp-disasm"}, [](const Cli& c) { return c.disasm_dsp; }, "disasm alias"},
      {{"--dialect", "DEVPAC"}, [](const Cli& c) { return c.dialect == DialectChoice{.code = ListingDialect::Devpac3}; }, "devpac"},
      {{"--dialect", "gst"}, [](const Cli& c) { return c.dialect == DialectChoice{.code = ListingDialect::GstAsm}; }, "gst"},
      {{"--dialect", "mot"}, [](const Cli& c) { return c.dialect == DialectChoice{.code = ListingDialect::Vasm}; }, "mot"},
      {{"--dialect", "a56"}, [](const Cli& c) { return c.dialect == DialectChoice{.code = ListingDialect::VqAsm, .a56 = true}; }, "a56"},
      {{"--c-abi", "lattice32-register"}, [](const Cli& c) { return c.c_abi == "lattice32-register"; }, "c-abi"},
      {{"--c-contracts", "a", "--c-contracts=b"}, [](const Cli& c) { return c.c_contracts == Strings{"a", "b"}; },
       "contracts"},
      {{"--strings-charset", "atari", "--strings-min-len", "0x10", "--strings-min-score", "$64"},
       [](const Cli& c) {
         // Both prefixes mean hexadecimal: 0x10 is 16 and $64 is 100. The next row writes the same
         // two numbers as $10 and plain decimal 100.
         return c.strings_charset == StringsCharset::Atari && c.strings_min_len == 16u && c.strings_min_score == 100u;
       },
       "strings"},
      {{"--strings-min-len", "$10", "--strings-min-score", "100"},
       [](const Cli& c) { return c.strings_min_len == 16u && c.strings_min_score == 100u; }, "strings dollar"},
      {{"--strings-min-len", "0"}, [](const Cli& c) { return c.strings_min_len == 0u; }, "strings zero"},
      {{"--explain", "65542", "--record-decisions"},
       [](const Cli& c) { return c.explain == 0x10006u && c.record_decisions; }, "explain"},
      {{"--label-prefix", ".L", "--label-start", "0x10", "--entry-symbol", "_x1"},
       [](const Cli& c) { return c.label_prefix == ".L" && c.label_start == 16u && c.entry_symbol == "_x1"; },
       "labels"},
      {{"--auto-target"}, [](const Cli& c) { return c.auto_target && !c.no_auto_target; }, "twins kept apart"},
      {{"--no-annotate", "--no-annotate-traps", "--cycle-pairing"},
       [](const Cli& c) { return c.no_annotate && c.no_annotate_traps && c.cycle_pairing; }, "no-annotate"},
      {{"-V", "--version"}, [](const Cli& c) { return c.version && c.version_short; }, "version"},
      {{"--archive-member", "3", "--bootsector"},
       [](const Cli& c) { return c.archive_member == "3" && c.bootsector; }, "member"},
      {{"--hex", "4e75"}, [](const Cli& c) { return c.hex == "4e75"; }, "hex"},
      {{"--container", "d.zip", "A/B.PRG", "-o", "x.s", "-q"},
       [](const Cli& c) { return c.container == "d.zip" && c.input == "A/B.PRG" && c.output == "x.s" && c.quiet; },
       "container"},
  };
  for (const auto& c : cases) {
    // If a command line is refused, cli_of has already recorded that failure. The predicate then
    // runs on a default record, so one broken row can produce two messages.
    EXPECT_TRUE(c.holds(cli_of(c.args))) << c.what << ": " << ::testing::PrintToString(c.args);
  }
}

// Command lines the parser itself must refuse, so the matches are never turned into a record. The
// rows cover repeats, conflicting pairs, values outside a list or range, missing values, unknown
// names and surplus file arguments.
TEST(CliDefinition, RefusedCommandLines) {
  // Some rows fail for a reason that is easy to miss. In "--spaces 2 FILE" the 2 is not attached
  // with =, so it becomes the input file and FILE is one argument too many. "--sp --sp-reg" and
  // "--org 1 --base 2" are repeats, since an alias counts as the same option. "-V --bogus" shows
  // that asking for the version does not stop the checking of later words.
  const Strings cases[] = {
      {"--json", "--json"},
      {"--JSON"},
      {"--auto-target", "--no-auto-target"},
      {"--no-auto-target", "--auto-target"},
      {"--hex", "4e75", "FILE"},
      {"--hex", "4e75", "--container", "x.zip"},
      {"--hex", "4e75", "--disk"},
      {"--lower", "--lower"},
      {"--sp", "--sp-reg"},
      {"--org", "1", "--base", "2"},
      {"--spaces", "2", "FILE"},
      {"--spaces", "--tabs"},
      {"--spaces=-1"},
      {"--spaces="},
      // Every line repeats the indentation: a count without bound would ask
      // for memory without end.
      {"--spaces=1025"},
      {"--tabs=18446744073709551615"},
      {"--inspect="},
      {"--inspect", "--normalise"},
      {"--normalise", "--inspect=cpu"},
      {"--color", "NEVER"},
      {"--banner", "FILE"},
      {"--banner"},
      {"--input-format", "TOS"},
      {"--float-format", "TEXT"},
      {"--imm-format", "HEX"},
      {"--case", "LOWER"},
      {"--strings-charset", "ASCII"},
      {"--c-abi", "Lattice32-register"},
      {"--c-abi", "lattice"},
      {"--smart-labels", "--no-smart-labels"},
      {"--no-annotate", "--annotate-stos"},
      {"--annotate", "--no-annotate"},
      {"--cycle-pairing", "--no-cycle-pairing"},
      {"--disasm-dsp", "--no-disasm-dsp"},
      {"--sym", "a", "--bootsector"},
      {"--equates", "a", "--disk=all"},
      {"--bootsector", "--explain", "1"},
      {"--explain", "1", "--inspect"},
      {"--explain", "1", "--normalise"},
      {"--c-contracts", "a", "--disk"},
      {"--sym", "a", "--sym", "b"},
      {"--unpack", "--unpack"},
      {"--quiet=false"},
      {"--json=false"},
      {"--jso"},
      {"-V", "--bogus"},
      {"--comment", "$1=a", "b", "FILE"},
      {"--org", "-1"},
      {"--dialect"},
  };
  for (const auto& args : cases) {
    const auto r = parse_only(args);
    EXPECT_EQ(r.status, ParseStatus::kUsageError) << ::testing::PrintToString(args);
    // The result maps a usage error to process status 2. ExitStatusesOfParsing checks the same
    // number on the real program.
    EXPECT_EQ(r.exit_status(), 2);
  }
  // A required value is taken whatever it looks like, so the number reader
  // sees "-1" (and refuses it with its own words).
  EXPECT_NE(parse_only({"--org", "-1"}).text.find("invalid value '-1' for '--org <ADDR>'"), std::string::npos);
}

// A switch and its "no-" twin never go together, in either order.
TEST(CliDefinition, EveryTwinPairIsRefused) {
  // Finds the pairs from the table instead of listing them, so a new switch with a "no-" twin is
  // tested as soon as it is declared.
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  std::size_t pairs = 0;
  for (const OptionDecl& negative : command.options) {
    if (!negative.long_name.starts_with("no-")) continue;
    const std::string positive(negative.long_name.substr(3));
    // The twin must be a switch whose long name is exactly the rest after "no-". For
    // no-smart-labels, substr(3) leaves smart-labels. A "no-" option without such a partner is
    // skipped below.
    const bool has_twin = std::ranges::any_of(command.options, [&](const OptionDecl& d) {
      return d.long_name == positive && d.kind == ArgKind::kSwitch;
    });
    if (!has_twin) continue;
    ++pairs;
    const std::string no = "--" + std::string(negative.long_name);
    // Both orders are tried because a conflict may be declared on one of the two options only, and
    // it has to work whichever is typed first.
    for (const Strings& args : {Strings{no, "--" + positive}, Strings{"--" + positive, no}}) {
      EXPECT_EQ(parse_only(args).status, ParseStatus::kUsageError) << ::testing::PrintToString(args);
    }
  }
  // The listing layout's six, the target's one and the annotations' own.
  EXPECT_GE(pairs, 7U);
}

// --case and --lower are accepted together in either order, so the parser does not settle which
// one counts. It keeps the position of each, and a larger position means typed later.
TEST(CliDefinition, PositionsDecideTheLetterCase) {
  auto r = parse_only({"--case", "upper", "--lower"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  // position() returns an optional. Both options were typed and the parse was checked just above,
  // so there is a value to read on both sides.
  EXPECT_GT(*r.matches.position("lower"), *r.matches.position("case"));
  r = parse_only({"--lower", "--case", "upper"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  EXPECT_GT(*r.matches.position("case"), *r.matches.position("lower"));
  r = parse_only({"--cpu", "auto"});
  // Typing "--cpu auto" gives the same value as typing nothing. Only the source tells them apart,
  // so code that must respect an explicit choice has to ask for the source and not compare the
  // value.
  EXPECT_EQ(r.matches.source("cpu"), ValueSource::kUser);
  EXPECT_EQ(r.matches.source("fpu"), ValueSource::kDefault);
}

TEST(CliDefinition, MissingDefaultIsReportedByTheRecordReader) {
  // Works on its own copy and calls parse_arguments directly, because parse_only would use its
  // shared, unaltered table.
  Command doctored = zu_viz();
  for (auto& d : doctored.options) {
    if (d.id == "offset") d.default_value.reset();
  }
  const Strings args{"zu-viz"};
  auto r = parse_arguments(doctored, args);
  // The parser accepts the line even though offset now has neither a typed value nor a default.
  // The gap is noticed one stage later, when the record is filled, and is returned as an error
  // text rather than as a usage error.
  ASSERT_EQ(r.status, ParseStatus::kOk);
  const auto cli = cli_from_matches(std::move(r.matches));
  ASSERT_FALSE(cli.has_value());
  // The message names the option by its id, without the leading dashes of the parser's own
  // messages.
  EXPECT_EQ(cli.error(), "the following required argument was not provided: offset");
}

// Runs the checks shared by both help forms in one loop, then the one difference between them:
// later paragraphs and the descriptions of single values belong to the long form.
TEST(CliDefinition, ShortAndLongHelp) {
  const auto short_help = read_command_line(Strings{"zu-viz", "-h"});
  const auto long_help = read_command_line(Strings{"zu-viz", "--help"});
  for (const auto* h : {&short_help, &long_help}) {
    EXPECT_EQ(h->status, 0);
    // Help ends with status 0 but without a record. A caller must therefore look at whether the
    // record is present, since a status of 0 alone does not mean there is work to do.
    EXPECT_FALSE(h->cli.has_value());
    EXPECT_TRUE(h->err_text.empty());
    const std::string& text = h->out_text;
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.starts_with(std::string(kAbout) + "\n\nUsage: zu-viz [OPTIONS] [FILE]\n"));
    // The leading space matters for the two short forms. " -h" does not match inside " --help",
    // where a second dash follows the first, so the search finds only a listed short option.
    EXPECT_EQ(text.find(" -V"), std::string::npos);
    EXPECT_EQ(text.find(" -h"), std::string::npos);
    // --normalize and --annotate-libs are accepted on the command line but are hidden aliases.
    // Shown aliases such as --format appear in an [aliases: ...] note, which is checked further
    // down.
    EXPECT_EQ(text.find("--normalize"), std::string::npos);
    EXPECT_EQ(text.find("annotate-libs"), std::string::npos);
    // Every --arch value is listed, and what the DSP-only dialect is for.
    EXPECT_NE(text.find("auto, 68k, dsp (DSP56001), hd6301"), std::string::npos);
    EXPECT_NE(text.find("`a56` (DSP only): DSP56001 source that the a56 assembler reads back"), std::string::npos);
    EXPECT_EQ(text.find("ikbd"), std::string::npos);
    EXPECT_EQ(text.find("genst"), std::string::npos);  // value aliases stay unlisted
    EXPECT_NE(text.find("[default: auto]"), std::string::npos);
    EXPECT_NE(text.find("[default: 40]"), std::string::npos);
    EXPECT_NE(text.find("[aliases: --format]"), std::string::npos);
    EXPECT_NE(text.find("[aliases: --no-embedded-dsp]"), std::string::npos);
    EXPECT_NE(text.find("--inspect[=<VIEW>]"), std::string::npos);
    EXPECT_NE(text.find("--disk[=<RANGE>]"), std::string::npos);
    EXPECT_NE(text.find("--archive-member <NAME|INDEX>"), std::string::npos);
    // Starts a walk through the text that proves order as well as presence. Each search begins
    // where the last mark was found, so a section printed too early is not found and the test
    // stops there.
    std::size_t at = text.find("\nArguments:\n  [FILE]");
    ASSERT_NE(at, std::string::npos);
    for (std::string_view mark : {"--version", "--help", "\nInput:\n", "\nContainers:\n", "\nOutput:\n",
                                  "\nDisplay:\n", "\nRaw images:\n", "\nListing layout:\n", "\nAnnotations:\n",
                                  "\nArchives:\n", "\nDisk images:\n", "\nStrings:\n"}) {
      const auto next = text.find(mark, at);
      ASSERT_NE(next, std::string::npos) << mark;
      at = next;
    }
  }
  const std::string_view paragraph = "`stos` reports whether the image is a STOS BASIC extension";
  EXPECT_NE(long_help.out_text.find(paragraph), std::string::npos);
  // The short form must leave this paragraph out; otherwise both forms would print the same text
  // for the option.
  EXPECT_EQ(short_help.out_text.find(paragraph), std::string::npos);
  EXPECT_NE(long_help.out_text.find("- always: Paint even when redirected (escape bytes included)"),
            std::string::npos);
}

// The help is read by users: no text of it may point at working notes they
// have never seen, in any option's text or value text, or in either form.
TEST(CliDefinition, HelpTextsCarryNoReferencesToWorkingNotes) {
  const Command c = zu_viz();
  // Holds views only, so the texts have to outlive the loop that reads them. The option texts are
  // reached through c, which stays in scope for the whole test.
  std::vector<std::pair<std::string, std::string_view>> texts;  // (where, text)
  for (const auto& d : c.options) {
    texts.emplace_back(std::string(d.id), d.help);
    texts.emplace_back(std::string(d.id) + " (long)", d.long_help);
    if (d.values == nullptr) continue;
    for (const auto& v : d.values->values) texts.emplace_back(std::string(d.id) + "=" + std::string(v.name), v.help);
  }
  // The two help texts are kept in named strings on purpose. read_command_line returns a
  // temporary, and a view into its out_text would dangle before the loop below reads it.
  const std::string short_help = read_command_line(Strings{"zu-viz", "-h"}).out_text;
  const std::string long_help = read_command_line(Strings{"zu-viz", "--help"}).out_text;
  texts.emplace_back("-h", short_help);
  texts.emplace_back("--help", long_help);
  for (const auto& [where, text] : texts) {
    for (std::string_view mark : {"BACKLOG", "census", "\u00a7", "Part ", "PENDING"}) {
      EXPECT_EQ(text.find(mark), std::string_view::npos) << where << " holds '" << mark << "': " << text;
    }
  }
  // The three texts keep their words once the references are gone.
  EXPECT_TRUE(c.find("record_decisions")->help.starts_with("Record per-decision code/data provenance: fills"));
  EXPECT_TRUE(c.find("annotate_stos")->help.ends_with("Use `--no-annotate-stos` to disable"));
  EXPECT_TRUE(c.find("stos_source")->help.ends_with("when the code uses a slot the source does not declare"));
}

// `--color auto` paints when standard output is a terminal (the display
// style decides on it); the help must say so.
TEST(CliDefinition, AutoColourTextNamesStandardOutput) {
  const Command c = zu_viz();
  const auto* color = c.find("color");
  ASSERT_NE(color, nullptr);
  ASSERT_NE(color->values, nullptr);
  const auto& auto_value = color->values->values[0];
  // Makes sure the first row really is auto, so that a reordered list fails here by name and not
  // with a confusing difference in the help text.
  ASSERT_EQ(auto_value.name, "auto");
  EXPECT_EQ(auto_value.help, "Colour when stdout is a terminal and `NO_COLOR` is unset (the default)");
  EXPECT_EQ(auto_value.help.find("stderr"), std::string_view::npos);
}

TEST(CliDefinition, ReadCommandLineRunsThePrepassFirst) {
  // Three options are written without =. The pre-pass joins cpu and boot to the options before
  // them, and a bare --color comes out as Always. The parser by itself would take cpu for the
  // input file, as ValuesReachTheirFields shows.
  const auto line = read_command_line(Strings{"zu-viz", "--inspect", "cpu", "--disk", "boot", "--color"});
  ASSERT_TRUE(line.cli.has_value()) << line.err_text;
  EXPECT_EQ(line.cli->inspect, std::vector{InspectView::Cpu});
  EXPECT_EQ(line.cli->disk, "boot");
  EXPECT_EQ(line.cli->color, ColorWhen::Always);
  // An empty input proves that neither cpu nor boot was left over as a file name.
  EXPECT_FALSE(line.cli->input.has_value());
  // The word always was not typed, yet the option was, so the source is the user and not the
  // default.
  EXPECT_EQ(line.matches.source("color"), ValueSource::kUser);

  // The error path of the same function: status 2, nothing for standard output, and the message
  // followed by the usage line in err_text.
  const auto bad = read_command_line(Strings{"zu-viz", "--json", "--json"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out_text.empty());
  EXPECT_TRUE(bad.err_text.starts_with("zu-viz: error: the argument '--json' cannot be used multiple times\n"))
      << bad.err_text;
  EXPECT_NE(bad.err_text.find("Usage: zu-viz [OPTIONS] [FILE]"), std::string::npos);
}

// The refused pairs of the annotation and disk-image options, in both
// orders: a conflict declared on one side only must still refuse the pair
// when the other option comes first.
TEST(CliDefinition, DeclaredConflictsRefuseBothOrders) {
  // How each option of the pairs is typed; each fragment parses alone.
  const std::map<std::string_view, Strings> typed = {
      {"annotate", {"--annotate"}},
      {"annotate_traps", {"--annotate-traps"}},
      {"annotate_hw", {"--annotate-hw"}},
      {"annotate_externs", {"--annotate-externs"}},
      {"annotate_vt52", {"--annotate-vt52"}},
      {"annotate_cycles", {"--annotate-cycles"}},
      {"annotate_offsets", {"--annotate-offsets"}},
      {"annotate_vdi", {"--annotate-vdi"}},
      {"annotate_aes", {"--annotate-aes"}},
      {"annotate_embedded_executables", {"--annotate-embedded-executables"}},
      {"annotate_stdlib", {"--annotate-libs"}},
      {"annotate_stos", {"--annotate-stos"}},
      {"annotate_gfa", {"--annotate-gfa"}},
      {"annotate_basepage", {"--annotate-basepage"}},
      {"no_annotate", {"--no-annotate"}},
      {"c_contracts", {"--c-contracts", "f.txt"}},
      {"inspect", {"--inspect=cpu"}},
      {"normalise", {"--normalize"}},
      {"bootsector", {"--bootsector"}},
      {"disk", {"--disk=0/0/1..0/1/9"}},
      {"sym", {"--sym", "a.sym"}},
      {"hex", {"--hex", "4e75"}},
      {"equates", {"--equates", "e.txt"}},
      {"equate", {"--equate", "N=1"}},
      {"labels", {"--labels", "l.txt"}},
      {"label", {"--label", "$10=MAIN"}},
      {"comments", {"--comments", "c.txt"}},
      {"comment", {"--comment", "$10=x"}},
      {"regions", {"--regions", "r.txt"}},
      {"region_code", {"--region-code", "$10:$20"}},
      {"region_data", {"--region-data", "$10:$20"}},
      {"explain", {"--explain", "$10"}},
  };
  // Each row pairs one option with those it must refuse, by id. The rows overlap on purpose:
  // bootsector with disk, and c_contracts with each of these two, appear from both sides, so 46
  // entries stand for 43 different pairs.
  const std::pair<std::string_view, Strings> refused[] = {
      {"no_annotate",
       {"annotate", "annotate_traps", "annotate_hw", "annotate_externs", "annotate_vt52", "annotate_cycles",
        "annotate_offsets", "annotate_vdi", "annotate_aes", "annotate_embedded_executables", "annotate_stdlib",
        "annotate_stos", "annotate_gfa", "annotate_basepage"}},
      {"c_contracts", {"inspect", "normalise", "bootsector", "disk"}},
      {"bootsector",
       {"disk", "normalise", "sym", "hex", "equates", "equate", "labels", "label", "comments", "comment", "regions",
        "region_code", "region_data", "explain", "c_contracts"}},
      {"disk",
       {"bootsector", "sym", "equates", "equate", "labels", "label", "comments", "comment", "regions", "region_code",
        "region_data", "hex", "c_contracts"}},
  };
  for (const auto& [id, fragment] : typed) {
    // Has to hold before the pairs are tried. A fragment that is refused by itself, say through a
    // misspelt option, would make each of its pairs look refused for the right reason.
    EXPECT_EQ(parse_only(fragment).status, ParseStatus::kOk) << id;
  }
  std::size_t checked = 0;
  for (const auto& [one, others] : refused) {
    for (const std::string& other : others) {
      // at() throws for an id that has no fragment, so a new name in the table above without its
      // typed form fails the test and is not skipped.
      const Strings& a = typed.at(one);
      const Strings& b = typed.at(other);
      Strings ab = a, ba = b;
      ab.insert(ab.end(), b.begin(), b.end());
      ba.insert(ba.end(), a.begin(), a.end());
      EXPECT_EQ(parse_only(ab).status, ParseStatus::kUsageError) << ::testing::PrintToString(ab);
      EXPECT_EQ(parse_only(ba).status, ParseStatus::kUsageError) << ::testing::PrintToString(ba);
      ++checked;
    }
  }
  // The sum of the four rows: 14 + 4 + 15 + 13. It has to change with the table and guards against
  // entries lost by accident.
  EXPECT_EQ(checked, 46U);

  // --no-annotate goes with every --no- twin and with the pairing switch.
  const Command command = zu_viz();
  std::size_t accepted = 0;
  for (const OptionDecl& d : command.options) {
    // Keeps the "no-" options of the annotations heading, leaving out --no-annotate itself, which
    // may not be repeated. --no-disasm-dsp stands under the Output heading and so falls outside
    // this group.
    if (d.heading != kAnnotationsHeading || !d.long_name.starts_with("no-") || d.id == "no_annotate") continue;
    for (const Strings& args : {Strings{"--no-annotate", "--" + std::string(d.long_name)},
                                Strings{"--" + std::string(d.long_name), "--no-annotate"}}) {
      EXPECT_EQ(parse_only(args).status, ParseStatus::kOk) << ::testing::PrintToString(args);
    }
    ++accepted;
  }
  // An exact count, unlike the bound in EveryTwinPairIsRefused: a new "no-" option under the
  // annotations heading must be added to this number.
  EXPECT_EQ(accepted, 14U);
  EXPECT_TRUE(cli_of({"--cycle-pairing", "--no-annotate"}).cycle_pairing);
}

// The long helps are shown verbatim by --help, paragraph by paragraph; the
// short help shows only the first paragraph.
TEST(CliDefinition, LongHelpsOfTheAnnotationAndStringOptions) {
  // Full texts by option id, compared character by character. Paragraphs are separated by one
  // empty line, and the checks below split the texts at exactly that mark.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"annotate_traps",
       "Comment each GEMDOS/BIOS/XBIOS call with its name and its stack arguments.\n\nOn by default. Annotations are "
       "comments only \u2014 they never change a mnemonic, an operand, an equate, or a data directive."},
      {"annotate_hw",
       "Comment each access to a documented Atari address meaning with its name and purpose.\n\nOn by default, and "
       "comments only \u2014 same fidelity guarantee as `--annotate-traps`."},
      {"annotate_externs",
       "Comment external symbol references and relocations in object files.\n\nOn by default for object files and "
       "archive members."},
      {"annotate_vt52",
       "Comment VT-52 terminal escape sequences in string data.\n\nOn by default in the CLI. Annotations are comments "
       "only."},
      {"annotate_cycles",
       "Comment each instruction line with its cycle cost (68000 and 68030 timing models).\n\nOff by default. "
       "Annotations are comments only."},
      {"annotate_vdi",
       "Comment and format VDI parameter blocks (VDIPB) and pointer tables.\n\nOn by default in the CLI."},
      {"annotate_aes",
       "Comment and format AES parameter blocks (AESPB) and pointer tables.\n\nOn by default in the CLI."},
      {"annotate_embedded_executables",
       "Comment and format embedded GEMDOS TOS executables (trackers, sound drivers, overlays).\n\nOn by default in "
       "the CLI."},
      {"annotate_gfa",
       "Identify and annotate GFA-BASIC runtime library routines (GFA3BLIB, GFARUN).\n\nOn by default in the CLI. "
       "Use `--no-annotate-gfa` to disable."},
      {"annotate_basepage",
       "Identify and annotate TOS program startup basepage reading and Mshrink sizing.\n\nOn by default in the CLI. "
       "Use `--no-annotate-basepage` to disable."},
      {"annotate_offsets",
       "Prefix each addressable line's comment with the address the line sits at, as a fixed-width `$`-prefixed hex "
       "field.\n\nThe address is the line's place in memory \u2014 its offset in the loaded image, with any `org` "
       "applied \u2014 so a PRG's first `.text` line is `$000000` (the 28-byte header is not loaded). The field is "
       "one width for the whole listing, sized from the highest address emitted, so the column stays readable and "
       "addresses compare at a glance. Bare labels, blank lines and directives that emit nothing carry no address "
       "and get no field.\n\nA `--disk` listing is stamped like any other: the selection is one address space, so "
       "every line has an address in it. Without the flag a sector's address is still readable from its `; --- "
       "track \u2026 (file +0x\u2026, org +0x\u2026) ---` banner.\n\nOff by default: it comments on every line, "
       "which is noisy."},
      {"strings_include_code",
       "Report runs found inside decoded instruction regions too.\n\nOff by default: a decoded instruction region "
       "is mostly opcode bytes that happen to be printable (`NOP`/`RTS` decode as `Nq`/`Nu`), so its runs crowd out "
       "the real text. `--strings-min-score 0` reports them as well, because it disables filtering altogether."},
  };
  const Command command = zu_viz();
  const std::string long_help = read_command_line(Strings{"zu-viz", "--help"}).out_text;
  const std::string short_help = read_command_line(Strings{"zu-viz", "-h"}).out_text;
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(std::string(id));
    const OptionDecl* d = command.find(id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->long_help, text);
    // The help text is the long help's first paragraph without its full stop.
    const auto first_end = text.find("\n\n");
    // Each text in the table needs at least two paragraphs. Without a separator there would be no
    // first paragraph to cut out and compare with the short help.
    ASSERT_NE(first_end, std::string_view::npos);
    EXPECT_EQ(std::string(d->help) + ".", text.substr(0, first_end));
    // The long help puts the texts below the name, the short help on its line.
    const std::string name = "--" + std::string(d->long_name);
    // The space before the name and the line break after it pick out the heading line of the
    // option. The text for annotate_hw mentions `--annotate-traps` too, but in backquotes, so that
    // mention can't be mistaken for the option itself.
    const auto in_long = long_help.find(" " + name + "\n");
    ASSERT_NE(in_long, std::string::npos);
    const auto in_short = short_help.find(" " + name + " ");
    ASSERT_NE(in_short, std::string::npos);
    const auto line_end = short_help.find('\n', in_short);
    // Cuts the help at the end of the option's line and requires it to end with the help text, so
    // the short form has to keep the text whole on one line, however long it is.
    EXPECT_TRUE(std::string_view(short_help).substr(0, line_end).ends_with(" " + std::string(d->help)));
    std::string_view rest = text;
    // Takes one paragraph off the front per round. After the last one no separator is found,
    // substr(0, npos) gives the whole remainder, and rest becomes empty, which ends the loop. The
    // text of annotate_offsets goes round four times.
    for (bool first = true; !rest.empty(); first = false) {
      const auto cut = rest.find("\n\n");
      const std::string paragraph(rest.substr(0, cut));
      // The search starts at the option's heading line, so text printed only above the option does
      // not count.
      EXPECT_NE(long_help.find(paragraph, in_long), std::string::npos) << paragraph;
      if (!first) {
        // Only the first paragraph may reach the short help. It is exempt here because its words,
        // without the full stop, are the short text itself.
        EXPECT_EQ(short_help.find(paragraph), std::string::npos) << paragraph;
      }
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
    }
  }
  // Every other long help of the two headings is one of the above.
  std::size_t with_long_help = 0;
  for (const OptionDecl& d : command.options) {
    if ((d.heading == kAnnotationsHeading || d.heading == "Strings") && !d.long_help.empty()) ++with_long_help;
  }
  // Ties the table to the declarations: a long help added to an option under either heading
  // without a row above raises the count and fails.
  EXPECT_EQ(with_long_help, std::size(cases));
}

// ---- the real process ----

struct ProcessResult {
  // Stays at -1 when the process did not end by a normal exit, for example when a signal ended it.
  // No real exit status has that value.
  int status = -1;
  std::string out, err;
};

// Reads in binary mode so that the bytes are compared as written. A file that can't be opened
// gives an empty string and no error, which a caller can't tell from a program that printed
// nothing.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the built program through the shell and collects its exit status and both output streams.
// The arguments go into the command line unquoted, so the shell splits "--json --json" into two
// words and would also expand special characters.
ProcessResult run_binary(const std::string& arguments) {
  // The process id and the test name keep tests that run at the same time out of each other's
  // directory. Calls within one test share the name, which works because they follow one another
  // and each removes the directory at its end.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zu-viz-cli-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  // Standard input comes from /dev/null, so a program that reads it sees the end at once and can't
  // leave the test waiting for a terminal.
  const std::string cmd = std::string("'") + ZUVIZ_BINARY + "' " + arguments + " >'" + (dir / "out").string() +
                          "' 2>'" + (dir / "err").string() + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  ProcessResult r;
  // std::system returns a wait status, not the exit status: on Linux an exit with 2 arrives as
  // 512, which WEXITSTATUS turns back into 2. If the shell can't find the program, it exits with
  // 127 itself, so that case shows up as 127 and not as -1.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_all(dir / "out");
  r.err = read_all(dir / "err");
  // Must come after both files have been read, since it deletes them with the directory.
  std::filesystem::remove_all(dir);
  return r;
}

// Repeats a few parser results on the real program, to show that main passes on the status and
// sends the text to the right stream: help to standard output with 0, refusals to standard error
// with 2.
TEST(CliProcess, ExitStatusesOfParsing) {
  struct Case {
    std::string args;
    int status;
    bool on_stdout;  // where the text goes
  };
  for (const auto& c : {Case{"-h", 0, true}, Case{"--help", 0, true}, Case{"--json --json", 2, false},
                        Case{"--JSON", 2, false}, Case{"--hex 4e75 FILE", 2, false}, Case{"-V --bogus", 2, false}}) {
    const auto r = run_binary(c.args);
    SCOPED_TRACE(c.args + "\nstdout: " + r.out + "\nstderr: " + r.err);
    EXPECT_EQ(r.status, c.status);
    // Together with the next check this demands that exactly one stream carries text. For
    // "--help", on_stdout is true, so standard output must hold something and standard error must
    // be empty.
    EXPECT_EQ(r.out.empty(), !c.on_stdout);
    EXPECT_EQ(r.err.empty(), c.on_stdout);
  }
}

}  // namespace
}  // namespace zuviz::cli
