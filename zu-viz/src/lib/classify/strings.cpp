#include "classify/strings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "input/atari_charset.hpp"
#include "classify/vt52.hpp"
#include "input/image_access.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kEsc = 0x1B;

// The bytes of a segment from `address` on; none when the address lies
// below the base or at or past the end.
std::optional<ByteSpan> bytes_from(std::uint32_t base, ByteSpan bytes, std::uint32_t address) {
  if (address < base) return std::nullopt;
  const std::size_t off = address - base;
  if (off >= bytes.size()) return std::nullopt;
  return bytes.subspan(off);
}

std::size_t printable_run(ByteSpan bytes) {
  const auto it = std::find_if_not(bytes.begin(), bytes.end(), is_printable_byte);
  return static_cast<std::size_t>(it - bytes.begin());
}

struct TerminatedText {
  std::size_t run = 0;
  std::size_t terminator = 0;
};

// A printable run of at least `min_run` bytes directly followed by a
// terminator that lies inside the bytes.
std::optional<TerminatedText> terminated_text(ByteSpan bytes, std::size_t min_run) {
  const std::size_t run = printable_run(bytes);
  if (run < min_run || run >= bytes.size()) return std::nullopt;
  const std::size_t term = terminator_length_at(bytes, run);
  if (term == 0) return std::nullopt;
  return TerminatedText{run, term};
}

std::optional<TerminatedText> terminated_text_at(std::uint32_t base, ByteSpan bytes,
                                                 std::uint32_t address, std::size_t min_run) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return std::nullopt;
  return terminated_text(*from, min_run);
}

// The same read through a cursor.
std::optional<TerminatedText> terminated_text_at(std::uint32_t base, ByteSpan bytes,
                                                 std::uint32_t address, std::size_t min_run,
                                                 PrintableRunCursor& runs) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return std::nullopt;
  const auto t = runs.terminated_text(*from, min_run);
  if (!t) return std::nullopt;
  return TerminatedText{t->first, t->second};
}

// "NqNq", "NsNs", "NuNu": NOP NOP, RTE RTE, RTS RTS; and "NqNu", a NOP
// and the RTS of a routine that only waits, which no text holds.
bool starts_with_doubled_return_or_nop(ByteSpan b) {
  if (b.size() < 4 || b[0] != 'N' || b[2] != 'N') return false;
  if (b[1] == 'q' && b[3] == 'u') return true;
  return b[1] == b[3] && (b[1] == 'q' || b[1] == 's' || b[1] == 'u');
}

bool eight_printable(ByteSpan b) {
  return b.size() >= 8 && std::all_of(b.begin(), b.begin() + 8, is_printable_byte) &&
         !starts_with_doubled_return_or_nop(b);
}

bool is_digit_string(ByteSpan b) {
  const auto end = std::find_if_not(b.begin(), b.end(), vq::is_ascii_digit);
  const auto run = static_cast<std::size_t>(end - b.begin());
  if (run < 4 || end == b.end() || *end != kNul) return false;
  return std::any_of(b.begin() + 1, end, [first = b[0]](std::uint8_t d) { return d != first; });
}

// ---------------------------------------------------------------------------
// GEM alert strings

// The rest of an alert that carries a second run after a gap of NULs: the
// run starts at `start`, which is not NUL.
std::optional<std::size_t> alert_second_run(ByteSpan b, std::size_t start) {
  for (std::size_t i = start; i < b.size(); ++i) {
    const std::uint8_t c = b[i];
    if (c == kNul) {
      if (b[i - 1] != ']') return std::nullopt;
      return i + 1;
    }
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  return std::nullopt;
}

// The bytes an alert's first run may hold up to its NUL.
bool is_alert_text_byte(std::uint8_t c) {
  return c >= 0x80 || is_printable_byte(c) || c == kLf || c == kCr;
}

// "[n][" and room for a text and its NUL.
bool starts_alert(ByteSpan b) {
  return b.size() >= 6 && b[0] == '[' && vq::is_ascii_digit(b[1]) && b[2] == ']' && b[3] == '[';
}

// What follows the NUL that ends an alert's first run (at_nul[0]): whether a
// second run follows after a gap of more NULs, and then the alert's end
// counted from that NUL, none when the second run is refused.
struct AlertTail {
  bool second = false;
  std::optional<std::size_t> end{};
};

AlertTail alert_tail(ByteSpan at_nul) {
  if (at_nul.size() > 1 && at_nul[1] == kNul) {
    std::size_t j = 1;
    while (j < at_nul.size() && at_nul[j] == kNul) ++j;
    if (j < at_nul.size()) return {true, alert_second_run(at_nul, j)};
  }
  return {};
}

// The alert whose first run ends with the NUL at b[k]; `high` tells whether
// the run's text holds a byte from $80 up.
std::optional<std::size_t> alert_length(ByteSpan b, std::size_t k, bool high,
                                        const AlertTail& tail) {
  if (tail.second) {
    if (!tail.end) return std::nullopt;
    return k + *tail.end;
  }
  if (!high) return k + 1;
  if (k + 1 >= 7 && b[k - 1] == ']') return k + 1;
  return std::nullopt;
}

std::optional<std::size_t> match_alert(ByteSpan b) {
  if (!starts_alert(b)) return std::nullopt;
  const auto stop = std::find_if_not(b.begin() + 4, b.end(), is_alert_text_byte);
  if (stop == b.end() || *stop != kNul) return std::nullopt;
  const auto k = static_cast<std::size_t>(stop - b.begin());
  const bool high = std::any_of(b.begin() + 4, stop, [](std::uint8_t c) { return c >= 0x80; });
  return alert_length(b, k, high, alert_tail(b.subspan(k)));
}

// ---------------------------------------------------------------------------
// VT-52

struct Vt52Entry {
  std::uint8_t letter;
  Vt52Code code;
  std::uint8_t length;  // ESC and letter included
};

constexpr std::array<Vt52Entry, 25> kVt52Commands = {{
    {'A', Vt52Code::CursorUp, 2},
    {'B', Vt52Code::CursorDown, 2},
    {'C', Vt52Code::CursorRight, 2},
    {'D', Vt52Code::CursorLeft, 2},
    {'E', Vt52Code::ClearScreen, 2},
    {'H', Vt52Code::CursorHome, 2},
    {'I', Vt52Code::ReverseLineFeed, 2},
    {'J', Vt52Code::EraseToEndOfScreen, 2},
    {'K', Vt52Code::EraseToEndOfLine, 2},
    {'L', Vt52Code::InsertLine, 2},
    {'M', Vt52Code::DeleteLine, 2},
    {'Y', Vt52Code::PositionCursor, 4},
    {'b', Vt52Code::Foreground, 3},
    {'c', Vt52Code::Background, 3},
    {'d', Vt52Code::EraseToStartOfScreen, 2},
    {'e', Vt52Code::CursorOn, 2},
    {'f', Vt52Code::CursorOff, 2},
    {'j', Vt52Code::SaveCursor, 2},
    {'k', Vt52Code::RestoreCursor, 2},
    {'l', Vt52Code::EraseLine, 2},
    {'o', Vt52Code::EraseToStartOfLine, 2},
    {'p', Vt52Code::ReverseOn, 2},
    {'q', Vt52Code::ReverseOff, 2},
    {'v', Vt52Code::WrapOn, 2},
    {'w', Vt52Code::WrapOff, 2},
}};

const Vt52Entry* find_vt52_entry(std::uint8_t letter) {
  const auto it = std::find_if(kVt52Commands.begin(), kVt52Commands.end(),
                               [letter](const Vt52Entry& e) { return e.letter == letter; });
  return it == kVt52Commands.end() ? nullptr : &*it;
}

// The row or column byte of ESC Y: offset by a space; bytes below it mean 0.
std::uint8_t position_arg(std::uint8_t b) {
  return b < 0x20 ? std::uint8_t{0} : static_cast<std::uint8_t>(b - 0x20);
}

bool is_vt52_control(std::uint8_t b) {
  return b == kBel || b == kBs || b == kTab || b == kLf || b == kCr;
}

struct Vt52Walk {
  std::size_t consumed = 0;
  bool ended_by_nul = false;
};

// One piece of VT-52 text: a text byte, a control byte, an escape command or
// the closing NUL; Invalid where no piece can start.
struct Vt52Piece {
  enum class Kind : std::uint8_t { Text, Control, Command, Nul, Invalid };
  Kind kind = Kind::Invalid;
  std::size_t length = 1;
  Vt52Command command{};
};

// The piece at bytes[i] (i inside the bytes). It depends on the bytes from
// `i` on only, so that two walks that reach one piece go on alike.
Vt52Piece vt52_piece_at(ByteSpan bytes, std::size_t i) {
  using Kind = Vt52Piece::Kind;
  const std::uint8_t b = bytes[i];
  if (b == kNul) return {Kind::Nul};
  if (is_printable_byte(b) || b >= 0x80) return {Kind::Text};
  if (is_vt52_control(b)) return {Kind::Control};
  if (b != kEsc || i + 1 >= bytes.size()) return {};
  const std::uint8_t letter = bytes[i + 1];
  Vt52Piece piece{Kind::Command, 2};
  if (const Vt52Entry* e = find_vt52_entry(letter)) {
    piece.command.code = e->code;
    piece.length = e->length;
    if (bytes.size() - i < piece.length) return {};
    if (e->code == Vt52Code::PositionCursor) {
      piece.command.args = {position_arg(bytes[i + 2]), position_arg(bytes[i + 3])};
    } else if (e->code == Vt52Code::Foreground || e->code == Vt52Code::Background) {
      piece.command.args[0] = static_cast<std::uint8_t>(bytes[i + 2] & 0x0F);
    }
  } else if (vq::is_ascii_digit(letter) || vq::is_ascii_letter(letter)) {
    piece.command.code = Vt52Code::Other;
    piece.command.args[0] = letter;
  } else {
    return {};
  }
  return piece;
}

// Walks VT-52 text and hands each piece to `sink`; none when the bytes are not
// VT-52 text. The classifiers only need the length, so the walk is kept apart
// from the building of tokens: their sink allocates nothing.
template <typename Sink>
std::optional<Vt52Walk> walk_vt52(ByteSpan bytes, Sink& sink) {
  using Kind = Vt52Piece::Kind;
  if (bytes.empty() || bytes[0] != kEsc) return std::nullopt;
  Vt52Walk walk;
  std::size_t commands = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Vt52Piece piece = vt52_piece_at(bytes, i);
    if (piece.kind == Kind::Invalid) return std::nullopt;
    if (piece.kind == Kind::Nul) {
      ++i;
      walk.ended_by_nul = true;
      break;
    }
    if (piece.kind == Kind::Text) {
      sink.text(bytes[i]);
    } else if (piece.kind == Kind::Control) {
      sink.control(bytes[i]);
    } else {
      sink.command(piece.command);
      ++commands;
    }
    i += piece.length;
  }
  if (commands == 0) return std::nullopt;
  walk.consumed = i;
  return walk;
}

// Collects tokens; consecutive text bytes form one text token.
struct TokenSink {
  std::vector<Vt52Token>& tokens;
  std::string pending{};

  void flush() {
    if (!pending.empty()) tokens.emplace_back(Vt52Text{std::move(pending)});
    pending.clear();
  }
  void text(std::uint8_t b) { append_atari_char(pending, b); }
  void control(std::uint8_t b) {
    flush();
    tokens.emplace_back(Vt52Control{b});
  }
  void command(const Vt52Command& cmd) {
    flush();
    tokens.emplace_back(cmd);
  }
};

struct NullSink {
  void text(std::uint8_t) {}
  void control(std::uint8_t) {}
  void command(const Vt52Command&) {}
};

// ---------------------------------------------------------------------------
// Score byte sets

bool is_word_byte(std::uint8_t b) {
  return b == ' ' || vq::is_ascii_digit(b) || vq::is_ascii_letter(b) || (b >= 0x80 && b <= 0x9A) ||
         b == 0x9E || b == 0x9F || (b >= 0xA0 && b <= 0xA5) || (b >= 0xC0 && b <= 0xDC) ||
         (b >= 0xE0 && b <= 0xEB) || b == 0xED;
}

bool is_vowel(std::uint8_t b) {
  switch (b) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 'A': case 'E': case 'I': case 'O': case 'U':
      return true;
    default:
      break;
  }
  return (b >= 0x81 && b <= 0x86) || (b >= 0x88 && b <= 0x9A) || (b >= 0xA0 && b <= 0xA3) ||
         (b >= 0xC0 && b <= 0xDC) || (b >= 0xE0 && b <= 0xEB) || b == 0xED;
}

bool is_punctuation(std::uint8_t b) {
  return (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
         (b >= 0x7B && b <= 0x7E);
}

// High bytes that stand for letters: accented Latin, Hebrew and Greek.
bool is_letter_like_high(std::uint8_t b) {
  return (b >= 0x80 && b <= 0x9A) || b == 0x9E || b == 0x9F || (b >= 0xA0 && b <= 0xA5) ||
         (b >= 0xC0 && b <= 0xDC) || (b >= 0xE0 && b <= 0xEB) || b == 0xED;
}

bool is_letter(std::uint8_t b) { return vq::is_ascii_letter(b) || is_letter_like_high(b); }

// The four groups of high bytes: accented Latin, signs, Hebrew, Greek and
// mathematics. Text in one language keeps to one group.
int high_class(std::uint8_t b) {
  if ((b >= 0x80 && b <= 0xA7) || (b >= 0xB0 && b <= 0xB8) || b == 0xC0 || b == 0xC1) return 0;
  if ((b >= 0xA8 && b <= 0xAF) || (b >= 0xB9 && b <= 0xBF) || b == 0xDD) return 1;
  if (b >= 0xC2 && b <= 0xDC) return 2;
  return 3;
}

bool is_latin_letter(std::uint8_t b) {
  return vq::is_ascii_letter(b) || (b >= 0x80 && b <= 0x9A) || b == 0x9E || b == 0x9F ||
         (b >= 0xA0 && b <= 0xA5) || b == 0xC0 || b == 0xC1;
}

bool is_latin_vowel(std::uint8_t b) {
  switch (b) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
      return true;
    default:
      break;
  }
  return (b >= 0x81 && b <= 0x86) || (b >= 0x88 && b <= 0x9A) || (b >= 0xA0 && b <= 0xA3) ||
         b == 0xC0 || b == 0xC1;
}

bool is_hebrew(std::uint8_t b) { return b >= 0xC2 && b <= 0xDC; }
bool is_greek_range(std::uint8_t b) { return (b >= 0xE0 && b <= 0xEB) || b == 0xED; }

// The length of the longest word-like stretch: letters of one script (with
// the spaces between words) that hold a vowel, or any Hebrew or Greek run.
// Real text in high bytes forms such words; graphics and tables do not.
int word_measure(ByteSpan run) {
  enum class Script { None, Latin, Hebrew, Greek };
  Script script = Script::None;
  bool vowel = false;
  int count = 0;
  int w = 0;
  for (const std::uint8_t b : run) {
    if (b == ' ') {
      if (count != 0) ++count;
      if (vowel) w = std::max(w, count);
    } else if (is_latin_letter(b)) {
      if (script != Script::Latin) {
        script = Script::Latin;
        count = 1;
        vowel = is_latin_vowel(b);
        if (vowel) w = std::max(w, 1);
      } else {
        ++count;
        if (is_latin_vowel(b) || vowel) {
          vowel = true;
          w = std::max(w, count);
        }
      }
    } else if (is_hebrew(b) || is_greek_range(b)) {
      const Script s = is_hebrew(b) ? Script::Hebrew : Script::Greek;
      if (script == s) {
        ++count;
      } else {
        script = s;
        count = 1;
      }
      w = std::max(w, count);
      vowel = true;
    } else {
      script = Script::None;
      vowel = false;
      count = 0;
    }
  }
  return w;
}

int percent(std::size_t count, std::size_t n) { return static_cast<int>(count * 100 / n); }

// The byte counts of a run that every score weighs. `top_count` is the
// count of the byte that fills most of the run, or anything below half the
// run when no byte fills more than half: only whether it reaches three
// quarters counts, and a byte that does is the only one above half.
struct StringTally {
  std::size_t n = 0, words = 0, punct = 0, top_count = 0;
  bool vowel = false, space = false;
  bool all_digits = true, all_upper = true, all_lower = true;

  void add(std::uint8_t b) {
    ++n;
    words += is_word_byte(b) ? 1 : 0;
    punct += is_punctuation(b) ? 1 : 0;
    vowel = vowel || is_vowel(b);
    space = space || b == ' ';
    all_digits = all_digits && vq::is_ascii_digit(b);
    all_upper = all_upper && (vq::is_ascii_upper(b) || b == ' ');
    all_lower = all_lower && (vq::is_ascii_lower(b) || b == ' ');
  }
};

// The score of a run of n > 0 bytes before the weighing of high bytes, which
// a printable run has none of.
int low_byte_score(const StringTally& t, StringTerm term, std::uint32_t address,
                   StringRegion region) {
  const std::size_t n = t.n;
  int score = 0;
  if (term == StringTerm::Nul) {
    score = percent(t.words, n) >= 70 ? 90 : 75;
  } else {
    score = percent(t.words, n) >= 70 ? 65 : 50;
  }
  if (n >= 8 && t.vowel && t.space) score += 10;
  if (t.punct == n || t.all_digits || t.all_upper || t.all_lower) score -= 10;
  if (percent(t.punct, n) >= 40) score -= 20;
  // One byte repeated over most of the run is filler, not text.
  if (percent(t.top_count, n) >= 75) score -= 25;
  if ((address & 1u) != 0 && term != StringTerm::Nul) score -= 10;
  if (region == StringRegion::Code) score -= 15;
  return score;
}

// The score threshold of a probable string weighed as if it lay in code.
constexpr int kProbableScore = 50;

}  // namespace

// ---------------------------------------------------------------------------

std::size_t terminator_length_at(ByteSpan bytes, std::size_t pos) {
  if (pos >= bytes.size()) return 0;
  const std::size_t left = bytes.size() - pos;
  if (bytes[pos] == kNul) return 1;
  if (bytes[pos] == kLf && left >= 2 && bytes[pos + 1] == kNul) return 2;
  if (bytes[pos] == kCr && left >= 3 && bytes[pos + 1] == kLf && bytes[pos + 2] == kNul) return 3;
  return 0;
}

std::optional<std::pair<std::size_t, std::size_t>> PrintableRunCursor::terminated_text(
    ByteSpan from, std::size_t min_run) {
  if (from.empty() || !is_printable_byte(from[0])) return std::nullopt;
  const std::uint8_t* at = from.data();
  const std::uint8_t* bytes_end = from.data() + from.size();
  if (bytes_end == bytes_end_ && at < from_ &&
      std::find_if_not(at, from_, is_printable_byte) == from_) {
    // A start before the run read, in the same run: only the bytes up to
    // the run read are new.
    from_ = at;
  }
  if (bytes_end != bytes_end_ || at < from_ || at >= end_) {
    bytes_end_ = bytes_end;
    from_ = at;
    end_ = at + printable_run(from);
  }
  const auto run = static_cast<std::size_t>(end_ - at);
  if (run < std::max<std::size_t>(min_run, 1) || run >= from.size()) return std::nullopt;
  const std::size_t term = terminator_length_at(from, run);
  if (term == 0) return std::nullopt;
  return std::pair{run, term};
}

std::optional<std::size_t> PrintableRunCursor::alert(ByteSpan from) {
  if (!starts_alert(from)) return std::nullopt;
  const std::uint8_t* at = from.data() + 4;
  const std::uint8_t* bytes_end = from.data() + from.size();
  const bool same_bytes = bytes_end == alert_bytes_end_;
  if (same_bytes && at < alert_from_) {
    // A start before the text read: when the bytes up to it are alert text
    // too, only they are new.
    const std::uint8_t* stop = std::find_if_not(at, alert_from_, is_alert_text_byte);
    if (stop == alert_from_) {
      if (alert_last_high_ == nullptr) {
        const auto high = std::find_if(std::make_reverse_iterator(alert_from_),
                                       std::make_reverse_iterator(at),
                                       [](std::uint8_t c) { return c >= 0x80; });
        if (high.base() != at) alert_last_high_ = high.base() - 1;
      }
      alert_from_ = at;
    }
  }
  if (!same_bytes || at < alert_from_ || at > alert_stop_) {
    alert_bytes_end_ = bytes_end;
    alert_from_ = at;
    alert_stop_ = std::find_if_not(at, bytes_end, is_alert_text_byte);
    alert_last_high_ = nullptr;
    for (const std::uint8_t* p = at; p != alert_stop_; ++p) {
      if (*p >= 0x80) alert_last_high_ = p;
    }
    alert_tail_known_ = false;
  }
  if (alert_stop_ == bytes_end || *alert_stop_ != kNul) return std::nullopt;
  if (!alert_tail_known_) {
    const AlertTail tail =
        alert_tail(ByteSpan(alert_stop_, static_cast<std::size_t>(bytes_end - alert_stop_)));
    alert_tail_known_ = true;
    alert_tail_second_ = tail.second;
    alert_tail_end_ = tail.end;
  }
  const bool high = alert_last_high_ != nullptr && alert_last_high_ >= at;
  return alert_length(from, static_cast<std::size_t>(alert_stop_ - from.data()), high,
                      AlertTail{alert_tail_second_, alert_tail_end_});
}

bool PrintableRunCursor::terminated_text_at(ByteSpan bytes, std::size_t off, std::size_t min_run) {
  return off < bytes.size() && terminated_text(bytes.subspan(off), min_run).has_value();
}

std::optional<std::size_t> match_cstring_at(std::uint32_t base, ByteSpan bytes,
                                            std::uint32_t address, PrintableRunCursor& runs) {
  const auto t = terminated_text_at(base, bytes, address, 1, runs);
  if (!t) return std::nullopt;
  return t->run + t->terminator;
}

std::optional<std::size_t> terminated_run4_at(std::uint32_t base, ByteSpan bytes,
                                              std::uint32_t address, PrintableRunCursor& runs) {
  const auto t = terminated_text_at(base, bytes, address, 4, runs);
  if (!t) return std::nullopt;
  return t->run;
}

bool is_stringy_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address,
                   PrintableRunCursor& runs) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return false;
  return runs.terminated_text(*from, 4) || eight_printable(*from) || runs.alert(*from);
}

std::optional<std::size_t> match_alert_string_at(std::uint32_t base, ByteSpan bytes,
                                                 std::uint32_t address, PrintableRunCursor& runs) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return std::nullopt;
  return runs.alert(*from);
}

std::optional<std::size_t> match_cstring_at(std::uint32_t base, ByteSpan bytes,
                                            std::uint32_t address) {
  const auto t = terminated_text_at(base, bytes, address, 1);
  if (!t) return std::nullopt;
  return t->run + t->terminator;
}

std::optional<std::size_t> terminated_run1_at(std::uint32_t base, ByteSpan bytes,
                                              std::uint32_t address) {
  const auto t = terminated_text_at(base, bytes, address, 1);
  if (!t) return std::nullopt;
  return t->run;
}

std::optional<std::size_t> terminated_run4_at(std::uint32_t base, ByteSpan bytes,
                                              std::uint32_t address) {
  const auto t = terminated_text_at(base, bytes, address, 4);
  if (!t) return std::nullopt;
  return t->run;
}

std::optional<std::size_t> terminated_text8_at(std::uint32_t base, ByteSpan bytes,
                                               std::uint32_t address) {
  const auto t = terminated_text_at(base, bytes, address, 8);
  if (!t) return std::nullopt;
  return t->run + t->terminator;
}

bool printable8_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address) {
  const auto from = bytes_from(base, bytes, address);
  return from && eight_printable(*from);
}

std::optional<std::size_t> match_alert_string_at(std::uint32_t base, ByteSpan bytes,
                                                 std::uint32_t address) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return std::nullopt;
  return match_alert(*from);
}

bool is_digit_string_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address) {
  const auto from = bytes_from(base, bytes, address);
  return from && is_digit_string(*from);
}

bool is_probable_string_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return false;
  if (!eight_printable(*from)) return is_digit_string(*from);
  const std::size_t run = printable_run(*from);
  const bool nul_follows = run < from->size() && (*from)[run] == kNul;
  const StringTerm term = nul_follows ? StringTerm::Nul : StringTerm::Boundary;
  return score_string(from->first(run), term, address, StringRegion::Code) >= kProbableScore;
}

ProbableStringIndex::ProbableStringIndex(std::uint32_t base, ByteSpan bytes)
    : base_(base), bytes_(bytes) {}

ProbableStringIndex::ProbableStringIndex(std::uint32_t base, ByteSpan bytes,
                                         std::shared_ptr<const std::vector<std::uint64_t>> shared)
    : base_(base), bytes_(bytes) {
  if (shared && shared->size() == (bytes.size() + 63) / 64) {
    yes_ = std::move(shared);
    built_ = true;
  }
}

bool ProbableStringIndex::at(std::uint32_t address) {
  if (address < base_ || address - base_ >= bytes_.size()) return false;
  build();
  const std::size_t off = address - base_;
  return (((*yes_)[off / 64] >> (off % 64)) & 1u) != 0;
}

bool ProbableStringIndex::any_in(std::uint32_t from, std::uint32_t to) {
  const std::size_t size = bytes_.size();
  const std::size_t lo = from <= base_ ? 0 : std::min<std::size_t>(from - base_, size);
  const std::size_t hi = to <= base_ ? 0 : std::min<std::size_t>(to - base_, size);
  if (lo >= hi) return false;
  build();
  for (std::size_t w = lo / 64; w * 64 < hi; ++w) {
    std::uint64_t bits = (*yes_)[w];
    if (w == lo / 64) bits &= ~std::uint64_t{0} << (lo % 64);
    if ((w + 1) * 64 > hi) bits &= ~(~std::uint64_t{0} << (hi % 64));
    if (bits != 0) return true;
  }
  return false;
}

void ProbableStringIndex::build() {
  if (built_) return;
  built_ = true;
  yes_ = std::make_shared<const std::vector<std::uint64_t>>(probable_string_starts(base_, bytes_));
}

std::vector<std::uint64_t> probable_string_starts(std::uint32_t base, ByteSpan bytes) {
  const std::size_t size = bytes.size();
  std::vector<std::uint64_t> yes((size + 63) / 64, 0);
  const auto mark = [&](std::size_t k) { yes[k / 64] |= std::uint64_t{1} << (k % 64); };
  std::array<std::size_t, 0x80> counts{};
  std::size_t start = 0;
  while (start < size) {
    const std::size_t end = start + printable_run(bytes.subspan(start));
    // Starts without eight printable bytes take the digit test, which looks
    // at fewer than eight digits there.
    const std::size_t scored_end = end - std::min<std::size_t>(end - start, 7);
    for (std::size_t k = scored_end; k < std::max(end, start + 1); ++k) {
      // A digit string starts with a digit; most bytes here are not one.
      if (vq::is_ascii_digit(bytes[k]) && is_digit_string(bytes.subspan(k))) mark(k);
    }
    if (scored_end > start) {
      // Every start scores the run from itself to the run's end, so a walk
      // back from the end tallies each start's suffix from the one after it.
      // The most frequent byte of a suffix stands in for the majority vote.
      const bool nul_follows = end < size && bytes[end] == kNul;
      const StringTerm term = nul_follows ? StringTerm::Nul : StringTerm::Boundary;
      StringTally tally;
      for (std::size_t k = end; k-- > start;) {
        const std::uint8_t b = bytes[k];
        tally.add(b);
        tally.top_count = std::max(tally.top_count, ++counts[b]);
        // "NqNq" and its kin take the digit test, which an 'N' fails.
        if (k >= scored_end || starts_with_doubled_return_or_nop(bytes.subspan(k))) continue;
        const auto address = static_cast<std::uint32_t>(base + k);
        if (low_byte_score(tally, term, address, StringRegion::Code) >= kProbableScore) mark(k);
      }
      for (std::size_t k = start; k < end; ++k) counts[bytes[k]] = 0;
    }
    start = std::max(end, start + 1);
  }
  return yes;
}

bool is_stringy_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return false;
  return terminated_text(*from, 4) || eight_printable(*from) || match_alert(*from);
}

std::optional<std::size_t> match_vt52_at(std::uint32_t base, ByteSpan bytes,
                                         std::uint32_t address) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return std::nullopt;
  NullSink sink;
  const auto walk = walk_vt52(*from, sink);
  if (!walk) return std::nullopt;
  return walk->consumed;
}

std::optional<Vt52Sequence> parse_vt52_sequences(ByteSpan bytes) {
  Vt52Sequence seq;
  TokenSink sink{seq.tokens};
  const auto walk = walk_vt52(bytes, sink);
  if (!walk) return std::nullopt;
  sink.flush();
  seq.consumed = walk->consumed;
  seq.ended_by_nul = walk->ended_by_nul;
  return seq;
}

bool Vt52TextScan::text_at(std::size_t k) {
  using Kind = Vt52Piece::Kind;
  if (k >= bytes_.size() || bytes_[k] != kEsc) return false;
  // Walk forward to the end of the text, or to a piece an earlier walk
  // passed (its tail is known), noting the letters seen before each piece.
  path_.clear();
  std::size_t letters = 0;
  std::uint8_t tail = kNoText;
  std::size_t i = k;
  while (i < bytes_.size()) {
    if (i < tails_.size() && tails_[i] != kUnknown) {
      tail = tails_[i];
      break;
    }
    path_.emplace_back(i, letters);
    const Vt52Piece piece = vt52_piece_at(bytes_, i);
    if (piece.kind == Kind::Invalid) break;
    if (piece.kind == Kind::Nul) {
      tail = kNulTail;
      break;
    }
    if (piece.kind == Kind::Text && vq::is_ascii_letter(bytes_[i])) ++letters;
    i += piece.length;
  }
  if (tail != kNoText && letters + (tail - kNulTail) >= 4) return true;
  // A refused walk: every piece on it has a refused tail of its own.
  if (!path_.empty() && tails_.size() <= path_.back().first) {
    tails_.resize(path_.back().first + 1, kUnknown);
  }
  for (const auto& [at, before] : path_) {
    tails_[at] = tail == kNoText ? kNoText
                                 : static_cast<std::uint8_t>(tail + (letters - before));
  }
  return false;
}

bool Vt52TextScan::parses_at(std::size_t k) {
  using Kind = Vt52Piece::Kind;
  // Beginning with ESC, the first piece is a command unless it is invalid,
  // so a walk that ends cleanly always holds the command a parse needs.
  if (k >= bytes_.size() || bytes_[k] != kEsc) return false;
  path_.clear();
  bool clean = true;
  std::size_t i = k;
  while (i < bytes_.size()) {
    if (i < clean_tails_.size() && clean_tails_[i]) {
      clean = *clean_tails_[i];
      break;
    }
    path_.emplace_back(i, 0);
    const Vt52Piece piece = vt52_piece_at(bytes_, i);
    clean = piece.kind != Kind::Invalid;
    if (!clean || piece.kind == Kind::Nul) break;
    i += piece.length;
  }
  if (!path_.empty() && clean_tails_.size() <= path_.back().first) {
    clean_tails_.resize(path_.back().first + 1);
  }
  for (const auto& step : path_) clean_tails_[step.first] = clean;
  return clean;
}

std::uint8_t score_string(ByteSpan run, StringTerm term, std::uint32_t address,
                          StringRegion region) {
  const std::size_t n = run.size();
  if (n == 0) return 0;

  // Pass 1: the byte classes.
  StringTally tally;
  std::size_t high = 0, stretch = 0, current = 0;
  bool letters_only = true;
  bool high_letter_like = true;
  std::array<bool, 4> classes{};
  for (const std::uint8_t b : run) {
    tally.add(b);
    letters_only = letters_only && (b == ' ' || is_letter(b));
    if (b >= 0x80) {
      ++high;
      stretch = std::max(stretch, ++current);
      classes[static_cast<std::size_t>(high_class(b))] = true;
      high_letter_like = high_letter_like && is_letter_like_high(b);
    } else {
      current = 0;
    }
  }

  // Passes 2 and 3: the byte that may fill most of the run, and how often.
  std::uint8_t candidate = 0;
  std::size_t votes = 0;
  for (const std::uint8_t b : run) {
    if (votes == 0) {
      candidate = b;
      votes = 1;
    } else if (b == candidate) {
      ++votes;
    } else {
      --votes;
    }
  }
  if (votes > 0) {
    tally.top_count = static_cast<std::size_t>(std::count(run.begin(), run.end(), candidate));
  }
  int score = low_byte_score(tally, term, address, region);

  if (high > 0) {
    const int high_pct = percent(high, n);
    int adjust = high_pct < 10 ? 0 : high_pct < 25 ? -10 : high_pct < 50 ? -20 : -30;
    adjust += stretch < 3 ? 0 : stretch < 5 ? -10 : -20;
    const auto class_count = std::count(classes.begin(), classes.end(), true);
    adjust += class_count == 1 ? 0 : class_count == 2 ? -10 : -15;
    const int w = word_measure(run);
    if (w > 11 || (high_letter_like && class_count == 1 && letters_only && w >= 4)) {
      adjust /= 2;
    }
    score += adjust;
  }
  return static_cast<std::uint8_t>(std::clamp(score, 0, 100));
}

std::string escape_string_text(ByteSpan run, StringCharset charset) {
  std::string out;
  out.reserve(run.size());
  for (const std::uint8_t b : run) {
    if (b == '\\') {
      out += "\\x5C";
    } else if (is_printable_byte(b)) {
      out.push_back(static_cast<char>(b));
    } else if (charset == StringCharset::Printable && b == kTab) {
      out += "\\t";
    } else if (charset == StringCharset::Printable && b == kLf) {
      out += "\\n";
    } else if (charset == StringCharset::Printable && b == kCr) {
      out += "\\r";
    } else if (charset == StringCharset::Atari && b >= 0x80) {
      append_atari_char(out, b);
    } else {
      out += fmt::format("\\x{:02X}", b);
    }
  }
  return out;
}

std::optional<std::string> string_comment_at(std::uint32_t address, std::uint32_t base,
                                             ByteSpan bytes) {
  const auto from = bytes_from(base, bytes, address);
  if (!from) return std::nullopt;
  if (const auto seq = parse_vt52_sequences(*from); seq && seq->consumed > 1) {
    return fmt::format("VT52: {}", render_vt52_tokens(seq->tokens));
  }
  if (const auto t = terminated_text(*from, 4)) {
    const ByteSpan text = from->first(t->run);
    return fmt::format("\"{}\"", std::string(text.begin(), text.end()));
  }
  return std::nullopt;
}

std::optional<std::string> string_comment_at_address(const CodeImage& section, std::uint32_t a) {
  return string_comment_at(a, section.base, section.bytes);
}

std::optional<Vt52Sequence> vt52_at_address(const CodeImage& view, std::uint32_t a) {
  const auto bytes = slice_at(view, a);
  if (!bytes) return std::nullopt;
  return parse_vt52_sequences(*bytes);
}

}  // namespace zuviz
