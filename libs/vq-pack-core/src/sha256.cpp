#include "vq/pack/sha256.hpp"

#include <nettle/sha2.h>

namespace vq::pack {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  // nettle takes a size_t length; feed large inputs in pieces all the same,
  // so that nothing depends on how wide that is.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < kPiece ? bytes.size() : kPiece;
    sha256_update(&ctx, n, bytes.data());
    bytes = bytes.subspan(n);
  }
  Sha256Digest out{};
  sha256_digest(&ctx, out.size(), out.data());
  return out;
}

}  // namespace vq::pack
