/*
 * Turns decoded VT-52 tokens into two kinds of text: a readable comment body and a label name.
 * Both draw on one constant table indexed by command code, so a command's display text and its
 * label word stay in the same row. The comment path walks the tokens in order and asks for each
 * command's display text. The label path tries the joined text runs first and falls back to
 * command words only when these give no label word.
 */
#include "classify/vt52.hpp"

#include <array>
#include <cstddef>
#include <variant>

#include <fmt/format.h>

#include "core/text_fields.hpp"
#include "core/text_utils.hpp"

namespace zuviz {
namespace {

// Rows are found by position alone, so a row added or moved must match the numeric value of its
// Vt52Code; otherwise the later codes take the wrong text.
struct CommandRow {
  std::string_view display;  // codes 11, 12, 13 and 25 are formatted with their arguments
  std::string_view word;     // empty: no label word
};

// Indexed by command code.
constexpr std::array<CommandRow, 26> kCommands{{
    {"[Up]", ""},
    {"[Down]", ""},
    {"[Right]", ""},
    {"[Left]", ""},
    {"[Clear & home]", "CLS"},
    {"[Home]", "HOME"},
    {"[Rev index]", ""},
    {"[Clear to EOS]", "CLEAR_EOS"},
    {"[Clear to EOL]", "CLEAR_EOL"},
    {"[Ins line]", "INS_LINE"},
    {"[Del line]", "DEL_LINE"},
    {"[Pos ({},{})]", "POS"},
    {"[Fg {}]", "COLOR"},
    {"[Bg {}]", "BGCOLOR"},
    {"[Clear to SOS]", ""},
    {"[Show cursor]", "SHOW_CURSOR"},
    {"[Hide cursor]", "HIDE_CURSOR"},
    {"[Save pos]", "SAVE_POS"},
    {"[Restore pos]", "RESTORE_POS"},
    {"[Clear line]", "CLEAR_LINE"},
    {"[Clear to SOL]", ""},
    {"[Inverse on]", "INVERSE_ON"},
    {"[Inverse off]", "INVERSE_OFF"},
    {"[Wrap on]", "WRAP_ON"},
    {"[Wrap off]", "WRAP_OFF"},
    {"[ESC {:02X}]", ""},
}};

std::size_t index_of(Vt52Code code) { return static_cast<std::size_t>(code); }

}  // namespace

// Codes with arguments are formatted here, because their table rows hold literal braces that the
// plain look-up at the end would copy out unfilled.
std::string describe_vt52_command(const Vt52Command& command) {
  switch (command.code) {
    case Vt52Code::PositionCursor:
      return fmt::format("[Pos ({},{})]", command.args[0], command.args[1]);
    case Vt52Code::Foreground:
      return fmt::format("[Fg {}]", command.args[0]);
    case Vt52Code::Background:
      return fmt::format("[Bg {}]", command.args[0]);
    case Vt52Code::Other:
      return fmt::format("[ESC {:02X}]", command.args[0]);
    default:
      break;
  }
  // Keeps a code beyond the table from indexing past its end.
  if (index_of(command.code) >= kCommands.size()) return fmt::format("[ESC {:02X}]", command.args[0]);
  return std::string(kCommands[index_of(command.code)].display);
}

std::optional<std::string_view> vt52_label_word(Vt52Code code) {
  const std::size_t i = index_of(code);
  if (i >= kCommands.size() || kCommands[i].word.empty()) return std::nullopt;
  return kCommands[i].word;
}

std::string render_vt52_tokens(std::span<const Vt52Token> tokens) {
  std::string out;
  for (const Vt52Token& token : tokens) {
    if (const auto* command = std::get_if<Vt52Command>(&token)) {
      // Only a closing quote calls for a space, so adjacent commands touch: clear, text Hi, home
      // gives [Clear & home] "Hi" [Home].
      if (!out.empty() && out.back() == '"') out.push_back(' ');
      out.append(describe_vt52_command(*command));
    } else if (const auto* control = std::get_if<Vt52Control>(&token)) {
      switch (control->byte) {
        case 0x07: out.append("[BELL]"); break;
        case 0x08: out.append("[BS]"); break;
        case 0x09: out.append("\\t"); break;
        case 0x0A: out.append("\\n"); break;
        case 0x0D: out.append("\\r"); break;
        default: out.push_back(static_cast<char>(control->byte)); break;
      }
    } else {
      const auto& text = std::get<Vt52Text>(token);
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
      out.push_back('"');
      out.append(text.text);
      out.push_back('"');
    }
  }
  return out;
}

std::string vt52_plain_text(std::span<const Vt52Token> tokens) {
  std::string out;
  for (const Vt52Token& token : tokens) {
    const auto* run = std::get_if<Vt52Text>(&token);
    if (run == nullptr) continue;
    // Commands between runs are skipped, so the space keeps words on either side of a cursor move
    // apart. The empty test must precede front(), which needs a character.
    if (!out.empty() && out.back() != ' ' && (run->text.empty() || run->text.front() != ' ')) {
      out.push_back(' ');
    }
    out.append(run->text);
  }
  return std::string(trim_white(out));
}

std::string vt52_label_name(std::span<const Vt52Token> tokens) {
  if (const auto word = to_label_word(vt52_plain_text(tokens), 20)) return "VT52_" + *word;
  // Each command's word once, in order of first appearance.
  std::array<bool, kCommands.size()> seen{};
  std::string words;
  std::size_t count = 0;
  std::string_view only;
  for (const Vt52Token& token : tokens) {
    const auto* command = std::get_if<Vt52Command>(&token);
    if (command == nullptr) continue;
    const std::size_t i = index_of(command->code);
    // The range test guards the array access after it. Commands without a word are marked too, but
    // never counted.
    if (i >= seen.size() || seen[i]) continue;
    seen[i] = true;
    const auto word = vt52_label_word(command->code);
    if (!word) continue;
    if (!words.empty()) words.push_back('_');
    words.append(*word);
    // Holds the latest word, so it identifies the sole command only when count is 1. Home,
    // position, home yields VT52_HOME_POS.
    only = *word;
    ++count;
  }
  if (count == 0) return "VT52_STR";
  if (count == 1 && only == "CLS") return "VT52_CLEAR_SCREEN";
  return "VT52_" + words;
}

}  // namespace zuviz
