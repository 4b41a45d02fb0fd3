#include <algorithm>

#include "optimal/engine.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/packers/dbug.hpp"

namespace vq::pack {
namespace {

// Bits enter a byte from the right, most significant first; the last byte
// is filled with zero bits.
class BitWriter {
 public:
  void put(std::uint32_t v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((v >> i) & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  ByteVec finish() {
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
    return std::move(out_);
  }

 private:
  ByteVec out_;
  std::uint8_t acc_ = 0;
  int count_ = 0;
};

void write_v10(BitWriter& w, const DbugToken& t) {
  if (t.literal) {
    w.put(0, 1);
    w.put(t.byte, 8);
    return;
  }
  w.put(1, 1);
  for (std::uint32_t k = 2; k < t.length; ++k) w.put(1, 1);
  if (t.length < 256) w.put(0, 1);
  if (t.offset <= 256) {
    w.put(0, 1);
    w.put(t.offset - 1, 8);
  } else {
    w.put(1, 1);
    w.put(t.offset - 1, 12);
  }
}

void write_v20_match(BitWriter& w, const DbugToken& t) {
  w.put(1, 1);
  if (t.length <= 3) {
    w.put(t.length - 2, 2);
  } else if (t.length <= 7) {
    w.put(2, 2);
    w.put(t.length & 3, 2);
  } else {
    w.put(3, 2);
    w.put(t.length - 8, 6);
  }
  static constexpr std::uint32_t kLimits[] = {64, 256, 1024, 4096};
  static constexpr int kWidths[] = {6, 8, 10, 12};
  std::uint32_t cls = 0;
  while (t.offset > kLimits[cls]) ++cls;
  w.put(cls, 2);
  w.put(t.offset - 1, kWidths[cls]);
}

// Literal groups go as runs of up to ten while three or more remain, the
// last one or two as single literals.
void write_v20_literals(BitWriter& w, const std::vector<std::uint8_t>& group) {
  std::size_t at = 0;
  while (at < group.size()) {
    const std::size_t left = group.size() - at;
    if (left >= 3) {
      const std::size_t n = std::min<std::size_t>(left, 10);
      w.put(1, 2);
      w.put(static_cast<std::uint32_t>(n - 3), 3);
      for (std::size_t k = 0; k < n; ++k) w.put(group[at + k], 8);
      at += n;
    } else {
      w.put(0, 2);
      w.put(group[at], 8);
      ++at;
    }
  }
}

void put_be32(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

PackResult<ByteVec> write_dbug_container(const std::vector<DbugToken>& tokens, std::uint32_t unpacked_len, bool v20) {
  const std::uint32_t max_length = v20 ? 71 : 256;
  for (const DbugToken& t : tokens) {
    if (!t.literal && (t.length < 2 || t.length > max_length || t.offset < 1 || t.offset > 4096)) {
      return pack_failed(v20 ? "Invalid match in DC2 encoder" : "Invalid match in D-Bug v1 encoder");
    }
  }
  BitWriter w;
  if (!v20) {
    for (const DbugToken& t : tokens) write_v10(w, t);
  } else {
    std::vector<std::uint8_t> group;
    for (const DbugToken& t : tokens) {
      if (t.literal) {
        group.push_back(t.byte);
        continue;
      }
      write_v20_literals(w, group);
      group.clear();
      write_v20_match(w, t);
    }
    write_v20_literals(w, group);
  }
  const ByteVec stream = w.finish();
  ByteVec out;
  out.reserve(12 + stream.size());
  if (v20) {
    out.insert(out.end(), {'D', 'C', '2', 0});
  } else {
    out.insert(out.end(), {'D', 'B', 'U', 'G'});
  }
  put_be32(out, unpacked_len);
  put_be32(out, static_cast<std::uint32_t>(stream.size()));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

namespace {

constexpr std::uint64_t kDbugLengthLimit = 0xFFFFFFFF;

PackResult<ByteVec> pack_dbug_data(ByteSpan input, bool v20) {
  // The header holds the unpacked length in 32 bits.
  if (input.size() >= kDbugLengthLimit) return pack_failed("D-Bug input exceeds the 32-bit unpacked length");
  if (auto ok = check_optimal_parse_input(input.size(), "D-Bug"); !ok) return std::unexpected(ok.error());
  const auto chains = build_earlier_pair_chains(input);
  const auto parse = v20 ? optimal_parse_dbug_v20(input, chains) : optimal_parse_dbug_v10(input, chains);
  std::vector<DbugToken> tokens;
  tokens.reserve(parse.size());
  for (const ParseToken& t : parse) {
    tokens.push_back(t.is_match ? DbugToken{false, 0, static_cast<std::uint32_t>(t.length),
                                            static_cast<std::uint32_t>(t.distance)}
                                : DbugToken{true, t.byte, 0, 0});
  }
  return write_dbug_container(tokens, static_cast<std::uint32_t>(input.size()), v20);
}

}  // namespace

PackResult<ByteVec> pack_dbug_v10(ByteSpan input) { return pack_dbug_data(input, false); }
PackResult<ByteVec> pack_dbug_v20(ByteSpan input) { return pack_dbug_data(input, true); }
PackResult<ByteVec> pack_dbug(ByteSpan input, bool v20) { return pack_dbug_data(input, v20); }

}  // namespace vq::pack
