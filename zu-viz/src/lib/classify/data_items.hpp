// Where a piece of data ends. Once the region walk knows which addresses are
// code, the bytes between them are data, cut into items (one string, one
// table, one block); a run the walk left undecided is data up to the next
// place where plausible code starts.
//
// The contexts borrow the pipeline's sets and lists for one pass; a null
// pointer stands for an empty set or map.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "core/flat_hash.hpp"
#include "classify/plausibility.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct InsnStartMemo;

class PrintableRunCursor;

// The read-only inputs of `data_item_end`.
struct DataItemContext {
  std::span<const std::uint8_t> bytes;  // bytes[0] lies at `base`
  // Items whose end is already known; the answer is still cut.
  const std::map<std::uint32_t, std::uint32_t>* sized_ends = nullptr;
  const AddressSet* data_starts = nullptr;
  std::span<const std::uint32_t> data_start_list;  // `data_starts`, ascending
  // Code-start candidates, ascending; also the boundary list of
  // `confirms_code_start`.
  std::span<const std::uint32_t> candidates;
  const AddressSet* referenced_addrs = nullptr;
  DecodingView view;
  // Items whose end is fixed; the answer is only clamped to `end`.
  const std::map<std::uint32_t, std::uint32_t>* fixed_ends = nullptr;
  std::span<const std::uint32_t> cut_points;  // in the pipeline's order
  std::uint32_t base = 0;
  std::uint32_t end = 0;  // exclusive end of the segment
  // When set, the text tests read each printable run once over many asks;
  // a context with a cursor serves one thread.
  PrintableRunCursor* runs = nullptr;
};

// What `memo_code_span_test` learned for one start address. `found` once set
// stays, and `tested_to` only rises.
struct SpanMemoEntry {
  std::uint32_t start = 0;
  bool found = false;
  std::uint32_t found_at = 0;   // the boundary that passed the span test
  std::uint32_t tested_to = 0;  // the largest limit the boundaries were tried for
};

// Shared by every worker of one data-run pass, and by the passes that ask
// the same span test.
//
// A memo of a large image holds millions of answers. The starts of its
// window (the TEXT the walks run over) are kept in fixed records, one per
// even address, in small pages made when a start of theirs is first kept:
// the entry and up to four answers of a start in ten bytes, found by
// indexing and read and written without a lock. A start asks three or four
// spans (its near span and the whole span for each region end it is walked
// to), so few overflow. A record names a short span by its length and a
// long one by the index of its end in the memo's table of limits: the long
// spans are the whole spans, as long as the TEXT, and end at the few region
// ends (tens for megabytes of random bytes). The answers past a record's
// four, the spans neither fits, the entries with a find and every start
// outside the window go to hash tables in shards behind a mutex each: what
// is known of one start lives in one shard, so one ask locks one mutex, and
// the workers, which ask different starts, seldom meet on one.
//
// Every start the memo holds is even (odd starts are answered before the
// memo is read), which leaves the start's low bit free for a flag in the
// hashed slots.
class SpanMemo {
 public:
  // The span test's answers: (start | answer) << 32 | length.
  struct AnswerSlots {
    using Slot = std::uint64_t;
    using Key = std::uint64_t;  // the slot without its answer bit
    static constexpr Slot kAnswerBit = Slot{1} << 32;
    // It would be start 0xFFFFFFFE with length 0xFFFFFFFF answered code, a
    // span past the end of the address space, which no limit lets be asked;
    // such an answer would only go unkept.
    static constexpr Slot kEmpty = ~Slot{0};
    static bool is_empty(Slot slot) { return slot == kEmpty; }
    static Key key_of(Slot slot) { return slot & ~kAnswerBit; }
    static Key key(std::uint32_t start, std::uint32_t length) {
      assert(start % 2 == 0);
      return (Key{start} << 32) | length;
    }
    static bool answer_of(Slot slot) { return (slot & kAnswerBit) != 0; }
  };

  // What is known of one start: `found` is the low bit of `start_found`.
  struct EntrySlot {
    std::uint32_t start_found;
    std::uint32_t found_at;
    std::uint32_t tested_to;
  };
  struct EntrySlots {
    using Slot = EntrySlot;
    using Key = std::uint32_t;
    static constexpr std::uint32_t kFoundBit = 1;
    // Every entry is tested to a limit above its start, so none has
    // `tested_to` 0.
    static constexpr Slot kEmpty{0, 0, 0};
    static bool is_empty(const Slot& slot) { return slot.tested_to == 0; }
    static Key key_of(const Slot& slot) { return slot.start_found & ~kFoundBit; }
    static bool found(const Slot& slot) { return (slot.start_found & kFoundBit) != 0; }
  };

  // The record of one start of the window.
  //
  // `entry` is 0 while nothing is known, `kEntryInShard` once the entry
  // lives in the start's shard (it has a find, or its limit is far and has
  // no index); else `tested_to` less the start, below `kNearEntries`, or
  // `kNearEntries` plus the index of `tested_to` in the table of limits.
  //
  // An answer word is key << 1 | answer, 0 while free; the words fill in
  // order and never change once set. The key is the span's length below
  // `kShortSpans`, else `kShortSpans` plus the index of the span's end in
  // the table of limits: never 0, as no span is empty.
  static constexpr std::size_t kRecordAnswers = 4;
  static constexpr std::uint32_t kShortSpans = 1u << 14;
  static constexpr std::size_t kLimitCapacity = 1u << 14;
  static constexpr std::uint16_t kNearEntries = 0x8000;
  static constexpr std::uint16_t kEntryInShard = 0xFFFF;
  static_assert(kNearEntries + kLimitCapacity - 1 < kEntryInShard);
  struct Record {
    std::atomic<std::uint16_t> entry{0};
    std::array<std::atomic<std::uint16_t>, kRecordAnswers> answers{};
  };
  // Starts per page: small, so that the few data runs of a program's TEXT
  // cost little more than a hash table would.
  static constexpr std::size_t kPageStarts = 32;

  // One shard serves a memo that lives for one call; a memo shared by
  // threads wants more. Without a window every start is hashed.
  explicit SpanMemo(std::size_t shard_count = 1) : SpanMemo(shard_count, 0, 0) {}
  // The starts in [window_start, window_start + window_size) (cut at the
  // top of the address space) are kept in records.
  SpanMemo(std::size_t shard_count, std::uint32_t window_start, std::uint32_t window_size);
  ~SpanMemo();
  SpanMemo(const SpanMemo&) = delete;
  SpanMemo& operator=(const SpanMemo&) = delete;

  // What is known of one start, and of all starts by ascending start.
  std::optional<SpanMemoEntry> entry(std::uint32_t start);
  std::vector<SpanMemoEntry> entries();

  // The kept answer of the span test for an even start and a length, if any.
  std::optional<bool> answer(std::uint32_t start, std::uint32_t length);
  // Keeps an answer (a second answer for the same span is not kept).
  void keep_answer(std::uint32_t start, std::uint32_t length, bool answer);
  // Raises the start's `tested_to` to `limit` and, unless a find is kept
  // already, keeps `hit` (a boundary above the start) as its find; the entry
  // as it then stands.
  SpanMemoEntry widen_entry(std::uint32_t start, std::uint32_t limit, std::optional<std::uint32_t> hit);

  // The answers kept outside the records (for the tests of the overflow).
  std::size_t hashed_answers();
  // The limits that have an index.
  std::size_t limit_count();

 private:
  struct Shard {
    std::mutex mutex;
    FlatHashTable<EntrySlots> entries;
    FlatHashTable<AnswerSlots> answers;
  };
  // A limit and its index in the table.
  struct LimitSlots {
    using Slot = std::uint64_t;  // limit << 32 | index
    using Key = std::uint32_t;
    static constexpr Slot kEmpty = ~Slot{0};  // no index is 0xFFFFFFFF
    static bool is_empty(Slot slot) { return slot == kEmpty; }
    static Key key_of(Slot slot) { return static_cast<Key>(slot >> 32); }
  };

  Shard& shard_of(std::uint32_t start) {
    // Starts are even: the shard comes from a hash, not the low bits.
    return shards_[((std::uint64_t{start} * 0x9E3779B97F4A7C15u) >> 32) % count_];
  }
  bool in_window(std::uint32_t start) const {
    return start >= window_start_ && std::uint64_t{start} - window_start_ < window_size_;
  }
  // The record of a start of the window: nullptr when its page is not made
  // yet and `make` is false.
  Record* record_of(std::uint32_t start, bool make);
  // The index of a limit, none when it has none; `add` gives it one while
  // there is room.
  std::optional<std::uint16_t> limit_index(std::uint64_t limit, bool add);
  // The key of a span in a record's answer words, none when neither its
  // length nor its end fits one.
  std::optional<std::uint16_t> record_key(std::uint32_t start, std::uint32_t length, bool add);
  std::uint32_t limit_at(std::uint16_t index) const { return limits_[index]; }
  // A record's entry word for `tested_to`, none when it needs an index and
  // the table is full; and back.
  std::optional<std::uint16_t> entry_word(std::uint32_t start, std::uint32_t tested_to);
  std::uint32_t tested_to_of(std::uint32_t start, std::uint16_t word) const;

  std::size_t count_;
  std::unique_ptr<Shard[]> shards_;
  std::uint32_t window_start_ = 0;
  std::uint64_t window_size_ = 0;
  std::size_t page_count_ = 0;
  // One pointer per page, read and set through atomic references. Zeroed
  // by the allocator: the pointers of pages never made are never touched,
  // so a large TEXT the walks hardly visit costs little more than the
  // address space of its directory.
  struct FreeDirectory {
    void operator()(Record** pages) const;
  };
  std::unique_ptr<Record*[], FreeDirectory> pages_;
  // The table of limits: filled in order under `limits_mutex_` and never
  // changed, so an index read from a record (published after its limit was
  // written) is read without the lock. The workers ask the same limit for
  // a whole group of runs: each thread keeps the last one it looked up.
  std::unique_ptr<std::uint32_t[]> limits_;
  std::mutex limits_mutex_;
  FlatHashTable<LimitSlots> limit_indices_;
  std::size_t limit_count_ = 0;
  std::uint64_t serial_ = 0;  // tells this memo's cached look-ups from another's
};

// Enough shards that eight workers rarely share one.
inline constexpr std::size_t kSharedSpanMemoShards = 64;

// True when the `length` bytes from `start` read as code. Called from several
// threads at once.
using SpanTest = std::function<bool(std::uint32_t start, std::uint32_t length)>;

// The first of the ascending ends (all above `start`) at which the span test
// says code, answered as asking the span test end by end would; none when
// it says code at none. A search can skip what asking each end would
// repeat; without one the ends are asked in turn.
using SpanSearch = std::function<std::optional<std::uint32_t>(std::uint32_t start,
                                                              std::span<const std::uint32_t> ends)>;

// The inputs of `data_run_end`, shared read-only by the workers of the
// parallel data-run pass (apart from the memo, which has its own lock).
struct DataRunContext {
  std::span<const std::uint8_t> bytes;  // bytes[0] lies at `base`
  // Candidate code starts, ascending; tried in order by the walk and the
  // boundary list of `memo_code_span_test`.
  std::span<const std::uint32_t> boundaries;
  // Addresses that keep a run open, ascending; only those in [start, end)
  // count.
  std::span<const std::uint32_t> marks;
  SpanTest span_test;
  SpanSearch span_search;  // optional
  const AddressSet* skip_a = nullptr;  // never end a run
  const AddressSet* skip_b = nullptr;  // end one only through the span test
  const AddressSet* skip_c = nullptr;  // as `skip_b`
  // For a candidate, the address that refers to it.
  const std::unordered_map<std::uint32_t, std::uint32_t>* ref_from = nullptr;
  SpanMemo* memo = nullptr;
  // The decode chains from the candidate starts, and the routine starts
  // that calls name; without both a start is not checked against the
  // boundary after it.
  InsnStartMemo* insn_starts = nullptr;
  const AddressSet* code_starts = nullptr;
  // Where code is known to begin, ascending: the span test of a position
  // before one ends there. The code after it vouches for none of the bytes
  // before it, which must read as code of their own (the last words of a
  // table before a handler, read as an instruction, would otherwise borrow
  // the handler's return).
  std::span<const std::uint32_t> code_stops{};
  std::uint32_t base = 0;
  std::uint32_t end = 0;    // exclusive end of the segment; no run reaches past it
  std::uint32_t limit = 0;  // exclusive end of the region the run belongs to
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// The exclusive end of the data item that starts at `address`.
std::uint32_t data_item_end(std::uint32_t address, const DataItemContext& context);

// What the boundary walks of one thread learnt of one context's boundaries,
// for the walks of its later starts: which boundaries end a run whatever
// the start, and which only for starts after their referrer. Without it
// every start tries every later boundary in turn, which on long data with
// many boundaries (escape text, say) costs starts times boundaries.
// Filled and read by the data-run walk alone.
struct BoundaryWalkMemo {
  static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
  const DataRunContext* context_ = nullptr;
  std::uint32_t end_ = 0;
  std::size_t lo_ = 0;        // the first boundary index the memo covers
  std::size_t end_index_ = 0;  // the first boundary at or past the end
  std::uint64_t marks_to_ = 0;  // one past the last mark below the end, 0 without one
  // From lo_ on: the index of the first boundary at or after each one that
  // ends the run of a start without a float flag whatever its referrers (or
  // end_index_ when none below the end does); kUnknown where not worked out.
  std::vector<std::uint32_t> ending_;
  // The boundaries from lo_ up to referred_to_ that have a referrer and would
  // end a run once the start lies above it: (index, referrer), ascending.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> referred_;
  std::size_t referred_to_ = 0;
  std::vector<std::size_t> path_;

  // What the walks found at the positions they tried, which holds for every
  // start of the context: the near scans of neighbouring starts try the
  // same positions, and each would otherwise ask the shared memo again. One
  // slot per position modulo the table size, bound to one context and end
  // like the rest of the memo.
  static constexpr std::size_t kPositionSlots = 256;
  const DataRunContext* positions_context_ = nullptr;
  std::uint32_t positions_end_ = 0;
  // position << 4 | which of its span and text answers are known, and
  // what they are; 0 is position 0 with nothing known.
  std::array<std::uint64_t, kPositionSlots> positions_{};
};

// The exclusive end of the undecided data run that starts at `address`:
// above the address unless the address lies at or past `end` and `limit` is
// not above it. Safe to call from several threads with one context; each
// thread may keep a run cursor and a boundary memo of its own for its calls.
std::uint32_t data_run_end(std::uint32_t address, const DataRunContext& context,
                           PrintableRunCursor* runs = nullptr,
                           BoundaryWalkMemo* walks = nullptr);

// Whether a code span of at least two bytes starts at `address`, trying the
// span up to the next boundary, then (memoised per start) up to each later
// boundary not above `limit`, then up to `limit` itself. `boundaries` is
// sorted ascending. `span_search`, when set, finds the later boundary at
// which the span test says code. Each span is asked of the span test once
// per memo, so every call with one memo must bring the same span test. Safe
// to call from several threads with one memo.
bool memo_code_span_test(std::uint32_t address, std::span<const std::uint32_t> boundaries,
                         std::uint32_t limit, const SpanTest& span_test, SpanMemo& memo,
                         const SpanSearch& span_search = {});

}  // namespace zuviz
