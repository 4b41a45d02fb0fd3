// Fixed-offset fields of a record whose length the caller has checked, and
// their stores into a record of known size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vq/base/bytes.hpp"

namespace vq::objfmt {

// Inside records of checked length only; a short read gives 0.
inline std::uint16_t be16_in(Bytes b, std::size_t off) { return read_be16(b, off).value_or(0); }
inline std::uint32_t be32_in(Bytes b, std::size_t off) { return read_be32(b, off).value_or(0); }

inline void store_be16(std::span<std::uint8_t> out, std::size_t off, std::uint16_t v) {
  out[off] = static_cast<std::uint8_t>(v >> 8);
  out[off + 1] = static_cast<std::uint8_t>(v);
}

inline void store_le16(std::span<std::uint8_t> out, std::size_t off, std::uint16_t v) {
  out[off] = static_cast<std::uint8_t>(v);
  out[off + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_be32(std::span<std::uint8_t> out, std::size_t off, std::uint32_t v) {
  store_be16(out, off, static_cast<std::uint16_t>(v >> 16));
  store_be16(out, off + 2, static_cast<std::uint16_t>(v));
}

}  // namespace vq::objfmt
