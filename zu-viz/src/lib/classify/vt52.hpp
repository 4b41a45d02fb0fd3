// VT-52 escape sequences in strings, as the listing shows them: the display
// text and label word of each command, the comment text of a decoded string
// (" ; VT52: {}" on its first data line), and the label the naming pass gives
// such a string. The string scanner splits the bytes into the tokens.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "classify/strings.hpp"

namespace zuviz {

// "[Clear & home]", "[Pos (5,16)]", "[Fg 3]", "[ESC 7A]" ...
std::string describe_vt52_command(const Vt52Command& command);

// The label word of a command ("CLS", "HOME", "POS" ...); none for the
// commands that name nothing.
std::optional<std::string_view> vt52_label_word(Vt52Code code);

// The comment body: text runs in double quotes (after a space unless at the
// start or after a space), commands by name (after a space when following a
// quote), control codes as [BELL], [BS], \t, \n, \r.
std::string render_vt52_tokens(std::span<const Vt52Token> tokens);

// The text runs joined with single spaces where they do not already meet at
// one, trimmed.
std::string vt52_plain_text(std::span<const Vt52Token> tokens);

// "VT52_" and the word of the string's text; without text the commands'
// label words, each once ("VT52_CLEAR_SCREEN" for a lone clear screen,
// "VT52_STR" when no command has a word).
std::string vt52_label_name(std::span<const Vt52Token> tokens);

}  // namespace zuviz
