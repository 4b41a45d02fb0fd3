#include "main/prepass.hpp"

#include "disk/selection.hpp"
#include "main/cli_definition.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>

namespace zuviz::cli {
namespace {

bool is_export_option(std::string_view word) {
  for (std::string_view stem : {std::string_view("--export-dsp"), std::string_view("--extract-dsp")}) {
    if (!word.starts_with(stem)) continue;
    const auto rest = word.substr(stem.size());
    if (rest.empty() || rest == "-all" || rest == "-asm" || rest == "-lod" || rest == "-bin" || rest == "-p56") {
      return true;
    }
  }
  return false;
}

bool starts_with_dash(std::string_view w) { return !w.empty() && w[0] == '-'; }

// Length of the Unicode White_Space character that `s` starts with (0 if none).
std::size_t leading_space(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t k) { return k < s.size() ? static_cast<std::uint8_t>(s[k]) : 0; };
  if ((b(0) >= 0x09 && b(0) <= 0x0D) || b(0) == 0x20) return 1;
  if (b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (b(0) == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (b(0) == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) &&
      b(2) >= 0x80) {
    return 3;
  }
  if (b(0) == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

std::string_view trim(std::string_view s) {
  while (auto n = leading_space(s)) s.remove_prefix(n);
  while (!s.empty()) {
    std::size_t cut = 0;
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (leading_space(s.substr(s.size() - len)) == len) {
        cut = len;
        break;
      }
    }
    if (cut == 0) break;
    s.remove_suffix(cut);
  }
  return s;
}

bool inspect_value_word(std::string_view next) { return !starts_with_dash(next) && is_inspect_view_list(next); }

bool disk_value_word(std::string_view next) {
  return next == "boot" || next == "all" || (!starts_with_dash(next) && accepts_disk_selection(next));
}

bool is_color_word(std::string_view w) { return w == "always" || w == "never" || w == "auto"; }
bool is_banner_word(std::string_view w) { return w == "none" || w == "line" || w == "logo"; }

// Whether the parser will find a positional word elsewhere than at the
// candidate value `candidate` of an export option or of `--inspect`.
bool other_positional_exists(std::span<const std::string> words, std::size_t candidate) {
  bool after_marker = false;
  std::size_t j = 1;
  while (j < words.size()) {
    if (j == candidate) {
      ++j;
      continue;
    }
    const std::string_view w = words[j];
    if (after_marker) return true;
    const bool has_next = j + 1 < words.size();
    if (w == "--") {
      after_marker = true;
      j += 1;
    } else if (w == "--disk" && has_next) {
      j += disk_value_word(words[j + 1]) ? 2 : 1;
    } else if (w == "--color" && has_next) {
      j += is_color_word(words[j + 1]) ? 2 : 1;
    } else if (w == "--banner" && has_next) {
      j += is_banner_word(words[j + 1]) ? 2 : 1;
    } else if (w == "--inspect" && has_next) {
      j += inspect_value_word(words[j + 1]) ? 2 : 1;
    } else if (takes_value_word(w)) {
      j += 2;
    } else if (!starts_with_dash(w)) {
      return true;
    } else {
      j += 1;
    }
  }
  return false;
}

}  // namespace

// The option words whose next word is always their value, so that a value
// that looks like one of the rewritten options is never rewritten: every
// name of an option whose value is required. `--color` and `--banner` have
// rules of their own, which join only the values they accept.
std::span<const std::string> value_taking_words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    const Command command = build_cli_command(Command(std::string(kCommandName)));
    for (const OptionDecl& d : command.options) {
      const bool takes_value = d.kind == ArgKind::kSingle || d.kind == ArgKind::kRepeatable;
      if (!takes_value || d.optional_value || d.id == "color" || d.id == "banner") continue;
      if (!d.long_name.empty()) out.push_back("--" + std::string(d.long_name));
      if (d.short_name != 0) out.push_back(std::string("-") + d.short_name);
      for (const std::string_view aliases : {d.shown_aliases, d.hidden_aliases}) {
        for_each_word(aliases, [&](std::string_view alias) { out.push_back("--" + std::string(alias)); });
      }
    }
    return out;
  }();
  return words;
}

bool takes_value_word(std::string_view word) {
  const auto words = value_taking_words();
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_inspect_view_list(std::string_view word) {
  if (word.empty()) return false;
  while (true) {
    const auto cut = word.find(',');
    const auto piece = trim(word.substr(0, cut));
    if (!is_inspect_view_name(piece)) return false;
    if (cut == std::string_view::npos) return true;
    word.remove_prefix(cut + 1);
  }
}

bool accepts_disk_selection(std::string_view text) { return disk::parse_disk_spec(text).has_value(); }

std::vector<std::string> prepass_arguments(std::span<const std::string> args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string_view word = args[i];
    const bool has_next = i + 1 < args.size();
    const std::string_view next = has_next ? std::string_view(args[i + 1]) : std::string_view();
    if (word == "--disk") {
      if (has_next && disk_value_word(next)) {
        out.push_back("--disk=" + args[i + 1]);
        i += 2;
      } else {
        out.emplace_back("--disk=all");
        i += 1;
      }
    } else if (word == "--color") {
      if (has_next && is_color_word(next)) {
        out.push_back("--color=" + args[i + 1]);
        i += 2;
      } else {
        out.emplace_back("--color=always");
        i += 1;
      }
    } else if (word == "--banner" && has_next && is_banner_word(next)) {
      out.push_back("--banner=" + args[i + 1]);
      i += 2;
    } else if (word == "--inspect" && has_next &&
               (inspect_value_word(next) || (!starts_with_dash(next) && other_positional_exists(args, i + 1)))) {
      // A word that is no view list is still the view when the input is
      // named elsewhere: the parser then refuses the view by name, with the
      // list of views, rather than calling the input a stray argument.
      out.push_back("--inspect=" + args[i + 1]);
      i += 2;
    } else if (is_export_option(word) && has_next && !starts_with_dash(next)) {
      if (other_positional_exists(args, i + 1)) {
        out.push_back(args[i] + "=" + args[i + 1]);
        i += 2;
      } else {
        out.push_back(args[i]);
        i += 1;
      }
    } else if (takes_value_word(word) && has_next) {
      out.push_back(args[i]);
      out.push_back(args[i + 1]);
      i += 2;
    } else {
      out.push_back(args[i]);
      i += 1;
    }
  }
  return out;
}

}  // namespace zuviz::cli
