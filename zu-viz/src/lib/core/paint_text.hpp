// Terminal colour for texts that a run shows on a terminal: at most one
// foreground colour and a set of effects, written as ANSI SGR sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuviz {

enum class TextColour : std::uint8_t { None, Red, Green, Yellow, Cyan };

// At most one foreground colour and a set of effects.
struct TextStyle {
  bool bold = false;
  bool dim = false;
  TextColour foreground = TextColour::None;
};

inline constexpr TextStyle kBoldRed{true, false, TextColour::Red};
inline constexpr TextStyle kBoldGreen{true, false, TextColour::Green};
inline constexpr TextStyle kBoldYellow{true, false, TextColour::Yellow};
inline constexpr TextStyle kBoldCyan{true, false, TextColour::Cyan};
inline constexpr TextStyle kDim{false, true, TextColour::None};

// `text` wrapped in the style's sequences (effects, then colour, then the
// text and ESC "[0m") when `colour` is on; an unchanged copy otherwise.
std::string paint_text(bool colour, TextStyle style, std::string_view text);

}  // namespace zuviz
