#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/pompey.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kBeforePayload = "Pompey bitstream reads before the packed payload";

// A one-byte accumulator whose highest set bit marks the end of its bits,
// taken lowest first; its bytes and the raw bytes share one position that
// moves toward the blob's start.
class PompeyReader {
 public:
  PompeyReader(ByteSpan in, std::uint64_t pos) : in_(in), pos_(pos), acc_(in[pos]) {}

  std::uint64_t pos() const { return pos_; }

  PackResult<unsigned> bit() {
    unsigned t = acc_;
    acc_ = static_cast<std::uint8_t>(acc_ >> 1);
    if (acc_ == 0) {
      if (pos_ == 0) return corrupt(0, kBeforePayload);
      t = in_[--pos_];
      acc_ = static_cast<std::uint8_t>((t >> 1) | 0x80);
    }
    return t & 1u;
  }

  PackResult<std::uint32_t> bits(unsigned n) { return read_bits_msb_first(*this, n); }

  PackResult<std::uint8_t> byte() {
    if (pos_ == 0) return corrupt(0, kBeforePayload);
    return in_[--pos_];
  }

  // A 2-bit prefix p, then 4p + 4 bits; with `may_be_none` the prefix 11
  // stands alone for none.
  PackResult<std::optional<std::uint32_t>> value(bool may_be_none) {
    VQ_PACK_TRY(p, bits(2));
    if (may_be_none && p == 3) return std::optional<std::uint32_t>{};
    VQ_PACK_TRY(v, bits(4 * p + 4));
    return std::optional<std::uint32_t>(v);
  }

 private:
  ByteSpan in_;
  std::uint64_t pos_;
  std::uint8_t acc_;
};

// The output is filled from its last byte down; `left` bytes remain.
class PompeyOutput {
 public:
  explicit PompeyOutput(std::uint32_t n) : out_(n, 0), left_(n) {}

  bool done() const { return left_ == 0; }
  std::uint64_t left() const { return left_; }

  PackResult<void> put(std::uint8_t b) {
    if (left_ == 0) return corrupt(out_.size(), "Pompey string copy writes before the output start");
    out_[--left_] = b;
    return {};
  }

  PackResult<void> copy(std::uint64_t n, std::uint64_t d) {
    for (std::uint64_t k = 0; k < n; ++k) {
      if (left_ == 0) return corrupt(out_.size(), "Pompey string copy writes before the output start");
      const std::uint64_t source = left_ - 1 + d;
      if (source >= out_.size()) return corrupt(source, "Pompey string copy reads before the output start");
      out_[left_ - 1] = out_[source];
      --left_;
    }
    return {};
  }

  PackResult<void> repeat_previous(std::uint64_t reader_pos) {
    if (left_ >= out_.size()) return corrupt(reader_pos, "Pompey repeat previous byte reads past output end");
    return put(out_[left_]);
  }

  ByteVec take() { return std::move(out_); }

 private:
  ByteVec out_;
  std::uint64_t left_;
};

PackResult<void> run_token(PompeyReader& r, PompeyOutput& out, bool v19) {
  VQ_PACK_TRY(a, r.bit());
  if (a == 0) {
    VQ_PACK_TRY(b, r.byte());
    return out.put(b);
  }
  VQ_PACK_TRY(b, r.bit());
  VQ_PACK_TRY(c, r.bit());
  if (b == 0 && c == 1) {
    VQ_PACK_TRY(d, r.byte());
    return out.copy(2, d);
  }
  if (b == 0) {
    VQ_PACK_TRY(kind, r.bits(2));
    if (kind == 0) {
      VQ_PACK_TRY(v, r.value(false));
      return out.copy(std::uint64_t{*v} + 1, 1);
    }
    constexpr unsigned kLengthBits[] = {0, 4, 6, 8};
    VQ_PACK_TRY(len, r.bits(kLengthBits[kind]));
    VQ_PACK_TRY(d, r.value(false));
    return out.copy(std::uint64_t{len} + 1, *d);
  }
  if (c == 0) {
    VQ_PACK_TRY(v, r.value(true));
    if (!v) return out.put(0);
    return out.copy(3, *v);
  }
  VQ_PACK_TRY(e, r.bit());
  if (e == 0) {
    VQ_PACK_TRY(k, r.bits(3));
    return out.put(static_cast<std::uint8_t>(1u << k));
  }
  VQ_PACK_TRY(f, r.bit());
  if ((f == 1) == v19) {
    VQ_PACK_TRY(v, r.value(true));
    if (!v) return out.repeat_previous(r.pos());
    return out.copy(4, *v);
  }
  VQ_PACK_TRY(d, r.value(false));
  return out.copy(5, *d);
}

}  // namespace

PackResult<std::uint32_t> read_pompey_trailer(ByteSpan blob) {
  const std::uint64_t n = blob.size();
  if (n < 12) return std::unexpected(PackError(HeaderTooShort{12, n}));
  if (blob[n - 4] != 'P' || blob[n - 3] != 'O' || blob[n - 2] != 'P' || blob[n - 1] != 'I') {
    return std::unexpected(PackError(MagicMismatch{n - 4}));
  }
  // Compared in 64 bits: a blob of 4 GiB or more never matches its word.
  if (std::uint64_t{*bytes_read_be_u32(blob, n - 12)} != n) {
    return corrupt(n - 12, "Pompey packed_len does not match the blob length");
  }
  return *bytes_read_be_u32(blob, n - 8);
}

PackResult<ByteVec> depack_pompey(ByteSpan blob, std::uint64_t limit, bool v19) {
  VQ_PACK_TRY(unpacked, read_pompey_trailer(blob));
  if (unpacked > limit) return std::unexpected(PackError(OutputTooLarge{unpacked, limit}));
  if (unpacked == 0) return ByteVec{};
  // The stream starts at its first non-zero byte from the end: zero bytes
  // of padding may stand on either side of it.
  std::uint64_t start = blob.size() - 12;
  do {
    if (start == 0) return corrupt(0, kBeforePayload);
    --start;
  } while (blob[start] == 0);
  PompeyReader reader(blob, start);
  PompeyOutput out(unpacked);
  while (!out.done()) {
    if (auto ok = run_token(reader, out, v19); !ok) return std::unexpected(ok.error());
  }
  return out.take();
}

}  // namespace vq::pack
