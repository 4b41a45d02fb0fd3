#include "classify/data_items.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <optional>
#include <mutex>

#include "classify/boundary_scans.hpp"
#include "classify/strings.hpp"

namespace zuviz {

namespace {

constexpr std::uint32_t kMaxAddress = 0xFFFFFFFFu;

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + n, kMaxAddress));
}

bool in_bytes(std::span<const std::uint8_t> bytes, std::uint32_t base, std::uint32_t x) {
  return x >= base && std::uint64_t{x} - base < bytes.size();
}

template <typename Set>
bool holds(const Set* set, std::uint32_t x) {
  return set != nullptr && set->contains(x);
}

// The first element of a sorted list above `x`, or `fallback`.
std::uint32_t next_above(std::span<const std::uint32_t> sorted, std::uint32_t x,
                         std::uint32_t fallback) {
  const auto it = std::upper_bound(sorted.begin(), sorted.end(), x);
  return it == sorted.end() ? fallback : *it;
}

// ---------------------------------------------------------------------------
// Data items

class DataItemWalk {
 public:
  DataItemWalk(std::uint32_t d, const DataItemContext& ctx)
      : d_(d), ctx_(ctx), runs_(ctx.runs != nullptr ? *ctx.runs : own_runs_) {}

  std::uint32_t run() {
    if (ctx_.fixed_ends != nullptr) {
      if (const auto it = ctx_.fixed_ends->find(d_); it != ctx_.fixed_ends->end()) {
        return std::min(it->second, ctx_.end);
      }
    }
    if (ctx_.sized_ends != nullptr) {
      if (const auto it = ctx_.sized_ends->find(d_); it != ctx_.sized_ends->end()) {
        return cut(it->second);
      }
    }
    text_flag_ = run4_at(d_) || printable8_at(ctx_.base, ctx_.bytes, d_);
    float_flag_ = is_float_like_start(ctx_.view, d_);
    return whole_string(cut(holds(ctx_.data_starts, d_) ? known_start_end() : other_start_end()));
  }

 private:
  // An item that starts with a C string does not end inside it where its
  // last letters happen to read as code ("d", NUL as the opcode of a BCC.W):
  // it reaches the terminator and the NUL that pads the string to a word,
  // unless code is referred to on the way or a cut point stands there.
  std::uint32_t whole_string(std::uint32_t answer) const {
    if (!run4_at(d_)) return answer;
    const auto length = cstring_at(d_);
    if (!length) return answer;
    std::uint64_t to = std::uint64_t{d_} + *length;
    if (to <= answer || to > ctx_.end) return answer;
    if (to % 2 != 0 && to < ctx_.end && in_bytes(ctx_.bytes, ctx_.base, static_cast<std::uint32_t>(to)) &&
        ctx_.bytes[to - ctx_.base] == 0) {
      ++to;
    }
    for (std::uint64_t a = answer; a < to; ++a) {
      if (holds(ctx_.referenced_addrs, static_cast<std::uint32_t>(a))) return answer;
    }
    const auto end = static_cast<std::uint32_t>(to);
    return cut(end) == end ? end : answer;
  }

  // Every answer but a fixed end is cut at the first cut point, in stored
  // order, that lies strictly inside the item.
  std::uint32_t cut(std::uint32_t answer) const {
    for (const std::uint32_t x : ctx_.cut_points) {
      if (d_ < x && x < answer) return x;
    }
    return answer;
  }

  std::optional<std::size_t> cstring_at(std::uint32_t x) const {
    return match_cstring_at(ctx_.base, ctx_.bytes, x, runs_);
  }
  bool run4_at(std::uint32_t x) const {
    return terminated_run4_at(ctx_.base, ctx_.bytes, x, runs_).has_value();
  }
  bool stringy_at(std::uint32_t x) const { return is_stringy_at(ctx_.base, ctx_.bytes, x, runs_); }
  std::optional<std::size_t> alert_at(std::uint32_t x) const {
    return match_alert_string_at(ctx_.base, ctx_.bytes, x, runs_);
  }

  bool gfa_routine_at(std::uint32_t o) const {
    return ctx_.view.match_signatures && in_bytes(ctx_.view.bytes, ctx_.view.base, o) &&
           starts_gfa_library_routine(ctx_.view, o);
  }

  bool confirms(std::uint32_t o, std::uint32_t limit) const {
    return confirms_code_start(o, ctx_.candidates, limit, ctx_.view);
  }

  // A float constant at the start makes candidates inside it suspect: one
  // only counts when it is referenced or really starts a clean routine that
  // is not a table of small words.
  bool passes_float_filter(std::uint32_t o, std::uint32_t limit) const {
    if (!float_flag_ || holds(ctx_.referenced_addrs, o)) return true;
    return confirms(o, limit) &&
           clean_code_run_64(ctx_.bytes, ctx_.base, o, ctx_.view.cpu, ctx_.view.fpu) &&
           !is_small_word_table(ctx_.view, o);
  }

  // True when the item ends at `o`; otherwise a string at `o` may push the
  // string end further.
  bool candidate_ends_item(std::uint32_t o, std::uint32_t limit) {
    if (!in_bytes(ctx_.bytes, ctx_.base, o)) return confirms(o, limit);
    const bool string_here = text_flag_ ? cstring_at(o).has_value() : stringy_at(o);
    if (!string_here) return confirms(o, limit);
    if (const auto text = cstring_at(o)) {
      string_end_ = std::max<std::uint64_t>(string_end_, std::uint64_t{o} + *text);
    } else if (const auto alert = alert_at(o)) {
      string_end_ = std::max<std::uint64_t>(string_end_, std::uint64_t{o} + *alert);
    }
    return false;
  }

  std::uint32_t known_start_end() {
    if (const auto alert = alert_at(d_)) {
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(ctx_.end, std::uint64_t{d_} + *alert));
    }
    const std::uint32_t bound = next_above(ctx_.data_start_list, d_, ctx_.end);
    const auto text = cstring_at(d_);
    string_end_ = text ? std::uint64_t{d_} + *text : d_;
    for (auto it = std::upper_bound(ctx_.candidates.begin(), ctx_.candidates.end(), d_);
         it != ctx_.candidates.end(); ++it) {
      const std::uint32_t o = *it;
      if (o >= bound) return bound;
      if (gfa_routine_at(o)) return o;
      if (o < string_end_) continue;
      if (!passes_float_filter(o, bound)) continue;
      // Code that something calls or jumps to ends a known item too, unless
      // text runs on across it: a routine behind a string is not its tail.
      if (holds(ctx_.referenced_addrs, o) && in_bytes(ctx_.bytes, ctx_.base, o) && !stringy_at(o)) {
        return o;
      }
      if (candidate_ends_item(o, bound)) return o;
    }
    return bound;
  }

  std::uint32_t other_start_end() {
    if (const auto text = cstring_at(d_)) {
      string_end_ = std::uint64_t{d_} + *text;
    } else if (const auto alert = alert_at(d_)) {
      string_end_ = std::uint64_t{d_} + *alert;
    } else {
      string_end_ = d_;
    }
    const auto first = std::upper_bound(ctx_.candidates.begin(), ctx_.candidates.end(), d_);
    for (auto it = first; it != ctx_.candidates.end(); ++it) {
      const std::uint32_t o = *it;
      const std::uint32_t next = std::next(it) == ctx_.candidates.end() ? ctx_.end : *std::next(it);
      if (gfa_routine_at(o)) return o;
      if (o < string_end_) continue;
      if (!passes_float_filter(o, ctx_.end)) continue;
      // A known item or a referenced address ends the item unless text runs
      // on across it.
      if ((holds(ctx_.data_starts, o) || holds(ctx_.referenced_addrs, o)) &&
          (!in_bytes(ctx_.bytes, ctx_.base, o) || !stringy_at(o))) {
        return o;
      }
      if (candidate_ends_item(o, next)) return o;
    }
    return ctx_.end;
  }

  std::uint32_t d_;
  const DataItemContext& ctx_;
  // Without the context's cursor the answers are the same, only not
  // remembered beyond this item.
  PrintableRunCursor own_runs_;
  PrintableRunCursor& runs_;
  bool text_flag_ = false;
  bool float_flag_ = false;
  std::uint64_t string_end_ = 0;
};

// ---------------------------------------------------------------------------
// Data runs

class DataRunWalk {
 public:
  DataRunWalk(std::uint32_t a, const DataRunContext& ctx, SpanMemo& memo, PrintableRunCursor& runs,
              BoundaryWalkMemo* walks)
      : a_(a), ctx_(ctx), memo_(memo), runs_(runs), walks_(walks),
        view_{ctx.bytes, ctx.base, ctx.cpu, ctx.fpu, false, nullptr} {}

  std::uint32_t run() {
    const auto marks_from = std::lower_bound(ctx_.marks.begin(), ctx_.marks.end(), a_);
    const auto marks_to = std::lower_bound(marks_from, ctx_.marks.end(), ctx_.end);
    run_marks_ = std::span<const std::uint32_t>(marks_from, marks_to);
    float_flag_ = is_float_like_start(view_, a_);
    if (walks_ != nullptr) bind_positions();

    if (const auto near = near_scan()) return *near;
    const auto boundary = walks_ != nullptr && !float_flag_ ? remembered_boundary_walk() : boundary_walk();
    if (boundary) return *boundary;
    return std::max(saturating_add(a_, 1), std::min(ctx_.end, ctx_.limit));
  }

 private:
  // The facts a position slot of the boundary memo keeps: whether its span
  // test and its text test are known, and their answers.
  static constexpr std::uint64_t kCodeKnown = 1;
  static constexpr std::uint64_t kCode = 2;
  static constexpr std::uint64_t kTextKnown = 4;
  static constexpr std::uint64_t kText = 8;

  void bind_positions() const {
    BoundaryWalkMemo& m = *walks_;
    if (m.positions_context_ == &ctx_ && m.positions_end_ == ctx_.end) return;
    m.positions_context_ = &ctx_;
    m.positions_end_ = ctx_.end;
    // A zero slot is position 0 with nothing known.
    m.positions_.fill(0);
  }

  // The slot of `x`, taken from the position it held; none without a memo.
  std::uint64_t* position_slot(std::uint32_t x) const {
    if (walks_ == nullptr) return nullptr;
    std::uint64_t& slot = walks_->positions_[(x >> 1) % BoundaryWalkMemo::kPositionSlots];
    if (slot >> 4 != x) slot = std::uint64_t{x} << 4;
    return &slot;
  }

  bool span_is_code(std::uint32_t x) const {
    // The memoised test says no to both without reading anything.
    if (x % 2 != 0 || x >= ctx_.end) return false;
    std::uint64_t* slot = position_slot(x);
    if (slot != nullptr && (*slot & kCodeKnown) != 0) return (*slot & kCode) != 0;
    const bool code = !runs_over_next_boundary(x) &&
                      memo_code_span_test(x, ctx_.boundaries, span_limit(x), ctx_.span_test, memo_,
                                          ctx_.span_search);
    if (slot != nullptr) *slot |= kCodeKnown | (code ? kCode : 0);
    return code;
  }

  // The end of the spans from `x`: the segment end, or the first known code
  // start after `x` before it.
  std::uint32_t span_limit(std::uint32_t x) const {
    const auto stop = std::upper_bound(ctx_.code_stops.begin(), ctx_.code_stops.end(), x);
    return stop != ctx_.code_stops.end() && *stop < ctx_.end ? *stop : ctx_.end;
  }

  // A handler that a table names, whose bytes decode cleanly to a flow end
  // before the next known code start: code, however short (a lone RTS, which
  // no score calls code), and though its words spell a few letters ("Nu" of
  // an RTS). Eight printable bytes are the text a table points at.
  bool handler_at(std::uint32_t x) const {
    if (x < ctx_.base || x >= ctx_.end || !std::binary_search(ctx_.code_stops.begin(), ctx_.code_stops.end(), x) ||
        printable8_at(ctx_.base, ctx_.bytes, x)) {
      return false;
    }
    const std::uint64_t offset = x - ctx_.base;
    if (offset >= ctx_.bytes.size()) return false;
    const std::uint64_t length = std::min<std::uint64_t>(span_limit(x) - x, ctx_.bytes.size() - offset);
    const auto bytes = ctx_.bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    return scan_code_run(bytes, x, ctx_.cpu, ctx_.fpu).end != CodeRunEnd::Stopped;
  }

  bool text_at(std::uint32_t x) const {
    std::uint64_t* slot = position_slot(x);
    if (slot != nullptr && (*slot & kTextKnown) != 0) return (*slot & kText) != 0;
    const bool text =
        terminated_run4_at(ctx_.base, ctx_.bytes, x, runs_) || printable8_at(ctx_.base, ctx_.bytes, x);
    if (slot != nullptr) *slot |= kTextKnown | (text ? kText : 0);
    return text;
  }

  // Code from `x`, where nothing calls, that decodes across the boundary
  // after it, where a routine that is called begins, with no flow end on
  // the way: the instruction over it would be listed as data words in front
  // of the routine's label (the last words of a table before a routine read
  // as an instruction into the routine). Other references do not count
  // here: text decodes as branches into the code after it.
  bool runs_over_next_boundary(std::uint32_t x) const {
    if (ctx_.insn_starts == nullptr || ctx_.code_starts == nullptr || x < ctx_.base ||
        ctx_.code_starts->contains(x)) {
      return false;
    }
    const auto next = std::upper_bound(ctx_.boundaries.begin(), ctx_.boundaries.end(), x);
    if (next == ctx_.boundaries.end() || *next >= ctx_.end || !ctx_.code_starts->contains(*next)) {
      return false;
    }
    const std::uint32_t distance = *next - x;
    const auto map = cached_insn_start_map(*ctx_.insn_starts, SectionBytes{ctx_.base, ctx_.bytes}, x,
                                           ctx_.cpu, ctx_.fpu);
    if (distance >= map->extent || map->is_start(distance)) return false;
    return map->has_terminator == 0 || map->terminator_start >= distance;
  }

  bool clean_routine_at(std::uint32_t x) const {
    return clean_code_run_64(ctx_.bytes, ctx_.base, x, ctx_.cpu, ctx_.fpu) &&
           !is_small_word_table(view_, x);
  }

  bool referenced(std::uint32_t x) const { return holds(ctx_.ref_from, x); }

  // Referred to from before the run start: the run cannot reach past it.
  bool referenced_from_before(std::uint32_t x) const {
    if (ctx_.ref_from == nullptr) return false;
    const auto it = ctx_.ref_from->find(x);
    return it != ctx_.ref_from->end() && it->second < a_;
  }

  // The first word position after the start, within 64 bytes, where code
  // starts.
  std::optional<std::uint32_t> near_scan() const {
    if (std::uint64_t{a_} + 64 > kMaxAddress) return std::nullopt;
    // The positions of an odd start are odd: no span test says code there.
    if (a_ % 2 != 0) return std::nullopt;
    // Counted in 64 bits: a start 64 bytes below the top of the address
    // space would otherwise step from $FFFFFFFE to 0 and on through it all.
    const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t{a_} + 64, ctx_.end == 0 ? 0 : ctx_.end - 1);
    for (std::uint64_t at = std::uint64_t{a_} + 2; at <= last; at += 2) {
      const auto i = static_cast<std::uint32_t>(at);
      if (handler_at(i)) return i;
      if (text_at(i)) continue;
      if (float_flag_ && !referenced(i)) {
        if (is_small_word_table(view_, i)) continue;
        if (!clean_code_run_64(ctx_.bytes, ctx_.base, i, ctx_.cpu, ctx_.fpu)) continue;
      }
      if (span_is_code(i)) return i;
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> boundary_walk() const {
    for (auto it = std::upper_bound(ctx_.boundaries.begin(), ctx_.boundaries.end(), a_);
         it != ctx_.boundaries.end(); ++it) {
      const std::uint32_t r = *it;
      if (r >= ctx_.end) return ctx_.end;
      // The span test is asked at most once per boundary here.
      std::optional<bool> code;
      const auto span_code = [&] {
        if (!code) code = span_is_code(r);
        return *code;
      };
      if (float_flag_ && !referenced(r) && !(span_code() && clean_routine_at(r))) continue;
      if (holds(ctx_.skip_a, r)) continue;
      if (match_cstring_at(ctx_.base, ctx_.bytes, r, runs_)) continue;
      bool accepted = false;
      if (referenced_from_before(r)) {
        accepted = true;
      } else if (span_code()) {
        accepted = true;
      } else if (holds(ctx_.skip_c, r) || holds(ctx_.skip_b, r)) {
        continue;
      } else {
        // A mark after the boundary keeps the run open past it.
        accepted = std::upper_bound(run_marks_.begin(), run_marks_.end(), r) == run_marks_.end();
      }
      if (accepted && r % 2 == 0) return r;
    }
    return std::nullopt;
  }

  // Without a float flag a boundary ends the run when it is an even word
  // start outside `skip_a` and no C string starts there, and either its
  // referrer lies before the start, or the span test says code, or it is
  // outside `skip_b` and `skip_c` with no mark after it below the end. Only
  // the first of these depends on the start: what the others say of each
  // boundary is kept for every later start, so that each boundary is tried
  // once per memo rather than once per start.
  bool may_end(std::uint32_t r) const {
    return r % 2 == 0 && !holds(ctx_.skip_a, r) && !match_cstring_at(ctx_.base, ctx_.bytes, r, runs_);
  }

  // `marks_to`: one past the last mark below the end, 0 without one.
  bool ends_whatever_start(std::uint32_t r, std::uint64_t marks_to) const {
    if (!may_end(r)) return false;
    if (!holds(ctx_.skip_c, r) && !holds(ctx_.skip_b, r) && marks_to <= std::uint64_t{r} + 1) {
      return true;
    }
    return span_is_code(r);
  }

  std::optional<std::uint32_t> remembered_boundary_walk() const {
    BoundaryWalkMemo& m = *walks_;
    const auto& bounds = ctx_.boundaries;
    const auto first = static_cast<std::size_t>(
        std::upper_bound(bounds.begin(), bounds.end(), a_) - bounds.begin());
    if (m.context_ != &ctx_ || m.end_ != ctx_.end || first < m.lo_) {
      m.context_ = &ctx_;
      m.end_ = ctx_.end;
      m.lo_ = first;
      m.end_index_ = static_cast<std::size_t>(
          std::lower_bound(bounds.begin() + static_cast<std::ptrdiff_t>(first), bounds.end(), ctx_.end) -
          bounds.begin());
      const auto marks_end = std::lower_bound(ctx_.marks.begin(), ctx_.marks.end(), ctx_.end);
      m.marks_to_ = marks_end == ctx_.marks.begin() ? 0 : std::uint64_t{*(marks_end - 1)} + 1;
      m.ending_.clear();
      m.referred_.clear();
      m.referred_to_ = first;
    }

    // The first boundary that ends the run whatever the start.
    m.path_.clear();
    std::size_t k = first;
    std::size_t ending = m.end_index_;
    while (k < m.end_index_) {
      const std::size_t slot = k - m.lo_;
      if (slot < m.ending_.size() && m.ending_[slot] != BoundaryWalkMemo::kUnknown) {
        ending = m.ending_[slot];
        break;
      }
      m.path_.push_back(k);
      if (ends_whatever_start(bounds[k], m.marks_to_)) {
        ending = k;
        break;
      }
      ++k;
    }
    for (const std::size_t p : m.path_) {
      const std::size_t slot = p - m.lo_;
      if (slot >= m.ending_.size()) m.ending_.resize(slot + 1, BoundaryWalkMemo::kUnknown);
      m.ending_[slot] = static_cast<std::uint32_t>(ending);
    }

    // Before it, the first boundary whose referrer lies before the start.
    if (ctx_.ref_from != nullptr && !ctx_.ref_from->empty()) {
      for (; m.referred_to_ < ending; ++m.referred_to_) {
        const std::uint32_t r = bounds[m.referred_to_];
        const auto it = ctx_.ref_from->find(r);
        if (it != ctx_.ref_from->end() && may_end(r)) {
          m.referred_.emplace_back(static_cast<std::uint32_t>(m.referred_to_), it->second);
        }
      }
      auto it = std::lower_bound(m.referred_.begin(), m.referred_.end(),
                                 std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(first), 0});
      for (; it != m.referred_.end() && it->first < ending; ++it) {
        if (it->second < a_) return bounds[it->first];
      }
    }
    if (ending < m.end_index_) return bounds[ending];
    // No boundary below the end ends the run: the end does, when a
    // boundary lies at or past it.
    if (m.end_index_ < bounds.size()) return ctx_.end;
    return std::nullopt;
  }

  std::uint32_t a_;
  const DataRunContext& ctx_;
  SpanMemo& memo_;
  PrintableRunCursor& runs_;
  BoundaryWalkMemo* walks_;
  DecodingView view_;
  std::span<const std::uint32_t> run_marks_;
  bool float_flag_ = false;
};

}  // namespace

std::uint32_t data_item_end(std::uint32_t address, const DataItemContext& context) {
  return DataItemWalk(address, context).run();
}

std::uint32_t data_run_end(std::uint32_t address, const DataRunContext& context,
                           PrintableRunCursor* runs, BoundaryWalkMemo* walks) {
  if (address >= context.end) return std::min(context.limit, saturating_add(address, 1));
  // Without a cursor or a shared memo of the caller's the answers are the
  // same, only not remembered beyond this call.
  PrintableRunCursor own_runs;
  PrintableRunCursor& cursor = runs != nullptr ? *runs : own_runs;
  if (context.memo != nullptr) {
    return DataRunWalk(address, context, *context.memo, cursor, walks).run();
  }
  SpanMemo local;
  return DataRunWalk(address, context, local, cursor, walks).run();
}

namespace {

SpanMemoEntry entry_of(const SpanMemo::EntrySlot& slot) {
  using Entries = SpanMemo::EntrySlots;
  return SpanMemoEntry{Entries::key_of(slot), Entries::found(slot), slot.found_at, slot.tested_to};
}

// Tells the memos apart in the threads' cached limit look-ups: a memo made
// where another was freed must not read the other's.
std::atomic<std::uint64_t> memo_serials{0};

// The last limit this thread looked up, and its index; `kNoIndex` when the
// memo's table was full.
constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
struct LastLimit {
  std::uint64_t serial = 0;
  std::uint32_t limit = 0;
  std::uint32_t index = kNoIndex;
};
thread_local LastLimit last_limit;

}  // namespace

SpanMemo::SpanMemo(std::size_t shard_count, std::uint32_t window_start, std::uint32_t window_size)
    : count_(std::max<std::size_t>(shard_count, 1)), shards_(new Shard[count_]),
      serial_(memo_serials.fetch_add(1, std::memory_order_relaxed) + 1) {
  // Only even addresses are starts: an odd window begins at the next one.
  std::uint64_t from = window_start;
  std::uint64_t to = std::min<std::uint64_t>(from + window_size, std::uint64_t{1} << 32);
  from += from % 2;
  if (from < to) {
    window_start_ = static_cast<std::uint32_t>(from);
    window_size_ = to - from;
  }
  const std::uint64_t starts = (window_size_ + 1) / 2;
  page_count_ = static_cast<std::size_t>((starts + kPageStarts - 1) / kPageStarts);
  if (page_count_ != 0) {
    pages_.reset(static_cast<Record**>(std::calloc(page_count_, sizeof(Record*))));
    if (!pages_) throw std::bad_alloc();
  }
}

void SpanMemo::FreeDirectory::operator()(Record** pages) const { std::free(pages); }

SpanMemo::~SpanMemo() {
  for (std::size_t i = 0; i < page_count_; ++i) {
    delete[] std::atomic_ref<Record*>(pages_[i]).load(std::memory_order_relaxed);
  }
}

SpanMemo::Record* SpanMemo::record_of(std::uint32_t start, bool make) {
  const std::uint64_t index = (std::uint64_t{start} - window_start_) / 2;
  const std::atomic_ref<Record*> slot(pages_[static_cast<std::size_t>(index / kPageStarts)]);
  Record* page = slot.load(std::memory_order_acquire);
  if (page == nullptr && make) {
    // Two threads may make the same page; the first to store it wins and
    // the other's goes. A failed allocation leaves the memo as it was.
    std::unique_ptr<Record[]> fresh(new Record[kPageStarts]);
    if (slot.compare_exchange_strong(page, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
      page = fresh.release();
    }
  }
  return page == nullptr ? nullptr : &page[index % kPageStarts];
}

std::optional<std::uint16_t> SpanMemo::limit_index(std::uint64_t limit, bool add) {
  if (limit > 0xFFFFFFFFu) return std::nullopt;
  const auto limit32 = static_cast<std::uint32_t>(limit);
  LastLimit& last = last_limit;
  if (last.serial == serial_ && last.limit == limit32 && (add || last.index != kNoIndex)) {
    if (last.index == kNoIndex) return std::nullopt;
    return static_cast<std::uint16_t>(last.index);
  }
  std::uint32_t index = kNoIndex;
  {
    const std::lock_guard lock(limits_mutex_);
    if (const LimitSlots::Slot* slot = limit_indices_.find(limit32)) {
      index = static_cast<std::uint32_t>(*slot);
    } else if (!add) {
      return std::nullopt;
    } else if (limit_count_ < kLimitCapacity) {
      // Room first, then the index: a failed allocation leaves the table
      // as it was.
      if (!limits_) limits_.reset(new std::uint32_t[kLimitCapacity]);
      limit_indices_.insert((LimitSlots::Slot{limit32} << 32) | limit_count_);
      limits_[limit_count_] = limit32;
      index = static_cast<std::uint32_t>(limit_count_++);
    }
  }
  last = LastLimit{serial_, limit32, index};
  if (index == kNoIndex) return std::nullopt;
  return static_cast<std::uint16_t>(index);
}

std::size_t SpanMemo::limit_count() {
  const std::lock_guard lock(limits_mutex_);
  return limit_count_;
}

std::optional<std::uint16_t> SpanMemo::record_key(std::uint32_t start, std::uint32_t length, bool add) {
  if (length < kShortSpans) return static_cast<std::uint16_t>(length);
  const auto index = limit_index(std::uint64_t{start} + length, add);
  if (!index) return std::nullopt;
  return static_cast<std::uint16_t>(kShortSpans + *index);
}

std::optional<std::uint16_t> SpanMemo::entry_word(std::uint32_t start, std::uint32_t tested_to) {
  const std::uint32_t length = tested_to - start;
  if (length < kNearEntries) return static_cast<std::uint16_t>(length);
  const auto index = limit_index(tested_to, true);
  if (!index) return std::nullopt;
  return static_cast<std::uint16_t>(kNearEntries | *index);
}

std::uint32_t SpanMemo::tested_to_of(std::uint32_t start, std::uint16_t word) const {
  assert(word != 0 && word != kEntryInShard);
  return word < kNearEntries ? start + word : limit_at(word & (kNearEntries - 1));
}

std::optional<SpanMemoEntry> SpanMemo::entry(std::uint32_t start) {
  // (An odd start matches nothing: a record or slot is always an even start's.)
  if (start % 2 != 0) return std::nullopt;
  if (in_window(start)) {
    const Record* record = record_of(start, false);
    const std::uint16_t word = record == nullptr ? 0 : record->entry.load(std::memory_order_acquire);
    if (word == 0) return std::nullopt;
    if (word != kEntryInShard) return SpanMemoEntry{start, false, 0, tested_to_of(start, word)};
  }
  Shard& shard = shard_of(start);
  const std::lock_guard lock(shard.mutex);
  const EntrySlot* slot = shard.entries.find(start);
  if (slot == nullptr) return std::nullopt;
  return entry_of(*slot);
}

std::vector<SpanMemoEntry> SpanMemo::entries() {
  std::vector<SpanMemoEntry> all;
  for (std::size_t p = 0; p < page_count_; ++p) {
    const Record* page = std::atomic_ref<Record*>(pages_[p]).load(std::memory_order_acquire);
    if (page == nullptr) continue;
    for (std::size_t i = 0; i < kPageStarts; ++i) {
      const std::uint16_t word = page[i].entry.load(std::memory_order_acquire);
      // The entries in the shards are read from there.
      if (word == 0 || word == kEntryInShard) continue;
      const auto start = static_cast<std::uint32_t>(window_start_ + 2 * (p * kPageStarts + i));
      all.push_back(SpanMemoEntry{start, false, 0, tested_to_of(start, word)});
    }
  }
  for (std::size_t i = 0; i < count_; ++i) {
    const std::lock_guard lock(shards_[i].mutex);
    all.reserve(all.size() + shards_[i].entries.size());
    shards_[i].entries.for_each([&](const EntrySlot& slot) { all.push_back(entry_of(slot)); });
  }
  std::ranges::sort(all, {}, &SpanMemoEntry::start);
  return all;
}

std::optional<bool> SpanMemo::answer(std::uint32_t start, std::uint32_t length) {
  if (in_window(start)) {
    if (const auto key = record_key(start, length, false)) {
      const Record* record = record_of(start, false);
      if (record == nullptr) return std::nullopt;
      for (const auto& kept : record->answers) {
        const std::uint16_t word = kept.load(std::memory_order_acquire);
        if (word == 0) return std::nullopt;
        if (word >> 1 == *key) return (word & 1) != 0;
      }
    }
  }
  Shard& shard = shard_of(start);
  const std::lock_guard lock(shard.mutex);
  const AnswerSlots::Slot* slot = shard.answers.find(AnswerSlots::key(start, length));
  if (slot == nullptr) return std::nullopt;
  return AnswerSlots::answer_of(*slot);
}

void SpanMemo::keep_answer(std::uint32_t start, std::uint32_t length, bool answer) {
  if (in_window(start)) {
    if (const auto key = record_key(start, length, true)) {
      Record& record = *record_of(start, true);
      const auto word = static_cast<std::uint16_t>((*key << 1) | (answer ? 1u : 0u));
      for (auto& kept : record.answers) {
        std::uint16_t seen = 0;
        if (kept.compare_exchange_strong(seen, word, std::memory_order_acq_rel, std::memory_order_acquire)) return;
        // Another thread's answer to the same span is the same answer.
        if (seen >> 1 == *key) return;
      }
    }
  }
  const AnswerSlots::Slot slot = AnswerSlots::key(start, length) | (answer ? AnswerSlots::kAnswerBit : 0);
  if (AnswerSlots::is_empty(slot)) return;
  Shard& shard = shard_of(start);
  const std::lock_guard lock(shard.mutex);
  shard.answers.insert(slot);
}

SpanMemoEntry SpanMemo::widen_entry(std::uint32_t start, std::uint32_t limit,
                                    std::optional<std::uint32_t> hit) {
  assert(start % 2 == 0 && limit > start && (!hit || *hit > start));
  std::atomic<std::uint16_t>* kept = nullptr;
  if (in_window(start)) {
    kept = &record_of(start, true)->entry;
    std::uint16_t seen = kept->load(std::memory_order_acquire);
    const auto word = seen == kEntryInShard || hit ? std::nullopt : entry_word(start, limit);
    while (word && seen != kEntryInShard) {
      // The record keeps the larger of the two limits.
      if (seen != 0) {
        const std::uint32_t tested_to = tested_to_of(start, seen);
        if (tested_to >= limit) return SpanMemoEntry{start, false, 0, tested_to};
      }
      if (kept->compare_exchange_weak(seen, *word, std::memory_order_acq_rel, std::memory_order_acquire)) {
        return SpanMemoEntry{start, false, 0, limit};
      }
    }
  }
  // A find, a limit without an index, or a start outside the window: the
  // entry is kept in the shard. A record's entry moves there under the
  // shard's lock, after the slot is made, so that a failed allocation
  // leaves the record as it was and a reader that sees the move finds the
  // slot once it has the lock.
  Shard& shard = shard_of(start);
  const std::lock_guard lock(shard.mutex);
  EntrySlot& stored = *shard.entries.insert(EntrySlot{start, 0, limit}).first;
  if (kept != nullptr) {
    std::uint16_t seen = kept->load(std::memory_order_acquire);
    while (seen != kEntryInShard &&
           !kept->compare_exchange_weak(seen, kEntryInShard, std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
    if (seen != 0 && seen != kEntryInShard) stored.tested_to = std::max(stored.tested_to, tested_to_of(start, seen));
  }
  stored.tested_to = std::max(stored.tested_to, limit);
  if (!EntrySlots::found(stored) && hit) {
    stored.start_found |= EntrySlots::kFoundBit;
    stored.found_at = *hit;
  }
  return entry_of(stored);
}

std::size_t SpanMemo::hashed_answers() {
  std::size_t total = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const std::lock_guard lock(shards_[i].mutex);
    total += shards_[i].answers.size();
  }
  return total;
}

bool memo_code_span_test(std::uint32_t a, std::span<const std::uint32_t> boundaries,
                         std::uint32_t limit, const SpanTest& span_test, SpanMemo& memo,
                         const SpanSearch& span_search) {
  if (a >= limit || a % 2 != 0) return false;
  const auto first = std::upper_bound(boundaries.begin(), boundaries.end(), a);
  std::uint32_t near = first == boundaries.end() ? limit : std::min(limit, *first);
  if (near <= a) near = limit;
  // Each span is asked at most once per call: the near span is the span to
  // the first boundary (when that lies within the limit) and, with no
  // boundary before the limit, the whole span too.
  const bool near_asked = near - a >= 2;
  bool whole_known_false = near_asked && near == limit;

  // Many runs ask the spans of one start (the near scans of neighbouring
  // runs overlap), so each answer is worked out once per memo.
  // (The start is even and below the limit, so it can be kept: see
  // `SpanMemo`.)
  std::optional<bool> near_known;
  std::optional<bool> whole_known;
  const auto ask = [&](std::uint32_t length) {
    if (const auto answer = memo.answer(a, length)) return *answer;
    const bool answer = span_test(a, length);
    memo.keep_answer(a, length, answer);
    return answer;
  };
  const auto asked = [&](std::optional<bool>& seen, std::uint32_t length) {
    if (!seen) seen = ask(length);
    return *seen;
  };

  if (near_asked && asked(near_known, near - a)) return true;
  const auto whole = [&] { return !whole_known_false && asked(whole_known, limit - a); };
  const std::optional<SpanMemoEntry> known_entry = memo.entry(a);
  if (known_entry) {
    if (known_entry->found) return known_entry->found_at <= limit || whole();
    if (known_entry->tested_to >= limit) return whole();
  }

  // The span tests run with nothing held, so that the workers do not queue
  // behind one another; two of them may test the same start at once.
  auto later = first != boundaries.end() && *first <= limit && near_asked ? first + 1 : first;
  // Without a find, every boundary up to the limit tested before said no:
  // the search goes on after them.
  if (known_entry) later = std::upper_bound(later, boundaries.end(), known_entry->tested_to);
  const auto last = std::upper_bound(later, boundaries.end(), limit);
  std::optional<std::uint32_t> hit;
  if (span_search && later != last) {
    hit = span_search(a, std::span<const std::uint32_t>(later, last));
  } else {
    for (auto it = later; it != last; ++it) {
      if (ask(*it - a)) {
        hit = *it;
        break;
      }
    }
  }
  // Without a find, a boundary at the limit has asked the whole span.
  if (!hit && later != last && *(last - 1) == limit) whole_known_false = true;

  const SpanMemoEntry entry = memo.widen_entry(a, limit, hit);
  return (entry.found && entry.found_at <= limit) || whole();
}

}  // namespace zuviz
