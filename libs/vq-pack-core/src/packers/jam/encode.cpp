// The member encoders of the four methods. V2 and ICE share their parse
// with the Automation and Pack-Ice packers, which write the same grammars;
// LZH is the LZHUF stream of the LHA reader's coder; LZW is an LZSS coder.
// LZH and LZW code the reversed input and store their stream reversed, so
// that the decoders read both from the end.
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <vector>

#include "packers/codec_support.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/packers/jam.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

ByteVec member_head(std::string_view magic, std::uint32_t a, std::uint32_t b) {
  ByteVec out(magic.begin(), magic.end());
  put_be32(out, a);
  put_be32(out, b);
  return out;
}

// Our streams run a little longer than their input at worst; the fields are
// 32 bits wide.
PackResult<void> check_size(ByteSpan input) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
    return pack_failed("input is too long for the JAM member's 32-bit length fields");
  }
  return {};
}

// ---- LZW: a 4096-byte ring with an 18-byte look-ahead and one binary
// search tree per first byte.

constexpr std::size_t kRing = 4096;
constexpr std::size_t kAhead = 18;
constexpr std::size_t kNil = kRing;
constexpr std::size_t kThreshold = 2;  // matches this short are sent as literals

class LzssTrees {
 public:
  LzssTrees() {
    std::fill(text_.begin(), text_.begin() + kRing, std::uint8_t{0x20});
    std::fill(parent_.begin(), parent_.end(), kNil);
    std::fill(left_.begin(), left_.end(), kNil);
    std::fill(right_.begin(), right_.end(), kNil);
  }

  void set(std::size_t at, std::uint8_t b) {
    text_[at] = b;
    if (at < kAhead - 1) text_[at + kRing] = b;
  }
  std::uint8_t at(std::size_t i) const { return text_[i]; }

  // Files r under its 18-byte key and finds the longest earlier key that
  // shares its start; an equal key is replaced by r.
  void insert(std::size_t r) {
    int cmp = 1;
    std::size_t p = kRing + 1 + text_[r];
    left_[r] = right_[r] = kNil;
    match_length = 0;
    for (;;) {
      std::size_t& child = cmp >= 0 ? right_[p] : left_[p];
      if (child == kNil) {
        child = r;
        parent_[r] = p;
        return;
      }
      p = child;
      std::size_t i = 1;
      for (; i < kAhead; ++i) {
        cmp = int{text_[r + i]} - int{text_[p + i]};
        if (cmp != 0) break;
      }
      if (i > match_length) {
        match_position = p;
        match_length = i;
        if (i >= kAhead) break;
      }
    }
    parent_[r] = parent_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    parent_[left_[p]] = r;
    parent_[right_[p]] = r;
    child_link(p) = r;
    parent_[p] = kNil;
  }

  void remove(std::size_t p) {
    if (parent_[p] == kNil) return;
    std::size_t q;
    if (right_[p] == kNil) {
      q = left_[p];
    } else if (left_[p] == kNil) {
      q = right_[p];
    } else {
      q = left_[p];
      if (right_[q] != kNil) {
        do q = right_[q];
        while (right_[q] != kNil);
        right_[parent_[q]] = left_[q];
        parent_[left_[q]] = parent_[q];
        left_[q] = left_[p];
        parent_[left_[p]] = q;
      }
      right_[q] = right_[p];
      parent_[right_[p]] = q;
    }
    parent_[q] = parent_[p];
    child_link(p) = q;
    parent_[p] = kNil;
  }

  std::size_t match_position = 0;
  std::size_t match_length = 0;

 private:
  // The link of p's parent that points at p.
  std::size_t& child_link(std::size_t p) {
    const std::size_t up = parent_[p];
    return right_[up] == p ? right_[up] : left_[up];
  }

  // Nodes 0..4095 are ring positions, 4096 is "none" (its links absorb the
  // writes of an empty child), 4097 + b is the root of first byte b.
  static constexpr std::size_t kNodes = kRing + 257;
  std::array<std::uint8_t, kRing + kAhead> text_{};
  std::array<std::size_t, kNodes> parent_{};
  std::array<std::size_t, kNodes> left_{};
  std::array<std::size_t, kNodes> right_{};
};

}  // namespace

PackResult<ByteVec> pack_jam_lzw(ByteSpan input) {
  if (auto size = check_size(input); !size) return std::unexpected(size.error());
  const std::size_t n = input.size();
  if (n == 0) return member_head("LZW!", 0, 12);
  ByteVec reversed(input.rbegin(), input.rend());

  auto trees = std::make_unique<LzssTrees>();
  LzssTrees& t = *trees;
  std::size_t s = 0;
  std::size_t r = kRing - kAhead;
  std::size_t len = std::min(n, kAhead);
  for (std::size_t i = 0; i < len; ++i) t.set(r + i, reversed[i]);
  std::size_t next = len;  // next byte of `reversed` to enter the ring
  for (std::size_t i = 1; i <= kAhead; ++i) t.insert(r - i);
  t.insert(r);

  ByteVec coded;
  coded.reserve(n + n / 8 + 2);
  std::array<std::uint8_t, 17> group{};
  std::size_t group_len = 1;
  std::uint8_t mask = 1;
  do {
    t.match_length = std::min(t.match_length, len);
    std::size_t token = 1;
    if (t.match_length <= kThreshold) {
      group[0] |= mask;
      group[group_len++] = t.at(r);
    } else {
      group[group_len++] = static_cast<std::uint8_t>(t.match_position & 0xFF);
      group[group_len++] = static_cast<std::uint8_t>(((t.match_position >> 8) << 4) | (t.match_length - 3));
      token = t.match_length;
    }
    mask = static_cast<std::uint8_t>(mask << 1);
    if (mask == 0) {
      coded.insert(coded.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(group_len));
      group[0] = 0;
      group_len = 1;
      mask = 1;
    }
    std::size_t i = 0;
    for (; i < token && next < n; ++i) {
      t.remove(s);
      t.set(s, reversed[next++]);
      s = (s + 1) % kRing;
      r = (r + 1) % kRing;
      t.insert(r);
    }
    for (; i < token; ++i) {
      t.remove(s);
      s = (s + 1) % kRing;
      r = (r + 1) % kRing;
      if (--len > 0) t.insert(r);
    }
  } while (len > 0);
  coded.insert(coded.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(group_len));
  std::reverse(coded.begin(), coded.end());
  if (coded.size() % 2 != n % 2) coded.insert(coded.begin(), 0);

  ByteVec out = member_head("LZW!", static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(12 + coded.size()));
  out.insert(out.end(), coded.begin(), coded.end());
  return out;
}

PackResult<ByteVec> pack_lzhuf(ByteSpan input) {
  auto stream = lzh::encode_lh1(input);
  if (!stream) return pack_failed("LZH packer failed to converge");
  return std::move(*stream);
}

PackResult<ByteVec> pack_jam_lzh(ByteSpan input) {
  if (auto size = check_size(input); !size) return std::unexpected(size.error());
  const ByteVec reversed(input.rbegin(), input.rend());
  VQ_PACK_TRY(stream, pack_lzhuf(reversed));
  ByteVec out = member_head("LZH!", static_cast<std::uint32_t>(input.size()), static_cast<std::uint32_t>(stream.size()));
  out.insert(out.end(), stream.rbegin(), stream.rend());
  return out;
}

PackResult<ByteVec> pack_jam_v2(ByteSpan input, std::uint64_t search_limit, bool in_place_pad, std::uint64_t shift) {
  if (auto size = check_size(input); !size) return std::unexpected(size.error());
  if (input.empty()) return member_head("LSD!", 0, 8);
  // Automation's LSD packer writes this very member; after the size check
  // its only failure is a literal run the grammar cannot count.
  const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(search_limit, 0xFFFFFFFFu));
  auto packed = pack_automation_v251(input, limit);
  if (!packed) {
    if (std::holds_alternative<PackFailed>(packed.error().value())) {
      return pack_failed("deferred literal run exceeds 1038, JAM V2's representable maximum");
    }
    return packed;
  }
  // The pad byte of an odd stream is never read; the 2.1 packer left there
  // what lay under it when it packed in place.
  ByteVec& out = *packed;
  if (in_place_pad && out[out.size() - 2] == 0x80) {
    const std::uint64_t pad = out.size() - 3;
    if (pad >= shift && pad - shift < input.size()) out[pad] = input[pad - shift];
  }
  return packed;
}

PackResult<ByteVec> pack_jam_v2_optimal(ByteSpan input, std::uint64_t search_limit) {
  if (auto size = check_size(input); !size) return std::unexpected(size.error());
  if (input.empty()) return member_head("LSD!", 0, 8);
  const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(search_limit, 0xFFFFFFFFu));
  auto packed = pack_lsd_jam_v2_optimal(input, limit);
  if (!packed && std::holds_alternative<PackFailed>(packed.error().value())) {
    const auto& detail = std::get<PackFailed>(packed.error().value()).detail;
    if (detail.starts_with("Automation LSD literal run")) {
      return pack_failed("deferred literal run exceeds 1038, JAM V2's representable maximum");
    }
  }
  return packed;
}

PackResult<ByteVec> pack_jam_v2_data(ByteSpan input, std::uint64_t search_limit) {
  return pack_jam_v2(input, search_limit, false, 0);
}

PackResult<ByteVec> pack_jam_v2_in_place(ByteSpan input, std::uint64_t search_limit, std::uint64_t shift) {
  return pack_jam_v2(input, search_limit, true, shift);
}

PackResult<ByteVec> pack_jam21_data(ByteSpan data, const JamV21Options& options) {
  return pack_jam_v2(data, options.fast ? 65 : kJamV2SearchLimit, true, 2048);
}

PackResult<ByteVec> pack_jam_ice(ByteSpan input, std::uint64_t window) {
  if (auto size = check_size(input); !size) return std::unexpected(size.error());
  VQ_PACK_TRY(stream, pack_ice_2x_stream(input, static_cast<std::size_t>(window), 33037,
                                         "deferred literal run exceeds $810D, JAM ICE's own guard"));
  ByteVec out = member_head("Ice!", static_cast<std::uint32_t>(12 + stream.size()), static_cast<std::uint32_t>(input.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
