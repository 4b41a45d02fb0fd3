// Messages of the assembler: one record per report, collected in a sink that
// keeps them in arrival order, counts errors, and bounds its own growth.
// Nothing here stops an assembly; callers read the sink's error flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vq::assembler {

enum class Severity : std::uint8_t { Error = 0, Warning = 1 };

// The names are the option words by which report levels are set.
enum class DiagnosticCategory : std::uint8_t {
  None = 0,
  CpuAvailability = 1,
  EqurUnresolved = 2,
  EaMode = 3,
  IllegalEa = 4,
  SymbolRedef = 5,
  UndefinedEquate = 6,
  UnknownMnemonic = 7,
  NonstandardSize = 8,
  ParserHeuristic = 9,
  DirectiveIgnored = 10,
  DirectiveDropped = 11,
  ExprFallback = 12,
  ImplicitExtern = 13,
  SyntaxError = 14,
  FileIo = 15,
  MacroError = 16,
  LayoutError = 17,
  OperandError = 18,
  ExprError = 19,
  ImmediateRange = 20,
  BranchRange = 21,
  BranchPromotion = 22,
  PicReloc = 23,
  NumericLocalDialect = 24,
};
inline constexpr std::size_t kDiagnosticCategoryCount = 25;

// One report. Line and column 0 mean "derive them later from the offset";
// the front end always leaves them 0.
struct AsmDiagnostic {
  std::string file;
  std::string message;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  Severity severity = Severity::Error;
  DiagnosticCategory category = DiagnosticCategory::None;

  friend bool operator==(const AsmDiagnostic&, const AsmDiagnostic&) = default;
};

// One report level per category: 0 not reported, 1 warning, any other value
// (2 is written) error.
using DiagnosticLevels = std::array<std::uint8_t, kDiagnosticCategoryCount>;

// The levels every private sink of the front end starts with.
inline constexpr DiagnosticLevels kDefaultDiagnosticLevels{
    2,  // none
    1,  // cpu-availability
    1,  // equr-unresolved
    1,  // ea-mode
    2,  // illegal-ea
    2,  // symbol-redef
    1,  // undefined-equate
    2,  // unknown-mnemonic
    0,  // nonstandard-size
    0,  // parser-heuristic
    0,  // directive-ignored
    1,  // directive-dropped
    1,  // expr-fallback
    0,  // implicit-extern
    2,  // syntax-error
    2,  // file-io
    2,  // macro-error
    2,  // layout-error
    2,  // operand-error
    2,  // expr-error
    2,  // immediate-range
    2,  // branch-range
    1,  // branch-promotion
    2,  // pic-reloc
    1,  // numeric-local-dialect
};

// Every category warns; those that are errors by default stay errors.
inline constexpr DiagnosticLevels kLevelsAllWarnings{2, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 1,
                                                     1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1};
// What the default only warns about is an error; the silent categories warn.
inline constexpr DiagnosticLevels kLevelsStrict{2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                                1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2};
// Unknown mnemonics and immediates out of range only warn; expression
// fall-backs and implicit externs are not reported.
inline constexpr DiagnosticLevels kLevelsRelaxed{2, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 0,
                                                 0, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 1};

DiagnosticLevels default_levels();
DiagnosticLevels levels_all_warnings();
DiagnosticLevels levels_strict();
DiagnosticLevels levels_relaxed();
// Grade 1 the default, 2 all warnings, 3 strict; 0 keeps only the categories
// that are always errors. A grade above 3 reads as 3.
DiagnosticLevels levels_for_grade(std::uint8_t grade);

// What makes two reports the same once the sink de-duplicates: the offset,
// severity, category and message. The message is kept whole rather than
// hashed, which gives the same equality without collisions. Neither the
// file nor the end offset takes part.
struct DiagnosticKey {
  std::uint32_t start = 0;
  Severity severity = Severity::Error;
  DiagnosticCategory category = DiagnosticCategory::None;
  std::string message;

  friend bool operator==(const DiagnosticKey&, const DiagnosticKey&) = default;
};

struct DiagnosticKeyHash {
  std::size_t operator()(const DiagnosticKey& key) const noexcept;
};

// At most this many records are stored; from then on exact repeats are
// dropped and new reports only counted.
inline constexpr std::size_t kMaxStoredDiagnostics = 2000;

struct DiagnosticSink {
  std::vector<AsmDiagnostic> records;
  // Empty until de-duplication starts; then the key of every kept record.
  std::unordered_set<DiagnosticKey, DiagnosticKeyHash> seen_keys;
  // Keys of reports that were not stored because the list was full.
  std::unordered_set<DiagnosticKey, DiagnosticKeyHash> suppressed_keys;
  std::uint64_t suppressed_count = 0;
  std::uint64_t overflow_count = 0;
  std::uint64_t suppressed_redef_errors = 0;
  std::uint32_t max_suppressed_offset = 0;
  bool has_errors = false;
  bool has_redef_error = false;
  DiagnosticLevels levels = kDefaultDiagnosticLevels;

  std::uint8_t level_of(DiagnosticCategory category) const { return levels[static_cast<std::size_t>(category)]; }
};

DiagnosticSink new_diagnostic_sink(const DiagnosticLevels& levels);

AsmDiagnostic diag_error(DiagnosticCategory category, std::string_view file, std::uint32_t start, std::uint32_t end,
                         std::string_view message);
AsmDiagnostic diag_error_owned(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                               std::uint32_t end, std::string message);
AsmDiagnostic diag_warning(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                           std::uint32_t end, std::string_view message);
AsmDiagnostic diag_warning_owned(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                                 std::uint32_t end, std::string message);

DiagnosticKey diagnostic_key(const AsmDiagnostic& record);

// The one entry through which records are stored.
void push_diagnostic(DiagnosticSink& sink, AsmDiagnostic record);
// Copies of `records`, in order; the list is left as it was.
void extend_diagnostics(DiagnosticSink& sink, std::span<const AsmDiagnostic> records);
// The records of a sink made for a sub-text whose offsets start at `base`.
void merge_diagnostics(DiagnosticSink& sink, const DiagnosticSink& child, std::uint32_t base);
// Drops repeated records (the first of each key stays) and fills seen_keys.
void dedup_diagnostics(DiagnosticSink& sink);

void push_asm_error(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file, std::uint32_t start,
                    std::uint32_t end, std::string_view message);
void push_asm_error_owned(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                          std::uint32_t start, std::uint32_t end, std::string message);
void push_asm_warning(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file, std::uint32_t start,
                      std::uint32_t end, std::string_view message);
// At the sink's level for the category: nothing, a warning or an error.
void push_asm_diagnostic(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                         std::uint32_t start, std::uint32_t end, std::string_view message);
void push_asm_diagnostic_owned(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                               std::uint32_t start, std::uint32_t end, std::string message);

struct TextSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
// The smaller start and the larger end.
TextSpan join_spans(TextSpan a, TextSpan b);

// The records of a sink made for the same text, which is consumed: a record
// whose key the sink already holds is dropped.
void absorb_diagnostics(DiagnosticSink& sink, DiagnosticSink&& child);
// Keeps only symbol-redef errors, stored or suppressed: what a later pass
// must still report.
void retain_redefinition_errors(DiagnosticSink& sink);
// Copies of the error records of `records`, appended in order.
void collect_error_diagnostics(std::vector<AsmDiagnostic>& destination, std::span<const AsmDiagnostic> records);

// The category of an option word, exact and case-sensitive: 1..24, or 255
// for anything else (the empty word and "none" included).
std::uint8_t parse_diagnostic_category(std::string_view name);
// The option word of a category; empty for none and codes beyond the table.
std::string_view diagnostic_category_name(DiagnosticCategory category);
std::string_view severity_word(Severity severity);

struct LineColumn {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  friend bool operator==(const LineColumn&, const LineColumn&) = default;
};
// 1-based line and column (in characters) of a byte offset; CR LF is one
// break, a lone CR is one. Offsets past the text count to its end.
LineColumn line_col_of_offset(std::string_view text, std::uint32_t offset);
// "file:line:column: severity: message"; an unresolved record takes its
// line and column from `source` at its start.
std::string format_diagnostic(const AsmDiagnostic& record, std::string_view source);

// Where the stretches of a spliced source text came from: each segment
// starts at a byte offset of the text with the given line of its file.
struct SourceSegment {
  std::string file;
  std::uint32_t start = 0;
  std::uint32_t first_line = 1;
};
struct SourceMap {
  std::vector<SourceSegment> segments;  // in increasing start order
};
struct SourcePosition {
  std::string_view file;  // borrowed from the map's segment
  std::uint32_t line = 1;
  std::uint32_t column = 1;
  std::string text() const;  // "file:line:column"
};
void source_map_push(SourceMap& map, std::string_view file, std::uint32_t start, std::uint32_t first_line);
SourcePosition resolve_source_position(const SourceMap& map, std::string_view text, std::uint32_t offset);
// The file of the segment `resolve_source_position` would choose; none for
// an empty map.
std::optional<std::string_view> source_map_file_at(const SourceMap& map, std::uint32_t offset);

}  // namespace vq::assembler
