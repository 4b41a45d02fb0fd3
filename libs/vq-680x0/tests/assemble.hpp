// Test fixtures made by GNU as: instruction text in MRI syntax, one
// instruction a line, assembled for one processor and decoded back into the
// records the library works on.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::m68k::testing {

// The text section of `sources`, assembled one after the other for `cpu`
// ("m68000", "m68010", ...); empty when the assembler refuses them.
inline std::vector<std::uint8_t> assemble(const std::vector<std::string>& sources, const std::string& cpu) {
  vq::testing::ScratchFolder dir;
  if (!dir.ok()) return {};
  {
    std::ofstream s(dir / "in.s");
    for (const auto& src : sources) s << ' ' << src << '\n';
  }
  const std::string cmd = "m68k-linux-gnu-as --mri -" + cpu + " -o " +
                          vq::testing::shell_quote((dir / "in.o").string()) + " " +
                          vq::testing::shell_quote((dir / "in.s").string()) +
                          " && m68k-linux-gnu-objcopy -O binary -j .text " +
                          vq::testing::shell_quote((dir / "in.o").string()) + " " +
                          vq::testing::shell_quote((dir / "in.bin").string());
  if (!vq::testing::run_shell(cmd)) return {};
  return vq::testing::read_file(dir / "in.bin").value_or(std::vector<std::uint8_t>{});
}

// The instructions of `code`, decoded one after the other from address 0;
// stops at the end or at the first word that is no complete instruction.
inline std::vector<DecodedInstruction> decode_sequence(std::span<const std::uint8_t> code, CpuModel model) {
  std::vector<DecodedInstruction> out;
  std::size_t offset = 0;
  while (offset + 1 < code.size()) {
    const auto insn = decode_instruction(code.subspan(offset), static_cast<std::uint32_t>(offset), model,
                                         FpuKind::None);
    if (insn.status != kStatusComplete || insn.length < 2) break;
    out.push_back(insn);
    offset += insn.length;
  }
  return out;
}

}  // namespace vq::m68k::testing
