// Whether a stretch of the relocated program image reads as real code. The
// candidate judge, the pipeline's region walks and the workers of the
// data-run pass all ask it, so it reads only the image, the decode settings
// and the shared memo of instruction-start maps (which has its own lock): it
// may run on several threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "core/insn_start_map.hpp"
#include "input/decisions.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

class PrintableRunCursor;
class ProbableStringIndex;
class Vt52TextScan;

// The long runs of NOP and zero words of an image. The code-span test trims
// such padding from the end of each range it is asked about, and the many
// ranges that share one end (a start tried up to every later boundary) would
// otherwise walk back over the same padding word by word each time.
class FillerRuns {
 public:
  // Runs shorter than this many words are walked; longer ones are looked up.
  static constexpr std::size_t kMinWords = 16;

  explicit FillerRuns(std::span<const std::uint8_t> image);
  FillerRuns(const FillerRuns&) = delete;
  FillerRuns& operator=(const FillerRuns&) = delete;
  ~FillerRuns();

  // The offset of the first word of the run of at least `kMinWords` NOP or
  // zero words (words at offsets of one parity) that holds the word at
  // `offset`; none when no such run holds it.
  std::optional<std::size_t> run_start(std::size_t offset) const;

  // Where the NOP and zero words that end at image offset `end` begin, when
  // walked back as far as they go, and whether a routine end
  // (`ends_with_flow_terminator`) lies just before that point, read from at
  // least 6 bytes before it (false when fewer bytes precede it). The many
  // ranges that share one end (every start near a boundary, and the whole
  // run up to the limit) ask the same end again and again; each end is
  // worked out once and kept. Safe to ask from several threads at once.
  struct PaddedEnd {
    std::size_t start = 0;
    bool routine_end = false;
  };
  PaddedEnd padded_end(std::span<const std::uint8_t> image, std::size_t end) const;

 private:
  PaddedEnd walk_padded_end(std::span<const std::uint8_t> image, std::size_t end) const;
  // The table of kept ends, made on first use; null when there is no memory.
  std::uint8_t* padded_end_slots() const;

  // [start, end) offsets, ascending, one list per parity of the offsets.
  std::array<std::vector<std::pair<std::size_t, std::size_t>>, 2> runs_;
  // Per end offset (0 to the image size): 0 while unknown, else the words
  // from the start to the end shifted left once with the routine-end bit,
  // plus 1; `kWalkAgain` for padding too long for a byte, whose end is
  // walked each time (no more than `kMinWords` words and one run lookup).
  // Read and written through `std::atomic_ref`. Threads that race on one
  // end store the same value. Made zeroed on the first ask, so a view that
  // never asks costs nothing; one byte an offset, as the image itself.
  static constexpr std::uint8_t kWalkAgain = 0xFF;
  mutable std::atomic<std::uint8_t*> padded_ends_{nullptr};
  std::size_t image_size_ = 0;
};

// What the code-span test reads: the relocated image with `image[0]` at
// `text_base` (the text start), the memo it shares with the other tests of
// the run, and the decode settings of the run's options. `filler_runs`, when
// set, must have been built from `image`; it changes no answer, only how
// fast the padding at a range end is stepped over.
struct CodeSpanView {
  std::uint32_t text_base = 0;
  std::span<const std::uint8_t> image;
  InsnStartMemo* insn_start_memo = nullptr;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  std::shared_ptr<const FillerRuns> filler_runs = nullptr;
};

// The view with the filler runs of its image built, unless it has them.
CodeSpanView with_filler_runs(CodeSpanView view);

// Whether the `length` bytes from `address` read as code: false for fewer
// than 2 bytes, a range not wholly inside the image, bytes that begin text,
// and small-long tables; otherwise decided by the routine end the range
// reaches (after trailing NOP and zero words) or by the instruction-start
// map's verdict.
bool region_is_likely_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length);

// The first of the ascending `ends` at which the range from `address` is
// likely code, as asking `region_is_likely_code` of each end in turn would
// find; none when no end gives a yes. The ranges of one start share their
// map, their first instruction and the decode chain from the start, so the
// search works these out once and stops as soon as no later end can say
// code.
std::optional<std::uint32_t> first_likely_code_end(const CodeSpanView& view, std::uint32_t address,
                                                   std::span<const std::uint32_t> ends);

// The search over one view, as a closure like `region_is_likely_code_at`.
std::function<std::optional<std::uint32_t>(std::uint32_t, std::span<const std::uint32_t>)>
first_likely_code_end_at(const CodeSpanView& view);

// The code-span test over one view, as the (start, length) closure that the
// region walks and the data-run workers are handed; it builds the view's
// filler runs once. The view's image and memo must outlive the closure.
std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view);

// Whether the `length` bytes from `address` read as code rather than as text
// or a table: not a probable string, not VT-52 output, not a small-long
// table, and a clean decode from the first byte lands exactly on a routine
// end (after trailing NOP and zero words).
bool region_reads_as_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length);

// The answers of `is_table_start`, one byte per offset of the image (0 not
// asked yet, 1 no, 2 yes). One memo lives for a whole run, so the second
// region walk gets the first walk's answers although the boundary list was
// rebuilt in between. It is written without a lock: only the thread that
// first used it may use it again.
struct TableStartMemo {
  std::vector<std::uint8_t> answers;
  // What the long scan reads of the instruction at each offset, the same
  // from whichever start the scan comes (0: not decoded yet): the scans of
  // neighbouring starts cover the same 128 instructions.
  std::vector<std::uint8_t> scan_facts;
  // How many undecodable instructions follow in a row from each offset
  // (plus one; 0: not counted yet), so that the scans of the starts in a
  // long stretch of them do not each step over it.
  std::vector<std::uint8_t> undecodable_runs;
  std::thread::id owner;
};

// What the table-start test reads besides the image: where the program keeps
// its relocated longs and the boundaries at which a scan stops, both
// ascending.
struct TableStartInputs {
  std::span<const std::uint32_t> relocations;
  std::span<const std::uint32_t> boundaries;
};

// Whether a table begins at `address`: a relocated long is stored there, the
// first words have the shape of data that decodes as ORI.L or OR with a PC
// source, a short decode meets a bit test whose result nothing tests or the
// same immediate logic twice on one register, or a longer decode meets bad
// code after good code before any flow end.
bool is_table_start(const CodeSpanView& view, const TableStartInputs& inputs,
                    TableStartMemo& memo, std::uint32_t address);

// Whether the (at most 16) instructions from `address` throw a result away,
// which code never does: a bit test whose condition codes are overwritten or
// dropped before anything reads them, two bit tests in a row, or one
// immediate logic operation twice in a row on one data register. The walk
// gives up (false) at the first of the ascending `bounds` after `address`.
bool dead_insn_run_at(const CodeSpanView& view, std::span<const std::uint32_t> bounds,
                      std::uint32_t address);

// Everything the judge of named addresses reads, gathered by the pipeline
// for one pass; it judges whether the bytes at a named address of the TEXT
// start data. The sets are borrowed for the pass, and a null set is an empty
// one. The pipeline's names for the members: `code_seeds` are its
// `code_ref_targets`, `split_points` its `auto_labels`, `named_addresses` its
// `coherency_candidates`, `symbol_addresses` its `blob_candidates`, the two
// symbol sets its `symbol_vt52_addrs` and `symbol_cstring_addrs`,
// `label_names` its `named_labels` and `item_bounds` its `label_boundaries`.
struct LikelihoodContext {
  std::uint32_t text_base = 0;
  std::span<const std::uint8_t> image;  // relocated, text first
  std::uint32_t text_end = 0;
  const AddressSet* code_seeds = nullptr;
  const std::set<std::uint32_t>* split_points = nullptr;
  // Just past each stretch of decoded code (a flow end, a raw or undecodable
  // instruction), data ranges and embedded program headers.
  const AddressSet* flow_stops = nullptr;
  const AddressSet* named_addresses = nullptr;
  const AddressSet* reloc_targets = nullptr;
  const AddressSet* symbol_addresses = nullptr;
  const AddressSet* esc_symbol_addresses = nullptr;
  const AddressSet* cstr_symbol_addresses = nullptr;
  const std::unordered_map<std::uint32_t, std::string>* label_names = nullptr;
  const AddressSet* null_run_candidates = nullptr;
  std::span<const std::uint32_t> item_bounds;  // ascending
  const DisOptions* options = nullptr;
  InsnStartMemo* insn_start_memo = nullptr;
  // Memos of the text tests over `image` from `text_base` on, for a pass that
  // asks at many addresses of one long text; without them (or over other
  // bytes) each test reads the text from its address on. The answers are the
  // same either way.
  ProbableStringIndex* probable_strings = nullptr;
  Vt52TextScan* escape_texts = nullptr;
  PrintableRunCursor* text_runs = nullptr;
  // Present only when decisions are recorded.
  DecisionLog* decision_log = nullptr;
  // The outputs: the addresses claimed as named data, and those among them
  // whose data verdict the word weights overturned.
  AddressSet* named_data = nullptr;
  AddressSet* likelihood_overrides = nullptr;
};

// Judges one named address: the vote arms are put to it in their fixed
// order and the first that passes decides. A data verdict claims the address
// in `named_data`, and also in `likelihood_overrides` when the first words
// there score as code under the word weights. With a decision log every arm
// votes and the votes are kept; without one the arms stop at the first pass.
// Either way the two output sets come out the same.
void score_code_candidate(const LikelihoodContext& context, std::uint32_t address);

// The code-span test with the context's image, memo and decode settings.
bool region_is_likely_code(const LikelihoodContext& context, std::uint32_t address,
                           std::uint32_t length);

// The word-weight rescue of a data verdict of `reason` at `address`: the
// code_likelihood vote (score: the weight of the first 32 words up to the
// next item bound, plus 128) when the reason may be overturned and the words
// score at least 33; none otherwise.
std::optional<Vote> likelihood_vote(const LikelihoodContext& context, std::uint32_t address,
                                    RuleFamily family, RuleReason reason);

}  // namespace zuviz
