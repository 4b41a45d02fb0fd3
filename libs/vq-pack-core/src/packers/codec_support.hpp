// What the stream codecs share: the failures of a damaged stream and of a
// pack, and the early return of a step that failed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vq/pack/error.hpp"

namespace vq::pack {

inline std::unexpected<PackError> corrupt(std::uint64_t offset, std::string_view detail) {
  return std::unexpected(PackError(pack_errors::CorruptInput{offset, std::string(detail)}));
}

inline std::unexpected<PackError> pack_failed(std::string_view detail) {
  return std::unexpected(PackError(pack_errors::PackFailed{std::string(detail)}));
}

// `n` bits from a reader's `bit()`, the first one read as the highest.
template <class Reader>
PackResult<std::uint32_t> read_bits_msb_first(Reader& reader, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    auto b = reader.bit();
    if (!b) return std::unexpected(b.error());
    v = (v << 1) | *b;
  }
  return v;
}

}  // namespace vq::pack

// Binds `var` to the value of `expr`, or returns its error.
#define VQ_PACK_TRY(var, expr)                           \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  const auto var = *var##_r
