// Helpers of the program reader and builder tests: programs put together
// from their header fields, and one text for an outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/error.hpp"
#include "vq/pack/prg.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack::prg_testing {

// The failure's detail for `PackFailed`, else its debug text.
inline std::string failure_text(const PackError& e) {
  if (const auto* f = e.as<pack_errors::PackFailed>()) return f->detail;
  return e.debug();
}

template <class T>
std::string outcome(const PackResult<T>& r) {
  return r ? std::string("ok") : failure_text(r.error());
}

struct PrgFields {
  std::uint32_t text_len = 0;
  std::uint32_t data_len = 0;
  std::uint32_t bss_len = 0;
  std::uint32_t sym_len = 0;
  std::uint32_t reserved = 0;
  std::uint32_t prgflags = 0;
  std::uint16_t absflag = 0;
};

// A header with these fields, then `body` (segments and relocation bytes).
inline std::vector<std::uint8_t> prg_file(const PrgFields& f, const std::vector<std::uint8_t>& body = {}) {
  std::vector<std::uint8_t> out(GEMDOS_HEADER_LEN, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, f.text_len);
  testing::put_be32(out, 6, f.data_len);
  testing::put_be32(out, 10, f.bss_len);
  testing::put_be32(out, 14, f.sym_len);
  testing::put_be32(out, 18, f.reserved);
  testing::put_be32(out, 22, f.prgflags);
  out[26] = static_cast<std::uint8_t>(f.absflag >> 8);
  out[27] = static_cast<std::uint8_t>(f.absflag);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline std::string offsets_text(const std::vector<std::uint32_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += fmt::format("{}{}", i == 0 ? "" : ", ", v[i]);
  return s + "]";
}

inline std::string hex_text(std::span<const std::uint8_t> b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

}  // namespace vq::pack::prg_testing
