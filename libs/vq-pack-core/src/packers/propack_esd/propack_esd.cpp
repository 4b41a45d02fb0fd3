#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/loader_families.hpp"

// Pro-Pack (E.S.D.) 1.02: an 8-byte header (the negated unpacked length and
// the packed length) that must account for the whole input; depack only.
namespace vq::pack {
namespace {

// The declared length is held to the limit, the default one without a
// caller's, before the decoder reserves its output: a 12-byte container can
// declare 2 GiB.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto meta = identify_propack_esd(input);
  if (!meta) return std::unexpected(std::move(meta.error()));
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  if (*meta->unpacked_len > cap) return std::unexpected(PackError(pack_errors::OutputTooLarge{*meta->unpacked_len, cap}));
  return depack_propack_esd(input);
}
PackResult<ByteVec> pack(ByteSpan, const PackSettings&) {
  return std::unexpected(PackError(pack_errors::PackNotSupported{"propack_esd"}));
}

}  // namespace

const SingleVersionOps kPropackEsdOps{identify_propack_esd, depack, pack};

PackResult<PackMetadata> identify_propack_esd(ByteSpan input) {
  if (input.size() < 8) return corrupt(0, "Pro-Pack (E.S.D.) container too short for the 8-byte header");
  if ((input[0] & 0x80) == 0) return corrupt(0, "Pro-Pack (E.S.D.) first field is not the negated unpacked length");
  const std::uint64_t packed = be32_at(input, 4);
  if (packed == 0) return corrupt(4, "Pro-Pack (E.S.D.) container declares a zero packed or unpacked length");
  // P + 8 in 64 bits: a packed length near 4 GiB cannot wrap round to a short input.
  if (input.size() != packed + 8) {
    return corrupt(4, "Pro-Pack (E.S.D.) bitstream length does not match the container length");
  }
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = (std::uint64_t{1} << 32) - be32_at(input, 0);
  m.header_len = 8;
  m.version = "1_02";
  m.family = "propack_esd";
  m.codec = "propack_esd";
  m.input_len = input.size();
  return m;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> probe_propack_esd(ByteSpan input) {
  const auto m = identify_propack_esd(input);
  if (!m) return std::nullopt;
  return std::pair{*m->packed_len, *m->unpacked_len};
}

std::vector<DetectHit> detect_propack_esd(ByteSpan input) {
  if (identify_propack_esd(input)) return {DetectHit{"propack_esd", "1_02", 0, 2}};
  return {};
}

namespace {

// Words from the end of the bitstream towards its start; each bit comes
// off the top of the word being drained, whose lowest set bit marks its end.
class BackwardBits {
 public:
  explicit BackwardBits(ByteSpan stream) : stream_(stream), q_(stream.size()) {}

  // The first word: its top bit is the first token's flag.
  PackResult<std::uint32_t> start() {
    auto w = word();
    if (!w) return std::unexpected(std::move(w.error()));
    r_ = (*w << 1) | 1;
    return *w >> 31;
  }

  PackResult<std::uint32_t> bit() {
    if ((r_ << 1) != 0) {
      const std::uint32_t b = r_ >> 31;
      r_ <<= 1;
      return b;
    }
    auto w = word();
    if (!w) return std::unexpected(std::move(w.error()));
    r_ = (*w << 1) | 1;
    return *w >> 31;
  }

  // Two selector bits give a width of 4, 8, 12 or 16 bits; the value follows.
  PackResult<std::uint32_t> field() {
    auto s = read_bits_msb_first(*this, 2);
    if (!s) return s;
    return read_bits_msb_first(*this, 4 * (*s + 1));
  }

 private:
  PackResult<std::uint32_t> word() {
    if (q_ < 4) return corrupt(q_, "Pro-Pack bitstream ran out before the bit store could be refilled");
    q_ -= 4;
    return be32_at(stream_, q_);
  }

  ByteSpan stream_;
  std::uint64_t q_;
  std::uint32_t r_ = 0;
};

}  // namespace

// The output is written from its end towards its start.
PackResult<ByteVec> depack_propack_esd(ByteSpan container) {
  auto meta = identify_propack_esd(container);
  if (!meta) return std::unexpected(std::move(meta.error()));
  const std::uint64_t n = *meta->unpacked_len;
  BackwardBits bits(container.subspan(8));
  auto flag = bits.start();
  if (!flag) return std::unexpected(std::move(flag.error()));
  ByteVec out(n, 0);
  std::uint64_t t = n;
  for (;;) {
    if (*flag == 0) {
      auto c = bits.field();
      if (!c) return std::unexpected(std::move(c.error()));
      if (*c == 0) return corrupt(0, "Pro-Pack literal run of zero length would never advance");
      for (std::uint32_t i = 0; i < *c; ++i) {
        auto b = read_bits_msb_first(bits, 8);
        if (!b) return std::unexpected(std::move(b.error()));
        if (t == 0) return corrupt(0, "Pro-Pack literal run wrote past the start of the output");
        out[--t] = static_cast<std::uint8_t>(*b);
      }
      if (t == 0) return out;
      flag = 1;  // a copy always follows a run
      continue;
    }
    auto a = bits.field();
    if (!a) return std::unexpected(std::move(a.error()));
    auto b = bits.field();
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b != 65533) {
      const std::uint32_t count = (*b + 3) & 0xFFFF;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (t == 0 && *a == 0) return corrupt(0, "Pro-Pack back-reference source underflow");
        const std::uint64_t s = t - 1 + *a;
        if (s >= n) return corrupt(s, "Pro-Pack back-reference source past the unpacked length");
        if (t == 0) return corrupt(0, "Pro-Pack back-reference wrote past the start of the output");
        out[t - 1] = out[s];
        --t;
      }
      if (t == 0) return out;
    }
    flag = bits.bit();
    if (!flag) return std::unexpected(std::move(flag.error()));
  }
}

}  // namespace vq::pack
