// Fixtures of the STOS tests: 68000 code assembled by the cross assembler
// at test time, images placed at a base address, and the fingerprint of a
// routine from its instruction texts written out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_fingerprints.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::stos_test {

// The bytes `source` (GNU as syntax, 68000) assembles to; none when the
// assembler refuses it.
inline std::optional<std::vector<std::uint8_t>> assemble_68k(std::string_view source) {
  vq::testing::ScratchFolder folder;
  if (!folder.ok()) return std::nullopt;
  {
    std::ofstream out(folder / "a.s");
    out << source << "\n";
  }
  const std::string s = vq::testing::shell_quote((folder / "a.s").string());
  const std::string o = vq::testing::shell_quote((folder / "a.o").string());
  const std::string b = vq::testing::shell_quote((folder / "a.bin").string());
  if (!vq::testing::run_shell("m68k-linux-gnu-as -m68000 -o " + o + " " + s) ||
      !vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + o + " " + b)) {
    ADD_FAILURE() << "the assembler refused:\n" << source;
    return std::nullopt;
  }
  auto bytes = vq::testing::read_file(folder / "a.bin");
  if (!bytes) return std::nullopt;
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

// The addresses of the instructions of `bytes` at `base`, decoded one after
// the other from the first byte, as the pipeline's instruction list gives
// them for straight code.
inline std::vector<std::uint32_t> straight_instruction_list(const std::vector<std::uint8_t>& bytes,
                                                            std::uint32_t base, std::size_t stop_at = SIZE_MAX) {
  std::vector<std::uint32_t> out;
  const StosImage image{bytes, base};
  std::uint64_t at = base;
  while (at - base < std::min(bytes.size(), stop_at)) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) break;
    out.push_back(static_cast<std::uint32_t>(at));
    at += stos_instruction_step(*insn);
  }
  return out;
}

// The fingerprint of instruction texts as the rules fold them.
inline std::uint64_t fingerprint_of(std::initializer_list<std::string_view> texts) {
  std::uint64_t state = kStosFingerprintStart;
  for (const std::string_view text : texts) state = fingerprint_step(state, text);
  return state;
}

}  // namespace zuviz::stos_test
