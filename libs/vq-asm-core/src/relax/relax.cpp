#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/relax.hpp"

namespace vq::assembler {

namespace {

using namespace relax_rules;

[[noreturn]] void inconsistent(std::string_view what) { assembler_internal_stop(what); }

// Sizes of one run's items in tape order, with offsets as prefix sums.
class RunSizes {
 public:
  explicit RunSizes(std::span<const std::int32_t> values) : tree_(build_fenwick_tree(values)) {}
  std::int32_t prefix(std::size_t k) const {
    std::int64_t s = 0;
    for (std::size_t i = k; i > 0; i &= i - 1) s += tree_[i];
    return static_cast<std::int32_t>(s);
  }
  std::int32_t total() const { return prefix(tree_.size() - 1); }
  void add(std::size_t k, std::int32_t d) {
    for (std::size_t j = k + 1; j < tree_.size(); j += j & (~j + 1)) {
      tree_[j] = static_cast<std::int32_t>(static_cast<std::uint32_t>(tree_[j]) + static_cast<std::uint32_t>(d));
    }
  }

 private:
  std::vector<std::int32_t> tree_;
};

// Addresses wrap at 32 bits, as the laid-out tape's run starts do.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// The entries whose span covers an item of one run: spans [lo, hi) over the
// positions of the run's items. Stabbing one position visits every span
// that holds it; memory stays linear in the spans, however they nest.
class SpanIndex {
 public:
  void add(std::uint32_t lo, std::uint32_t hi, std::uint32_t entry) {
    if (lo < hi) spans_.push_back({lo, hi, entry});
  }
  void build() {
    std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
    max_hi_.assign(spans_.size(), 0);
    if (!spans_.empty()) fill(0, spans_.size());
  }
  template <typename Visit>
  void stab(std::uint32_t q, Visit&& visit) const {
    if (!spans_.empty()) stab(0, spans_.size(), q, visit);
  }

 private:
  struct Span {
    std::uint32_t lo;
    std::uint32_t hi;
    std::uint32_t entry;
  };
  // A balanced tree over the spans sorted by lo: the node of [l, r) is its
  // middle, holding the largest hi of the range.
  std::uint32_t fill(std::size_t l, std::size_t r) {
    if (l >= r) return 0;
    const std::size_t m = l + (r - l) / 2;
    const std::uint32_t hi = std::max({spans_[m].hi, fill(l, m), fill(m + 1, r)});
    max_hi_[m] = hi;
    return hi;
  }
  template <typename Visit>
  void stab(std::size_t l, std::size_t r, std::uint32_t q, Visit& visit) const {
    if (l >= r) return;
    const std::size_t m = l + (r - l) / 2;
    if (max_hi_[m] <= q) return;
    stab(l, m, q, visit);
    if (spans_[m].lo > q) return;
    if (q < spans_[m].hi) visit(spans_[m].entry);
    stab(m + 1, r, q, visit);
  }
  std::vector<Span> spans_;
  std::vector<std::uint32_t> max_hi_;
};

struct Entry {
  std::uint32_t item = 0;
  std::uint32_t run = 0;
  std::int64_t target_run = -1;  // -1: a value
  std::int32_t target_value = 0;  // a value target's address
  std::int32_t target_item = -1;
};

std::vector<std::uint32_t> starting_choices(const LayoutTape& tape, std::vector<bool>& moves) {
  std::vector<std::uint32_t> choices(tape.items.size(), 0);
  moves.assign(tape.items.size(), false);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const Fixup& f = tape.items[i].fixup;
    if (f.target_kind == -1 || f.relax_rule == nullptr) continue;
    if (f.target_kind == 1 || is_absolute_distance(f)) {
      choices[i] = f.floor;
      moves[i] = true;
    } else {
      choices[i] = f.rung;
    }
  }
  return choices;
}

std::int32_t relaxed_size(const TapeItem& item, std::uint32_t choice) {
  const RelaxRule& rule = *item.fixup.relax_rule;
  const std::int64_t s =
      std::int64_t{item.size} + form_size_at(rule, choice) - form_size_at(rule, item.fixup.emitted_rung);
  return static_cast<std::int32_t>(std::max<std::int64_t>(0, s));
}

class Relaxation {
 public:
  Relaxation(const LayoutTape& tape, std::vector<std::uint32_t> choices, const std::vector<bool>& moves)
      : tape_(tape), choices_(std::move(choices)) {
    const std::size_t m = tape.markers.size();
    sizes_ = layout_tape(tape, choices_);
    run_items_.resize(m);
    position_.resize(tape.items.size());
    for (std::size_t i = 0; i < tape.items.size(); ++i) {
      const std::uint32_t r = tape.items[i].marker;
      if (r >= m) inconsistent("layout tape: an item names a marker that does not exist");
      position_[i] = static_cast<std::uint32_t>(run_items_[r].size());
      run_items_[r].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::int64_t> base(m, 0);
    align_items_.resize(m);
    for (std::size_t r = 0; r < m; ++r) {
      std::vector<std::int32_t> v;
      v.reserve(run_items_[r].size());
      for (const std::uint32_t i : run_items_[r]) {
        v.push_back(sizes_[i]);
        base[r] += tape.items[i].size_pass1;
        if (tape.items[i].pad_target != 0 || tape.items[i].align != 0) align_items_[r].push_back(i);
      }
      // A run lies in one section, which the first pass kept within its
      // limit: the 32-bit sums of the trees cannot overflow on its bytes.
      if (base[r] > kSectionLimit) inconsistent("layout tape: a run holds more bytes than a section may");
      runs_.emplace_back(v);
    }
    // Each section's runs in order; a run's successors are the later ones
    // that are not absolute.
    key_runs_.resize(3 + kMaxNamedSections);
    key_rank_.resize(m);
    starts_.assign(m, 0);
    std::vector<std::int64_t> shift(3 + kMaxNamedSections, 0);
    for (std::size_t r = 0; r < m; ++r) {
      const TapeMarker& mk = tape.markers[r];
      const std::uint8_t key = dest_key(mk.dest);
      key_rank_[r] = static_cast<std::uint32_t>(key_runs_[key].size());
      key_runs_[key].push_back(static_cast<std::uint32_t>(r));
      starts_[r] = wrap32(mk.absolute != 0 ? std::int64_t{mk.start} : mk.start + shift[key]);
      shift[key] += runs_[r].total() - base[r];
    }
    build_entries(moves);
  }

  RelaxOutcome run(std::uint64_t limit) {
    RelaxOutcome out;
    for (std::uint64_t iteration = 0;; ++iteration) {
      bool changed = false;
      for (std::size_t i = 0; i < tape_.items.size(); ++i) {
        const std::int64_t e = entry_of_[i];
        if (e < 0 || !dirty_[static_cast<std::size_t>(e)]) continue;
        dirty_[static_cast<std::size_t>(e)] = false;
        ++out.evaluations;
        if (examine(static_cast<std::uint32_t>(e))) changed = true;
      }
      if (!changed) {
        out.converged = true;
        break;
      }
      if (iteration + 1 >= limit) break;
    }
    out.choices = std::move(choices_);
    return out;
  }

 private:
  std::int64_t address(std::uint32_t item) const {
    return std::int64_t{starts_[tape_.items[item].marker]} + runs_[tape_.items[item].marker].prefix(position_[item]);
  }

  std::int64_t target_of(const Entry& e) const {
    const Fixup& f = tape_.items[e.item].fixup;
    if (e.target_run < 0) return e.target_value;
    const auto r = static_cast<std::size_t>(e.target_run);
    if (e.target_item < 0) {
      return std::int64_t{starts_[r]} + runs_[r].total() + static_cast<std::int32_t>(f.addend);
    }
    return address(static_cast<std::uint32_t>(e.target_item)) + static_cast<std::int32_t>(f.addend);
  }

  void mark(std::uint32_t run, std::uint32_t position) {
    spans_[run].stab(position, [this](std::uint32_t x) { dirty_[x] = true; });
  }

  // Re-examines one entry until its rung accepts or reaches its ceiling;
  // true when the rung rose.
  bool examine(std::uint32_t index) {
    const Entry& e = entries_[index];
    const TapeItem& item = tape_.items[e.item];
    const Fixup& f = item.fixup;
    bool grew = false;
    while (choices_[e.item] < f.ceil) {
      const std::int64_t d = target_of(e) - address(e.item) - f.pc_bias;
      if (rung_accepts(*f.relax_rule, choices_[e.item], d, f.zero_disp_ok != 0)) break;
      ++choices_[e.item];
      const std::int32_t now = relaxed_size(item, choices_[e.item]);
      const std::int32_t q = now - sizes_[e.item];
      resize(e.item, q);
      if (q != 0) propagate(e.item, q);
      mark(e.run, position_[e.item]);
      grew = true;
    }
    return grew;
  }

  void resize(std::uint32_t item, std::int32_t q) {
    sizes_[item] = wrap32(std::int64_t{sizes_[item]} + q);
    runs_[tape_.items[item].marker].add(position_[item], q);
  }

  // Carries a size change of `q` bytes through the alignment items of a run
  // behind tape index `after` (every one of them for none), returning what
  // is left for the runs behind.
  std::int32_t through_alignments(std::uint32_t run, std::optional<std::uint32_t> after, std::int32_t q) {
    const std::vector<std::uint32_t>& list = align_items_[run];
    auto at = after ? std::upper_bound(list.begin(), list.end(), *after) : list.begin();
    for (; at != list.end() && q != 0; ++at) {
      const std::uint32_t a = *at;
      const TapeItem& item = tape_.items[a];
      if (item.pad_target != 0) {
        resize(a, -q);
        return 0;
      }
      const std::int32_t padding = alignment_padding(item, static_cast<std::uint32_t>(address(a)));
      const std::int32_t p = padding - sizes_[a];
      if (p == 0) continue;
      resize(a, p);
      q += p;
      mark(run, position_[a]);
    }
    return q;
  }

  void propagate(std::uint32_t item, std::int32_t q) {
    const std::uint32_t run = tape_.items[item].marker;
    std::int32_t shift = through_alignments(run, item, q);
    const std::vector<std::uint32_t>& later = key_runs_[dest_key(tape_.markers[run].dest)];
    for (std::size_t k = key_rank_[run] + 1; k < later.size() && shift != 0; ++k) {
      const std::uint32_t r = later[k];
      if (tape_.markers[r].absolute != 0) continue;
      starts_[r] = wrap32(std::int64_t{starts_[r]} + shift);
      for (const std::uint32_t x : run_entries_[r]) dirty_[x] = true;
      shift = through_alignments(r, std::nullopt, shift);
    }
  }

  std::uint32_t run_size(std::uint32_t run) const { return static_cast<std::uint32_t>(run_items_[run].size()); }

  void build_entries(const std::vector<bool>& moves) {
    const std::size_t m = tape_.markers.size();
    entry_of_.assign(tape_.items.size(), -1);
    run_entries_.resize(m);
    spans_.resize(m);
    for (std::size_t i = 0; i < tape_.items.size(); ++i) {
      if (!moves[i]) continue;
      const Fixup& f = tape_.items[i].fixup;
      Entry e;
      e.item = static_cast<std::uint32_t>(i);
      e.run = tape_.items[i].marker;
      // The position of the target among its run's items: the run's size
      // for its end.
      std::uint32_t target_position = 0;
      if (f.target_kind == 1) {
        if (f.target_marker >= m) inconsistent("layout tape: a target names a marker that does not exist");
        e.target_run = f.target_marker;
        e.target_item = f.target_item;
        if (f.target_item < 0) {
          target_position = run_size(f.target_marker);
        } else {
          const auto t = static_cast<std::size_t>(f.target_item);
          if (t >= tape_.items.size() || tape_.items[t].marker != f.target_marker) {
            inconsistent("layout tape: a target names an item outside its run");
          }
          target_position = position_[t];
        }
      } else {
        e.target_value = wrap32(std::int64_t{f.target_value} + f.addend);
      }
      const auto index = static_cast<std::uint32_t>(entries_.size());
      entry_of_[i] = index;
      entries_.push_back(e);
      run_entries_[e.run].push_back(index);
      if (e.target_run >= 0 && static_cast<std::uint32_t>(e.target_run) != e.run) {
        run_entries_[static_cast<std::size_t>(e.target_run)].push_back(index);
      }
      // A reference depends on the items between it and its target item:
      // forward from itself up to the target, backward from the target up
      // to itself. The addend is left out: it moves the target address, not
      // the items that lie between. In another run the items before the
      // reference move it, and those before the target move the target.
      const std::uint32_t here = position_[i];
      if (e.target_run == e.run) {
        spans_[e.run].add(std::min(here, target_position), std::max(here, target_position), index);
      } else {
        spans_[e.run].add(0, here, index);
        if (e.target_run >= 0) spans_[static_cast<std::size_t>(e.target_run)].add(0, target_position, index);
      }
    }
    for (SpanIndex& s : spans_) s.build();
    dirty_.assign(entries_.size(), true);
  }

  const LayoutTape& tape_;
  std::vector<std::uint32_t> choices_;
  std::vector<std::int32_t> sizes_;
  std::vector<std::vector<std::uint32_t>> run_items_;
  std::vector<std::uint32_t> position_;
  std::vector<RunSizes> runs_;
  std::vector<std::int32_t> starts_;
  std::vector<std::vector<std::uint32_t>> key_runs_;
  std::vector<std::uint32_t> key_rank_;
  std::vector<std::vector<std::uint32_t>> align_items_;
  std::vector<Entry> entries_;
  std::vector<std::int64_t> entry_of_;
  std::vector<std::vector<std::uint32_t>> run_entries_;
  std::vector<SpanIndex> spans_;
  std::vector<bool> dirty_;
};

}  // namespace

std::vector<std::int32_t> build_fenwick_tree(std::span<const std::int32_t> values) {
  const std::size_t n = values.size();
  std::vector<std::int32_t> t(n + 1, 0);
  // The sums are 32-bit and wrap as the layout's own prefix sums do: sizes
  // near the section limit add past INT32_MAX, which must not be undefined.
  const auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  for (std::size_t i = 1; i <= n; ++i) {
    t[i] = add(t[i], values[i - 1]);
    const std::size_t j = i + (i & (~i + 1));
    if (j <= n) t[j] = add(t[j], t[i]);
  }
  return t;
}

RelaxOutcome relax_pc_index(const LayoutTape& tape, std::uint64_t iteration_limit) {
  std::vector<bool> moves;
  std::vector<std::uint32_t> choices = starting_choices(tape, moves);
  if (iteration_limit == 0) return RelaxOutcome{std::move(choices), false, 0};
  Relaxation relaxation(tape, std::move(choices), moves);
  return relaxation.run(iteration_limit);
}

std::uint64_t relax_iteration_bound(const LayoutTape& tape) {
  std::uint64_t bound = 1;
  for (const TapeItem& item : tape.items) {
    const Fixup& f = item.fixup;
    if (f.target_kind == -1 || f.relax_rule == nullptr || f.ceil <= f.floor) continue;
    const std::uint64_t range = f.ceil - f.floor;
    bound = bound > std::numeric_limits<std::uint64_t>::max() - range ? std::numeric_limits<std::uint64_t>::max()
                                                                      : bound + range;
  }
  return bound;
}

std::vector<WordBranch> collect_word_branches(const LayoutTape& tape, std::span<const std::uint32_t> choices) {
  const std::vector<std::int32_t> sizes = layout_tape(tape, choices);
  std::array<std::uint64_t, 3 + kMaxNamedSections> running{};
  std::vector<WordBranch> out;
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::uint8_t key = dest_key(item.dest);
    const Fixup& f = item.fixup;
    const std::uint32_t choice = i < choices.size() ? choices[i] : 0;
    const RelaxRule* rule = f.relax_rule;
    const bool branch = rule == &kJsrToBsr || rule == &kJmpToBranch || rule == &kBranch68000 || rule == &kBranch68020;
    if (f.target_kind != -1 && branch && choice == 1 &&
        !(f.target_kind == 1 && f.zero_disp_ok != 0 && rule != &kJsrToBsr)) {
      out.push_back({key, static_cast<std::uint32_t>(running[key]), f.start, f.end});
    }
    running[key] += static_cast<std::uint32_t>(sizes[i]);
  }
  std::sort(out.begin(), out.end(),
            [](const WordBranch& a, const WordBranch& b) { return a.key != b.key ? a.key < b.key : a.offset < b.offset; });
  return out;
}

}  // namespace vq::assembler
