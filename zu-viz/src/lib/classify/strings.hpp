// What text looks like in Atari ST programs: C strings, GEM alert strings,
// digit strings and VT-52 escape sequences, the quality score of a byte run,
// the listing form of a run, and the comment shown beside a string argument.
//
// The tests "at an address" take a segment as (base, bytes): bytes[0] lies at
// `base`. An address below the base or at or past the end finds nothing, and
// every byte a test looks at, terminators included, lies inside the bytes.
// Everything here is a pure function and safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "input/decode_front.hpp"

namespace zuviz {

using ByteSpan = std::span<const std::uint8_t>;

// ---------------------------------------------------------------------------
// Byte classes

constexpr bool is_printable_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// The length of the C-string terminator at `pos`: 1 for NUL, 2 for LF NUL,
// 3 for CR LF NUL; 0 when there is none wholly inside the bytes.
std::size_t terminator_length_at(ByteSpan bytes, std::size_t pos);

// Whether a printable run of at least `min_run` bytes starts at `off` and is
// followed by a C-string terminator inside the bytes, as `match_cstring_at`
// (1) and `terminated_run4_at` (4) ask. Every offset of one printable run
// has the same run end; the cursor keeps the last run it read, so asking at
// every offset of a long run reads the run once, also when each ask hands
// the bytes from its own offset on (the bytes must end at one place).
//
// The cursor reads GEM alert strings the same way: every "[n][" of one run
// of alert text ends at the same NUL, so `alert` reads the run once for all
// the starts inside it, where `match_alert_string_at` reads it again at each.
class PrintableRunCursor {
 public:
  bool terminated_text_at(ByteSpan bytes, std::size_t off, std::size_t min_run);
  // The lengths of the printable run and of its terminator at the start of
  // `from`, when the run holds at least `min_run` bytes and is terminated.
  std::optional<std::pair<std::size_t, std::size_t>> terminated_text(ByteSpan from,
                                                                     std::size_t min_run);
  // The answer of `match_alert_string_at` at the start of `from`.
  std::optional<std::size_t> alert(ByteSpan from);

 private:
  const std::uint8_t* bytes_end_ = nullptr;
  const std::uint8_t* from_ = nullptr;  // [from_, end_) lies in one printable run
  const std::uint8_t* end_ = nullptr;

  // [alert_from_, alert_stop_) holds alert text only; alert_stop_ is the
  // byte that ends it or the end of the bytes.
  const std::uint8_t* alert_bytes_end_ = nullptr;
  const std::uint8_t* alert_from_ = nullptr;
  const std::uint8_t* alert_stop_ = nullptr;
  const std::uint8_t* alert_last_high_ = nullptr;  // the last byte from $80 up in it, or none
  // What follows the NUL at alert_stop_: whether a second run does, and the
  // end of the alert counted from that NUL.
  bool alert_tail_known_ = false;
  bool alert_tail_second_ = false;
  std::optional<std::size_t> alert_tail_end_{};
};

// Which bytes a string run may hold; it also picks the escapes of
// `escape_string_text`.
enum class StringCharset : std::uint8_t {
  Ascii = 0,      // printable bytes
  Printable = 1,  // printable bytes, TAB, LF and CR
  Atari = 2,      // printable bytes and every byte from $80 up
};

// How a run was classified, as the string score weighs it.
enum class StringRegion : std::uint8_t { Data = 0, Code = 1, Unclassified = 2 };

// What ended a run: a NUL, a line end, any other byte or a boundary, or the
// end of the scanned bytes (or the length limit of the scan).
enum class StringTerm : std::uint8_t { Nul = 0, Eol = 1, Boundary = 2, Truncated = 3 };

// ---------------------------------------------------------------------------
// Tests at an address

// The tests at an address below, reading each printable run once through
// the cursor when they are asked at many addresses of one run.
std::optional<std::size_t> match_cstring_at(std::uint32_t base, ByteSpan bytes,
                                            std::uint32_t address, PrintableRunCursor& runs);
std::optional<std::size_t> terminated_run4_at(std::uint32_t base, ByteSpan bytes,
                                              std::uint32_t address, PrintableRunCursor& runs);
bool is_stringy_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address,
                   PrintableRunCursor& runs);
std::optional<std::size_t> match_alert_string_at(std::uint32_t base, ByteSpan bytes,
                                                 std::uint32_t address, PrintableRunCursor& runs);

// A C string of at least one printable byte; the length counts the terminator.
std::optional<std::size_t> match_cstring_at(std::uint32_t base, ByteSpan bytes,
                                            std::uint32_t address);
// A terminated text of at least 1 (or 4) printable bytes; the length is the
// printable run alone.
std::optional<std::size_t> terminated_run1_at(std::uint32_t base, ByteSpan bytes,
                                              std::uint32_t address);
std::optional<std::size_t> terminated_run4_at(std::uint32_t base, ByteSpan bytes,
                                              std::uint32_t address);
// A terminated text of at least 8 printable bytes; the length counts the
// terminator.
std::optional<std::size_t> terminated_text8_at(std::uint32_t base, ByteSpan bytes,
                                               std::uint32_t address);
// Eight printable bytes that are not a doubled NOP, RTE or RTS ("NqNq",
// "NsNs", "NuNu"), which code is full of.
bool printable8_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address);

// A GEM alert string ("[1][Text|more][OK]"), possibly followed, after a gap
// of NULs, by a second run of alert text; the length counts the final NUL.
std::optional<std::size_t> match_alert_string_at(std::uint32_t base, ByteSpan bytes,
                                                 std::uint32_t address);

// At least four ASCII digits, not all the same, directly followed by NUL.
bool is_digit_string_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address);

// A run of printable bytes whose string score, weighed as if it lay in code,
// still passes; short or unprintable starts fall back to the digit test.
bool is_probable_string_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address);

// The answers of is_probable_string_at at every offset of the bytes, one
// bit per offset (bit k % 64 of word k / 64), in time linear in their size.
std::vector<std::uint64_t> probable_string_starts(std::uint32_t base, ByteSpan bytes);

// The answers of is_probable_string_at over one segment. Each start scores
// the whole printable run from itself on, so asking at many starts of one
// run would take quadratic time; the index scores each run for all its
// starts at once, over the whole segment the first time it is asked, and
// then answers alike in constant time. The bytes must outlive the index and
// stay as they are; unlike the functions here an index is not safe to share
// between threads.
class ProbableStringIndex {
 public:
  ProbableStringIndex(std::uint32_t base, ByteSpan bytes);
  // With the starts already worked out for these bytes elsewhere (one bit
  // per offset, as `probable_string_starts` gives them); none: made here.
  ProbableStringIndex(std::uint32_t base, ByteSpan bytes,
                      std::shared_ptr<const std::vector<std::uint64_t>> shared);
  bool at(std::uint32_t address);
  // Whether `at` holds at some address of [from, to).
  bool any_in(std::uint32_t from, std::uint32_t to);
  std::uint32_t base() const { return base_; }
  ByteSpan bytes() const { return bytes_; }

 private:
  void build();
  std::uint32_t base_;
  ByteSpan bytes_;
  bool built_ = false;
  std::shared_ptr<const std::vector<std::uint64_t>> yes_{};  // one bit per offset
};

// A terminated text of at least 4, an eight-printable start, or an alert.
bool is_stringy_at(std::uint32_t base, ByteSpan bytes, std::uint32_t address);

// The bytes used by the VT-52 text that starts at the address.
std::optional<std::size_t> match_vt52_at(std::uint32_t base, ByteSpan bytes,
                                         std::uint32_t address);

// ---------------------------------------------------------------------------
// VT-52 text

// The escape commands of the VT-52 console, numbered by their table order;
// Other is any further digit or ASCII letter after ESC.
enum class Vt52Code : std::uint8_t {
  CursorUp = 0,           // A
  CursorDown = 1,         // B
  CursorRight = 2,        // C
  CursorLeft = 3,         // D
  ClearScreen = 4,        // E
  CursorHome = 5,         // H
  ReverseLineFeed = 6,    // I
  EraseToEndOfScreen = 7, // J
  EraseToEndOfLine = 8,   // K
  InsertLine = 9,         // L
  DeleteLine = 10,        // M
  PositionCursor = 11,    // Y row col
  Foreground = 12,        // b colour
  Background = 13,        // c colour
  EraseToStartOfScreen = 14,  // d
  CursorOn = 15,          // e
  CursorOff = 16,         // f
  SaveCursor = 17,        // j
  RestoreCursor = 18,     // k
  EraseLine = 19,         // l
  EraseToStartOfLine = 20,  // o
  ReverseOn = 21,         // p
  ReverseOff = 22,        // q
  WrapOn = 23,            // v
  WrapOff = 24,           // w
  Other = 25,             // the letter in args[0]
};

// One escape command. Arguments: PositionCursor row and column (0-based),
// Foreground and Background the colour (0-15), Other the command letter;
// unused arguments are 0.
struct Vt52Command {
  Vt52Code code = Vt52Code::Other;
  std::array<std::uint8_t, 2> args{};
  friend bool operator==(const Vt52Command&, const Vt52Command&) = default;
};

// A run of text, already converted from the Atari character set to UTF-8.
struct Vt52Text {
  std::string text;
  friend bool operator==(const Vt52Text&, const Vt52Text&) = default;
};

// A control byte: BEL, BS, TAB, LF or CR.
struct Vt52Control {
  std::uint8_t byte = 0;
  friend bool operator==(const Vt52Control&, const Vt52Control&) = default;
};

using Vt52Token = std::variant<Vt52Text, Vt52Command, Vt52Control>;

struct Vt52Sequence {
  std::vector<Vt52Token> tokens;
  std::size_t consumed = 0;   // bytes used, a final NUL included
  bool ended_by_nul = false;  // false when the bytes ran out first
};

// Splits bytes that start with ESC into text, commands and control codes, up
// to a NUL or the end of the bytes. None unless the bytes start with ESC, hold
// only text, control codes and complete escape commands before the end, and
// at least one command was decoded.
std::optional<Vt52Sequence> parse_vt52_sequences(ByteSpan bytes);

// Whether the VT-52 text parsed from bytes[k] on ends with a NUL and holds at
// least four letters of text, as parse_vt52_sequences and count_text_letters
// would tell, for many ESCs of one byte run. Two walks that meet at one
// piece go on alike from there, so each piece is walked about once: asking at
// every ESC of a run takes time linear in its length, where parsing from
// each would take quadratic time on runs of many escape commands.
//
// `parses_at` tells, the same way, whether parse_vt52_sequences would parse
// the bytes from bytes[k] on at all.
class Vt52TextScan {
 public:
  explicit Vt52TextScan(ByteSpan bytes) : bytes_(bytes) {}
  bool text_at(std::size_t k);
  bool parses_at(std::size_t k);
  ByteSpan bytes() const { return bytes_; }

 private:
  // What the walk from a piece start already seen leads to: no text (an
  // invalid piece or the end of the bytes first), or a NUL after a number of
  // letters (below four: a walk that reached four answered yes instead).
  static constexpr std::uint8_t kUnknown = 0;
  static constexpr std::uint8_t kNoText = 1;
  static constexpr std::uint8_t kNulTail = 2;  // plus the letters
  ByteSpan bytes_;
  std::vector<std::uint8_t> tails_{};
  std::vector<std::pair<std::size_t, std::size_t>> path_{};  // piece start, letters before it
  // For `parses_at`: whether the walk from a piece start seen ends cleanly
  // (at a NUL or the end of the bytes), or unknown.
  std::vector<std::optional<bool>> clean_tails_{};
};

// ---------------------------------------------------------------------------
// Scores and texts

// How much the run looks like human text, 0 to 100: word bytes, vowels and
// spaces raise it; punctuation, a single repeated byte, odd addresses without
// NUL, runs inside code and high bytes that form no plausible word lower it.
std::uint8_t score_string(ByteSpan run, StringTerm term, std::uint32_t address,
                          StringRegion region);

// The listing text of a run: printable bytes as they are, a backslash and
// every byte the charset does not show as "\xHH"; the printable charset
// writes "\t", "\n", "\r"; the Atari charset writes high bytes as UTF-8.
std::string escape_string_text(ByteSpan run, StringCharset charset);

// The comment the annotators put beside a string argument at `address`:
// "VT52: ..." for escape text, the string in double quotes for a C string of
// at least four printable bytes, none otherwise.
std::optional<std::string> string_comment_at(std::uint32_t address, std::uint32_t base,
                                             ByteSpan bytes);

// The comment the annotators put beside a string argument at `a`.
std::optional<std::string> string_comment_at_address(const CodeImage& section, std::uint32_t a);

std::optional<Vt52Sequence> vt52_at_address(const CodeImage& view, std::uint32_t a);

}  // namespace zuviz
