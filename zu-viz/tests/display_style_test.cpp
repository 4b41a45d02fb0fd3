/*
 * Checks how display options, terminal and environment settle a display style, and what text is
 * then written from it. The decision table builds a scripted terminal and a mock environment
 * afresh for each row, calls decide_display_style and compares the four fields of the answer. The
 * paint and masthead tests leave the decision out and pass hand-built styles straight to the
 * painting and masthead functions, so a fault shows up in the half that has it. Escape sequences
 * are spelled out byte by byte in the expected text.
 */
#include "main/display_style.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vq/fs/environment.hpp>

#include "main/terminal.hpp"

namespace zuviz::cli {
namespace {

using Colour = DisplayOptions::Colour;

constexpr MastheadLevel kNone = MastheadLevel::None;
constexpr MastheadLevel kLine = MastheadLevel::Line;
constexpr MastheadLevel kLogo = MastheadLevel::Logo;

// The terminal test must be made on standard output: standard error always
// answers the opposite here, so a decision made on it shows up as a failure.
ScriptedTerminal terminal_with_stdout(bool stdout_tty) {
  ScriptedTerminalSetup setup;
  setup.stdout_is_terminal = stdout_tty;
  setup.stderr_is_terminal = !stdout_tty;
  setup.colour_enabled = !stdout_tty;  // the terminal's own colour query plays no part either
  return ScriptedTerminal(setup);
}

vq::fs::MockEnvironment env_with(bool no_color) {
  auto env = vq::fs::MockEnvironment::empty();
  // Only NO_COLOR counts; these two must be ignored by the decision.
  env.set_var("CLICOLOR_FORCE", "1");
  // By their usual convention the two pull opposite ways: the first would force colour into a
  // file, the second would take it from a terminal. A decision that read either one would fail
  // "auto, file" or "auto, tty".
  env.set_var("CLICOLOR", "0");
  if (no_color) env.set_var("NO_COLOR", "");
  return env;
}

struct StyleCase {
  const char* name;
  DisplayOptions options;
  bool stdout_tty;
  bool no_color;
  DisplayStyle expected;
};

// No banner value is not the same as kNone: "auto, tty" leaves it out and gets the logo, while
// "auto, tty, none" passes kNone and gets no masthead.
DisplayOptions opts(Colour color, std::optional<MastheadLevel> banner = std::nullopt) {
  DisplayOptions o;
  o.color = color;
  o.banner = banner;
  return o;
}

// Takes the options by value, so it can be laid over the result of opts. The flags are positional:
// true, false, false is json alone.
DisplayOptions with_flags(DisplayOptions o, bool json, bool quiet, bool ascii) {
  o.json = json;
  o.quiet = quiet;
  o.ascii = ascii;
  return o;
}

DisplayStyle style(bool colour, bool status_line, MastheadLevel masthead, bool unicode = true) {
  DisplayStyle s;
  s.colour = colour;
  s.unicode = unicode;
  s.status_line = status_line;
  s.masthead = masthead;
  return s;
}

// The expected values follow a pattern. Always and Never fix the colour, and Auto gives colour on
// a terminal without NO_COLOR. The status line is on when there is colour or a terminal. Without a
// banner the masthead is the logo with colour, the single line with a status line but no colour,
// and otherwise nothing: "never, tty" gives false, true, kLine.
TEST(DisplayStyleDecision, ColourTerminalAndBannerTable) {
  // The first row has a file and NO_COLOR at once and still expects colour, so an explicit Always
  // outranks both. The two ascii rows are the ones that expect unicode off, and "ascii, quiet"
  // shows that quiet leaves that field alone.
  const std::vector<StyleCase> cases = {
      // The six rows of the colour table, --banner not given.
      {"always, file", opts(Colour::Always), false, true, style(true, true, kLogo)},
      {"always, tty", opts(Colour::Always), true, false, style(true, true, kLogo)},
      {"auto, tty", opts(Colour::Auto), true, false, style(true, true, kLogo)},
      {"auto, tty, NO_COLOR", opts(Colour::Auto), true, true, style(false, true, kLine)},
      {"auto, file", opts(Colour::Auto), false, false, style(false, false, kNone)},
      {"auto, file, NO_COLOR", opts(Colour::Auto), false, true, style(false, false, kNone)},
      {"never, tty", opts(Colour::Never), true, false, style(false, true, kLine)},
      {"never, file", opts(Colour::Never), false, false, style(false, false, kNone)},
      // --banner decides the masthead alone.
      {"never, tty, logo", opts(Colour::Never, kLogo), true, false, style(false, true, kLogo)},
      {"auto, tty, none", opts(Colour::Auto, kNone), true, false, style(true, true, kNone)},
      {"auto, file, line", opts(Colour::Auto, kLine), false, false, style(false, false, kLine)},
      // --json and --quiet switch everything off, whatever else is given.
      {"json, always", with_flags(opts(Colour::Always), true, false, false), true, false, style(false, false, kNone)},
      {"quiet, logo", with_flags(opts(Colour::Auto, kLogo), false, true, false), true, false,
       style(false, false, kNone)},
      // --ascii changes the marks only.
      {"ascii, always", with_flags(opts(Colour::Always), false, false, true), false, false,
       style(true, true, kLogo, false)},
      {"ascii, quiet", with_flags(opts(Colour::Always), false, true, true), true, false,
       style(false, false, kNone, false)},
  };
  for (const StyleCase& c : cases) {
    const ScriptedTerminal term = terminal_with_stdout(c.stdout_tty);
    const auto env = env_with(c.no_color);
    const DisplayStyle got = decide_display_style(c.options, term, env);
    // These checks don't stop the test, so a bad row reports each wrong field under its name and
    // the later rows still run.
    EXPECT_EQ(got.colour, c.expected.colour) << c.name;
    EXPECT_EQ(got.status_line, c.expected.status_line) << c.name;
    EXPECT_EQ(got.masthead, c.expected.masthead) << c.name;
    EXPECT_EQ(got.unicode, c.expected.unicode) << c.name;
  }
}

TEST(DisplayPaint, StylesWriteTheirExactSequences) {
  struct Case {
    TextStyle style;
    std::string expected;
  };
  // The order within a sequence is part of the contract: bold comes before the colour, and one
  // reset closes both.
  const std::vector<Case> cases = {
      {kBoldRed, "\x1b[1m\x1b[31mzu-viz: error:\x1b[0m"},
      {kBoldGreen, "\x1b[1m\x1b[32mzu-viz: error:\x1b[0m"},
      {kBoldYellow, "\x1b[1m\x1b[33mzu-viz: error:\x1b[0m"},
      {kBoldCyan, "\x1b[1m\x1b[36mzu-viz: error:\x1b[0m"},
      {kDim, "\x1b[2mzu-viz: error:\x1b[0m"},
      {TextStyle{}, "zu-viz: error:"},  // nothing to apply: no reset either
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paint_text(true, c.style, "zu-viz: error:"), c.expected);
    // With colour off even a bold style must give back the bare text.
    EXPECT_EQ(paint_text(false, c.style, "zu-viz: error:"), "zu-viz: error:");
  }
  EXPECT_EQ(paint_text(true, kErrorLabelStyle, "x"), paint_text(true, kBoldRed, "x"));
  // Warnings are expected in bold cyan, not in the bold yellow one might look for.
  EXPECT_EQ(paint_text(true, kWarningLabelStyle, "x"), paint_text(true, kBoldCyan, "x"));
  EXPECT_EQ(paint_text(true, kNoteTextStyle, "x"), paint_text(true, kDim, "x"));
}

// Counts code points, not bytes, by skipping UTF-8 continuation bytes, whose top two bits are 10.
// U+2588 is E2 96 88 and counts once. The text must be valid UTF-8, since nothing here checks it.
std::size_t scalar_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(DisplayMasthead, AsciiForm) {
  // Turning unicode off replaces the logo by the "==" marks but leaves the tagline as it is, so
  // the middle dot stays in the expected text.
  DisplayStyle plain = style(false, true, kLogo, false);
  EXPECT_EQ(print_masthead(plain, masthead_tagline("0.11.36")),
            "\n  == TESSALVORN ==\n  zu-viz 0.11.36 \u00b7 68k disassembler\n\n");

  // The wordmark and the tagline are painted and reset separately; the marks and the indent stay
  // outside the sequences.
  DisplayStyle painted = style(true, true, kLogo, false);
  EXPECT_EQ(print_masthead(painted, "tag"),
            "\n  == \x1b[1m\x1b[36mTESSALVORN\x1b[0m ==\n  \x1b[2mtag\x1b[0m\n\n");
}

TEST(DisplayMasthead, UnicodeLogoRows) {
  const std::string tagline = masthead_tagline("0.11.36");
  // Colour is off here so that the logo cells follow the indent directly and can be decoded
  // without stepping over escape sequences.
  const std::string block = print_masthead(style(false, true, kLogo), tagline);
  const std::vector<std::string> lines = split_captured_lines(block);
  // The five lines are a blank one, three logo rows and a blank one. The count must hold before
  // the rows are indexed below.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[4], "");
  ASSERT_EQ(block.back(), '\n');
  EXPECT_EQ(block.find('\x1b'), std::string::npos);

  const std::string after_logo[3] = {"", "   TESSALVORN", "   " + tagline};
  for (int row = 1; row <= 3; ++row) {
    const std::string& line = lines[row];
    ASSERT_EQ(line.substr(0, 2), "  ") << row;
    // Decode the nine logo cells one scalar value at a time.
    std::string_view rest = std::string_view(line).substr(2);
    for (int cell = 0; cell < 9; ++cell) {
      ASSERT_FALSE(rest.empty()) << "row " << row << " is shorter than nine cells";
      std::size_t len = 1;
      // The permitted glyphs are a blank of one byte and three block characters of three bytes
      // each, so the lead byte is enough to tell the length. Another character fails the
      // comparison that follows.
      if (static_cast<unsigned char>(rest[0]) >= 0xE0) len = 3;
      const std::string_view glyph = rest.substr(0, len);
      EXPECT_TRUE(glyph == " " || glyph == "\u2588" || glyph == "\u2580" || glyph == "\u2584")
          << "row " << row << " cell " << cell << ": " << glyph;
      rest.remove_prefix(len);
    }
    EXPECT_EQ(rest, after_logo[row - 1]) << row;
  }
  // Wordmark and tagline start in the same column.
  EXPECT_EQ(scalar_count(lines[2].substr(0, lines[2].find('T'))),
            scalar_count(lines[3].substr(0, lines[3].find('z'))));
}

TEST(DisplayMasthead, UnicodeLogoPainted) {
  const std::string block = print_masthead(style(true, true, kLogo), "tag");
  const std::vector<std::string> lines = split_captured_lines(block);
  ASSERT_EQ(lines.size(), 5u);
  for (int row = 1; row <= 3; ++row) {
    // The nine here is a byte count, not the nine logo cells: the bold sequence takes four bytes
    // and the yellow one five, after two blanks of indent.
    EXPECT_EQ(lines[row].substr(0, 2 + 9), "  \x1b[1m\x1b[33m") << row;
  }
  // A search is enough, because the cells in front of the text are checked one by one in the
  // unpainted test.
  EXPECT_NE(lines[2].find("   \x1b[1m\x1b[36mTESSALVORN\x1b[0m"), std::string::npos);
  EXPECT_NE(lines[3].find("   \x1b[2mtag\x1b[0m"), std::string::npos);
}

TEST(DisplayMasthead, EmissionByLevel) {
  struct Case {
    DisplayStyle style;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {style(true, true, kNone), ""},
      {style(true, true, kLine), "zu-viz 0.11.36 - (c) 2026 the zu-viz authors\n"},  // the banner is never painted
      {style(false, true, kLogo, false), "\n  == TESSALVORN ==\n  zu-viz 0.11.36 \u00b7 68k disassembler\n\n"},
  };
  for (const Case& c : cases) {
    ScriptedTerminal term;
    emit_masthead(term, c.style, "0.11.36");
    EXPECT_EQ(term.captured_stderr(), c.expected);
    // The masthead belongs on standard error at each level, so a redirected standard output holds
    // none of it.
    EXPECT_EQ(term.captured_stdout(), "");
  }
}

}  // namespace
}  // namespace zuviz::cli
