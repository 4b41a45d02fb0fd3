// Messages of the assembler: one record per report, collected in a sink that
// keeps them in arrival order, counts errors, and bounds its own growth.
// Nothing here stops an assembly; callers read the sink's error flag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// What makes two reports the same once the sink de-duplicates.
struct DiagnosticKey {
  std::uint32_t start = 0;
  Severity severity = Severity::Error;
  DiagnosticCategory category = DiagnosticCategory::None;
  std::string file;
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

}  // namespace vq::assembler
