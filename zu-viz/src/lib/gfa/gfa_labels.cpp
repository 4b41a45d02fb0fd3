/*
 * Turns routine names, workspace descriptions and string literals into label text by dropping
 * affixes, folding ASCII letters to upper case and replacing or skipping other characters. Two
 * inputs can therefore end in the same text. unique_label_name settles that by numbering, against
 * a set of used names that the caller keeps and passes to each call.
 */
#include "gfa/gfa_labels.hpp"

#include <array>
#include <cstdint>

#include "core/text_fields.hpp"
#include "core/text_utils.hpp"

namespace zuviz {
namespace {

bool is_label_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_label_ascii_kept(char c) { return is_label_ascii_letter(c) || (c >= '0' && c <= '9'); }
char label_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The routine name without the run-time library's prefix: "_gfa_", else
// "gfa_", else one leading "_".
std::string_view gfa_label_routine_stem(std::string_view name) {
  // The longest prefix has to come first: with "_" ahead of it, "_gfa_pbox" would keep its "gfa_".
  for (const std::string_view prefix : {"_gfa_", "gfa_", "_"}) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return name;
}

// How many bytes the character at `text[i]` takes, read leniently: a lead
// byte takes the continuation bytes that follow it, up to its length;
// anything else is one byte.
std::size_t gfa_label_char_size(std::string_view text, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  std::size_t wanted = 1;
  // The ranges are the lead bytes of valid UTF-8; C0, C1 and F5 upwards never start a character
  // and count as one byte.
  if (lead >= 0xC2 && lead <= 0xDF) wanted = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) wanted = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) wanted = 4;
  std::size_t size = 1;
  while (size < wanted && i + size < text.size() &&
         (static_cast<std::uint8_t>(text[i + size]) & 0xC0) == 0x80) {
    ++size;
  }
  return size;
}

constexpr std::array<std::string_view, 11> kGfaLabelStopWords = {
    "TO", "OR", "IN", "ON", "AT", "BY", "AND", "FOR", "FROM", "WITH", "LINKS_TO"};

std::string_view trim_label_quotes(std::string_view text) {
  constexpr std::string_view kQuotes = "\"':;=";
  const auto first = text.find_first_not_of(kQuotes);
  // Without this return, substr would throw for an empty text or one made of quote marks only.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kQuotes) - first + 1);
}

}  // namespace

std::string gfa_call_label(std::string_view routine) {
  const std::string_view stem = gfa_label_routine_stem(routine);
  std::string label = "GFA_CALL_";
  for (std::size_t i = 0; i < stem.size();) {
    const char c = stem[i];
    if (is_label_ascii_kept(c)) {
      label += label_upper(c);
      ++i;
    } else {
      label += '_';
      i += gfa_label_char_size(stem, i);
    }
  }
  return label;
}

std::string gfa_workspace_label(std::string_view description) {
  const auto words = split_words(description);
  // A blank description has no words, and front() on an empty list would be undefined.
  const std::string_view word = trim_non_word_chars(words.empty() ? description : words.front());
  std::string label = "GFA_WS_";
  for (const char c : word) label += label_upper(c);
  return label;
}

std::optional<std::string> gfa_text_label_word(std::string_view text) {
  // Refuses paths and file patterns such as "*.PRG", and with them every text that holds a full
  // stop.
  if (text.find_first_of("*./\\") != std::string_view::npos) return std::nullopt;
  text = trim_label_quotes(trim_white(text));
  if (text.size() >= 3) {
    if (text.ends_with(" IS") || text.ends_with(" is")) {
      text = trim_white(text.substr(0, text.size() - 3));
    } else if (text.size() == 3) {
      // Left whole: a three-letter text is the word itself.
    } else if (text.ends_with(" ARE") || text.ends_with(" are")) {
      text = trim_white(text.substr(0, text.size() - 4));
    }
    if (text.size() >= 4 && (text.starts_with("THE ") || text.starts_with("the "))) {
      text = trim_white(text.substr(4));
    }
  }
  std::string word;
  bool in_run = false;
  for (const char c : text) {
    if (is_label_ascii_kept(c)) {
      // A gap gives one "_" however long it is, and none before the first word or after the last.
      if (in_run && !word.empty()) word += '_';
      in_run = false;
      word += label_upper(c);
    } else {
      in_run = true;
    }
  }
  // The size test runs first, so front() never sees an empty word.
  if (word.size() < 2 || word.size() > 24 || !is_label_ascii_letter(word.front())) return std::nullopt;
  for (const std::string_view stop : kGfaLabelStopWords) {
    if (word == stop) return std::nullopt;
  }
  return word;
}

std::string unique_label_name(std::string wanted, std::unordered_set<std::string>& used) {
  std::string name = wanted;
  // With SCORE and SCORE_2 taken, the name becomes SCORE_3.
  for (std::uint64_t counter = 2; used.contains(name); ++counter) {
    name = wanted + "_" + std::to_string(counter);
  }
  used.insert(name);
  return name;
}

}  // namespace zuviz
