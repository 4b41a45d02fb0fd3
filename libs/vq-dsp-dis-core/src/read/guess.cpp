#include <algorithm>
#include <cstddef>

#include "vq/dsp_dis/readers.hpp"

namespace vq::dsp_dis {

namespace {

// A file's contents decide from this many bytes at most.
constexpr std::size_t kGuessWindow = 512;

bool is_guess_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_hex_digit_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string_view trim_guess_blanks(std::string_view s) {
  while (!s.empty() && is_guess_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_guess_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<DspInputFormat> format_of_extension(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(last.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext == "out") return DspInputFormat::WordListing;
  if (ext == "lod") return DspInputFormat::Lod;
  if (ext == "p56") return DspInputFormat::P56;
  if (ext == "dsp") return DspInputFormat::Cooked;
  return std::nullopt;
}

}  // namespace

DspInputFormat guess_dsp_file_format(std::string_view file_name, std::span<const std::uint8_t> bytes) {
  if (const auto by_name = format_of_extension(file_name)) return *by_name;
  const std::span<const std::uint8_t> window = bytes.first(std::min(bytes.size(), kGuessWindow));
  if (std::ranges::find(window, std::uint8_t{0}) != window.end()) return DspInputFormat::Cooked;
  std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_guess_blanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    if (line.front() == '_') return DspInputFormat::Lod;
    const char first = line.front();
    const bool record_letter = first == 'F' || first == 'I' || first == 'P' || first == 'X' || first == 'Y';
    if (record_letter && line.size() > 1 && (line[1] == ' ' || line[1] == '\t')) {
      const std::string_view rest = trim_guess_blanks(line.substr(1));
      if (!rest.empty() && is_hex_digit_char(rest.front())) return DspInputFormat::WordListing;
    }
    return DspInputFormat::Cooked;
  }
  return DspInputFormat::Cooked;
}

}  // namespace vq::dsp_dis
