// Fixtures of the host-DSP tests: 68000 host code assembled at test time,
// DSP56001 words assembled by a56, and GEMDOS programs put together around
// them by hand (header, text, data, relocation stream).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tos_program.hpp"
#include "input/tos_loader.hpp"
#include "stos_fixtures.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::host_dsp_test {

inline constexpr std::uint32_t kLoadBase = 0x00010000;

// The Falcon upload routine of the host-code fixtures: D0 + 1 words of 3
// bytes from A0 through the host port, each after the transmit bit is set.
inline constexpr const char* kFalconUpload = R"(
upload:
1: btst #1,0xffffa202:w
 beq.s 1b
 move.b (%a0)+,0xffffa205:w
 move.b (%a0)+,0xffffa206:w
 move.b (%a0)+,0xffffa207:w
 dbf %d0,1b
 rts
)";

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

// A GEMDOS program: the 28-byte header, `blob` split into text and data
// after `text_size` bytes, and a relocation stream for `relocs` (text
// offsets, ascending).
inline std::vector<std::uint8_t> gemdos_file(const std::vector<std::uint8_t>& blob, std::uint32_t text_size,
                                             const std::vector<std::uint32_t>& relocs = {},
                                             std::uint32_t bss_size = 0) {
  std::vector<std::uint8_t> f{0x60, 0x1A};
  put_be32(f, text_size);
  put_be32(f, static_cast<std::uint32_t>(blob.size()) - text_size);
  put_be32(f, bss_size);
  put_be32(f, 0);
  put_be32(f, 0);
  put_be32(f, 0);
  f.push_back(0);
  f.push_back(0);
  f.insert(f.end(), blob.begin(), blob.end());
  if (relocs.empty()) {
    put_be32(f, 0);
    return f;
  }
  put_be32(f, relocs[0]);
  for (std::size_t i = 1; i < relocs.size(); ++i) {
    std::uint32_t d = relocs[i] - relocs[i - 1];
    while (d > 254) {
      f.push_back(1);
      d -= 254;
    }
    f.push_back(static_cast<std::uint8_t>(d));
  }
  f.push_back(0);
  return f;
}

// The file and its loaded record.
struct HostProgram {
  std::vector<std::uint8_t> file;
  TosProgram program;
  bool ok = false;
};

inline HostProgram load_gemdos(std::vector<std::uint8_t> file) {
  HostProgram p;
  p.file = std::move(file);
  auto parsed = parse_tos_program(p.file, kLoadBase);
  if (!parsed) {
    ADD_FAILURE() << "the fixture program does not load";
    return p;
  }
  p.program = std::move(*parsed);
  p.ok = true;
  return p;
}

// `source` assembled (it places its data with `.org text_size`), as a
// GEMDOS program whose text is its first `text_size` bytes.
inline HostProgram host_program(std::string_view source, std::uint32_t text_size,
                                const std::vector<std::uint32_t>& relocs = {}) {
  const auto blob = stos_test::assemble_68k(source);
  if (!blob) return {};
  if (blob->size() < text_size) {
    ADD_FAILURE() << "the fixture is shorter than its text";
    return {};
  }
  return load_gemdos(gemdos_file(*blob, text_size, relocs));
}

// The packed 24-bit words that a56 and a56-tobin make of `dsp_source`.
inline std::optional<std::vector<std::uint8_t>> a56_packed_words(std::string_view dsp_source) {
  vq::testing::ScratchFolder dir;
  if (!dir.ok()) return std::nullopt;
  const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(dsp_source.data()),
                                           dsp_source.size());
  if (!vq::testing::write_file(dir / "t.a56", text)) return std::nullopt;
  const std::string d = vq::testing::shell_quote(dir.path().string());
  if (!vq::testing::run_shell("cd " + d + " && a56 -o t.out t.a56 >/dev/null && a56-tobin t.bin < t.out")) {
    ADD_FAILURE() << "a56 refused:\n" << dsp_source;
    return std::nullopt;
  }
  auto bytes = vq::testing::read_file(dir / "t.bin");
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// `.byte` lines for gas holding `bytes`.
inline std::string gas_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += (i % 12 == 0 ? "\n .byte " : ",") + std::to_string(bytes[i]);
  }
  return out + "\n";
}

}  // namespace zuviz::host_dsp_test
