#include "vq/pack/bytes.hpp"

#include <limits>

namespace vq::pack {
namespace {

// The bytes [pos, pos + width) of `data`, or the error that says how many
// bytes the read needed; the sum saturates rather than wrap, so a position
// near the top of the range never passes for a small one.
PackResult<const std::uint8_t*> bytes_checked_at(std::span<const std::uint8_t> data, std::uint64_t pos,
                                                 std::uint64_t width) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t need = pos > kMax - width ? kMax : pos + width;
  if (need > data.size()) return std::unexpected(PackError(pack_errors::HeaderTooShort{need, data.size()}));
  return data.data() + pos;
}

void bytes_append_be_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

PackResult<std::uint16_t> bytes_read_be_u16(std::span<const std::uint8_t> data, std::uint64_t pos) {
  auto p = bytes_checked_at(data, pos, 2);
  if (!p) return std::unexpected(std::move(p.error()));
  return static_cast<std::uint16_t>((std::uint32_t{(*p)[0]} << 8) | std::uint32_t{(*p)[1]});
}

PackResult<std::uint32_t> bytes_read_be_u32(std::span<const std::uint8_t> data, std::uint64_t pos) {
  auto p = bytes_checked_at(data, pos, 4);
  if (!p) return std::unexpected(std::move(p.error()));
  const std::uint8_t* b = *p;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
}

void write_container_header(const std::array<std::uint8_t, 4>& magic, std::uint32_t unpacked_len,
                            std::uint32_t parameter, std::vector<std::uint8_t>& out) {
  out.reserve(out.size() + 12);
  out.insert(out.end(), magic.begin(), magic.end());
  bytes_append_be_u32(out, unpacked_len);
  bytes_append_be_u32(out, parameter);
}

}  // namespace vq::pack
