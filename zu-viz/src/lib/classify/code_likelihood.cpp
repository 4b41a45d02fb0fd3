#include "classify/code_likelihood.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cassert>
#include <optional>

#include "classify/boundary_scans.hpp"
#include "classify/shapes.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

bool is_filler_word(std::uint16_t word) { return word == 0x4E71 || word == 0x0000; }

// Whole groups of four bytes reading 00 0n xx 00 (n <= 7): a table of small
// longs (offsets, counts) that decodes as a run of ORI.B instructions.
bool is_small_long_table(std::span<const std::uint8_t> range) {
  if (range.size() < 16 || range.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < range.size(); i += 4) {
    if (range[i] != 0 || range[i + 1] > 7 || range[i + 3] != 0) return false;
  }
  return true;
}

// The bytes [address, address + length) of the view's image; none when they
// do not all lie inside it.
std::optional<std::span<const std::uint8_t>> region_bytes(const CodeSpanView& view,
                                                          std::uint32_t address,
                                                          std::uint32_t length) {
  if (address < view.text_base) return std::nullopt;
  const std::uint64_t offset = address - view.text_base;
  if (offset >= view.image.size() || offset + length > view.image.size()) return std::nullopt;
  return view.image.subspan(static_cast<std::size_t>(offset), length);
}

namespace m = vq::m68k;
using C = m::MnemonicClass;

bool is_undecodable(const m::DecodedInstruction& insn) {
  return insn.length < 2 || insn.is_data() || is_junk_insn(insn);
}

std::size_t step_of(const m::DecodedInstruction& insn) {
  return std::max<std::size_t>(insn.length, 2);
}

// Instructions after which a bit test's result is still unread when the
// mark is on: the test was data, not a condition for what follows. They set
// the condition codes afresh, or leave by a jump or a return.
bool ignores_pending_test(const m::DecodedInstruction& insn) {
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Jump || flow == m::FlowKind::Return || m::sets_condition_codes(insn);
}

// Classes that read the condition codes a bit test sets, or replace them.
bool consumes_condition(C cls) { return m::class_facts(cls).condition != m::ConditionUse::None; }

// The end of `range` (which starts at image offset `offset`) once the NOP
// and zero words before it are stepped over; the words are counted back from
// the range end, so an odd range keeps its first byte out of them.
std::size_t end_before_trailing_filler(const CodeSpanView& view, std::size_t offset,
                                       std::span<const std::uint8_t> range) {
  std::size_t end = range.size();
  std::size_t words = 0;
  while (end >= 2 && is_filler_word(*vq::read_be16(range, end - 2))) {
    end -= 2;
    if (++words != FillerRuns::kMinWords || !view.filler_runs) continue;
    if (const auto start = view.filler_runs->run_start(offset + end)) {
      // The run has the parity of the range end, and so has the floor.
      const std::size_t floor = range.size() % 2;
      return *start >= offset + floor ? *start - offset : floor;
    }
  }
  return end;
}

// `end_before_trailing_filler` of the range, and whether
// `ends_with_flow_terminator` holds at that end.
struct TrimmedEnd {
  std::size_t end = 0;
  bool routine_end = false;
};

TrimmedEnd trim_trailing_filler(const CodeSpanView& view, std::size_t offset,
                                std::span<const std::uint8_t> range) {
  if (!view.filler_runs) {
    const std::size_t end = end_before_trailing_filler(view, offset, range);
    return TrimmedEnd{end, end >= 2 && ends_with_flow_terminator(range, end)};
  }
  // The padding walked back from the range end stops at the range's floor
  // (its start, or its second byte for an odd range, whose words are counted
  // from its end).
  const FillerRuns::PaddedEnd padded = view.filler_runs->padded_end(view.image, offset + range.size());
  const std::size_t floor = offset + range.size() % 2;
  const std::size_t end = std::max(padded.start, floor) - offset;
  if (end < 2 || end % 2 != 0) return TrimmedEnd{end, false};
  // With fewer than 6 bytes of the range before its end the test reads less
  // than the kept answer did.
  return TrimmedEnd{end, end >= 6 ? padded.routine_end : ends_with_flow_terminator(range, end)};
}

// The boundaries that a scan moving only forward from `from` runs into: one
// search, then a step per boundary passed, where a search per instruction
// made the scans of long undecodable stretches cost more than the decoding.
class ForwardBoundaries {
 public:
  ForwardBoundaries(std::span<const std::uint32_t> boundaries, std::uint32_t from)
      : next_(std::lower_bound(boundaries.begin(), boundaries.end(), from)),
        end_(boundaries.end()) {}

  // Addresses must come in ascending order (repeats allowed).
  bool at(std::uint64_t address) {
    while (next_ != end_ && *next_ < address) ++next_;
    return next_ != end_ && *next_ == address;
  }

 private:
  std::span<const std::uint32_t>::iterator next_;
  std::span<const std::uint32_t>::iterator end_;
};

// Up to 128 instructions: good code that runs into bad code before any flow
// end is the start of a table that happens to decode for a while.
// One byte per offset: bit 7 known, bit 0 undecodable, bit 1 ends the
// flow, bits 2-6 the step (at most the 22 bytes of an instruction).
constexpr std::uint8_t kFactKnown = 0x80;
constexpr std::uint8_t kFactUndecodable = 0x01;
constexpr std::uint8_t kFactFlowEnd = 0x02;
static_assert(m::kMaxInstructionBytes < 32);

std::uint8_t long_scan_fact(const m::DecodedInstruction& insn) {
  if (is_undecodable(insn)) return kFactKnown | kFactUndecodable;
  // A jump, a return or STOP; a RESET goes on.
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  const bool flow_end = flow == m::FlowKind::Jump || flow == m::FlowKind::Return || insn.mnemonic_class == C::Stop;
  return static_cast<std::uint8_t>(kFactKnown | (flow_end ? kFactFlowEnd : 0) | (step_of(insn) << 2));
}

// The long scan's fact of the instruction at `at`, an offset into the
// view's image, read from `facts` or decoded into it.
std::uint8_t long_scan_fact_at(const CodeSpanView& view, std::span<std::uint8_t> facts,
                               std::size_t at) {
  std::uint8_t fact = facts.empty() ? 0 : facts[at];
  if (fact == 0) {
    fact = long_scan_fact(decode_insn_at(view.image.subspan(at),
                                         static_cast<std::uint32_t>(view.text_base + at), view.cpu,
                                         view.fpu));
    if (!facts.empty()) facts[at] = fact;
  }
  return fact;
}

// Undecodable instructions in a row from offset `at`, word by word, counted
// as far as kRunCap. Text and filler of one repeated word are long stretches
// of them, and the scan of every start in such a stretch steps over the same
// words: each run is counted once, and `runs` keeps its length for every
// offset it covers (the length plus one; 0 not counted yet).
constexpr std::size_t kRunCap = 254;

std::size_t undecodable_run(const CodeSpanView& view, std::span<std::uint8_t> facts,
                            std::span<std::uint8_t> runs, std::size_t at) {
  if (runs[at] != 0) return runs[at] - 1u;
  const std::size_t size = view.image.size();
  std::size_t end = at;
  std::size_t beyond = 0;  // the run's length from `end` on
  while (end + 2 <= size) {
    if (runs[end] != 0) {
      beyond = runs[end] - 1u;
      break;
    }
    if ((long_scan_fact_at(view, facts, end) & kFactUndecodable) == 0) {
      runs[end] = 1;
      break;
    }
    end += 2;
  }
  std::size_t length = beyond;
  for (std::size_t p = end; p > at;) {
    p -= 2;
    length = std::min(length + 1, kRunCap);
    runs[p] = static_cast<std::uint8_t>(length + 1);
  }
  return runs[at] - 1u;
}

// `facts` and `runs`, when given, have one slot per byte of the view's image.
bool long_scan_finds_table(const CodeSpanView& view, std::span<const std::uint32_t> boundaries,
                           std::uint32_t address, std::span<const std::uint8_t> rest,
                           std::span<std::uint8_t> facts, std::span<std::uint8_t> runs) {
  constexpr int kSteps = 128;
  const std::size_t start = address - view.text_base;
  std::size_t good = 0;
  std::size_t offset = 0;
  int first_step = 0;
  if (!runs.empty() && !facts.empty()) {
    // Before the first decodable instruction the scan only steps a word at
    // a time and stops at a boundary: the whole undecodable head is passed
    // over at once.
    const auto head = static_cast<int>(std::min<std::size_t>(undecodable_run(view, facts, runs, start), kSteps));
    if (head == kSteps) return false;
    if (head > 1) {
      const std::uint64_t last = std::uint64_t{address} + 2u * static_cast<std::uint64_t>(head - 1);
      for (auto b = std::upper_bound(boundaries.begin(), boundaries.end(), address);
           b != boundaries.end() && *b <= last; ++b) {
        if ((*b - address) % 2 == 0) return false;
      }
    }
    first_step = head;
    offset = 2u * static_cast<std::size_t>(head);
  }
  ForwardBoundaries ahead(boundaries, address);
  for (int i = first_step; i < kSteps; ++i) {
    const std::uint64_t at = std::uint64_t{address} + offset;
    if (i > 0 && at <= 0xFFFFFFFFu && ahead.at(at)) return false;
    if (offset >= rest.size() || rest.size() - offset < 2) return false;
    const std::uint8_t fact = long_scan_fact_at(view, facts, start + offset);
    if ((fact & kFactUndecodable) != 0) {
      if (good > 0) return true;
      offset += 2;
      continue;
    }
    if ((fact & kFactFlowEnd) != 0) return false;
    ++good;
    offset += fact >> 2 & 0x1Fu;
  }
  return false;
}

bool table_start_uncached(const CodeSpanView& view, const TableStartInputs& inputs,
                          std::uint32_t address, std::span<const std::uint8_t> rest,
                          std::span<std::uint8_t> facts, std::span<std::uint8_t> runs) {
  if (std::binary_search(inputs.relocations.begin(), inputs.relocations.end(), address)) {
    return true;
  }
  if (rest.size() >= 2) {
    const std::uint8_t b0 = rest[0];
    const std::uint8_t b1 = rest[1];
    // ORI.L #imm to Dn, An, (An), (An)+ or -(An): the head of a long table.
    if (b0 == 0x00 && b1 >= 0x80 && b1 <= 0xA7) return true;
    // OR.B/W/L d16(PC),Dn: a word of text or counts, hardly ever code.
    if (rest.size() >= 4 && (b0 & 0xF1) == 0x80 && (b1 == 0x3A || b1 == 0x7A || b1 == 0xBA)) {
      return true;
    }
  }
  if (dead_insn_run_at(view, inputs.boundaries, address)) return true;
  return long_scan_finds_table(view, inputs.boundaries, address, rest, facts, runs);
}

}  // namespace

FillerRuns::FillerRuns(std::span<const std::uint8_t> image) {
  // The kept ends must fit their slots: the start and one bit, plus 1.
  image_size_ = image.size();
  if (image.size() < 2) return;
  // The bytes are read in place rather than through the checked reader: the
  // probes below stay inside the image.
  const std::uint8_t* bytes = image.data();
  const std::size_t last = image.size() - 2;  // the last offset a word starts at
  const auto filler_at = [bytes](std::size_t at) {
    return is_filler_word(static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]));
  };
  // A run of kMinWords words of one parity covers every offset of that
  // parity modulo 2 * kMinWords once, so probing one offset in each such
  // stride finds every run; a hit is widened both ways to the whole run.
  constexpr std::size_t kStride = 2 * kMinWords;
  for (std::size_t parity = 0; parity < 2; ++parity) {
    auto& runs = runs_[parity];
    std::size_t done = parity;  // every run below this offset is known
    for (std::size_t probe = parity; probe <= last; probe += kStride) {
      if (probe < done || !filler_at(probe)) continue;
      std::size_t begin = probe;
      while (begin >= done + 2 && filler_at(begin - 2)) begin -= 2;
      std::size_t end = probe + 2;
      while (end <= last && filler_at(end)) end += 2;
      if ((end - begin) / 2 >= kMinWords) runs.emplace_back(begin, end);
      done = end;
    }
  }
}

FillerRuns::~FillerRuns() { std::free(padded_ends_.load(std::memory_order_relaxed)); }

std::uint8_t* FillerRuns::padded_end_slots() const {
  if (std::uint8_t* slots = padded_ends_.load(std::memory_order_acquire)) return slots;
  auto* made = static_cast<std::uint8_t*>(std::calloc(image_size_ + 1, 1));
  std::uint8_t* expected = nullptr;
  if (made != nullptr &&
      !padded_ends_.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    std::free(made);  // another thread's table is in place
    return expected;
  }
  return made;
}

FillerRuns::PaddedEnd FillerRuns::walk_padded_end(std::span<const std::uint8_t> image,
                                                  std::size_t end) const {
  std::size_t start = end;
  std::size_t words = 0;
  while (start >= 2 && is_filler_word(*vq::read_be16(image, start - 2))) {
    start -= 2;
    if (++words != kMinWords) continue;
    if (const auto run = run_start(start)) {
      start = *run;
      break;
    }
  }
  // Six bytes cover every routine end the test knows; it reads no further.
  constexpr std::size_t kTerminatorBytes = 6;
  const bool routine_end =
      start >= kTerminatorBytes &&
      ends_with_flow_terminator(image.subspan(start - kTerminatorBytes, kTerminatorBytes), kTerminatorBytes);
  return PaddedEnd{start, routine_end};
}

FillerRuns::PaddedEnd FillerRuns::padded_end(std::span<const std::uint8_t> image,
                                             std::size_t end) const {
  if (end > image.size()) return PaddedEnd{end, false};  // no bytes end there
  std::uint8_t* slots = padded_end_slots();
  // Without the memory the ends are walked each time.
  if (slots == nullptr) return walk_padded_end(image, end);
  const std::atomic_ref<std::uint8_t> slot(slots[end]);
  if (const std::uint8_t known = slot.load(std::memory_order_relaxed); known != 0 && known != kWalkAgain) {
    const std::size_t words = static_cast<std::size_t>(known - 1) >> 1;
    return PaddedEnd{end - 2 * words, ((known - 1) & 1) != 0};
  }
  const PaddedEnd found = walk_padded_end(image, end);
  // The walk goes back by whole words or to the start of a run of the end's parity.
  const std::size_t words = (end - found.start) / 2;
  const std::size_t value = ((words << 1) | (found.routine_end ? 1u : 0u)) + 1;
  slot.store(value < kWalkAgain ? static_cast<std::uint8_t>(value) : kWalkAgain, std::memory_order_relaxed);
  return found;
}

std::optional<std::size_t> FillerRuns::run_start(std::size_t offset) const {
  const auto& runs = runs_[offset % 2];
  const auto it = std::upper_bound(runs.begin(), runs.end(), offset,
                                   [](std::size_t x, const auto& run) { return x < run.second; });
  if (it == runs.end() || it->first > offset) return std::nullopt;
  return it->first;
}

CodeSpanView with_filler_runs(CodeSpanView view) {
  if (!view.filler_runs) view.filler_runs = std::make_shared<const FillerRuns>(view.image);
  return view;
}

namespace {

// The reader of the image from `offset` (at least 2 bytes before its end)
// on, through the memo's scan facts.
InsnScanFacts facts_from(const CodeSpanView& view, std::size_t offset, std::uint32_t address) {
  return InsnScanFacts(view.image.subspan(offset), address, view.cpu, view.fpu, view.insn_start_memo);
}

}  // namespace

bool region_is_likely_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length) {
  if (length <= 1 || view.insn_start_memo == nullptr || address < view.text_base) return false;
  const std::uint64_t offset = address - view.text_base;
  if (offset >= view.image.size() || offset + length > view.image.size()) return false;
  // A table of stubs that each call one handler reads as letters to the
  // text test; it is code, and what follows it is judged on its own.
  if (const std::size_t ladder = short_branch_ladder_length(view.image.subspan(offset), address)) {
    if (length <= ladder) return true;
    return region_is_likely_code(view, address + static_cast<std::uint32_t>(ladder),
                                 length - static_cast<std::uint32_t>(ladder));
  }
  // A start whose first instruction is junk reads as code for no length:
  // the map's scan stops on it, so the map holds no routine end and gives
  // no verdict of code, and every routine test refuses the start. Data is
  // full of such starts (random bytes ask nearly all of theirs), and their
  // maps are not worth making.
  if (facts_from(view, static_cast<std::size_t>(offset), address).junk_at(0)) return false;
  const auto map = cached_insn_start_map(*view.insn_start_memo,
                                         SectionBytes{view.text_base, view.image}, address,
                                         view.cpu, view.fpu);
  if (map->starts_text) return false;
  const auto range = view.image.subspan(static_cast<std::size_t>(offset), length);
  if (is_small_long_table(range)) return false;

  // Unlike end_before_filler, which counts its words from the range start.
  if (trim_trailing_filler(view, static_cast<std::size_t>(offset), range).routine_end) {
    return looks_like_routine(range, address, view.cpu, view.fpu, view.insn_start_memo, map.get());
  }
  switch (range_code_verdict(*map, range, address, view.cpu, view.fpu, view.insn_start_memo)) {
    case 0:
      return false;
    case 1:
      return true;
    default:
      return looks_like_routine(range, address, view.cpu, view.fpu, view.insn_start_memo, map.get());
  }
}

namespace {

// Below this length a range can cut its first instruction short or reach
// back before its start for a routine end; such ranges are asked directly.
constexpr std::uint32_t kShortLength = 32;

// From this length on, the instruction-start map's verdict on a range no
// longer depends on its length: the map looks at no more than its 4096-byte
// limit and one instruction past it.
constexpr std::uint64_t kFarLength = kInsnScanLimit + 64;

// The ranges of one start, asked in ascending order of their ends. What
// `region_is_likely_code` works out afresh for each range and that depends
// only on the start (its map, its first instruction, the code run from it)
// is worked out once, and the decode chain towards the routine ends goes
// forward once. An instruction decodes from the bytes it covers alone and
// one that a range cuts short is no instruction, so each piece answers for
// a range as it does for the rest of the image.
class LikelyCodeSearch {
 public:
  // `facts` reads the image from the start on.
  LikelyCodeSearch(const CodeSpanView& view, std::uint32_t address, std::size_t offset,
                   std::shared_ptr<const InsnStartMap> map, InsnScanFacts facts)
      : view_(view), address_(address), offset_(offset), rest_(view.image.subspan(offset)),
        map_(std::move(map)), facts_(std::move(facts)) {
    first_is_junk_ = facts_.junk_at(0);
    const CodeRun run = scan_code_run(facts_);
    if (run.end != CodeRunEnd::Stopped) run_end_ = run.scanned;
  }

  // `region_is_likely_code` for the range of `length` bytes, at least
  // `kShortLength` and inside the image; lengths come in ascending.
  bool likely(std::uint32_t length) {
    if (small_long_table(length)) return false;
    const auto range = rest_.first(length);
    const auto [even_end, routine_end] = trim_trailing_filler(view_, offset_, range.first(length & ~1u));
    // An odd range's own end is odd, and no routine end is.
    if (length % 2 == 0 && routine_end) return !first_is_junk_ && chain_reaches(even_end);
    switch (verdict(range)) {
      case 0:
        return false;
      case 1:
        return true;
      default:
        if (first_is_junk_) return false;
        if (routine_end) return chain_reaches(even_end);
        return run_end_ && *run_end_ <= length;
    }
  }

  // True once no range of `length` bytes or longer can be likely code: the
  // map's verdict no longer changes with the length and gives no yes, and
  // the chain died below the routine end that such a range would be asked
  // about (which only rises with the length).
  bool exhausted(std::uint32_t length) {
    const auto settled = settled_verdict(length);
    if (!settled || *settled == 1) return false;
    if (*settled == 2 && !first_is_junk_ && run_end_) return false;
    if (first_is_junk_) return true;
    const std::size_t even_end = trim_trailing_filler(view_, offset_, rest_.first(length & ~1u)).end;
    if (chain_dead_ && even_end > chain_at_) return true;
    // The map's scan is the chain from the start, refused at its last start.
    return map_->refused_at_last && even_end > map_->last_start;
  }

 private:
  // The verdict of this range and of every longer one, once it no longer
  // changes with the length: past the map's limit, or past its last start
  // when the map holds no routine end.
  std::optional<std::uint8_t> settled_verdict(std::uint32_t length) {
    if (length >= kFarLength) return verdict(rest_.first(length));
    const InsnStartMap& map = *map_;
    if (map.has_terminator != 0 || map.last_start >= kInsnScanLimit ||
        length < std::size_t{map.last_start} + vq::m68k::kMaxInstructionBytes) {
      return std::nullopt;
    }
    const std::uint8_t tail = verdict(rest_.first(length));
    if (rest_.size() >= kFarLength && verdict(rest_.first(kFarLength)) != tail) return std::nullopt;
    return tail;
  }

  bool small_long_table(std::uint32_t length) {
    if (length < 16 || length % 4 != 0) return false;
    while (table_bytes_ < length && rest_.size() - table_bytes_ >= 4 && !table_done_) {
      const auto* g = rest_.data() + table_bytes_;
      if (g[0] != 0 || g[1] > 7 || g[3] != 0) {
        table_done_ = true;
      } else {
        table_bytes_ += 4;
      }
    }
    return length <= table_bytes_;
  }

  // The map's verdict. Past the map's last start (and far enough past it
  // that the instruction there is whole) with no routine end before the
  // range end, the verdict rests on that one instruction, decoded once.
  std::uint8_t verdict(std::span<const std::uint8_t> range) {
    const InsnStartMap& map = *map_;
    if (range.size() >= kFarLength) {
      if (!far_verdict_) {
        far_verdict_ = range_code_verdict(map, range, address_, view_.cpu, view_.fpu, view_.insn_start_memo);
      }
      return *far_verdict_;
    }
    const bool ends_inside = map.has_terminator != 0 && map.terminator_start < range.size();
    if (ends_inside || map.last_start >= std::min(range.size(), kInsnScanLimit) ||
        range.size() < std::size_t{map.last_start} + vq::m68k::kMaxInstructionBytes) {
      return range_code_verdict(map, range, address_, view_.cpu, view_.fpu, view_.insn_start_memo);
    }
    if (!tail_verdict_) {
      InsnScanState state = map.final_state;
      std::size_t step = 0;
      tail_verdict_ = facts_.step_at(state, map.last_start, step) ? 2 : 0;
    }
    return *tail_verdict_;
  }

  // Whether the clean decode from the start lands on `end` with no bit test
  // left unread; the ends asked only rise.
  bool chain_reaches(std::size_t end) {
    while (chain_at_ < end && !chain_dead_) {
      if (chain_at_ + 2 > rest_.size()) {
        chain_dead_ = true;
        break;
      }
      std::size_t step = 0;
      if (!facts_.step_at(chain_state_, chain_at_, step)) {
        chain_dead_ = true;
        break;
      }
      chain_at_ += step;
    }
    return chain_at_ == end && !chain_state_.btst_pending;
  }

  const CodeSpanView& view_;
  std::uint32_t address_;
  std::size_t offset_;
  std::span<const std::uint8_t> rest_;
  std::shared_ptr<const InsnStartMap> map_;
  InsnScanFacts facts_;
  bool first_is_junk_ = false;
  std::optional<std::uint64_t> run_end_;
  std::optional<std::uint8_t> far_verdict_;
  std::optional<std::uint8_t> tail_verdict_;
  std::size_t table_bytes_ = 0;
  bool table_done_ = false;
  std::size_t chain_at_ = 0;
  bool chain_dead_ = false;
  InsnScanState chain_state_;
};

}  // namespace

std::optional<std::uint32_t> first_likely_code_end(const CodeSpanView& view, std::uint32_t address,
                                                   std::span<const std::uint32_t> ends) {
  const auto direct = [&](std::uint32_t end) {
    return end > address && region_is_likely_code(view, address, end - address);
  };
  auto it = ends.begin();
  // Behind a stub table every range is asked on its own (such tables are
  // rare), so that both tests give one answer.
  const bool ladder = address >= view.text_base && address - view.text_base < view.image.size() &&
                      short_branch_ladder_length(view.image.subspan(address - view.text_base), address) != 0;
  for (; it != ends.end() && (ladder || *it <= address || *it - address < kShortLength); ++it) {
    if (direct(*it)) return *it;
  }
  if (it == ends.end() || view.insn_start_memo == nullptr || address < view.text_base) {
    return std::nullopt;
  }
  const std::uint64_t offset = address - view.text_base;
  if (offset >= view.image.size()) return std::nullopt;
  if (std::uint64_t{address} + (view.image.size() - offset) > 0xFFFFFFFFu) {
    // The chain's addresses would wrap: range by range.
    for (; it != ends.end(); ++it) {
      if (direct(*it)) return *it;
    }
    return std::nullopt;
  }
  // The ranges left are at least 32 bytes long: none fits in fewer than 2
  // bytes, and a junk first instruction says no for every one of them, as
  // in `region_is_likely_code`.
  if (view.image.size() - offset < 2) return std::nullopt;
  InsnScanFacts facts = facts_from(view, static_cast<std::size_t>(offset), address);
  if (facts.junk_at(0)) return std::nullopt;
  auto map = cached_insn_start_map(*view.insn_start_memo, SectionBytes{view.text_base, view.image},
                                   address, view.cpu, view.fpu);
  if (map->starts_text) return std::nullopt;
  LikelyCodeSearch search(view, address, static_cast<std::size_t>(offset), std::move(map), std::move(facts));
  const std::uint64_t room = view.image.size() - offset;
  for (; it != ends.end(); ++it) {
    const std::uint32_t length = *it - address;
    if (length > room) return std::nullopt;  // so is every later range
    if (search.likely(length)) return *it;
    if (search.exhausted(length)) return std::nullopt;
  }
  return std::nullopt;
}

std::function<std::optional<std::uint32_t>(std::uint32_t, std::span<const std::uint32_t>)>
first_likely_code_end_at(const CodeSpanView& view) {
  return [view = with_filler_runs(view)](std::uint32_t start, std::span<const std::uint32_t> ends) {
    return first_likely_code_end(view, start, ends);
  };
}

std::function<bool(std::uint32_t, std::uint32_t)> region_is_likely_code_at(const CodeSpanView& view) {
  return [view = with_filler_runs(view)](std::uint32_t start, std::uint32_t length) {
    return region_is_likely_code(view, start, length);
  };
}

bool region_reads_as_code(const CodeSpanView& view, std::uint32_t address, std::uint32_t length) {
  if (length <= 1) return false;
  const auto range = region_bytes(view, address, length);
  if (!range) return false;
  if (is_probable_string_at(view.text_base, view.image, address)) return false;
  const auto from = view.image.subspan(address - view.text_base);
  if (const auto vt52 = parse_vt52_sequences(from); vt52 && !vt52->tokens.empty()) return false;
  if (is_small_long_table(*range)) return false;
  return decodes_to_terminator(*range, address, view.cpu, view.fpu, view.insn_start_memo);
}

bool is_table_start(const CodeSpanView& view, const TableStartInputs& inputs,
                    TableStartMemo& memo, std::uint32_t address) {
  if (address < view.text_base) return false;
  const std::uint64_t offset = address - view.text_base;
  if (offset >= view.image.size()) return false;
  if (memo.answers.empty()) {
    memo.answers.assign(view.image.size(), 0);
    memo.scan_facts.assign(view.image.size(), 0);
    memo.undecodable_runs.assign(view.image.size(), 0);
    memo.owner = std::this_thread::get_id();
  }
  // The memo has no lock: the worker threads of the data-run scans must
  // never reach it.
  assert(memo.owner == std::this_thread::get_id());
  if (offset < memo.answers.size() && memo.answers[offset] != 0) return memo.answers[offset] == 2;
  // The facts are read by offset into the image they were made of.
  const bool made_here = memo.scan_facts.size() == view.image.size() &&
                         memo.undecodable_runs.size() == view.image.size();
  const std::span<std::uint8_t> facts =
      made_here ? std::span<std::uint8_t>(memo.scan_facts) : std::span<std::uint8_t>();
  const std::span<std::uint8_t> runs =
      made_here ? std::span<std::uint8_t>(memo.undecodable_runs) : std::span<std::uint8_t>();
  const bool answer = table_start_uncached(
      view, inputs, address, view.image.subspan(static_cast<std::size_t>(offset)), facts, runs);
  if (offset < memo.answers.size()) memo.answers[offset] = answer ? 2 : 1;
  return answer;
}

bool dead_insn_run_at(const CodeSpanView& view, std::span<const std::uint32_t> boundaries,
                      std::uint32_t address) {
  if (address < view.text_base || address - view.text_base >= view.image.size()) return false;
  const auto rest = view.image.subspan(address - view.text_base);
  bool pending_test = false;
  // The class and data register of the last immediate logic instruction.
  bool has_last_logic = false;
  C last_class = C::Ori;
  std::uint8_t last_reg = 0;
  std::size_t offset = 0;
  ForwardBoundaries ahead(boundaries, address);
  for (int i = 0; i < 16; ++i) {
    const std::uint64_t at = std::uint64_t{address} + offset;
    if (i > 0 && at <= 0xFFFFFFFFu && ahead.at(at)) return false;
    if (offset >= rest.size() || rest.size() - offset < 2) return pending_test;
    const auto insn = decode_insn_at(rest.subspan(offset), static_cast<std::uint32_t>(at),
                                     view.cpu, view.fpu);
    if (is_undecodable(insn)) return pending_test;
    const C cls = insn.mnemonic_class;
    if (consumes_condition(cls)) {
      pending_test = false;
      has_last_logic = false;
    } else if (cls == C::Andi || cls == C::Ori || cls == C::Eori) {
      pending_test = false;
      const auto own = rest.subspan(offset, std::min<std::size_t>(insn.length, rest.size() - offset));
      const bool all_zero = std::ranges::all_of(own, [](std::uint8_t b) { return b == 0; });
      if (!all_zero) {
        const auto* dn = insn.operands[1].get<m::DataReg>();
        if (dn == nullptr) {
          has_last_logic = false;
        } else if (has_last_logic && last_class == cls && last_reg == dn->reg) {
          return true;
        } else {
          has_last_logic = true;
          last_class = cls;
          last_reg = dn->reg;
        }
      }
    } else if (cls == C::Btst) {
      if (pending_test) return true;
      pending_test = true;
      has_last_logic = false;
    } else {
      if (pending_test && ignores_pending_test(insn)) return true;
      has_last_logic = false;
    }
    offset += step_of(insn);
  }
  return false;
}

}  // namespace zuviz
