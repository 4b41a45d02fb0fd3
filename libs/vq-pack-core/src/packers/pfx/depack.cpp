#include <algorithm>
#include <string_view>

#include "packers/codec_support.hpp"
#include "vq/pack/packers/pfx.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kAfx = "-afx-";
constexpr std::string_view kLz5 = "-lz5-";

bool method_at(ByteSpan input, std::uint64_t at, std::string_view id) {
  return input.size() >= at + id.size() && std::equal(id.begin(), id.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint32_t le32(ByteSpan b, std::uint64_t at) {
  const auto* p = b.data() + at;
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace

PackResult<PfxHeader> parse_pfx_header(ByteSpan input) {
  if (input.size() < 22) return std::unexpected(PackError(HeaderTooShort{22, input.size()}));
  if (!method_at(input, 2, kAfx) && !method_at(input, 2, kLz5)) return std::unexpected(PackError(MagicMismatch{2}));
  const std::uint64_t h = input[0];
  bool sum_ok = h >= 22 && input.size() >= h + 2;
  if (sum_ok) {
    std::uint8_t sum = 0;
    for (std::uint64_t i = 2; i < h + 2; ++i) sum = static_cast<std::uint8_t>(sum + input[i]);
    sum_ok = sum == input[1];
  }
  if (!sum_ok) return corrupt(1, "PFX header checksum mismatch");
  PfxHeader header;
  header.packed_len = le32(input, 7);
  header.unpacked_len = le32(input, 11);
  header.data_offset = h + 2;
  std::copy_n(input.begin() + 2, 5, header.method.begin());
  const std::uint64_t need = header.data_offset + header.packed_len;
  if (input.size() < need) return std::unexpected(PackError(HeaderTooShort{need, input.size()}));
  return header;
}

bool probe_pfx_member(ByteSpan input) {
  const auto h = parse_pfx_header(input);
  return h && input.size() == h->data_offset + h->packed_len;
}

PackResult<ByteVec> depack_pfx(ByteSpan stream, std::uint64_t packed_len, std::uint64_t unpacked_len,
                               std::uint32_t ring_start) {
  if (unpacked_len == 0) return ByteVec{};
  stream = stream.first(static_cast<std::size_t>(std::min<std::uint64_t>(packed_len, stream.size())));
  std::array<std::uint8_t, 4096> ring;
  ring.fill(0x20);
  std::uint32_t w = ring_start & 0xFFF;
  ByteVec out;
  // A flag byte and eight 2-byte matches give at most 144 bytes: the output
  // grows with what the stream really yields, never to a length it only
  // declares.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(unpacked_len, stream.size() * 9 + 18)));
  const auto put = [&](std::uint8_t b) {
    out.push_back(b);
    ring[w] = b;
    w = (w + 1) & 0xFFF;
  };
  std::size_t pos = 0;
  while (true) {
    if (pos >= stream.size()) return corrupt(pos, "unexpected end of PFX stream reading control flags");
    const std::uint8_t flags = stream[pos++];
    for (int bit = 0; bit < 8; ++bit) {
      if ((flags >> bit) & 1) {
        if (pos >= stream.size()) return corrupt(pos, "unexpected end of PFX stream reading literal");
        put(stream[pos++]);
      } else {
        if (stream.size() - pos < 2) return corrupt(pos, "unexpected end of PFX stream reading match token");
        const std::uint8_t b0 = stream[pos];
        const std::uint8_t b1 = stream[pos + 1];
        pos += 2;
        std::uint32_t r = b0 | ((std::uint32_t{b1} >> 4) << 8);
        const int length = (b1 & 15) + 3;
        for (int k = 0; k < length && out.size() < unpacked_len; ++k) {
          put(ring[r]);
          r = (r + 1) & 0xFFF;
        }
      }
      if (out.size() >= unpacked_len) return out;
    }
  }
}

}  // namespace vq::pack
