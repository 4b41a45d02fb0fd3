// How the tool presents itself on the terminal: colour, Unicode marks, the
// status line and the masthead, decided once per run; the painter that wraps
// texts in ANSI SGR sequences; and the masthead in its three forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/paint_text.hpp"

namespace vq::fs {
class Environment;
}

namespace zuviz::cli {

class Terminal;

enum class MastheadLevel : std::uint8_t { None = 0, Line = 1, Logo = 2 };

struct DisplayStyle {
  bool colour = false;
  // False with --ascii: marks, spinner frames and the logo use plain ASCII.
  bool unicode = true;
  bool status_line = false;
  MastheadLevel masthead = MastheadLevel::None;

  friend bool operator==(const DisplayStyle&, const DisplayStyle&) = default;
};

// The options that shape the display, as the command line gave them.
struct DisplayOptions {
  enum class Colour : std::uint8_t { Auto, Always, Never };

  bool json = false;
  bool quiet = false;
  bool ascii = false;
  Colour color = Colour::Auto;
  // --banner none|line|logo; absent when not given.
  std::optional<MastheadLevel> banner;
};

// The terminal test is made on standard output even though everything it
// governs goes to standard error: a listing piped into a file should not be
// announced with a spinner. Only NO_COLOR is consulted, and only under auto.
DisplayStyle decide_display_style(const DisplayOptions& options, const Terminal& terminal,
                                  const vq::fs::Environment& env);

// The painter and its styles live with the library, whose text tables paint
// their headers too.
using zuviz::kBoldCyan;
using zuviz::kBoldGreen;
using zuviz::kBoldRed;
using zuviz::kBoldYellow;
using zuviz::kDim;
using zuviz::paint_text;
using zuviz::TextColour;
using zuviz::TextStyle;

// The roles the run driver paints.
inline constexpr TextStyle kErrorLabelStyle = kBoldRed;     // "zu-viz: error:"
inline constexpr TextStyle kWarningLabelStyle = kBoldCyan;  // "zu-viz: warning:"
inline constexpr TextStyle kNoteLabelStyle = kBoldCyan;     // "note:"
inline constexpr TextStyle kNoteTextStyle = kDim;

// "zu-viz {version} - {notice of rights}", without a line end; also the text
// of --version.
std::string one_line_banner(std::string_view version);

// "zu-viz {version} · 68k disassembler".
std::string masthead_tagline(std::string_view version);

// The block of the logo level, blank lines before and after included.
std::string print_masthead(const DisplayStyle& style, std::string_view tagline);

// Writes the masthead of the style's level to standard error. A failed write
// is ignored: the masthead is decoration.
void emit_masthead(Terminal& terminal, const DisplayStyle& style, std::string_view version);

}  // namespace zuviz::cli
