#include "render/data_runs.hpp"

#include <algorithm>

#include "classify/strings.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEsc = 0x1B;

// The opening "[n][" of a GEM alert.
bool starts_alert(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == '[' && vq::is_ascii_digit(b[1]) && b[2] == ']' && b[3] == '[';
}

// A NUL-terminated run this long reads as text on its score alone: format
// texts such as "%02d:%02d %s" hold fewer letters than the letter tests
// ask for, and a run of eight printable bytes ended by NUL that scores as
// text is a string, not a table of numbers. The bar stands above the score
// that punctuation for 40 per cent or more leaves (at most 65): bitmap rows
// such as "`p><<>ff" are printable too.
constexpr std::size_t kScoredTextLength = 8;
constexpr std::uint8_t kScoredTextMinScore = 70;

bool scores_as_text(std::span<const std::uint8_t> run) {
  return run.size() >= kScoredTextLength &&
         std::all_of(run.begin(), run.end(), [](std::uint8_t b) { return is_printable_byte(b); }) &&
         score_string(run, StringTerm::Nul, 0, StringRegion::Data) >= kScoredTextMinScore;
}

}  // namespace

std::size_t count_text_letters(std::span<const Vt52Token> tokens) {
  std::size_t letters = 0;
  for (const Vt52Token& t : tokens) {
    if (const auto* text = std::get_if<Vt52Text>(&t)) {
      for (const char c : text->text)
        letters += vq::is_ascii_letter(static_cast<std::uint8_t>(c)) ? 1 : 0;
    }
  }
  return letters;
}

std::size_t find_string_start(std::span<const std::uint8_t> bytes, std::size_t length) {
  const std::size_t n = std::min(length, bytes.size());
  if (n < 2) return length < 2 ? 1 : length;
  // Alerts and VT-52 texts end with a NUL: past the last one neither can
  // start, and hostile bytes full of ESC or "[1][" cost no rescans there.
  std::size_t nul_end = n;  // one past the last NUL, 0 when there is none
  while (nul_end > 0 && bytes[nul_end - 1] != kNul) --nul_end;
  Vt52TextScan vt52(bytes.first(n));
  std::size_t k = 1;
  while (k < n) {
    if (!is_printable_byte(bytes[k])) {
      if (bytes[k] == kEsc && k < nul_end && vt52.text_at(k)) return k;
      ++k;
      continue;
    }
    // A printable run [k, e): its letters fall from one start to the next,
    // so only its first byte can pass the letter test, and only the start
    // of its trailing digits the number test (any later digit follows a
    // digit). Each run is read a fixed number of times.
    std::size_t e = k;
    std::size_t letters = 0;
    while (e < n && is_printable_byte(bytes[e])) letters += vq::is_ascii_letter(bytes[e++]) ? 1 : 0;
    std::size_t d0 = e;
    while (d0 > k && vq::is_ascii_digit(bytes[d0 - 1])) --d0;
    const bool at_end = e == n;
    const bool ends_line = at_end || bytes[e] == kNul || bytes[e] == kLf || bytes[e] == kCr;
    const bool nul_follows = !at_end && bytes[e] == kNul;
    const bool mixed_digits =
        std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(d0),
                    bytes.begin() + static_cast<std::ptrdiff_t>(e),
                    [&](std::uint8_t b) { return b != bytes[d0]; });
    // An alert that fails from one "[" of the run fails from every later
    // one too: past the run's printable bytes both read the same bytes, and
    // the later one is only shorter. One try per run keeps "[1][" repeated
    // without end linear.
    bool alert_tried = false;
    for (std::size_t j = k; j < e; ++j) {
      if (!alert_tried && j < nul_end && starts_alert(bytes.subspan(j, e - j))) {
        if (match_alert_string_at(0, bytes.subspan(j, n - j), 0)) return j;
        alert_tried = true;
      }
      if (j == k && ends_line && e - k >= 4 && letters >= 4) return k;
      if (j == k && nul_follows && scores_as_text(bytes.subspan(k, e - k))) return k;
      if (j == d0 && nul_follows && e - j >= 4 && mixed_digits && !vq::is_ascii_digit(bytes[j - 1]))
        return j;
    }
    k = e;
  }
  return length;
}

std::size_t plain_string_length(std::span<const std::uint8_t> chunk, bool labelled) {
  std::size_t printable = 0, letters = 0, digits = 0;
  std::size_t i = 0;
  for (; i < chunk.size(); ++i) {
    const std::uint8_t b = chunk[i];
    if (is_printable_byte(b)) {
      ++printable;
      letters += vq::is_ascii_letter(b) ? 1 : 0;
      digits += vq::is_ascii_digit(b) ? 1 : 0;
      continue;
    }
    if (b == kTab || b == kLf || b == kCr) continue;
    if (b == kNul && printable >= 4) {
      const bool text = letters >= 3 || labelled || (letters == 0 && digits >= 3) ||
                        (printable == i && scores_as_text(chunk.first(i)));
      return text ? i + 1 : 0;
    }
    break;
  }
  return printable >= 4 && (letters >= 4 || labelled) ? i : 0;
}

}  // namespace zuviz
