// The argument pre-pass: which words are joined before parsing.
#include <gtest/gtest.h>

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

Strings prepass(Strings words) {
  words.insert(words.begin(), "zu-viz");
  auto out = prepass_arguments(words);
  EXPECT_EQ(out.front(), "zu-viz");
  out.erase(out.begin());
  return out;
}

TEST(Prepass, RewritesTheOptionalValueOptions) {
  struct Case {
    Strings in, out;
  };
  const Case cases[] = {
      {{"--disk"}, {"--disk=all"}},
      {{"--disk", "--quiet"}, {"--disk=all", "--quiet"}},
      {{"--disk", "boot"}, {"--disk=boot"}},
      {{"--disk", "BOOT"}, {"--disk=BOOT"}},
      {{"--disk", "all", "F"}, {"--disk=all", "F"}},
      {{"--disk", "10..12"}, {"--disk=10..12"}},
      {{"--disk", "0/0/1..0/1/9", "F"}, {"--disk=0/0/1..0/1/9", "F"}},
      {{"--disk", "3 - 5"}, {"--disk=3 - 5"}},
      {{"--disk", "game.st"}, {"--disk=all", "game.st"}},
      {{"--disk", "0-1"}, {"--disk=all", "0-1"}},
      {{"--disk", ""}, {"--disk="}},
      {{"--disk=10", "F"}, {"--disk=10", "F"}},
      {{"--color", "F"}, {"--color=always", "F"}},
      {{"--color"}, {"--color=always"}},
      {{"--color", "never"}, {"--color=never"}},
      {{"--color", "Never"}, {"--color=always", "Never"}},
      {{"--banner", "logo"}, {"--banner=logo"}},
      {{"--banner"}, {"--banner"}},
      {{"--banner", "F"}, {"--banner", "F"}},
      {{"--inspect", "header,symbols"}, {"--inspect=header,symbols"}},
      {{"--inspect", "header, symbols", "F"}, {"--inspect=header, symbols", "F"}},
      {{"--inspect", "F"}, {"--inspect", "F"}},
      {{"--inspect", "hw,symbol"}, {"--inspect", "hw,symbol"}},
      {{"--inspect", "header,"}, {"--inspect", "header,"}},
      {{"--inspect", "dsp"}, {"--inspect=dsp"}},
      {{"--inspect", "CPU"}, {"--inspect", "CPU"}},
      // With the input named elsewhere, the word after --inspect can only be
      // the view, accepted or not.
      {{"--inspect", "bogus", "F"}, {"--inspect=bogus", "F"}},
      {{"F", "--inspect", "CPU"}, {"F", "--inspect=CPU"}},
      {{"--inspect", "bogus", "--", "F"}, {"--inspect=bogus", "--", "F"}},
      {{"--inspect", "F", "-o", "OUT"}, {"--inspect", "F", "-o", "OUT"}},
      {{"--inspect", "--json", "F"}, {"--inspect", "--json", "F"}},
      {{"--export-dsp", "DIR", "F"}, {"--export-dsp=DIR", "F"}},
      {{"--export-dsp", "F"}, {"--export-dsp", "F"}},
      {{"F", "--export-dsp-asm", "DIR"}, {"F", "--export-dsp-asm=DIR"}},
      {{"--extract-dsp-p56", "DIR", "--", "F"}, {"--extract-dsp-p56=DIR", "--", "F"}},
      {{"--export-dsp", "--", "F"}, {"--export-dsp", "--", "F"}},
      {{"--export-dsp-xyz", "DIR", "F"}, {"--export-dsp-xyz", "DIR", "F"}},
      {{"-o", "--disk", "F"}, {"-o", "--disk", "F"}},
      {{"-o", "DIR", "--export-dsp", "F"}, {"-o", "DIR", "--export-dsp", "F"}},
      {{"--sym", "--inspect", "F"}, {"--sym", "--inspect", "F"}},
      {{"--export-dsp", "DIR", "--disk", "boot"}, {"--export-dsp", "DIR", "--disk=boot"}},
      {{"--export-dsp", "DIR", "--inspect", "cpu", "--quiet"}, {"--export-dsp", "DIR", "--inspect=cpu", "--quiet"}},
      {{"--export-dsp", "DIR", "--json", "F"}, {"--export-dsp=DIR", "--json", "F"}},
      {{"--spaces", "8", "F"}, {"--spaces", "8", "F"}},
      {{"--", "--disk"}, {"--", "--disk=all"}},  // no special meaning of "--" in the walk
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prepass(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST(Prepass, ValueTakingWords) {
  for (std::string_view w : {"-o", "-m", "--org", "--base", "--format", "--c-abi", "--label-start",
                             "--strings-min-score", "--archive-member", "--output-format"}) {
    EXPECT_TRUE(takes_value_word(w)) << w;
  }
  for (std::string_view w : {"--color", "--banner", "--disk", "--inspect", "--spaces", "--output=x", "--ORG", "-q",
                             "--sp-reg"}) {
    EXPECT_FALSE(takes_value_word(w)) << w;
  }
}

// The pre-pass copies a value-taking option together with its value word;
// the list it knows must be exactly the options the command declares with a
// required value, under every name. --color and --banner, which also take
// one, have rules of their own that join only the values they accept.
TEST(Prepass, ValueTakingWordsAreTheDeclaredValueOptions) {
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  std::set<std::string> declared;
  for (const OptionDecl& d : command.options) {
    const bool takes_value = d.kind == ArgKind::kSingle || d.kind == ArgKind::kRepeatable;
    if (!takes_value || d.optional_value || d.id == "color" || d.id == "banner") continue;
    if (!d.long_name.empty()) declared.insert("--" + std::string(d.long_name));
    if (d.short_name != 0) declared.insert(std::string("-") + d.short_name);
    for (auto aliases : {d.shown_aliases, d.hidden_aliases}) {
      for_each_word(aliases, [&](std::string_view alias) { declared.insert("--" + std::string(alias)); });
    }
  }
  std::set<std::string> known;
  for (std::string_view w : value_taking_words()) EXPECT_TRUE(known.insert(std::string(w)).second) << w;
  EXPECT_EQ(known, declared);
  EXPECT_EQ(known.size(), 43U);
}

// A view list with a blank after the comma is joined by the pre-pass, whose
// view test trims the pieces; the parser matches the pieces as typed and
// refuses " symbols". The joined word is kept as it is: a usage error.
TEST(Prepass, JoinedViewListWithABlankIsRefusedByTheParser) {
  const Strings args{"zu-viz", "--inspect", "header, symbols", "F"};
  EXPECT_EQ(prepass_arguments(args), (Strings{"zu-viz", "--inspect=header, symbols", "F"}));
  const CommandLine line = read_command_line(args);
  EXPECT_FALSE(line.cli.has_value());
  EXPECT_EQ(line.status, 2);
  EXPECT_NE(line.err_text.find(" symbols"), std::string::npos) << line.err_text;
  EXPECT_TRUE(read_command_line(Strings{"zu-viz", "--inspect", "header,symbols", "F"}).cli.has_value());
}

// A mistyped view is reported as the view, with the views to choose from,
// wherever the input is named.
TEST(Prepass, UnknownViewIsNamedWithTheChoices) {
  const Strings cases[] = {
      {"zu-viz", "--inspect", "bogus", "F"},
      {"zu-viz", "F", "--inspect", "bogus"},
      {"zu-viz", "--inspect", "bogus", "--", "F"},
  };
  for (const Strings& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CommandLine line = read_command_line(args);
    EXPECT_FALSE(line.cli.has_value());
    EXPECT_EQ(line.status, 2);
    EXPECT_NE(line.err_text.find("invalid value 'bogus' for '--inspect[=<VIEW>]'"), std::string::npos)
        << line.err_text;
    EXPECT_NE(line.err_text.find("[possible values: summary, header, sections, symbols, relocs, functions, cycles, "
                                 "strings, regions, cpu, disk, embedded-dsp, stos, hw, all]"),
              std::string::npos)
        << line.err_text;
    EXPECT_EQ(line.err_text.find("unexpected argument"), std::string::npos) << line.err_text;
  }
  // Alone, the word is the input and --inspect the bare summary.
  const CommandLine alone = read_command_line(Strings{"zu-viz", "--inspect", "bogus"});
  ASSERT_TRUE(alone.cli.has_value()) << alone.err_text;
  EXPECT_EQ(alone.cli->input, "bogus");
}

TEST(Prepass, InspectViewLists) {
  for (std::string_view w : {"cpu", "all", "embedded-dsp", "dsp", "header,symbols", " header , symbols "}) {
    EXPECT_TRUE(is_inspect_view_list(w)) << w;
  }
  for (std::string_view w : {"", ",", "cpu,", "Cpu", "hw,symbol", "file.prg"}) {
    EXPECT_FALSE(is_inspect_view_list(w)) << w;
  }
}

}  // namespace
}  // namespace zuviz::cli
