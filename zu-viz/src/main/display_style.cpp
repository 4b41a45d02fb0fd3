/*
 * Turns the display options, the terminal test and the environment into one DisplayStyle, then
 * builds and prints the masthead from it. The decision comes first; the printing functions see
 * only the finished style and the version, so they ask neither the terminal nor the environment
 * again. Each masthead is built as a whole string and sent to standard error in one call.
 */
#include "main/display_style.hpp"

#include <array>

#include <fmt/core.h>
#include <vq/fs/environment.hpp>

#include "main/cli_definition.hpp"
#include "main/terminal.hpp"

namespace zuviz::cli {

namespace {

constexpr std::string_view kWordmark = "TESSALVORN";

// "VQ" in half-block glyphs; every row is exactly nine cells wide so that the
// wordmark and the tagline beside rows 2 and 3 start in one column.
constexpr std::array<std::string_view, 3> kLogoRows = {
    "█  █ █▀▀█",
    "▀▄▄▀ █  █",
    " ▀▀  ▀▀█▄",
};

}  // namespace

DisplayStyle decide_display_style(const DisplayOptions& options, const Terminal& terminal,
                                  const vq::fs::Environment& env) {
  DisplayStyle style;
  style.unicode = !options.ascii;
  // JSON and quiet runs leave with colour, status line and masthead still off, so neither an
  // explicit --banner nor colour Always has an effect on them. Only the Unicode choice is already
  // made.
  if (options.json || options.quiet) return style;

  const bool stdout_tty = terminal.terminal_stdout_is_terminal();
  MastheadLevel by_default = MastheadLevel::None;
  switch (options.color) {
    case DisplayOptions::Colour::Always:
      style.colour = true;
      style.status_line = true;
      by_default = MastheadLevel::Logo;
      break;
    case DisplayOptions::Colour::Auto:
      if (stdout_tty) {
        style.colour = !env.has_var("NO_COLOR");
        style.status_line = true;
        // The masthead follows the colour decision: a terminal with NO_COLOR set gets the one-line
        // form, one without it the logo. When standard output is no terminal, Auto leaves all
        // three values off.
        by_default = style.colour ? MastheadLevel::Logo : MastheadLevel::Line;
      }
      break;
    case DisplayOptions::Colour::Never:
      if (stdout_tty) {
        style.status_line = true;
        by_default = MastheadLevel::Line;
      }
      break;
  }
  // An explicit --banner wins over the default in both directions: `logo` shows the logo even when
  // output is piped, and `none` drops it even under Always.
  style.masthead = options.banner.value_or(by_default);
  return style;
}

std::string one_line_banner(std::string_view version) {
  return fmt::format("zu-viz {} - {}", version, kRightsNotice);
}

std::string masthead_tagline(std::string_view version) {
  return fmt::format("zu-viz {} \u00b7 68k disassembler", version);
}

std::string print_masthead(const DisplayStyle& style, std::string_view tagline) {
  const bool c = style.colour;
  std::string out;
  if (style.unicode) {
    out.reserve(200);
    out += "\n";
    out += "  " + paint_text(c, kBoldYellow, kLogoRows[0]) + "\n";
    out += "  " + paint_text(c, kBoldYellow, kLogoRows[1]) + "   " + paint_text(c, kBoldCyan, kWordmark) + "\n";
    out += "  " + paint_text(c, kBoldYellow, kLogoRows[2]) + "   " + paint_text(c, kDim, tagline) + "\n";
    out += "\n";
  } else {
    out.reserve(120);
    out += "\n";
    out += "  == " + paint_text(c, kBoldCyan, kWordmark) + " ==\n";
    out += "  " + paint_text(c, kDim, tagline) + "\n";
    out += "\n";
  }
  return out;
}

void emit_masthead(Terminal& terminal, const DisplayStyle& style, std::string_view version) {
  switch (style.masthead) {
    case MastheadLevel::None:
      return;
    case MastheadLevel::Line:
      (void)terminal.terminal_write_stderr_line(one_line_banner(version));
      return;
    case MastheadLevel::Logo:
      (void)terminal.terminal_write_stderr(print_masthead(style, masthead_tagline(version)));
      return;
  }
}

}  // namespace zuviz::cli
