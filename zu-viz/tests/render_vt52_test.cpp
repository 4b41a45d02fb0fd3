/*
 * Checks how VT52 escape strings become readable text in a disassembly listing. Tokens come from
 * the small builders below or from parse_vt52_sequences run on raw bytes, and the same token list
 * feeds both the rendered comment and the label name. A label prefers words from the text, then
 * command words, then a fixed name. The last test joins a rendered comment to a data directive
 * through emit_text_data.
 */
#include "classify/vt52.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "render/data_directives.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

using Tokens = std::vector<Vt52Token>;

// Both argument slots are filled, with zero where fewer are given, so cmd(12, 3) holds {3, 0}.
Vt52Token cmd(std::uint8_t code, std::uint8_t a = 0, std::uint8_t b = 0) {
  return Vt52Command{static_cast<Vt52Code>(code), {a, b}};
}
Vt52Token text(const char* s) { return Vt52Text{s}; }
Vt52Token ctl(std::uint8_t b) { return Vt52Control{b}; }

TEST(Vt52RenderCommands, DisplayTextsAndLabelWords) {
  struct Case {
    std::uint8_t code;
    std::array<std::uint8_t, 2> args;
    const char* display;
    const char* word;  // empty: none
  };
  // Code 25 shows its first argument in hex: 'z' is 0x7A, hence [ESC 7A]. A command with an empty
  // word still displays but has nothing to add to a label.
  const Case cases[] = {
      {0, {}, "[Up]", ""},
      {1, {}, "[Down]", ""},
      {2, {}, "[Right]", ""},
      {3, {}, "[Left]", ""},
      {4, {}, "[Clear & home]", "CLS"},
      {5, {}, "[Home]", "HOME"},
      {6, {}, "[Rev index]", ""},
      {7, {}, "[Clear to EOS]", "CLEAR_EOS"},
      {8, {}, "[Clear to EOL]", "CLEAR_EOL"},
      {9, {}, "[Ins line]", "INS_LINE"},
      {10, {}, "[Del line]", "DEL_LINE"},
      {11, {5, 16}, "[Pos (5,16)]", "POS"},
      {11, {0, 0}, "[Pos (0,0)]", "POS"},
      {12, {3, 0}, "[Fg 3]", "COLOR"},
      {13, {15, 0}, "[Bg 15]", "BGCOLOR"},
      {14, {}, "[Clear to SOS]", ""},
      {15, {}, "[Show cursor]", "SHOW_CURSOR"},
      {16, {}, "[Hide cursor]", "HIDE_CURSOR"},
      {17, {}, "[Save pos]", "SAVE_POS"},
      {18, {}, "[Restore pos]", "RESTORE_POS"},
      {19, {}, "[Clear line]", "CLEAR_LINE"},
      {20, {}, "[Clear to SOL]", ""},
      {21, {}, "[Inverse on]", "INVERSE_ON"},
      {22, {}, "[Inverse off]", "INVERSE_OFF"},
      {23, {}, "[Wrap on]", "WRAP_ON"},
      {24, {}, "[Wrap off]", "WRAP_OFF"},
      {25, {'z', 0}, "[ESC 7A]", ""},
      {25, {'0', 0}, "[ESC 30]", ""},
  };
  for (const auto& c : cases) {
    const auto code = static_cast<Vt52Code>(c.code);
    // The unary plus widens the byte to int, so a failure prints a number and not a character.
    EXPECT_EQ(describe_vt52_command(Vt52Command{code, c.args}), c.display) << +c.code;
    const std::string_view word = c.word;
    EXPECT_EQ(vt52_label_word(code), word.empty() ? std::nullopt : std::optional(word)) << +c.code;
  }
}

// The scanner's tokens of real bytes render as the listing comment.
TEST(Vt52RenderTokens, ParsedStrings) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    const char* comment;
  };
  // Position bytes are offset by 0x20: 0x25 gives 5 and 0x30 gives 16, while 0x10 lies below the
  // offset and becomes 0 instead of wrapping. Colour byte 0xF3 ends up as 3, its low four bits.
  // The closing zero byte leaves no trace in the comment.
  const Case cases[] = {
      {{0x1B, 'E', 'H', 'e', 'l', 'l', 'o', 0x0D, 0x0A, 0x00}, "[Clear & home] \"Hello\"\\r\\n"},
      {{0x1B, 'Y', 0x25, 0x30}, "[Pos (5,16)]"},
      {{0x1B, 'Y', 0x10, 0x30}, "[Pos (0,16)]"},
      {{0x1B, 'b', 0xF3}, "[Fg 3]"},
      {{0x1B, 'z'}, "[ESC 7A]"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_vt52_sequences(c.bytes);
    ASSERT_TRUE(parsed.has_value()) << c.comment;
    EXPECT_EQ(render_vt52_tokens(parsed->tokens), c.comment);
  }
}

TEST(Vt52RenderTokens, CommentText) {
  struct Case {
    Tokens tokens;
    const char* expected;
  };
  // A text is set off by a space from the token before it and from a command after it, while
  // control bytes attach directly. The literal is split after \x9F because the hex escape would
  // otherwise take the e as another digit.
  const Case cases[] = {
      {{cmd(4), text("Hello"), ctl(0x0D), ctl(0x0A)}, "[Clear & home] \"Hello\"\\r\\n"},
      {{cmd(11, 5, 16)}, "[Pos (5,16)]"},
      {{cmd(5), cmd(7)}, "[Home][Clear to EOS]"},  // commands follow without a space
      {{text("A"), cmd(12, 3)}, "\"A\" [Fg 3]"},
      {{text("A"), text("B")}, "\"A\" \"B\""},
      {{text("A"), ctl(0x0A), text("B")}, "\"A\"\\n \"B\""},
      {{ctl(0x07), ctl(0x08), ctl(0x09)}, "[BELL][BS]\\t"},
      {{cmd(25, 'z'), text("x")}, "[ESC 7A] \"x\""},
      {{text("Gr\xC3\xBC\xC3\x9F" "e")}, "\"Gr\xC3\xBC\xC3\x9F" "e\""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(render_vt52_tokens(c.tokens), c.expected) << c.expected;
}

TEST(Vt52RenderLabels, TextBeatsCommandsAndWordsCountOnce) {
  struct Case {
    Tokens tokens;
    const char* plain;
    const char* label;
  };
  // Repeated words keep their first place, so codes 5, 5, 7, 5 give HOME_CLEAR_EOS. CLS on its own
  // is spelled CLEAR_SCREEN, but stays CLS beside another word. Text pieces are joined by one
  // space and trimmed at the ends.
  const Case cases[] = {
      {{cmd(4)}, "", "VT52_CLEAR_SCREEN"},
      {{cmd(5), cmd(7)}, "", "VT52_HOME_CLEAR_EOS"},
      {{cmd(0)}, "", "VT52_STR"},
      {{}, "", "VT52_STR"},
      {{cmd(4), cmd(11, 1, 2), text("Game Over"), ctl(0x0D)}, "Game Over", "VT52_GAME_OVER"},
      {{cmd(5), cmd(5), cmd(7), cmd(5)}, "", "VT52_HOME_CLEAR_EOS"},
      {{cmd(4), cmd(4)}, "", "VT52_CLEAR_SCREEN"},
      {{cmd(4), cmd(5)}, "", "VT52_CLS_HOME"},
      {{cmd(0), cmd(16), cmd(25, 'z')}, "", "VT52_HIDE_CURSOR"},
      {{cmd(4), text("  !!  ")}, "!!", "VT52_CLEAR_SCREEN"},  // text without a word
      {{text(" Score:"), cmd(11, 0, 0), text("100 ")}, "Score: 100", "VT52_SCORE_100"},
      {{text("a"), text(" b"), text("c"), text("")}, "a b c", "VT52_A_B_C"},
      {{text("x"), text(""), text("y")}, "x y", "VT52_X_Y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vt52_plain_text(c.tokens), c.plain) << c.label;
    EXPECT_EQ(vt52_label_name(c.tokens), c.label) << c.label;
  }
}

TEST(Vt52RenderTokens, CommentOnTheFirstDataLine) {
  const Tokens tokens{cmd(4), text("Hello"), ctl(0x0D), ctl(0x0A)};
  // The backslash pairs from the renderer are visible characters; the newline added here is the
  // one that ends the listing line.
  const std::string comment = " ; VT52: " + render_vt52_tokens(tokens) + "\n";
  const std::vector<std::uint8_t> bytes{0x1B, 'E', 'H', 'e', 'l', 'l', 'o', 0x0D, 0x0A, 0x00};
  ListingWriter w;
  emit_text_data(w, bytes, 0x100, "    ", comment);
  EXPECT_EQ(w.text, "    dc.b    $1B,\"EHello\",$0D,$0A,$00 ; VT52: [Clear & home] \"Hello\"\\r\\n\n");
}

}  // namespace
}  // namespace zuviz
