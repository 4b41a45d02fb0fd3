#include "packers/powerpacker/pack.hpp"

#include <algorithm>

#include "packers/codec_support.hpp"

namespace vq::pack {
namespace {

constexpr std::uint64_t kPpLengthField = std::uint64_t{1} << 24;
constexpr std::uint32_t kPpLongest = 261;

// A width of 32 bits or more reaches every distance of an input that fits
// the 24-bit length field.
bool pp_width_covers(unsigned width, std::uint64_t d_minus_one) { return width >= 32 || (d_minus_one >> width) == 0; }

// The emitted bits in order, bit k of the stream at bit k % 64 of word k / 64.
class PpBitSink {
 public:
  void put(std::uint64_t v, unsigned k) {
    for (unsigned i = k; i-- > 0;) push(i < 64 ? (v >> i) & 1u : 0u);
  }
  std::uint64_t size() const { return n_; }
  // Bits `from` to `from` + 31 (fewer at the end), bit `from` lowest.
  std::uint32_t word_at(std::uint64_t from) const {
    std::uint64_t v = words_[from / 64] >> (from % 64);
    if (from % 64 > 32 && from / 64 + 1 < words_.size()) v |= words_[from / 64 + 1] << (64 - from % 64);
    return static_cast<std::uint32_t>(v);
  }

 private:
  void push(std::uint64_t b) {
    if (n_ % 64 == 0) words_.push_back(0);
    words_.back() |= b << (n_ % 64);
    ++n_;
  }
  std::vector<std::uint64_t> words_;
  std::uint64_t n_ = 0;
};

// `rest` as `width`-bit groups: all ones while at least that much is left,
// then the remainder.
void pp_put_groups(PpBitSink& sink, std::uint64_t rest, unsigned width) {
  const std::uint64_t all = (std::uint64_t{1} << width) - 1;
  for (; rest >= all; rest -= all) sink.put(all, width);
  sink.put(rest, width);
}

// A literal run; its flag bit is the caller's, since after a run comes a
// match without one.
void pp_put_run(PpBitSink& sink, ByteSpan input, std::uint64_t top, std::uint64_t count) {
  pp_put_groups(sink, count - 1, 2);
  for (std::uint64_t k = 0; k < count; ++k) sink.put(input[top - 1 - k], 8);
}

constexpr std::uint64_t kPpNearWidth = 7;

// Whether a match can be coded: matches of 2 to 4 bytes take the width of
// their own class, longer ones the 7-bit near field or the width of class 3.
bool pp_codable(const PowerPackerTable& eff, const NearestMatch& m) {
  const std::uint64_t d = m.distance - 1u;
  if (m.length < 5) return pp_width_covers(eff[m.length - 2], d);
  return pp_width_covers(kPpNearWidth, d) || pp_width_covers(eff[3], d);
}

void pp_put_match(PpBitSink& sink, const PowerPackerTable& eff, const NearestMatch& m) {
  const std::uint64_t d = m.distance - 1u;
  if (m.length < 5) {
    sink.put(m.length - 2, 2);
    sink.put(d, eff[m.length - 2]);
    return;
  }
  sink.put(3, 2);
  const bool near = pp_width_covers(kPpNearWidth, d);
  sink.put(near ? 0 : 1, 1);
  sink.put(d, near ? kPpNearWidth : eff[3]);
  pp_put_groups(sink, m.length - 5, 3);
}

void pp_put_be(ByteVec& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// The exhaustive search reads input[i - 1 - k] against input[i - 1 - k + d]:
// the input read backwards, where it is the nearest-longest-match search
// of the greedy packers, which walks hash chains instead of every distance.
std::vector<NearestMatch> powerpacker_parse(ByteSpan input, const PowerPackerTable& efficiency) {
  const unsigned widest = *std::max_element(efficiency.begin(), efficiency.end());
  std::uint64_t window = input.size();
  if (widest < 32) window = std::min<std::uint64_t>(window, std::uint64_t{1} << widest);
  const ByteVec backwards(input.rbegin(), input.rend());
  return nearest_greedy_parse(backwards, static_cast<std::uint32_t>(std::max<std::uint64_t>(window, 1)), kPpLongest);
}

PackResult<ByteVec> pack_powerpacker(ByteSpan input, const PowerPackerTable& efficiency) {
  if (input.size() >= kPpLengthField) return pack_failed("powerpacker input exceeds its 24-bit length field");
  ByteVec out = {'P', 'P', '2', '0'};
  out.insert(out.end(), efficiency.begin(), efficiency.end());
  // Nothing to code: no word at all, the size and skip count zero.
  if (input.empty()) {
    out.insert(out.end(), 4, 0);
    return out;
  }
  // A match the table cannot code is sent as its bytes.
  std::vector<NearestMatch> tokens;
  for (const NearestMatch& m : powerpacker_parse(input, efficiency)) {
    if (m.distance == 0 || pp_codable(efficiency, m)) {
      tokens.push_back(m);
    } else {
      tokens.insert(tokens.end(), m.length, NearestMatch{1, 0});
    }
  }
  // PowerPacker's depackers look for the end of the output only after a
  // literal run: the first byte of the input, coded last, is always one.
  if (tokens.back().distance != 0) {
    NearestMatch& last = tokens.back();
    --last.length;
    if (last.length < 2 || !pp_codable(efficiency, last)) {
      const std::uint32_t bytes = last.length;
      tokens.pop_back();
      tokens.insert(tokens.end(), bytes, NearestMatch{1, 0});
    }
    tokens.push_back(NearestMatch{1, 0});
  }
  PpBitSink sink;
  std::uint64_t i = input.size();
  bool after_run = false;
  for (std::size_t t = 0; t < tokens.size();) {
    if (tokens[t].distance != 0) {
      if (!after_run) sink.put(1, 1);
      pp_put_match(sink, efficiency, tokens[t]);
      i -= tokens[t++].length;
      after_run = false;
      continue;
    }
    std::uint64_t run = 0;
    while (t + run < tokens.size() && tokens[t + run].distance == 0) ++run;
    sink.put(0, 1);
    pp_put_run(sink, input, i, run);
    i -= run;
    t += run;
    after_run = true;
  }

  // The first word, stored last where reading starts, gives its bits from
  // the trailer's skip count up to bit 31: the first N mod 32 bits (all 32
  // when N is a multiple of 32), so that every later word is full.
  const std::uint64_t n = sink.size();
  const unsigned head = n % 32 == 0 ? 32u : static_cast<unsigned>(n % 32);
  const unsigned skip = 32 - head;
  std::vector<std::uint32_t> words;
  words.reserve(n / 32 + 1);
  const std::uint32_t head_bits = head == 32 ? sink.word_at(0) : sink.word_at(0) & ((std::uint32_t{1} << head) - 1);
  words.push_back(head_bits << skip);
  for (std::uint64_t from = head; from < n; from += 32) words.push_back(sink.word_at(from));

  out.reserve(out.size() + 4 * words.size() + 4);
  for (auto w = words.rbegin(); w != words.rend(); ++w) pp_put_be(out, *w, 4);
  pp_put_be(out, static_cast<std::uint32_t>(input.size()), 3);
  out.push_back(static_cast<std::uint8_t>(skip));
  return out;
}

}  // namespace vq::pack
