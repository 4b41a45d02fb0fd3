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

Command zu_viz() { return build_cli_command(Command(std::string(kCommandName))); }

// Parses without the pre-pass, as the parser sees a rewritten list.
ParseResult parse_only(const Strings& words) {
  static const Command command = zu_viz();
  Strings args{"zu-viz"};
  args.insert(args.end(), words.begin(), words.end());
  return parse_arguments(command, args);
}

Cli cli_of(const Strings& words) {
  auto r = parse_only(words);
  EXPECT_EQ(r.status, ParseStatus::kOk) << ::testing::PrintToString(words) << "\n" << r.text;
  auto cli = cli_from_matches(std::move(r.matches));
  EXPECT_TRUE(cli.has_value());
  return cli ? *cli : Cli{};
}

TEST(CliDefinition, DeclaresEveryFieldOnceInFieldOrder) {
  const Command c = zu_viz();
  EXPECT_EQ(c.name, "zu-viz");
  EXPECT_EQ(c.version, "0.11.36");
  EXPECT_FALSE(c.builtin_help);
  EXPECT_FALSE(c.builtin_version);
  ASSERT_EQ(c.options.size(), 115u);
  EXPECT_EQ(c.options.front().id, "input");
  EXPECT_EQ(c.options.back().id, "help_short");

  ASSERT_EQ(c.groups.size(), 1u);
  EXPECT_EQ(c.groups[0].name, "Cli");
  EXPECT_TRUE(c.groups[0].multiple);
  EXPECT_FALSE(c.groups[0].required);
  ASSERT_EQ(c.groups[0].ids.size(), c.options.size());

  std::set<std::string_view> ids, names;
  std::string shorts;
  for (std::size_t i = 0; i < c.options.size(); ++i) {
    const auto& d = c.options[i];
    SCOPED_TRACE(std::string(d.id));
    EXPECT_EQ(c.groups[0].ids[i], d.id);
    EXPECT_TRUE(ids.insert(d.id).second);
    if (d.short_name != 0) shorts += d.short_name;
    // The long name is the id with '-' for '_'.
    if (d.id != "input" && d.id != "version_short" && d.id != "help_short") {
      std::string expected(d.id);
      std::replace(expected.begin(), expected.end(), '_', '-');
      EXPECT_EQ(d.long_name, expected);
    }
    for (auto list : {d.long_name, d.shown_aliases, d.hidden_aliases}) {
      for_each_word(list, [&](std::string_view n) { EXPECT_TRUE(names.insert(n).second) << n; });
    }
    for_each_word(d.conflicts, [&](std::string_view other) { EXPECT_NE(c.find(other), nullptr) << other; });
    EXPECT_FALSE(d.help.empty());
    EXPECT_EQ(d.hidden, d.id == "version_short" || d.id == "help_short");
    if (!d.long_help.empty()) {
      EXPECT_FALSE(d.long_help.ends_with('\n'));
    }
  }
  EXPECT_EQ(shorts, "oqmVh");
}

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
  for (auto id : {"version", "version_short", "help", "help_short", "input"}) EXPECT_TRUE(c.find(id)->heading.empty());
}

TEST(CliDefinition, ValueListsAreInEnumeratorOrder) {
  // The record turns a value's index into the enumerator of the same rank,
  // so every list must keep the order of its enumeration.
  struct Case {
    std::string_view id;
    Strings names;
    bool ignore_case;
  };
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
      EXPECT_EQ(v.hidden, v.name == "hd6301") << v.name;
    }
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(cli_of({"--input-format", "cooked"}).input_format, InputFormat::Cooked);
  EXPECT_EQ(cli_of({"--dialect", "a56"}).dialect, ListingDialect::A56);
  EXPECT_EQ(cli_of({"--c-abi", "stos-trap"}).c_abi, "stos-trap");
  EXPECT_EQ(cli_of({"--strings-charset", "printable"}).strings_charset, StringsCharset::Printable);
}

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
  EXPECT_EQ(c.offset, 0u);
  EXPECT_EQ(c.strings_min_len, 4u);
  EXPECT_EQ(c.strings_charset, StringsCharset::Ascii);
  EXPECT_EQ(c.strings_min_score, 40u);
  EXPECT_FALSE(c.machine || c.org || c.space || c.len || c.sym || c.explain || c.spaces || c.tabs ||
               c.label_prefix || c.label_start || c.data_width || c.case_ || c.dialect || c.entry_symbol ||
               c.extract_dsp || c.extract_dsp_all || c.extract_dsp_asm || c.extract_dsp_lod || c.extract_dsp_bin ||
               c.extract_dsp_p56 || c.c_abi || c.stos_source || c.archive_member || c.disk || c.help ||
               c.help_short);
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
  EXPECT_EQ(std::count(std::begin(flags), std::end(flags), true), 0);
}

TEST(CliDefinition, EverySwitchSetsItsOwnField) {
  // Each switch alone: exactly its field turns true (catches a table row
  // read into the wrong field).
  const Command command = zu_viz();
  for (const auto& d : command.options) {
    if (d.kind != ArgKind::kSwitch) continue;
    SCOPED_TRACE(std::string(d.id));
    const std::string word = d.long_name.empty() ? std::string("-") + d.short_name : "--" + std::string(d.long_name);
    auto r = parse_only({word});
    ASSERT_EQ(r.status, ParseStatus::kOk) << r.text;
    for (const auto& other : command.options) {
      if (other.kind != ArgKind::kSwitch) continue;
      ASSERT_EQ(r.matches.values(other.id).size(), 1u);
      EXPECT_EQ(r.matches.values(other.id)[0].text == "true", other.id == d.id) << other.id;
    }
  }
}

struct ValueCase {
  Strings args;
  std::function<bool(const Cli&)> holds;
  std::string what;
};

TEST(CliDefinition, ValuesReachTheirFields) {
  const ValueCase cases[] = {
      {{"--equates", "a.txt", "--equates", "b.txt", "F"},
       [](const Cli& c) { return c.equates == Strings{"a.txt", "b.txt"} && c.input == "F"; }, "equates in order"},
      {{"--equate", "N=1", "--equate", "M=2"}, [](const Cli& c) { return c.equate == Strings{"N=1", "M=2"}; },
       "equate"},
      {{"--inspect=cpu", "--inspect"},
       [](const Cli& c) { return c.inspect == std::vector{InspectView::Cpu, InspectView::Summary}; }, "inspect"},
      {{"--inspect=header,symbols", "--inspect=cpu"},
       [](const Cli& c) {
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
      {{"--arch", "ikbd"}, [](const Cli& c) { return c.arch == ArchChoice::Hd6301; }, "hidden arch"},
      {{"--arch", "HD6301"}, [](const Cli& c) { return c.arch == ArchChoice::Hd6301; }, "hidden arch case"},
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
      {{"--dialect", "DEVPAC"}, [](const Cli& c) { return c.dialect == ListingDialect::Devpac3; }, "devpac"},
      {{"--dialect", "gst"}, [](const Cli& c) { return c.dialect == ListingDialect::GstAsm; }, "gst"},
      {{"--dialect", "mot"}, [](const Cli& c) { return c.dialect == ListingDialect::Motorola; }, "mot"},
      {{"--dialect", "a56"}, [](const Cli& c) { return c.dialect == ListingDialect::A56; }, "a56"},
      {{"--c-abi", "lattice32-register"}, [](const Cli& c) { return c.c_abi == "lattice32-register"; }, "c-abi"},
      {{"--c-contracts", "a", "--c-contracts=b"}, [](const Cli& c) { return c.c_contracts == Strings{"a", "b"}; },
       "contracts"},
      {{"--strings-charset", "atari", "--strings-min-len", "0x10", "--strings-min-score", "$64"},
       [](const Cli& c) {
         return c.strings_charset == StringsCharset::Atari && c.strings_min_len == 16u && c.strings_min_score == 100u;
       },
       "strings"},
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
    EXPECT_TRUE(c.holds(cli_of(c.args))) << c.what << ": " << ::testing::PrintToString(c.args);
  }
}

TEST(CliDefinition, RefusedCommandLines) {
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
    EXPECT_EQ(r.exit_status(), 2);
  }
  // A required value is taken whatever it looks like, so the number reader
  // sees "-1" (and refuses it with its own words).
  EXPECT_NE(parse_only({"--org", "-1"}).text.find("invalid value '-1' for '--org <ADDR>'"), std::string::npos);
}

// A switch and its "no-" twin never go together, in either order.
TEST(CliDefinition, EveryTwinPairIsRefused) {
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  std::size_t pairs = 0;
  for (const OptionDecl& negative : command.options) {
    if (!negative.long_name.starts_with("no-")) continue;
    const std::string positive(negative.long_name.substr(3));
    const bool has_twin = std::ranges::any_of(command.options, [&](const OptionDecl& d) {
      return d.long_name == positive && d.kind == ArgKind::kSwitch;
    });
    if (!has_twin) continue;
    ++pairs;
    const std::string no = "--" + std::string(negative.long_name);
    for (const Strings& args : {Strings{no, "--" + positive}, Strings{"--" + positive, no}}) {
      EXPECT_EQ(parse_only(args).status, ParseStatus::kUsageError) << ::testing::PrintToString(args);
    }
  }
  // The listing layout's six, the target's one and the annotations' own.
  EXPECT_GE(pairs, 7U);
}

TEST(CliDefinition, PositionsDecideTheLetterCase) {
  auto r = parse_only({"--case", "upper", "--lower"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  EXPECT_GT(*r.matches.position("lower"), *r.matches.position("case"));
  r = parse_only({"--lower", "--case", "upper"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  EXPECT_GT(*r.matches.position("case"), *r.matches.position("lower"));
  r = parse_only({"--cpu", "auto"});
  EXPECT_EQ(r.matches.source("cpu"), ValueSource::kUser);
  EXPECT_EQ(r.matches.source("fpu"), ValueSource::kDefault);
}

TEST(CliDefinition, MissingDefaultIsReportedByTheRecordReader) {
  Command doctored = zu_viz();
  for (auto& d : doctored.options) {
    if (d.id == "offset") d.default_value.reset();
  }
  const Strings args{"zu-viz"};
  auto r = parse_arguments(doctored, args);
  ASSERT_EQ(r.status, ParseStatus::kOk);
  const auto cli = cli_from_matches(std::move(r.matches));
  ASSERT_FALSE(cli.has_value());
  EXPECT_EQ(cli.error(), "the following required argument was not provided: offset");
}

TEST(CliDefinition, ShortAndLongHelp) {
  const auto short_help = read_command_line(Strings{"zu-viz", "-h"});
  const auto long_help = read_command_line(Strings{"zu-viz", "--help"});
  for (const auto* h : {&short_help, &long_help}) {
    EXPECT_EQ(h->status, 0);
    EXPECT_FALSE(h->cli.has_value());
    EXPECT_TRUE(h->err_text.empty());
    const std::string& text = h->out_text;
    SCOPED_TRACE(text);
    EXPECT_TRUE(text.starts_with(std::string(kAbout) + "\n\nUsage: zu-viz [OPTIONS] [FILE]\n"));
    EXPECT_EQ(text.find(" -V"), std::string::npos);
    EXPECT_EQ(text.find(" -h"), std::string::npos);
    EXPECT_EQ(text.find("--normalize"), std::string::npos);
    EXPECT_EQ(text.find("annotate-libs"), std::string::npos);
    EXPECT_EQ(text.find("hd6301"), std::string::npos);
    EXPECT_EQ(text.find("ikbd"), std::string::npos);
    EXPECT_EQ(text.find("genst"), std::string::npos);  // value aliases stay unlisted
    EXPECT_NE(text.find("[default: auto]"), std::string::npos);
    EXPECT_NE(text.find("[default: 40]"), std::string::npos);
    EXPECT_NE(text.find("[aliases: --format]"), std::string::npos);
    EXPECT_NE(text.find("[aliases: --no-embedded-dsp]"), std::string::npos);
    EXPECT_NE(text.find("--inspect[=<VIEW>]"), std::string::npos);
    EXPECT_NE(text.find("--disk[=<RANGE>]"), std::string::npos);
    EXPECT_NE(text.find("--archive-member <NAME|INDEX>"), std::string::npos);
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
  EXPECT_EQ(short_help.out_text.find(paragraph), std::string::npos);
  EXPECT_NE(long_help.out_text.find("- always: Paint even when redirected (escape bytes included)"),
            std::string::npos);
}

TEST(CliDefinition, ReadCommandLineRunsThePrepassFirst) {
  const auto line = read_command_line(Strings{"zu-viz", "--inspect", "cpu", "--disk", "boot", "--color"});
  ASSERT_TRUE(line.cli.has_value()) << line.err_text;
  EXPECT_EQ(line.cli->inspect, std::vector{InspectView::Cpu});
  EXPECT_EQ(line.cli->disk, "boot");
  EXPECT_EQ(line.cli->color, ColorWhen::Always);
  EXPECT_FALSE(line.cli->input.has_value());
  EXPECT_EQ(line.matches.source("color"), ValueSource::kUser);

  const auto bad = read_command_line(Strings{"zu-viz", "--json", "--json"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(bad.out_text.empty());
  EXPECT_TRUE(bad.err_text.starts_with("error: the argument '--json' cannot be used multiple times\n"))
      << bad.err_text;
  EXPECT_NE(bad.err_text.find("Usage: zu-viz [OPTIONS] [FILE]"), std::string::npos);
}

// ---- the real process ----

struct ProcessResult {
  int status = -1;
  std::string out, err;
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ProcessResult run_binary(const std::string& arguments) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zu-viz-cli-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  const std::string cmd = std::string("'") + ZUVIZ_BINARY + "' " + arguments + " >'" + (dir / "out").string() +
                          "' 2>'" + (dir / "err").string() + "' </dev/null";
  const int raw = std::system(cmd.c_str());
  ProcessResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_all(dir / "out");
  r.err = read_all(dir / "err");
  std::filesystem::remove_all(dir);
  return r;
}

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
    EXPECT_EQ(r.out.empty(), !c.on_stdout);
    EXPECT_EQ(r.err.empty(), c.on_stdout);
  }
}

}  // namespace
}  // namespace zuviz::cli
