// The command-line parser engine, on a small command made for these tests.
#include <gtest/gtest.h>

#include <array>
#include <expected>
#include <string>
#include <vector>

#include "main/arg_parser.hpp"

namespace zuviz::cli {
namespace {

// Reader attached to `--num`. It builds the number digit by digit, so "12" goes 0, 1, 12. The text
// it returns on failure ends up after the parser's own "invalid value" words, as in "invalid value
// '-1' for '--num <N>': not a number: -1". A sign counts as a non-digit, and empty input needs its
// own check because the loop would otherwise yield 0.
std::expected<std::uint64_t, std::string> read_number(std::string_view v) {
  if (v.empty()) return std::unexpected(std::string("empty number"));
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::unexpected("not a number: " + std::string(v));
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

// The second field holds aliases separated by spaces, so "quick q" gives `fast` two other
// spellings. The third is the help text and the fourth hides the value from help and error
// messages while still accepting it.
constexpr std::array kModes{
    PossibleValue{"auto", "", "Decide by itself"},
    PossibleValue{"fast", "quick q"},
    PossibleValue{"secret", "hush", "", true},
};
// The flag makes matching ignore case: "FAST" and "Q" both resolve to `fast`. The two lists below
// pass false, so "LOWER" and "CPU" are refused there. Options store the address of these lists,
// which is why they live at namespace scope and not inside test_command().
constexpr ValueList kModeList{kModes, true};

constexpr std::array kCases{PossibleValue{"upper"}, PossibleValue{"lower"}};
constexpr ValueList kCaseList{kCases, false};

constexpr std::array kViews{PossibleValue{"summary"}, PossibleValue{"cpu"}, PossibleValue{"header"},
                            PossibleValue{"embedded-dsp", "dsp"}};
constexpr ValueList kViewList{kViews, false};

// Builds one command that has an option for each parsing rule under test. The tables below quote
// its ids, value names and help texts literally, so a change here usually means a change in the
// expected messages too.
Command test_command() {
  Command c("tool");
  c.about = "A tool for tests";
  c.version = "1.2.3";
  // The command declares its own `--help`, `-h` and `-V` at the end of the list, so the built-in
  // flags with the same spellings are turned off. The built-in ones have their own test near the
  // end.
  c.builtin_help = false;
  c.builtin_version = false;
  // Order matters: "Output" is first used by `out` and "Display" by `quiet`, and the help test
  // expects the sections in that sequence. Options without a heading, such as `help`, land in the
  // general section. Within an entry, designated initializers must follow the declaration order of
  // the fields.
  c.options = {
      {.id = "input", .value_name = "FILE", .kind = ArgKind::kPositional, .value_type = ValueType::kPath,
       .help = "The input"},
      {.id = "out", .long_name = "out", .short_name = 'o', .value_name = "FILE", .kind = ArgKind::kSingle,
       .value_type = ValueType::kPath, .heading = "Output", .help = "Where to write"},
      {.id = "json", .long_name = "json", .heading = "Output", .help = "JSON please"},
      {.id = "quiet", .long_name = "quiet", .short_name = 'q', .heading = "Display", .help = "Say less"},
      {.id = "num", .long_name = "num", .shown_aliases = "number", .value_name = "N", .kind = ArgKind::kSingle,
       .default_value = "7", .reader = read_number, .heading = "Display", .help = "A number"},
      {.id = "mode", .long_name = "mode", .value_name = "MODE", .kind = ArgKind::kSingle, .default_value = "auto",
       .values = &kModeList, .heading = "Display", .help = "Short mode help", .long_help = "Long mode help."},
      {.id = "list", .long_name = "list", .value_name = "ITEM", .kind = ArgKind::kRepeatable, .heading = "Display",
       .help = "Repeatable"},
      {.id = "view", .long_name = "view", .value_name = "VIEW", .kind = ArgKind::kRepeatable,
       .optional_value = true, .bare_value = "summary", .value_delimiter = ',', .values = &kViewList,
       .heading = "Output", .help = "Views"},
      {.id = "dir", .long_name = "dir", .value_name = "DIR", .kind = ArgKind::kSingle, .optional_value = true,
       .bare_value = "", .heading = "Output", .help = "A directory"},
      {.id = "on", .long_name = "on", .hidden_aliases = "enable", .heading = "Display", .help = "Turn on"},
      {.id = "no_on", .long_name = "no-on", .heading = "Display", .help = "Turn off", .conflicts = "on"},
      {.id = "lower", .long_name = "lower", .heading = "Display", .help = "Lower case"},
      {.id = "case", .long_name = "case", .value_name = "CASE", .kind = ArgKind::kSingle, .values = &kCaseList,
       .heading = "Display", .help = "Letter case"},
      {.id = "text", .long_name = "text", .value_name = "TEXT", .kind = ArgKind::kSingle, .heading = "Display",
       .help = "Some text", .conflicts = "input"},
      {.id = "version_short", .short_name = 'V', .help = "Version", .hidden = true},
      {.id = "help", .long_name = "help", .kind = ArgKind::kHelp, .help_form = HelpForm::kLong, .help = "Long help"},
      {.id = "help_short", .short_name = 'h', .kind = ArgKind::kHelp, .help_form = HelpForm::kShort,
       .help = "Short help", .hidden = true},
  };
  return c;
}

// Puts the program name in front, so the tables list only the words a user would type. The command
// is built once and shared by all calls; a test that needs a different one makes its own copy and
// calls parse_arguments directly. `args` is destroyed on return, so callers read the result after
// the words are gone.
ParseResult parse(const std::vector<std::string>& words) {
  static const Command command = test_command();
  std::vector<std::string> args{"tool"};
  args.insert(args.end(), words.begin(), words.end());
  return parse_arguments(command, args);
}

// Flattens the values of one option to their texts, in the order they are stored, so that a whole
// list can be compared at once. A plain switch also has a text: "true" when given, "false" when
// not.
std::vector<std::string> texts(const ParseResult& r, std::string_view id) {
  std::vector<std::string> out;
  for (const auto& v : r.matches.values(id)) out.push_back(v.text);
  return out;
}

using Strings = std::vector<std::string>;

// `values` is the complete expected list for `id`, not a subset, so an extra or missing value
// fails the case.
struct AcceptCase {
  Strings args;
  std::string id;
  Strings values;
};

TEST(ArgParser, WordsReachTheRightOption) {
  // Some command lines appear twice with different ids, to check both where a word went and where
  // it did not. In "-qoFILE" the switch `q` takes nothing, so reading goes on to `o`, which takes
  // the rest as its value. "--out=a=b" is cut at the first "=" only. The last two cases have no
  // words and show the defaults.
  const AcceptCase cases[] = {
      {{"-o", "--json"}, "out", {"--json"}},  // a required value takes the next word whatever it is
      {{"-o", "-"}, "out", {"-"}},
      {{"-oFILE"}, "out", {"FILE"}},
      {{"-qoFILE"}, "out", {"FILE"}},
      {{"--out=a=b"}, "out", {"a=b"}},
      {{"--out="}, "out", {""}},
      {{"--list", "a", "b"}, "list", {"a"}},  // a repeatable option does not eat the next words
      {{"--list", "a", "b"}, "input", {"b"}},
      {{"--list=a", "--list", "b"}, "list", {"a", "b"}},
      {{"--view"}, "view", {"summary"}},
      {{"--view", "cpu"}, "view", {"summary"}},  // an optional value needs "="
      {{"--view", "cpu"}, "input", {"cpu"}},
      {{"--view=cpu", "--view"}, "view", {"cpu", "summary"}},
      {{"--view=header,cpu", "--view=dsp"}, "view", {"header", "cpu", "embedded-dsp"}},
      {{"--dir"}, "dir", {""}},
      {{"--dir="}, "dir", {""}},
      {{"--dir=x"}, "dir", {"x"}},
      {{"--", "--json"}, "input", {"--json"}},
      {{"-"}, "input", {"-"}},
      {{"--mode", "FAST"}, "mode", {"fast"}},  // case-insensitive list, canonical name kept
      {{"--mode=Q"}, "mode", {"fast"}},
      {{"--mode", "hush"}, "mode", {"secret"}},  // a hidden value and its alias are accepted
      {{"--number", "12"}, "num", {"12"}},
      {{"--enable"}, "on", {"true"}},
      {{}, "on", {"false"}},
      {{}, "mode", {"auto"}},
  };
  for (const auto& c : cases) {
    const auto r = parse(c.args);
    // A failed parse leaves no values worth comparing, so this stops the test, while a mismatch in
    // the next check lets the remaining cases run.
    ASSERT_EQ(r.status, ParseStatus::kOk) << ::testing::PrintToString(c.args) << "\n" << r.text;
    EXPECT_EQ(texts(r, c.id), c.values) << ::testing::PrintToString(c.args);
  }
}

struct RefuseCase {
  Strings args;
  std::string message;  // a part of the report
};

TEST(ArgParser, UsageErrorsEndWithStatusTwo) {
  // The conflict is declared on `no_on` alone, yet both orders are refused, and the message names
  // the later argument first. "--view=cpu," splits into "cpu" and an empty piece, and it is the
  // empty piece that is reported. The last literal is written in two parts because a hex escape
  // takes every hex digit that follows: "\x9b2" would be read as one escape. The bytes c2 9b are
  // U+009B in UTF-8.
  const RefuseCase cases[] = {
      {{"--json", "--json"}, "the argument '--json' cannot be used multiple times"},
      {{"--num=1", "--number", "2"}, "'--num <N>' cannot be used multiple times"},  // alias counts as the option
      {{"-q", "--quiet"}, "'--quiet' cannot be used multiple times"},
      {{"-qq"}, "'--quiet' cannot be used multiple times"},
      {{"--JSON"}, "unexpected argument '--JSON' found"},
      {{"--jso"}, "unexpected argument '--jso' found\n\n  tip: a similar argument exists: '--json'"},
      {{"--js"}, "unexpected argument '--js' found"},  // no prefix matching
      {{"-x"}, "unexpected argument '-x' found"},
      {{"--json=false"}, "unexpected value 'false' for '--json' found"},
      {{"--json="}, "unexpected value '' for '--json' found"},
      {{"a", "b"}, "unexpected argument 'b' found"},
      {{"--out"}, "a value is required for '--out <FILE>' but none was supplied"},
      {{"-o"}, "a value is required for '--out <FILE>' but none was supplied"},
      {{"--num", "-1"}, "invalid value '-1' for '--num <N>': not a number: -1"},
      {{"--num="}, "invalid value '' for '--num <N>': empty number"},
      {{"--view="}, "invalid value '' for '--view[=<VIEW>]'"},
      {{"--view=cpu,"}, "invalid value '' for '--view[=<VIEW>]'"},
      {{"--view=CPU"}, "invalid value 'CPU' for '--view[=<VIEW>]'\n  [possible values: summary, cpu, header, "
                       "embedded-dsp]"},
      {{"--mode", "slow"}, "[possible values: auto, fast]"},  // hidden values are not offered
      {{"--case", "LOWER"}, "invalid value 'LOWER' for '--case <CASE>'"},
      {{"--on", "--no-on"}, "the argument '--no-on' cannot be used with '--on'"},
      {{"--no-on", "--enable"}, "the argument '--on' cannot be used with '--no-on'"},
      {{"--text", "t", "FILE"}, "the argument '[FILE]' cannot be used with '--text <TEXT>'"},
      {{"--text", "\xff"}, "invalid value '\\x{ff}' for '--text <TEXT>': not valid UTF-8"},
      // No escape reaches the terminal: controls are shown as in every other message.
      {{"--\x1b[2J"}, "unexpected argument '--\\u{1b}[2J' found"},
      {{"--num", "1\n2"}, "invalid value '1\\u{a}2' for '--num <N>'"},
      {{"--num", "1\xc2\x9b" "2"}, "invalid value '1\\u{9b}2' for '--num <N>'"},  // a C1 introducer
  };
  for (const auto& c : cases) {
    const auto r = parse(c.args);
    ASSERT_EQ(r.status, ParseStatus::kUsageError) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.exit_status(), 2);
    EXPECT_NE(r.text.find(c.message), std::string::npos) << ::testing::PrintToString(c.args) << "\n" << r.text;
    // Whatever the error, the report starts with the program name and also carries the usage line,
    // so these two checks hold for the whole table.
    EXPECT_TRUE(r.text.starts_with("tool: error: ")) << r.text;
    EXPECT_NE(r.text.find("\nUsage: tool [OPTIONS] [FILE]\n"), std::string::npos) << r.text;
  }
}

TEST(ArgParser, PathsKeepTheirRawBytes) {
  // The bytes ff and fe can't occur in valid UTF-8. `out` and `input` have the path type and must
  // keep them unchanged, whereas the plain text option `--text` refuses the same ff byte in the
  // table above.
  const auto r = parse({"-o", "out\xff.s", "in\xfe"});
  ASSERT_EQ(r.status, ParseStatus::kOk) << r.text;
  EXPECT_EQ(texts(r, "out"), Strings{"out\xff.s"});
  EXPECT_EQ(texts(r, "input"), Strings{"in\xfe"});
}

TEST(ArgParser, TellsWhetherTheUserGaveAValue) {
  auto r = parse({"--mode", "auto"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  EXPECT_EQ(r.matches.source("mode"), ValueSource::kUser);  // typed, although it equals the default
  EXPECT_EQ(r.matches.source("num"), ValueSource::kDefault);
  EXPECT_EQ(r.matches.source("out"), ValueSource::kAbsent);
  // An unknown id is answered like an option that was not given, not with a failure.
  EXPECT_EQ(r.matches.source("no_such_id"), ValueSource::kAbsent);
  // A default has a value but no place on the command line, so the position is empty even though
  // values() is not.
  EXPECT_FALSE(r.matches.position("num").has_value());
  ASSERT_EQ(r.matches.values("num").size(), 1u);
  EXPECT_EQ(r.matches.values("num")[0].number, 7u);  // the default went through the reader
}

TEST(ArgParser, PositionsFollowTheValuesInCommandLineOrder) {
  auto r = parse({"--case", "upper", "--lower"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  // Both positions are dereferenced next, and reading an empty optional is undefined behaviour, so
  // the test has to stop here if one is missing.
  ASSERT_TRUE(r.matches.position("case") && r.matches.position("lower"));
  EXPECT_GT(*r.matches.position("lower"), *r.matches.position("case"));

  // The same two options the other way round: the comparison must flip with the command line, so
  // it can't come from the order in which the options are declared. This is what lets a caller
  // find out which of two settings came last.
  r = parse({"--lower", "--case", "upper"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  EXPECT_GT(*r.matches.position("case"), *r.matches.position("lower"));

  // The value's own position, not the option word's: "-o X" and "-oX" both
  // put the value after the switch that precedes them.
  r = parse({"--list", "a", "-q", "--list=b", "-oX"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  const auto list = r.matches.positions("list");
  ASSERT_EQ(list.size(), 2u);
  const auto quiet = *r.matches.position("quiet");
  // Expected order is a, `-q`, b, X. The two `list` values lie on either side of the switch, so
  // positions are kept per value and not once per option.
  EXPECT_LT(list[0], quiet);
  EXPECT_GT(list[1], quiet);
  EXPECT_GT(*r.matches.position("out"), list[1]);

  // Every piece of a split value has its own position.
  r = parse({"--view=header,cpu"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  const auto views = r.matches.positions("view");
  ASSERT_EQ(views.size(), 2u);
  EXPECT_LT(views[0], views[1]);

  // Parsed again because `r` was overwritten by the `--view` result.
  r = parse({"--list", "a", "-q", "--list=b", "-oX"});
  ASSERT_EQ(r.status, ParseStatus::kOk);
  // Taking the values out keeps the positions for later decisions.
  auto taken = r.matches.take("list");
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(r.matches.values("list").empty());
  EXPECT_EQ(r.matches.positions("list").size(), 2u);
}

TEST(ArgParser, HelpRequestsAreAnsweredWithStatusZero) {
  const auto short_help = parse({"-h"});
  // `--bogus` would be a usage error, but it comes after `--help`, and parsing ends with the help
  // request. The valid `--json` in front does not get in the way.
  const auto long_help = parse({"--json", "--help", "--bogus"});
  ASSERT_EQ(short_help.status, ParseStatus::kHelp);
  ASSERT_EQ(long_help.status, ParseStatus::kHelp);
  EXPECT_EQ(short_help.exit_status(), 0);
  EXPECT_NE(short_help.text, long_help.text);
  // `mode` is the option with both a short and a long help text, so it shows which form was
  // rendered.
  EXPECT_NE(short_help.text.find("Short mode help"), std::string::npos);
  EXPECT_EQ(short_help.text.find("Long mode help."), std::string::npos);
  EXPECT_NE(long_help.text.find("Long mode help."), std::string::npos);
  // An error met before the help request wins.
  EXPECT_EQ(parse({"--bogus", "--help"}).status, ParseStatus::kUsageError);
}

TEST(ArgParser, HelpShowsWhatIsShownAndHidesWhatIsHidden) {
  const Command command = test_command();
  // What is shown, what is hidden and the section order must be the same in both forms, so every
  // check in the loop runs on each. The trace adds the full help text to any failure.
  for (auto form : {HelpForm::kShort, HelpForm::kLong}) {
    const std::string help = render_help(command, form);
    SCOPED_TRACE(help);
    EXPECT_TRUE(help.starts_with("A tool for tests\n\nUsage: tool [OPTIONS] [FILE]\n"));
    EXPECT_NE(help.find("--num <N>"), std::string::npos);
    EXPECT_NE(help.find("[default: 7]"), std::string::npos);
    EXPECT_NE(help.find("[aliases: --number]"), std::string::npos);
    EXPECT_NE(help.find("--view[=<VIEW>]"), std::string::npos);
    EXPECT_NE(help.find("-o, --out <FILE>"), std::string::npos);
    EXPECT_EQ(help.find("enable"), std::string::npos);  // hidden alias
    EXPECT_EQ(help.find("secret"), std::string::npos);  // hidden value
    EXPECT_EQ(help.find("quick"), std::string::npos);   // value alias
    // The leading space keeps the search from matching inside `--help`, where "-h" follows another
    // dash.
    EXPECT_EQ(help.find(" -V"), std::string::npos);  // hidden options
    EXPECT_EQ(help.find(" -h"), std::string::npos);
    EXPECT_EQ(help.find("Short help"), std::string::npos);
    // Sections: arguments, general options, then headings in first-use order.
    const auto args = help.find("\nArguments:\n");
    // The pattern includes the first entry: `help` has no short name, so six spaces stand where
    // "-x, " would be. It also proves that the hidden `-V` entry, declared just before, is not
    // printed there.
    const auto general = help.find("\nOptions:\n      --help");
    const auto output = help.find("\nOutput:\n");
    const auto display = help.find("\nDisplay:\n");
    ASSERT_NE(args, std::string::npos);
    ASSERT_NE(general, std::string::npos);
    EXPECT_LT(args, general);
    EXPECT_LT(general, output);
    EXPECT_LT(output, display);
  }
  const std::string long_help = render_help(command, HelpForm::kLong);
  // The long form lists the values one per line. `auto` has a help text and gets a colon, `fast`
  // has none and is printed bare.
  EXPECT_NE(long_help.find("[default: auto]\n\n          Possible values:\n          - auto: Decide by itself\n          - fast\n"),
            std::string::npos)
      << long_help;
}

TEST(ArgParser, GroupsRestrictWhatTheyAskFor) {
  Command c = test_command();
  // The group accepts exactly one of its two ids: no member and both members are refused, a single
  // one passes. The ids name options, not their spellings, so `-q` counts as `quiet`.
  c.groups.push_back(ArgGroup{"one_of", {"json", "quiet"}, false, true});
  const std::vector<std::string> none{"tool"}, both{"tool", "--json", "-q"}, one{"tool", "-q"};
  EXPECT_EQ(parse_arguments(c, none).status, ParseStatus::kUsageError);
  EXPECT_EQ(parse_arguments(c, both).status, ParseStatus::kUsageError);
  EXPECT_EQ(parse_arguments(c, one).status, ParseStatus::kOk);
}

TEST(ArgParser, BuiltinFlagsAnswerWhenKept) {
  // The built-in flags are not set here, so this relies on them being on by default. The version
  // text is made from the command's name and version, and its status is kHelp, the same as for a
  // help request.
  Command c("tool");
  c.version = "1.2.3";
  c.options.push_back({.id = "input", .value_name = "FILE", .kind = ArgKind::kPositional, .help = "The input"});
  const std::vector<std::string> version{"tool", "-V"}, help{"tool", "--help"};
  const auto v = parse_arguments(c, version);
  EXPECT_EQ(v.status, ParseStatus::kHelp);
  EXPECT_EQ(v.text, "tool 1.2.3\n");
  const auto h = parse_arguments(c, help);
  EXPECT_EQ(h.status, ParseStatus::kHelp);
  EXPECT_NE(h.text.find("-h, --help"), std::string::npos) << h.text;
  // Switched off, the same words are unknown.
  c.builtin_help = c.builtin_version = false;
  EXPECT_EQ(parse_arguments(c, version).status, ParseStatus::kUsageError);
  EXPECT_EQ(parse_arguments(c, help).status, ParseStatus::kUsageError);
}

TEST(ArgParser, EditDistance) {
  struct Case {
    std::string_view a, b;
    std::size_t d;
  };
  // Swapping two neighbours costs 2, as in "jsno", because it is counted as two single-letter
  // edits. "kitten" needs k to s, e to i and an added g. Letter case counts as a difference, so
  // "JSON" is 4 away from "json", and against an empty word the distance is the length of the
  // other.
  for (const auto& c : {Case{"json", "json", 0}, Case{"jsno", "json", 2}, Case{"", "abc", 3},
                        Case{"kitten", "sitting", 3}, Case{"JSON", "json", 4}}) {
    EXPECT_EQ(edit_distance(c.a, c.b), c.d) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace zuviz::cli
