// What statement execution keeps in the assembler state between statements:
// the frames that give every executed statement its position in the nesting
// of expansions and loops, the pass records the pass driver compares, the
// stop state of loops and expansions, the alignment log, the capture state
// of a host that asks for checkpoints, and the run-wide statement budget.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/name_tables.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/splicer.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/replay_capture.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

// The statements executed with this frame innermost are counted in
// `children`; offsets are 0 inside an expansion.
struct LoopFrame {
  std::int64_t ordinal = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool active = false;
  std::int64_t children = 0;
  friend bool operator==(const LoopFrame&, const LoopFrame&) = default;
};

// Kinds of pass records; their payload fields are named with each.
namespace pass_record {
inline constexpr std::uint32_t kSymbolDefinition = 1;  // name, section, value, outcome: the flag byte
inline constexpr std::uint32_t kConditionOutcome = 2;  // start, end, outcome
inline constexpr std::uint32_t kAlignmentLog = 3;      // value: the padding
inline constexpr std::uint32_t kExpansionInstance = 4;  // value: the unique-label counter
inline constexpr std::uint32_t kSubstitution = 5;      // outcome: found; value: the value when found
inline constexpr std::uint32_t kEquate = 6;            // section
inline constexpr std::uint32_t kOffsetStart = 8;       // value: the offset
}  // namespace pass_record

struct PassRecord {
  std::uint32_t kind = 0;
  std::int64_t value = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint8_t outcome = 0;
  std::optional<SymbolSection> section;
  std::string name;  // a symbol-definition note's symbol
  friend bool operator==(const PassRecord&, const PassRecord&) = default;
};

// A reservation whose count may change with the layout; `item_index` is the
// tape length when it was noted.
struct DeferredCount {
  std::uint8_t status = 0;  // 0: the count is a known integer
  std::uint32_t count = 0;
  std::uint32_t element_size = 0;
  std::uint32_t item_index = 0;
};

// A numeric local label (`1:`) of the first pass; `placed` false for one
// no section holds.
struct NumericLabelRecord {
  SectionDest dest;
  bool placed = true;
  std::uint32_t number = 0;
  std::uint32_t value = 0;  // the location, absolute
  std::uint32_t item_index = 0;
};

// Where an expansion or REPT body ran, as the loops and expansions record
// it.
struct ExpansionStep {
  std::int64_t value = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint8_t flag = 0;
  friend bool operator==(const ExpansionStep&, const ExpansionStep&) = default;
  friend bool operator<(const ExpansionStep& x, const ExpansionStep& y) {
    return std::tie(x.value, x.first, x.second, x.flag) < std::tie(y.value, y.first, y.second, y.flag);
  }
};
using ExpansionPath = std::vector<ExpansionStep>;

// Kinds of the definition log's records. Labels (kind 1) are the label
// records of the assembler state; every other record notes how many of them
// came before it, which keeps the whole log in source order.
namespace definition_kind {
inline constexpr std::uint8_t kValue = 0;             // EQU, SET: name, expression, capture, forced
inline constexpr std::uint8_t kIncludeDirectory = 2;  // INCDIR: path, flag
inline constexpr std::uint8_t kReservation = 3;       // DS, DCB: deferred-count index, count, capture
inline constexpr std::uint8_t kReptCount = 4;         // REPT that emits: count, capture, path, provisional count
inline constexpr std::uint8_t kReptBlock = 5;         // REPT of definitions: count, body, source, capture
}  // namespace definition_kind

// A record of the definition log, left for the layout driver and the replay
// of definitions, with the location it was made at, which the driver
// refreshes. Expressions and bodies are shared: the log is copied out and
// back around the replay, and a body's names point into texts that live as
// long as the assembly.
struct DeferredEncoding {
  enum class Where : std::uint8_t { None, Section, Fixed, Label };
  std::uint8_t kind = 0;
  Where where = Where::None;
  SectionDest dest;          // Section
  std::uint32_t fixed = 0;   // Fixed
  std::uint32_t item_index = 0;  // Section: the tape length when made; Label: the label's slot
  bool refreshed_known = false;
  std::uint32_t refreshed = 0;
  std::filesystem::path path;  // kind 2: an include directory
  std::uint8_t path_flag = 0;  // kind 2

  std::size_t label_mark = 0;  // label records made before this record
  std::string name;            // kind 0
  std::shared_ptr<const ExprNode> expression;  // kind 0: the value; 3, 4, 5: the count
  ReplayCapture capture;       // kinds 0, 3, 4, 5
  bool forced = false;         // kind 0: the value was not final when defined
  std::uint32_t stamp = 0;     // kind 0: the stamp of its equate records
  std::size_t reservation = 0;  // kind 3: index into the deferred-count list
  std::uint32_t start = 0;     // kinds 4, 5: the REPT's position
  std::uint32_t end = 0;
  ExpansionPath loop_path;     // kind 4
  std::vector<std::pair<ExpansionPath, std::uint8_t>> dependencies;  // kind 4
  bool provisional_known = false;  // kind 4: the count the first pass used
  std::int64_t provisional_count = 0;
  std::shared_ptr<const std::vector<AsmStatement>> body;  // kind 5
  std::string source_name;     // kind 5: the source in force at the REPT
  std::string source_text;
  bool count_not_final = false;  // kind 5
};

struct ExcludedRegion {
  ExpansionPath path;
  std::int64_t low = 0;
  std::int64_t high = 0;  // region list B: none
};

struct DeferredRept {
  bool pass1_known = false;
  std::int64_t pass1_count = 0;
  std::uint8_t status = 0;  // 0 an integer, 1 to 3 not an absolute integer, 4 or more an error
  std::int64_t count = 0;
  std::string error;
  std::vector<std::pair<ExpansionPath, std::uint8_t>> dependencies;
  ExpansionPath path;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// The layout the relaxation converged on, which the final pass must
// reproduce.
struct ConvergedLayout {
  std::vector<std::int32_t> section_sizes;  // text, data, bss, then the named sections
  std::vector<NumericLabelRecord> numeric_labels;
  std::vector<SortedSymbol> symbols;
};

// What a host gets at a marked statement: owned copies of the macros, the
// symbols, the RS-defined names and the CPU-stack history, valid after the
// state that made it is gone.
struct AssemblerCheckpoint {
  std::vector<std::pair<std::string, MacroDef>> macros;
  std::unordered_map<std::string, AsmSymbol> symbols;
  std::unordered_set<std::string> rs_names;
  std::vector<std::uint8_t> cpu_stack_log;  // 0 PUSHCPU, 1 POPCPU
};

struct CaptureState {
  // The checkpoints taken so far, by capture id; none: no capture asked for.
  std::optional<std::vector<std::pair<std::int64_t, AssemblerCheckpoint>>> points;
  std::optional<std::string> label;
  std::string text;
  std::unordered_map<std::uint32_t, std::int64_t> positions;  // statement start -> id
  std::unordered_map<std::string, std::int64_t> labels;        // label text -> id
  std::vector<std::uint8_t> cpu_stack_log;                     // 0 PUSHCPU, 1 POPCPU
};

// Nested REPT and WHILE blocks multiply their counts: one pass executes at
// most this many statements, counted by the statement executor.
inline constexpr std::uint64_t kExecutedStatementLimit = 16 * 1024 * 1024;

struct ExecutionState {
  std::optional<SourceMap> source_map;
  std::vector<LoopFrame> frames;
  std::uint64_t top_level_counter = 0;
  std::uint32_t expansion_depth = 0;

  std::vector<PassRecord> first_pass_records;
  std::vector<PassRecord> final_pass_records;

  bool stop = false;  // MEXIT / EXITM
  std::optional<std::string> pending_goto;
  bool exit_request = false;

  std::vector<NumericLabelRecord> numeric_labels;
  std::vector<DeferredEncoding> deferred_encodings;
  bool rerun_requested = false;
  std::vector<DeferredRept> deferred_repts;
  std::vector<ExcludedRegion> regions_a;
  std::vector<ExcludedRegion> regions_b;
  std::map<ExpansionPath, std::uint8_t> outcomes;
  ConvergedLayout converged;
  std::vector<WordBranch> relax_plan;

  bool alignment_log = false;
  bool align_by_exponent = false;  // ALIGN n aligns to 2^n
  std::vector<DeferredCount> deferred_counts;
  std::vector<std::string> message_queue;  // PRINT output not yet delivered

  std::optional<PathSet> include_once;
  std::optional<PathSet> include_once_working;
  bool include_once_flag = false;    // the caller's registry names the main source
  bool include_once_active = false;  // in force this pass

  CaptureState capture;

  // Register aliases defined so far, under their upper-case names.
  RegisterAliasMap register_aliases;
  // Mnemonics that OPSYN chains led to, kept for the statements that name
  // them.
  std::deque<std::string> synonym_names;
  // The string variables the parser and every state of the run share.
  SetstrRef setstr;

  // Instruction starts per section key (text 0, data 1, bss 2, named n + 3),
  // for the dialects that record them.
  std::unordered_map<std::uint8_t, std::vector<std::uint32_t>> instruction_starts;
  // False while an expansion or an included file's text is the current one.
  bool current_is_main = true;

  std::uint64_t executed_statements = 0;
  bool statement_limit_reported = false;
  // Set while definitions are replayed: their symbols keep no label record.
  bool suppress_label_records = false;

  // The loop context of each conditional branch and loop body running,
  // innermost last: what an evaluation that depends on it reads.
  std::vector<ExpansionPath> loop_contexts;
  // REPT, IRP and IRPC bodies running.
  std::uint32_t repeat_nesting = 0;
  // A REPT body of definitions is being recorded for the replay; a nested
  // count not final marks the recording.
  bool rept_recording = false;
  bool rept_recording_unresolved = false;

  // What the option, processor and message directives set.
  std::vector<std::pair<std::uint8_t, std::uint8_t>> cpu_stack;  // (fpu, cpu)
  std::uint64_t local_scope_counter = 0;

  // Every file INCLUDE and INCBIN read, and the files included at run time
  // now open one inside the other.
  PathSet files_read;
  std::uint32_t include_depth = 0;
  // Set by every CNOP.
  bool cnop_seen = false;
};

}  // namespace vq::assembler
