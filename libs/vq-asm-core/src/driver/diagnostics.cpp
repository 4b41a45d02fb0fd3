/*
 * Collects diagnostics in a sink and turns text offsets into file, line and column. The push_asm
 * functions build a record and hand it to push_diagnostic, which appends freely at first, starts
 * removing duplicates when the list reaches its limit, and then counts further reports instead of
 * storing them. A non-empty seen_keys marks that second mode. merge_diagnostics and
 * absorb_diagnostics fold a child sink into its parent, with and without shifting offsets.
 * Positions come from counting line breaks, from the start of the text or of a source map segment.
 */
#include "vq/assembler/diagnostics.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace vq::assembler {

namespace {

// Clamps instead of wrapping, so 0xFFFFFFF0 + 0x20 gives 0xFFFFFFFF and a shifted offset never
// jumps back to the start of the text.
std::uint32_t add_saturating(std::uint32_t base, std::uint32_t value) {
  const std::uint64_t sum = std::uint64_t{base} + value;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

bool is_redef_error(Severity severity, DiagnosticCategory category) {
  return severity == Severity::Error && category == DiagnosticCategory::SymbolRedef;
}

// Takes the message by value and moves it into the record. Line and column keep their defaults.
AsmDiagnostic make_record(Severity severity, DiagnosticCategory category, std::string_view file,
                          std::uint32_t start, std::uint32_t end, std::string message) {
  AsmDiagnostic d;
  d.file = std::string(file);
  d.message = std::move(message);
  d.start = start;
  d.end = end;
  d.severity = severity;
  d.category = category;
  return d;
}

// Accounts for one report that the full list cannot take.
void count_suppressed(DiagnosticSink& sink, DiagnosticKey key) {
  // A report that was counted once is not counted again.
  if (sink.suppressed_keys.contains(key)) return;
  const bool redef = is_redef_error(key.severity, key.category);
  if (sink.suppressed_keys.size() >= kMaxStoredDiagnostics) {
    // The key set is full too: only reports further on in the text are
    // still counted, so that a loop repeating itself adds nothing.
    if (key.start > sink.max_suppressed_offset) {
      sink.max_suppressed_offset = key.start;
      ++sink.overflow_count;
      ++sink.suppressed_count;
      if (redef) ++sink.suppressed_redef_errors;
    }
    return;
  }
  // The furthest offset is kept up to date while keys are still stored, so it is ready as the
  // threshold when the set fills up.
  if (key.start > sink.max_suppressed_offset) sink.max_suppressed_offset = key.start;
  ++sink.suppressed_count;
  if (redef) ++sink.suppressed_redef_errors;
  sink.suppressed_keys.insert(std::move(key));
}

// The child's suppressed reports, offsets shifted, counted as the sink's
// own would be.
void merge_suppressed_keys(DiagnosticSink& sink, const DiagnosticSink& child, std::uint32_t base);

}  // namespace

// Mixes the four fields that diagnostic_key sets. A field that takes part in key equality may be
// left out of the hash, but one that does not must never enter it.
std::size_t DiagnosticKeyHash::operator()(const DiagnosticKey& key) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(key.message);
  // Severity and category fill the two low bytes and the offset sits above them, so the parts do
  // not overlap.
  const std::size_t small = (std::size_t{key.start} << 16) ^ (std::size_t{static_cast<std::uint8_t>(key.severity)} << 8) ^
                            static_cast<std::uint8_t>(key.category);
  h ^= small + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

DiagnosticSink new_diagnostic_sink(const DiagnosticLevels& levels) {
  DiagnosticSink sink;
  sink.levels = levels;
  return sink;
}

AsmDiagnostic diag_error(DiagnosticCategory category, std::string_view file, std::uint32_t start, std::uint32_t end,
                         std::string_view message) {
  return make_record(Severity::Error, category, file, start, end, std::string(message));
}

// The owned variants take over a string the caller has built, where the others copy from a view.
AsmDiagnostic diag_error_owned(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                               std::uint32_t end, std::string message) {
  return make_record(Severity::Error, category, file, start, end, std::move(message));
}

AsmDiagnostic diag_warning(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                           std::uint32_t end, std::string_view message) {
  return make_record(Severity::Warning, category, file, start, end, std::string(message));
}

AsmDiagnostic diag_warning_owned(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                                 std::uint32_t end, std::string message) {
  return make_record(Severity::Warning, category, file, start, end, std::move(message));
}

// End offset and file are not part of the key, so reports differing in those alone count as
// duplicates.
DiagnosticKey diagnostic_key(const AsmDiagnostic& record) {
  return DiagnosticKey{record.start, record.severity, record.category, record.message};
}

// Compacts the list in place, keeping the first of each key in its old order, and fills seen_keys
// on the way. That turns on duplicate checking for later pushes.
void dedup_diagnostics(DiagnosticSink& sink) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sink.records.size(); ++i) {
    if (!sink.seen_keys.insert(diagnostic_key(sink.records[i])).second) continue;
    if (kept != i) sink.records[kept] = std::move(sink.records[i]);
    ++kept;
  }
  sink.records.resize(kept);
}

void push_diagnostic(DiagnosticSink& sink, AsmDiagnostic record) {
  // Flags are set before any duplicate or limit test, so an error that is merely counted still
  // marks the sink as failed.
  if (record.severity == Severity::Error) {
    sink.has_errors = true;
    if (record.category == DiagnosticCategory::SymbolRedef) sink.has_redef_error = true;
  }
  // While there is room and no key set, a record is appended without looking for duplicates.
  if (sink.records.size() < kMaxStoredDiagnostics && sink.seen_keys.empty()) {
    sink.records.push_back(std::move(record));
    return;
  }
  // The first push onto a full list removes the duplicates gathered so far. That may free places,
  // which the size test below then uses.
  if (sink.seen_keys.empty() && !sink.records.empty()) dedup_diagnostics(sink);
  // Built before the record is moved from, since it copies the message.
  DiagnosticKey key = diagnostic_key(record);
  if (sink.seen_keys.contains(key)) return;
  if (sink.records.size() < kMaxStoredDiagnostics) {
    sink.seen_keys.insert(std::move(key));
    sink.records.push_back(std::move(record));
    return;
  }
  count_suppressed(sink, std::move(key));
}

// Appends a batch in one go while no key set exists; this path does not compare sizes with the
// limit. The span must not point into the sink's own records, because the insertion may reallocate
// them.
void extend_diagnostics(DiagnosticSink& sink, std::span<const AsmDiagnostic> records) {
  for (const AsmDiagnostic& r : records) {
    if (r.severity != Severity::Error) continue;
    sink.has_errors = true;
    if (r.category == DiagnosticCategory::SymbolRedef) sink.has_redef_error = true;
  }
  // With a key set in use, records must go through push_diagnostic, or the set would no longer
  // match the list.
  if (!sink.seen_keys.empty()) {
    for (const AsmDiagnostic& r : records) push_diagnostic(sink, r);
    return;
  }
  sink.records.insert(sink.records.end(), records.begin(), records.end());
}

// Folds in a child whose offsets count from `base` in the parent's text: with base 1000, a report
// at 20 to 25 becomes 1020 to 1025.
void merge_diagnostics(DiagnosticSink& sink, const DiagnosticSink& child, std::uint32_t base) {
  for (const AsmDiagnostic& r : child.records) {
    AsmDiagnostic copy = r;
    copy.start = add_saturating(base, r.start);
    copy.end = add_saturating(base, r.end);
    bool duplicate = false;
    // Compares file and end as well, which the key leaves out. Once the sink has a key set,
    // push_diagnostic still applies the looser test.
    for (const AsmDiagnostic& have : sink.records) {
      if (have.severity == copy.severity && have.category == copy.category && have.start == copy.start &&
          have.end == copy.end && have.file == copy.file && have.message == copy.message) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) push_diagnostic(sink, std::move(copy));
  }
  // Copied separately because a child's error may have been counted without being stored.
  sink.has_errors = sink.has_errors || child.has_errors;
  sink.has_redef_error = sink.has_redef_error || child.has_redef_error;
  // Follows the records, so that a suppressed report now stored in the sink is not counted too.
  merge_suppressed_keys(sink, child, base);
  // Overflowed reports left no keys to compare. Their count is taken as a whole, and just when the
  // child got further in the text than the sink has.
  if (child.overflow_count != 0) {
    const std::uint32_t shifted = add_saturating(base, child.max_suppressed_offset);
    if (shifted > sink.max_suppressed_offset) {
      sink.max_suppressed_offset = shifted;
      sink.suppressed_count += child.overflow_count;
      sink.overflow_count += child.overflow_count;
    }
  }
}

void push_asm_error(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file, std::uint32_t start,
                    std::uint32_t end, std::string_view message) {
  push_diagnostic(sink, diag_error(category, file, start, end, message));
}

void push_asm_error_owned(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                          std::uint32_t start, std::uint32_t end, std::string message) {
  push_diagnostic(sink, diag_error_owned(category, file, start, end, std::move(message)));
}

void push_asm_warning(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file, std::uint32_t start,
                      std::uint32_t end, std::string_view message) {
  push_diagnostic(sink, diag_warning(category, file, start, end, message));
}

void push_asm_diagnostic(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                         std::uint32_t start, std::uint32_t end, std::string_view message) {
  // The level set for the category decides: 0 drops the report, 1 makes it a warning, a higher
  // value an error.
  const std::uint8_t level = sink.level_of(category);
  if (level == 0) return;
  push_diagnostic(sink, make_record(level == 1 ? Severity::Warning : Severity::Error, category, file, start, end,
                                    std::string(message)));
}

void push_asm_diagnostic_owned(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                               std::uint32_t start, std::uint32_t end, std::string message) {
  const std::uint8_t level = sink.level_of(category);
  if (level == 0) return;
  push_diagnostic(sink, make_record(level == 1 ? Severity::Warning : Severity::Error, category, file, start, end,
                                    std::move(message)));
}

}  // namespace vq::assembler

namespace vq::assembler {

namespace {

// Child and sink must be different objects, since this loop walks the child's set while
// count_suppressed may insert into the sink's.
void merge_suppressed_keys(DiagnosticSink& sink, const DiagnosticSink& child, std::uint32_t base) {
  bool deduped = false;
  for (const DiagnosticKey& k : child.suppressed_keys) {
    // Stored records can be recognised by key only after seen_keys is filled. It is done at most
    // once, and not at all for a child without suppressed keys.
    if (!deduped && sink.seen_keys.empty() && !sink.records.empty()) dedup_diagnostics(sink);
    deduped = true;
    DiagnosticKey key = k;
    key.start = add_saturating(base, k.start);
    if (sink.seen_keys.contains(key) || sink.suppressed_keys.contains(key)) continue;
    count_suppressed(sink, std::move(key));
  }
}

// The codes are positions in kCategoryNames, for example 5 for symbol-redef and 14 to 21 for
// syntax-error through branch-range.
bool always_error(std::size_t code) {
  return code == 0 || code == 4 || code == 5 || code == 7 || (code >= 14 && code <= 21) || code == 23;
}

// The position is the category's number, used in both directions of the name lookup. A name
// inserted in the middle would shift those after it and the codes in always_error. Entry 0 has no
// name.
constexpr std::array<std::string_view, kDiagnosticCategoryCount> kCategoryNames{
    "",
    "cpu-availability",
    "equr-unresolved",
    "ea-mode",
    "illegal-ea",
    "symbol-redef",
    "undefined-equate",
    "unknown-mnemonic",
    "nonstandard-size",
    "parser-heuristic",
    "directive-ignored",
    "directive-dropped",
    "expr-fallback",
    "implicit-extern",
    "syntax-error",
    "file-io",
    "macro-error",
    "layout-error",
    "operand-error",
    "expr-error",
    "immediate-range",
    "branch-range",
    "branch-promotion",
    "pic-reloc",
    "numeric-local-dialect",
};

// The length in bytes of the UTF-8 sequence that starts with `lead`; a byte
// that starts none counts as one character of its own.
std::size_t utf8_step(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t n = 1;
  // 0xC0 and 0xC1 start no valid sequence, so two-byte leads begin at 0xC2. Bytes from 0xF8 up
  // fall into the next branch and count as 1.
  if (lead >= 0xF0 && lead < 0xF8) {
    n = 4;
  } else if (lead >= 0xE0) {
    n = lead < 0xF0 ? 3 : 1;
  } else if (lead >= 0xC2) {
    n = 2;
  }
  // A sequence cut off by the end of the text, or broken by a byte that does not continue it,
  // counts its first byte alone. The result is at least 1, so count_lines moves forward.
  if (at + n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

bool on_char_boundary(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Counts breaks and characters over text[from, to): CR LF is one break.
LineColumn count_lines(std::string_view text, std::size_t from, std::size_t to, LineColumn start) {
  LineColumn at = start;
  for (std::size_t i = from; i < to;) {
    const char c = text[i];
    // Looks ahead in the whole text and not just up to `to`. An offset between CR and LF therefore
    // still lies on the old line, one column after the CR.
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if ((c == '\r' && !crlf) || c == '\n') {
      ++at.line;
      at.column = 1;
      ++i;
      continue;
    }
    ++at.column;
    // May step beyond `to` when the offset falls inside a character, which ends the loop with that
    // character counted.
    i += c == '\r' ? 1 : utf8_step(text, i);
  }
  return at;
}

// The segment chosen for an offset: the last one starting at or before it,
// else the first.
std::size_t segment_index(const SourceMap& map, std::uint32_t offset) {
  // Relies on segments sorted by start. With starts 0, 100 and 200, offset 150 finds the third as
  // the first later one and picks the second. The result is a valid index only if the map is not
  // empty.
  const auto& s = map.segments;
  const auto it = std::upper_bound(s.begin(), s.end(), offset,
                                   [](std::uint32_t o, const SourceSegment& seg) { return o < seg.start; });
  return it == s.begin() ? 0 : static_cast<std::size_t>(it - s.begin()) - 1;
}

}  // namespace

DiagnosticLevels default_levels() { return kDefaultDiagnosticLevels; }
DiagnosticLevels levels_all_warnings() { return kLevelsAllWarnings; }
DiagnosticLevels levels_strict() { return kLevelsStrict; }
DiagnosticLevels levels_relaxed() { return kLevelsRelaxed; }

// Grade 0 leaves the fixed errors on and silences other categories. Grades above 2 are treated as
// strict.
DiagnosticLevels levels_for_grade(std::uint8_t grade) {
  switch (grade) {
    case 0: {
      DiagnosticLevels levels{};
      for (std::size_t c = 0; c < levels.size(); ++c) levels[c] = always_error(c) ? 2 : 0;
      return levels;
    }
    case 1: return kDefaultDiagnosticLevels;
    case 2: return kLevelsAllWarnings;
    default: return kLevelsStrict;
  }
}

TextSpan join_spans(TextSpan a, TextSpan b) { return TextSpan{std::min(a.start, b.start), std::max(a.end, b.end)}; }

// Folds in a child that shares the sink's offsets, so nothing is shifted. Records already present,
// or repeated within the child, are dropped by key.
void absorb_diagnostics(DiagnosticSink& sink, DiagnosticSink&& child) {
  sink.has_errors = sink.has_errors || child.has_errors;
  sink.has_redef_error = sink.has_redef_error || child.has_redef_error;
  std::unordered_set<DiagnosticKey, DiagnosticKeyHash> have;
  for (const AsmDiagnostic& r : sink.records) have.insert(diagnostic_key(r));
  for (AsmDiagnostic& r : child.records) {
    if (!have.insert(diagnostic_key(r)).second) continue;
    push_diagnostic(sink, std::move(r));
  }
  merge_suppressed_keys(sink, child, 0);
  // Takes the larger overflow count, not the sum: with 3 in the sink and 5 in the child,
  // suppressed_count grows by 2 and overflow_count becomes 5.
  if (child.overflow_count > sink.overflow_count) {
    sink.suppressed_count += child.overflow_count - sink.overflow_count;
    sink.overflow_count = child.overflow_count;
  }
  sink.max_suppressed_offset = std::max(sink.max_suppressed_offset, child.max_suppressed_offset);
  // The records have been moved from, so they are dropped; the child's counters and key sets stay.
  child.records.clear();
}

// Reduces the sink to its redefinition errors and rebuilds the counters from the suppressed keys
// that remain. The overflow count restarts at 0, because it keeps no category to filter by.
void retain_redefinition_errors(DiagnosticSink& sink) {
  std::erase_if(sink.records, [](const AsmDiagnostic& r) { return !is_redef_error(r.severity, r.category); });
  std::erase_if(sink.seen_keys, [](const DiagnosticKey& k) { return !is_redef_error(k.severity, k.category); });
  std::erase_if(sink.suppressed_keys, [](const DiagnosticKey& k) { return !is_redef_error(k.severity, k.category); });
  sink.overflow_count = 0;
  sink.max_suppressed_offset = 0;
  for (const DiagnosticKey& k : sink.suppressed_keys) sink.max_suppressed_offset = std::max(sink.max_suppressed_offset, k.start);
  sink.suppressed_count = sink.suppressed_keys.size();
  sink.suppressed_redef_errors = sink.suppressed_keys.size();
  // Whatever is left is a redefinition error, so both flags have the same answer.
  sink.has_errors = sink.has_redef_error = !sink.suppressed_keys.empty() || !sink.records.empty();
}

void collect_error_diagnostics(std::vector<AsmDiagnostic>& destination, std::span<const AsmDiagnostic> records) {
  for (const AsmDiagnostic& r : records) {
    if (r.severity == Severity::Error) destination.push_back(r);
  }
}

// Returns 255 for an empty or unknown name. The unnamed category 0 is never a result.
std::uint8_t parse_diagnostic_category(std::string_view name) {
  if (name.empty()) return 255;
  for (std::size_t c = 1; c < kCategoryNames.size(); ++c) {
    if (kCategoryNames[c] == name) return static_cast<std::uint8_t>(c);
  }
  return 255;
}

std::string_view diagnostic_category_name(DiagnosticCategory category) {
  const auto c = static_cast<std::size_t>(category);
  return c < kCategoryNames.size() ? kCategoryNames[c] : std::string_view{};
}

std::string_view severity_word(Severity severity) { return severity == Severity::Error ? "error" : "warning"; }

LineColumn line_col_of_offset(std::string_view text, std::uint32_t offset) {
  // An offset beyond the text is reported at its end.
  return count_lines(text, 0, std::min<std::size_t>(offset, text.size()), LineColumn{});
}

std::string format_diagnostic(const AsmDiagnostic& record, std::string_view source) {
  const LineColumn at =
      record.line != 0 ? LineColumn{record.line, record.column} : line_col_of_offset(source, record.start);
  return fmt::format("{}:{}:{}: {}: {}", record.file, at.line, at.column, severity_word(record.severity),
                     record.message);
}

std::string SourcePosition::text() const { return fmt::format("{}:{}:{}", file, line, column); }

// Must be called with rising start offsets, since lookups use a binary search over them.
void source_map_push(SourceMap& map, std::string_view file, std::uint32_t start, std::uint32_t first_line) {
  map.segments.push_back(SourceSegment{std::string(file), start, first_line});
}

SourcePosition resolve_source_position(const SourceMap& map, std::string_view text, std::uint32_t offset) {
  if (map.segments.empty()) {
    const LineColumn at = line_col_of_offset(text, offset);
    return SourcePosition{{}, at.line, at.column};
  }
  const SourceSegment& seg = map.segments[segment_index(map, offset)];
  // When the segment starts past the end of the text or inside a character, there is nothing to
  // count from, so its first line, column 1, is reported.
  if (seg.start >= text.size() || !on_char_boundary(text, seg.start)) return SourcePosition{seg.file, seg.first_line, 1};
  // An offset before the first segment counts as its start, which also keeps the unsigned
  // subtraction from wrapping.
  const std::size_t count = offset < seg.start ? 0 : std::min<std::size_t>(text.size() - seg.start, offset - seg.start);
  const LineColumn at = count_lines(text, seg.start, seg.start + count, LineColumn{seg.first_line, 1});
  return SourcePosition{seg.file, at.line, at.column};
}

// The view points into the map's own string, so it must not be used after the map is changed or
// destroyed.
std::optional<std::string_view> source_map_file_at(const SourceMap& map, std::uint32_t offset) {
  if (map.segments.empty()) return std::nullopt;
  return std::string_view(map.segments[segment_index(map, offset)].file);
}

}  // namespace vq::assembler
