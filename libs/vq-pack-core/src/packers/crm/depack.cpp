// The Crunch-Mania decoder: the stream is read from its end towards the
// header, and the output is filled from its end towards its start.
//
// Tokens, each field least significant bit first:
//   1, 8 bits                       a literal byte
//   0, length V, distance D         a match of V + 2 bytes (V + 1 from V = 22
//                                   on), D bytes above the destination
//   0, V = 21, 1 bit, 5 or 14 bits  a run of count + 15 literal bytes
// V: 0 and 1 bit; 10 and 2 bits + 2; 110 and 4 bits + 6; 111 and 8 bits + 22.
// D: 10 and 5 bits; 0 and 9 bits + 32; 11 and 14 bits + 544. D = 0 is no
// distance at all.
#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/crm.hpp"

namespace vq::pack {
namespace {

constexpr std::uint32_t kLiteralRun = 21;

struct Prefixed {
  unsigned width;
  std::uint32_t base;
};

// The class of a prefix of up to three bits, ones ending at the first zero.
template <std::size_t N>
PackResult<Prefixed> read_class(CrmBitReader& r, const Prefixed (&classes)[N]) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    auto b = crm_read_bits(r, 1);
    if (!b) return std::unexpected(std::move(b.error()));
    if (*b == 0) return classes[i];
  }
  return classes[N - 1];
}

constexpr Prefixed kLengthClasses[] = {{1, 0}, {2, 2}, {4, 6}, {8, 22}};

PackResult<std::uint32_t> read_prefixed(CrmBitReader& r, const Prefixed& c) {
  auto v = crm_read_bits(r, c.width);
  if (!v) return v;
  return *v + c.base;
}

// The distance classes in the order of their prefixes 0, 10, 11.
PackResult<std::uint32_t> read_distance(CrmBitReader& r) {
  auto first = crm_read_bits(r, 1);
  if (!first) return first;
  if (*first == 0) return read_prefixed(r, {9, 32});
  auto second = crm_read_bits(r, 1);
  if (!second) return second;
  if (*second == 0) return read_prefixed(r, {5, 0});
  return read_prefixed(r, {14, 544});
}

PackResult<void> decode(CrmBitReader& r, ByteVec& out) {
  const std::uint64_t size = out.size();
  std::uint64_t c = size;
  while (c > 0) {
    auto flag = crm_read_bits(r, 1);
    if (!flag) return std::unexpected(std::move(flag.error()));
    if (*flag == 1) {
      auto b = crm_read_bits(r, 8);
      if (!b) return std::unexpected(std::move(b.error()));
      out[--c] = static_cast<std::uint8_t>(*b);
      continue;
    }
    auto cls = read_class(r, kLengthClasses);
    if (!cls) return std::unexpected(std::move(cls.error()));
    auto v = read_prefixed(r, *cls);
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v == kLiteralRun) {
      auto wide = crm_read_bits(r, 1);
      if (!wide) return std::unexpected(std::move(wide.error()));
      auto count = crm_read_bits(r, *wide == 1 ? 5 : 14);
      if (!count) return std::unexpected(std::move(count.error()));
      for (std::uint32_t i = 0; i < *count + 15; ++i) {
        if (c == 0) return corrupt(0, "Crunch-Mania output overrun in literal run");
        auto b = crm_read_bits(r, 8);
        if (!b) return std::unexpected(std::move(b.error()));
        out[--c] = static_cast<std::uint8_t>(*b);
      }
      continue;
    }
    const std::uint32_t length = *v <= 20 ? *v + 2 : *v + 1;
    auto distance = read_distance(r);
    if (!distance) return std::unexpected(std::move(distance.error()));
    if (*distance == 0) return corrupt(c - 1, "Crunch-Mania match distance of zero");
    // The source only moves down as the copy goes, so its first byte is the
    // highest it reaches.
    if (c - 1 + *distance >= size) return corrupt(c - 1, "Crunch-Mania lookahead out of bounds");
    if (length > c) return corrupt(0, "Crunch-Mania output overrun in match copy");
    std::uint8_t* dst = out.data() + c;
    for (std::uint32_t i = 0; i < length; ++i) {
      --dst;
      *dst = dst[*distance];
    }
    c -= length;
  }
  return {};
}

}  // namespace

PackResult<CrmBitReader> crm_bit_reader(ByteSpan container, std::uint32_t packed_len) {
  const std::uint64_t end = kCrmHeaderLen + std::uint64_t{packed_len};
  if (container.size() < end) return corrupt(container.size(), "Crunch-Mania payload truncated");
  if (packed_len < 6) return corrupt(end, "Crunch-Mania invalid stream bounds");
  const std::uint32_t shift = be16_at(container, end - 2);
  if (shift > 16) return corrupt(end - 6, "Crunch-Mania shift count exceeds 16");
  CrmBitReader r;
  r.container = container;
  r.buffer = be32_at(container, end - 6) >> (16 - shift);
  r.count = shift + 16;
  r.pos = end - 6;
  return r;
}

PackResult<std::uint32_t> crm_read_bits(CrmBitReader& r, unsigned n) {
  if (r.count < n) {
    // Whole bytes below the buffered bits, as many as fit; the stream ends
    // at the header.
    while (r.count <= 56 && r.pos > kCrmHeaderLen) {
      --r.pos;
      r.buffer |= std::uint64_t{r.container[r.pos]} << r.count;
      r.count += 8;
    }
    if (r.count < n) return corrupt(kCrmHeaderLen, "Crunch-Mania bitstream underflow");
  }
  const auto v = static_cast<std::uint32_t>(r.buffer & ((std::uint64_t{1} << n) - 1));
  r.buffer >>= n;
  r.count -= n;
  return v;
}

PackResult<ByteVec> depack_crm(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto header = parse_crm_header(input);
  if (!header) return std::unexpected(std::move(header.error()));
  auto reader = crm_bit_reader(input, header->packed_len);
  if (!reader) return std::unexpected(std::move(reader.error()));
  if (header->lzh) return corrupt(0, "Crunch-Mania LZH mode not supported yet");
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (header->unpacked_len > bound) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{header->unpacked_len, bound}));
  }
  ByteVec out(header->unpacked_len, 0);
  if (out.empty()) return out;
  auto decoded = decode(*reader, out);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  if (header->delta) {
    for (std::size_t i = 1; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(out[i] + out[i - 1]);
  }
  return out;
}

PackResult<ByteVec> depack_crm_unlimited(ByteSpan input) { return depack_crm(input, std::nullopt); }

}  // namespace vq::pack
