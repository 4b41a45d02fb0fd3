// LHarc's -lh1- coder: the LZHUF stream, with matches found in 256 binary
// search trees keyed by a position's first byte. The trees decide which of
// several equally long matches is coded, so the stream is LHarc's own only
// when insertion and deletion follow it step for step.
#include <algorithm>
#include <array>
#include <memory>

#include "vq/lzh/lh1.hpp"
#include "vq/pack/packers/lha/lha.hpp"

namespace vq::pack {
namespace {

constexpr unsigned kLh1Ring = lzh::kLzhufRing;
constexpr unsigned kLh1Ahead = lzh::kLzhufAhead;
constexpr unsigned kLh1Start = lzh::kLzhufRingStart;
constexpr unsigned kLh1Nil = kLh1Ring;
constexpr unsigned kLh1Roots = kLh1Ring + 1;  // root of first byte b: node 4097 + b

class Lh1FirstByteTrees {
 public:
  Lh1FirstByteTrees() {
    std::fill(text_.begin(), text_.begin() + kLh1Start, std::uint8_t{0x20});
    left_.fill(kLh1Nil);
    right_.fill(kLh1Nil);
    up_.fill(kLh1Nil);
  }

  void set(unsigned at, std::uint8_t b) {
    text_[at] = b;
    if (at < kLh1Ahead - 1) text_[at + kLh1Ring] = b;
  }
  std::uint8_t at(unsigned i) const { return text_[i]; }

  void insert(unsigned r) {
    unsigned p = kLh1Roots + text_[r];
    left_[r] = right_[r] = kLh1Nil;
    match_length = 0;
    int cmp = 1;
    for (;;) {
      std::uint16_t& link = cmp >= 0 ? right_[p] : left_[p];
      if (link == kLh1Nil) {
        link = static_cast<std::uint16_t>(r);
        up_[r] = static_cast<std::uint16_t>(p);
        return;
      }
      p = link;
      unsigned i = 1;
      cmp = 0;
      for (; i < kLh1Ahead; ++i) {
        cmp = int{text_[r + i]} - int{text_[p + i]};
        if (cmp != 0) break;
      }
      if (i < 3) continue;
      const unsigned c = ((r - p) & (kLh1Ring - 1)) - 1;
      if (i > match_length) {
        match_length = i;
        match_position = c;
        if (match_length >= kLh1Ahead) break;
      } else if (i == match_length && c < match_position) {
        match_position = c;
      }
    }
    up_[r] = up_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    up_[left_[p]] = static_cast<std::uint16_t>(r);
    up_[right_[p]] = static_cast<std::uint16_t>(r);
    link_to(p) = static_cast<std::uint16_t>(r);
    up_[p] = kLh1Nil;
  }

  void remove(unsigned p) {
    if (up_[p] == kLh1Nil) return;
    unsigned q;
    if (right_[p] == kLh1Nil) {
      q = left_[p];
    } else if (left_[p] == kLh1Nil) {
      q = right_[p];
    } else {
      q = left_[p];
      if (right_[q] != kLh1Nil) {
        do q = right_[q];
        while (right_[q] != kLh1Nil);
        right_[up_[q]] = left_[q];
        up_[left_[q]] = up_[q];
        left_[q] = left_[p];
        up_[left_[p]] = static_cast<std::uint16_t>(q);
      }
      right_[q] = right_[p];
      up_[right_[p]] = static_cast<std::uint16_t>(q);
    }
    up_[q] = up_[p];
    link_to(p) = static_cast<std::uint16_t>(q);
    up_[p] = kLh1Nil;
  }

  unsigned match_length = 0;
  unsigned match_position = 0;

 private:
  std::uint16_t& link_to(unsigned p) {
    const unsigned a = up_[p];
    return right_[a] == p ? right_[a] : left_[a];
  }

  std::array<std::uint8_t, kLh1Ring + kLh1Ahead - 1> text_{};
  // Position links, the empty link's scratch slot and the roots (only their
  // right links are ever used).
  std::array<std::uint16_t, kLh1Roots + 256> left_{};
  std::array<std::uint16_t, kLh1Roots + 256> right_{};
  std::array<std::uint16_t, kLh1Ring + 1> up_{};
};

}  // namespace

PackResult<ByteVec> pack_lha_lh1(ByteSpan input) {
  if (input.empty()) return ByteVec{};
  auto trees = std::make_unique<Lh1FirstByteTrees>();
  // Every token takes at least one byte, so the loop always ends within n.
  auto out = lzh::encode_lzhuf_with(*trees, input, input.size());
  if (!out) return std::unexpected(PackError(pack_errors::PackFailed{"internal: -lh1- coder did not finish"}));
  return std::move(*out);
}

}  // namespace vq::pack
