#include "vq/pack/packers/upack.hpp"

namespace vq::pack {

namespace {
bool lsd1_at(ByteSpan in, std::uint64_t pos) {
  return in.size() >= pos + 4 && in[pos] == 'L' && in[pos + 1] == 'S' && in[pos + 2] == 'D' && in[pos + 3] == '1';
}
}  // namespace

bool is_upack_container(ByteSpan input) { return input.size() >= 12 && lsd1_at(input, 8); }

bool is_upack_prg(ByteSpan input) {
  return input.size() >= 406 && input[0] == 0x60 && input[1] == 0x1A && lsd1_at(input, 402);
}

// PENDING: the "LSD1" stream decoder and packer replace these answers.
PackResult<ByteVec> depack_upack(ByteSpan, std::optional<std::uint64_t>) {
  return std::unexpected(not_available_yet("depack_upack"));
}
PackResult<ByteVec> pack_upack(ByteSpan) { return std::unexpected(not_available_yet("pack_upack")); }

}  // namespace vq::pack
