// The match finder of the LZHUF coders: one binary search tree of ring
// positions per root key, searched and updated as LZHUF does. Which of
// several equally long matches is coded depends on the trees' shape, so a
// stream is a given coder's own only when insertion and deletion follow it
// step for step; the coders differ only in how a position picks its tree.
// Each node remembers how long a prefix it shares with its parent, so that
// a search resumes its comparison where it is known to differ instead of
// at the key's start: the same comparisons' outcomes, fewer of them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "vq/lzh/lh1.hpp"

namespace vq::lzh {

// One tree per 12-bit hash of a position's first three bytes (this
// library's -lh1- coder).
struct LzhufHashRoots {
  static constexpr unsigned kCount = 4096;
  static unsigned of(const std::uint8_t* at) {
    const unsigned t = at[1] ^ at[2];
    return at[0] + 256 * ((t & 0x0F) ^ (t >> 4));
  }
};

// One tree per first byte (LHarc's own coder).
struct LzhufFirstByteRoots {
  static constexpr unsigned kCount = 256;
  static unsigned of(const std::uint8_t* at) { return at[0]; }
};

// The finder `encode_lzhuf_with` drives: `set`, `at`, `insert`, `remove`,
// `match_length` and `match_position`.
template <class Roots>
class LzhufTrees {
 public:
  LzhufTrees() {
    std::fill(text_.begin(), text_.begin() + kLzhufRingStart, std::uint8_t{0x20});
    left_.fill(kNil);
    right_.fill(kNil);
    up_.fill(kNil);
  }

  void set(unsigned at, std::uint8_t b) {
    text_[at] = b;
    if (at < kLzhufAhead - 1) text_[at + kLzhufRing] = b;
  }
  std::uint8_t at(unsigned i) const { return text_[i]; }

  void insert(unsigned r) {
    unsigned p = kRoots + Roots::of(&text_[r]);
    left_[r] = right_[r] = kNil;
    match_length = 0;
    unsigned i = 1;
    int cmp = 1;
    for (;;) {
      std::uint16_t& link = cmp >= 0 ? right_[p] : left_[p];
      if (link == kNil) {
        link = static_cast<std::uint16_t>(r);
        up_[r] = static_cast<std::uint16_t>(p);
        same_[r] = static_cast<std::uint8_t>(i);
        return;
      }
      p = link;
      const unsigned j = same_[p];
      if (i > j) {
        i = j;
        cmp = int{text_[r + i]} - int{text_[p + i]};
      } else if (i == j) {
        cmp = 0;
        for (; i < kLzhufAhead; ++i) {
          cmp = int{text_[r + i]} - int{text_[p + i]};
          if (cmp != 0) break;
        }
      }
      if (i < 3) continue;
      const unsigned c = ((r - p) & (kLzhufRing - 1)) - 1;
      if (i > match_length) {
        match_length = i;
        match_position = c;
      } else if (i == match_length && c < match_position) {
        match_position = c;
      }
      if (match_length == kLzhufAhead) break;
    }
    same_[r] = same_[p];
    up_[r] = up_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    up_[left_[p]] = static_cast<std::uint16_t>(r);
    up_[right_[p]] = static_cast<std::uint16_t>(r);
    link_to(p) = static_cast<std::uint16_t>(r);
    up_[p] = kNil;
  }

  void remove(unsigned p) {
    if (up_[p] == kNil) return;
    unsigned q;
    if (right_[p] == kNil) {
      q = left_[p];
      if (q != kNil) fix(q, up_[p], same_[p]);
    } else if (left_[p] == kNil) {
      q = right_[p];
      fix(q, up_[p], same_[p]);
    } else {
      q = left_[p];
      if (right_[q] != kNil) {
        do q = right_[q];
        while (right_[q] != kNil);
        if (left_[q] != kNil) fix(left_[q], up_[q], same_[q]);
        recompute(left_[p], q);
        right_[up_[q]] = left_[q];
        up_[left_[q]] = up_[q];
        left_[q] = left_[p];
        up_[left_[p]] = static_cast<std::uint16_t>(q);
      }
      recompute(q, up_[p]);
      recompute(right_[p], q);
      right_[q] = right_[p];
      up_[right_[p]] = static_cast<std::uint16_t>(q);
    }
    up_[q] = up_[p];
    link_to(p) = static_cast<std::uint16_t>(q);
    up_[p] = kNil;
  }

  unsigned match_position = 0;
  unsigned match_length = 0;

 private:
  static constexpr unsigned kNil = kLzhufRing;
  static constexpr unsigned kRoots = kLzhufRing + 1;  // root of key k: node kRoots + k

  std::uint16_t& link_to(unsigned p) {
    const unsigned a = up_[p];
    return right_[a] == p ? right_[a] : left_[a];
  }
  unsigned common_from(unsigned a, unsigned q, unsigned i) const {
    while (i < kLzhufAhead && text_[a + i] == text_[q + i]) ++i;
    return i;
  }
  // q now hangs from a; sp is what q shared with the node it hung from.
  void fix(unsigned q, unsigned a, unsigned sp) {
    if (sp == same_[q]) {
      same_[q] = static_cast<std::uint8_t>(a >= kRoots ? 1 : common_from(a, q, sp));
    } else if (sp < same_[q]) {
      same_[q] = static_cast<std::uint8_t>(sp);
    }
  }
  void recompute(unsigned q, unsigned a) {
    if (q == kNil) return;
    same_[q] = static_cast<std::uint8_t>(a >= kRoots ? 1 : common_from(a, q, 1));
  }

  std::array<std::uint8_t, kLzhufRing + kLzhufAhead - 1> text_{};
  // Links of the positions, the empty link (its slot absorbs writes) and,
  // for right links, the roots.
  std::array<std::uint16_t, kRoots + Roots::kCount> left_{};
  std::array<std::uint16_t, kRoots + Roots::kCount> right_{};
  std::array<std::uint16_t, kLzhufRing + 1> up_{};
  std::array<std::uint8_t, kLzhufRing + 1> same_{};
};

}  // namespace vq::lzh
