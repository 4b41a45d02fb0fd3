#include <bit>

#include "packers/codec_support.hpp"
#include "packers/gamma_lz.hpp"
#include "packers/pampuk/pack.hpp"

// The Pampuk packers: the greedy and the optimal parse of gamma_lz.hpp, and
// the writer of the flag-and-data stream.
namespace vq::pack {
namespace {

class PampukFlagWriter {
 public:
  void bit(bool b) {
    if (left_ == 0) {
      flag_at_ = out_.size();
      out_.push_back(0);
      left_ = 8;
    }
    --left_;
    if (b) out_[flag_at_] = static_cast<std::uint8_t>(out_[flag_at_] | 1u << left_);
  }
  void gamma(std::uint64_t v) {
    for (int i = static_cast<int>(std::bit_width(v)) - 2; i >= 0; --i) {
      bit(true);
      bit((v >> i & 1) != 0);
    }
    bit(false);
  }
  void byte(std::uint8_t b) { out_.push_back(b); }
  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
  std::size_t flag_at_ = 0;
  unsigned left_ = 0;
};

std::vector<PampukToken> pampuk_tokens(ByteSpan in, const std::vector<GammaLzToken>& parse) {
  std::vector<PampukToken> tokens;
  tokens.reserve(parse.size());
  std::size_t at = 0;
  for (const GammaLzToken& t : parse) {
    tokens.push_back(PampukToken{t.length, t.distance, t.distance == 0 ? in[at] : std::uint8_t{0}});
    at += t.length;
  }
  return tokens;
}

}  // namespace

std::vector<PampukToken> pampuk_greedy_parse(ByteSpan in) { return pampuk_tokens(in, gamma_lz_greedy_parse(in)); }

std::vector<PampukToken> pampuk_optimal_parse(ByteSpan in) {
  return pampuk_tokens(in, gamma_lz_optimal_parse(in, gamma_lz_offset_split));
}

ByteVec pampuk_encode_tokens(const std::vector<PampukToken>& tokens) {
  PampukFlagWriter w;
  for (const PampukToken& t : tokens) {
    if (t.distance == 0) {
      w.bit(false);
      w.byte(t.byte);
      continue;
    }
    w.bit(true);
    w.gamma(t.length - 1);
    const std::uint32_t d = t.distance - 1;
    if (t.distance <= 256) {
      w.bit(false);
    } else {
      w.bit(true);
      w.gamma(d >> 8);
    }
    w.byte(static_cast<std::uint8_t>(d & 255));
  }
  return w.take();
}

PackResult<ByteVec> pack_pampuk(ByteSpan input, const PampukOptions& options) {
  if (input.size() > 0xFFFFFFFFu) return pack_failed("pampuk input exceeds its 32-bit length field");
  ByteVec out = {'P', 'A', 'M', 'P', 0, 0, 0, 0, 0, 0, 0, 0};
  const auto put32 = [&out](std::size_t at, std::uint64_t v) {
    for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  put32(4, input.size());
  if (input.empty()) return out;
  const ByteVec stream =
      pampuk_encode_tokens(options.level <= 1 ? pampuk_greedy_parse(input) : pampuk_optimal_parse(input));
  // A stream of incompressible bytes grows by one flag byte in eight.
  if (stream.size() > 0xFFFFFFFFu) return pack_failed("pampuk packed length exceeds its 32-bit length field");
  put32(8, stream.size());
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

}  // namespace vq::pack
