#include "packers/rnc/parse.hpp"

#include <algorithm>
#include <cstring>

namespace vq::pack {

RncParseState::RncParseState(ByteSpan input, const RncParseParams& params)
    : input_(input),
      params_(params),
      window_(kWindow, 0),
      runs_here_(kWindow, 1),
      heads_(32768, params.empty),
      tails_(32768, params.empty),
      links_(params.history),
      older_(params.history, params.empty),
      runs_(params.history, 0),
      keys_(params.history, 0),
      pos_(params.history),
      loaded_end_(params.history),
      unloaded_(input.size()),
      done_(input.empty()) {
  for (std::uint32_t s = 0; s < params.history; ++s) links_[s] = static_cast<std::uint16_t>(s);
}

std::uint32_t RncParseState::run_at(std::uint32_t p) const { return p < loaded_end_ ? runs_here_[p] : 1; }

// The slot's previous occupant, the position `history` bytes back, is the
// oldest position still chained, so it is the head of its chain. Its key
// is the one it was entered with: the byte after a position entered at the
// end of the loaded data was not loaded yet then.
void RncParseState::leave_slot(std::uint32_t slot, std::uint16_t old_link) {
  if (old_link == slot) return;
  const std::uint32_t k = keys_[slot];
  heads_[k] = old_link;
  if (old_link == params_.empty) {
    tails_[k] = params_.empty;
  } else {
    older_[old_link] = params_.empty;
  }
}

void RncParseState::full_insert(std::uint32_t p, std::uint32_t slot) {
  const std::uint16_t old = links_[slot];
  links_[slot] = params_.empty;
  leave_slot(slot, old);
  const std::uint32_t k = key_at(p);
  keys_[slot] = static_cast<std::uint16_t>(k);
  if (heads_[k] == params_.empty) {
    heads_[k] = static_cast<std::uint16_t>(slot);
    older_[slot] = params_.empty;
  } else {
    links_[tails_[k]] = static_cast<std::uint16_t>(slot);
    older_[slot] = tails_[k];
  }
  tails_[k] = static_cast<std::uint16_t>(slot);
  runs_[slot] = static_cast<std::uint16_t>(std::min<std::uint32_t>(run_at(p), 0xFFFF));
}

void RncParseState::insert(std::uint32_t n) {
  const auto step = [this] {
    ++pos_;
    stamp_ = (stamp_ + 1) % params_.history;
  };
  std::uint32_t passed = 0;
  while (passed < n) {
    const std::uint32_t run = run_at(pos_);
    full_insert(pos_, stamp_);
    step();
    ++passed;
    // The rest of a run stays out of the chains while at least two of its
    // bytes remain; the run recorded at its start stands for them.
    for (std::uint32_t left = run - 1; passed < n && left >= 2; --left) {
      const std::uint16_t old = links_[stamp_];
      leave_slot(stamp_, old);
      links_[stamp_] = static_cast<std::uint16_t>(stamp_);
      runs_[stamp_] = static_cast<std::uint16_t>(std::min<std::uint32_t>(left, 0xFFFF));
      step();
      ++passed;
    }
  }
}

RncMatch RncParseState::find_at(std::uint32_t at, std::uint32_t stamp, bool exhaustive) const {
  RncMatch best;
  const std::uint32_t k = key_at(at);
  if (heads_[k] == params_.empty) return best;
  const std::uint32_t h = params_.history;
  const std::uint32_t end = loaded_end_;
  const std::uint32_t r = run_at(at);
  const std::uint32_t cap = std::min(params_.longest, end - at);
  std::uint16_t c = exhaustive ? heads_[k] : tails_[k];
  while (c != params_.empty) {
    const std::uint16_t next = exhaustive ? links_[c] : older_[c];
    std::uint32_t d = (stamp + h - c) % h;
    if (d == 0) d = h;
    if (byte_at(at - d) == byte_at(at) && byte_at(at - d + 1) == byte_at(at + 1)) {
      const std::uint32_t m = runs_[c];
      RncMatch cand;
      if (d < m) {
        cand = {r, 1};
      } else {
        cand.distance = r < m ? d + r - m : d;
        if (r <= m) {
          // Nothing to gain from a candidate that can neither be longer nor
          // win the tie: measuring it would change nothing.
          const bool no_tie = cand.distance >= best.distance && best.distance != 0;
          const std::uint32_t bl = best.length;
          if (no_tie && bl >= r &&
              (bl >= cap || at + bl >= end || byte_at(at + bl) != byte_at(at + bl - cand.distance))) {
            c = next;
            continue;
          }
          std::uint32_t len = r;
          while (len < cap && at + len < end && byte_at(at + len) == byte_at(at + len - cand.distance)) ++len;
          cand.length = len;
        } else {
          cand.length = m;
        }
      }
      cand.length = std::min(cand.length, params_.longest);
      if (cand.length > best.length || (cand.length == best.length && cand.distance < best.distance)) best = cand;
      // Newest first, a plain candidate (no run at `at`) further back is
      // only further away; distance 1 cannot be beaten.
      if (!exhaustive && best.length >= cap && (r == 1 || best.distance == 1)) break;
    }
    c = next;
  }
  if (best.length == 2 && best.distance > 256) return RncMatch{};
  return best;
}

void RncParseState::load() {
  const std::uint32_t h = params_.history;
  const std::uint32_t pending = loaded_end_ - h;
  const std::uint64_t n = std::min<std::uint64_t>(unloaded_, params_.load_limit - pending);
  if (n > 0) {
    std::memcpy(window_.data() + loaded_end_, input_.data() + load_at_, static_cast<std::size_t>(n));
    loaded_end_ += static_cast<std::uint32_t>(n);
    unloaded_ -= n;
    load_at_ += n;
  }
  if (loaded_end_ > h) {
    runs_here_[loaded_end_ - 1] = 1;
    for (std::uint32_t p = loaded_end_ - 1; p-- > h;) {
      runs_here_[p] = window_[p] == window_[p + 1] ? runs_here_[p + 1] + 1 : 1;
    }
  }
}

void RncParseState::slide() {
  const std::uint32_t from = pos_ - params_.history;
  if (from > 0) std::memmove(window_.data(), window_.data() + from, loaded_end_ - from);
  loaded_end_ -= from;
  pos_ = params_.history;
}

std::vector<RncItem> RncParseState::next_chunk() {
  const std::uint32_t h = params_.history;
  std::vector<RncItem> items;
  std::uint32_t budget = kChunkBudget;
  std::uint32_t literals = 0;
  for (;;) {
    load();
    const std::uint32_t end = loaded_end_;
    const std::uint32_t limit = h + std::min(budget, end - h);
    bool stopped = false;
    while (pos_ + 1 < limit && items.size() < kItemLimit) {
      RncMatch m = find();
      if (m.length <= 1) {
        insert(1);
        ++literals;
        continue;
      }
      if (limit - pos_ >= 3) {
        const RncMatch ahead = find_at(pos_ + 1, (stamp_ + 1) % h, exhaustive_);
        if (ahead.length > m.length) {
          insert(1);
          ++literals;
          continue;
        }
      }
      if (pos_ + m.length > limit) {
        if (!items.empty()) {
          stopped = true;
          break;
        }
        // The chunk's first match runs past the limit: searching here again
        // would give it again, so it is cut to the limit; a cut 2-byte match
        // that its code cannot carry ends the chunk before it instead.
        m.length = limit - pos_;
        if (params_.short_cut_needs_near && m.length == 2 && m.distance > 256) {
          stopped = true;
          break;
        }
      }
      items.push_back({literals, m.length, m.distance});
      insert(m.length);
      literals = 0;
    }
    const std::uint32_t parsed = pos_ - h;
    slide();
    if (stopped || limit < end || items.size() >= kItemLimit) break;
    if (unloaded_ == 0) {
      // At most one byte is left: the parse needs two at the position.
      literals += loaded_end_ - h;
      loaded_end_ = h;
      break;
    }
    budget = budget > parsed ? budget - parsed : 0;
  }
  items.push_back({literals, 0, 0});
  done_ = unloaded_ == 0 && loaded_end_ == h;
  return items;
}

RncParseState make_rnc_m1_parse(ByteSpan input) { return RncParseState(input, kRncM1Parse); }
RncParseState make_rnc_m2_parse(ByteSpan input) { return RncParseState(input, kRncM2Parse); }
RncMatch find_rnc_m1_match(const RncParseState& state) { return state.find(); }
RncMatch find_rnc_m2_match(const RncParseState& state) { return state.find(); }
void insert_rnc_m1_positions(RncParseState& state, std::uint32_t n) { state.insert(n); }
void insert_rnc_m2_positions(RncParseState& state, std::uint32_t n) { state.insert(n); }

}  // namespace vq::pack
