#include "core/paint_text.hpp"

namespace zuviz {
namespace {

std::string_view colour_code(TextColour c) {
  switch (c) {
    case TextColour::Red: return "\x1b[31m";
    case TextColour::Green: return "\x1b[32m";
    case TextColour::Yellow: return "\x1b[33m";
    case TextColour::Cyan: return "\x1b[36m";
    case TextColour::None: break;
  }
  return {};
}

}  // namespace

std::string paint_text(bool colour, TextStyle style, std::string_view text) {
  if (!colour) return std::string(text);
  const std::string_view fg = colour_code(style.foreground);
  if (!style.bold && !style.dim && fg.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  if (style.bold) out += "\x1b[1m";
  if (style.dim) out += "\x1b[2m";
  out += fg;
  out += text;
  out += "\x1b[0m";
  return out;
}

}  // namespace zuviz
