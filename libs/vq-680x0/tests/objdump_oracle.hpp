// Runs the GNU m68k objdump on a few bytes and splits its listing into
// instructions, and writes decoded operands in objdump's MIT syntax so that
// the two can be compared. Only the operand kinds the MMU, cache, MOVE16,
// ColdFire and MAC decoders produce are written.
#pragma once

#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/model.hpp"

namespace vq::m68k::testing {

struct OracleInsn {
  std::uint32_t offset = 0;
  std::string mnemonic;
  std::string operands;
};

// The instructions objdump finds in `bytes` for `arch` (such as "m68k:68030");
// continuation lines of long instructions are folded into their instruction.
inline std::vector<OracleInsn> objdump_insns(std::span<const std::uint8_t> bytes, std::string_view arch) {
  std::string path = (std::filesystem::temp_directory_path() / "vq-m68k-oracle-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string cmd = fmt::format("m68k-linux-gnu-objdump -D -b binary -m {} '{}' 2>/dev/null", arch, path);
  std::vector<OracleInsn> insns;
  if (FILE* pipe = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, pipe) != nullptr) {
      std::string_view line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
      // "   c:\tf010 9e11      \tptestr #1,%a0@,7"
      const auto colon = line.find(":\t");
      if (colon == std::string_view::npos) continue;
      const auto text_tab = line.find('\t', colon + 2);
      if (text_tab == std::string_view::npos) continue;  // continuation of the previous instruction
      std::string_view text = line.substr(text_tab + 1);
      OracleInsn insn;
      insn.offset = static_cast<std::uint32_t>(
          std::strtoul(std::string(line.substr(0, colon)).c_str(), nullptr, 16));
      const auto space = text.find(' ');
      insn.mnemonic = std::string(text.substr(0, space));
      if (space != std::string_view::npos) insn.operands = std::string(text.substr(space + 1));
      insns.push_back(std::move(insn));
    }
    pclose(pipe);
  }
  std::filesystem::remove(path);
  return insns;
}

// `bytes` followed by two NOPs, so that objdump never runs off the end inside
// the instruction under test and the first NOP shows where objdump thinks it ends.
inline std::vector<std::uint8_t> with_nops(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  out.insert(out.end(), {0x4E, 0x71, 0x4E, 0x71});
  return out;
}

// An address register as objdump names it: A6 and A7 have their own names.
inline std::string mit_an(unsigned n) {
  if (n == 6) return "%fp";
  if (n == 7) return "%sp";
  return fmt::format("%a{}", n);
}

// objdump's instructions by their offset.
inline std::map<std::uint32_t, OracleInsn> objdump_by_offset(std::span<const std::uint8_t> bytes,
                                                            std::string_view arch) {
  std::map<std::uint32_t, OracleInsn> out;
  for (auto& insn : objdump_insns(bytes, arch)) {
    const std::uint32_t at = insn.offset;
    out.emplace(at, std::move(insn));
  }
  return out;
}

// One operand in objdump's MIT syntax, or "?" for kinds not written here.
inline std::string mit_operand(const Operand& op) {
  if (const auto* v = op.get<DataReg>()) return fmt::format("%d{}", v->reg);
  if (const auto* v = op.get<AddrReg>()) return mit_an(v->reg);
  if (const auto* v = op.get<AddrInd>()) return mit_an(v->reg) + "@";
  if (const auto* v = op.get<AddrPostInc>()) return mit_an(v->reg) + "@+";
  if (const auto* v = op.get<AddrPreDec>()) return mit_an(v->reg) + "@-";
  if (const auto* v = op.get<AddrDisp>()) return fmt::format("{}@({})", mit_an(v->an), v->disp);
  if (const auto* v = op.get<AbsShort>()) return fmt::format("{:#x}", v->addr);
  if (const auto* v = op.get<AbsLong>()) return fmt::format("{:#x}", v->addr);
  if (const auto* v = op.get<PcDisp>()) return fmt::format("%pc@({:#x})", v->addr);
  if (const auto* v = op.get<PcIdx>()) {
    if (v->idx.suppressed) return "?";
    std::string index = fmt::format("{}:{}", v->idx.kind != 0 ? mit_an(v->idx.reg) : fmt::format("%d{}", v->idx.reg),
                                    v->idx.size != 0 ? 'l' : 'w');
    if (v->idx.scale > 1) index += fmt::format(":{}", v->idx.scale);
    return fmt::format("%pc@({:#x},{})", v->addr, index);
  }
  if (const auto* v = op.get<AddrIdx>()) {
    // Brief format only: objdump writes the displacement in hex, negative
    // ones as 64-bit two's complement.
    if (v->an == kSuppressedBase || v->idx.suppressed || v->outer) return "?";
    const auto disp = static_cast<std::uint64_t>(static_cast<std::int64_t>(v->disp));
    std::string index = fmt::format("{}:{}", v->idx.kind != 0 ? mit_an(v->idx.reg) : fmt::format("%d{}", v->idx.reg),
                                    v->idx.size != 0 ? 'l' : 'w');
    if (v->idx.scale > 1) index += fmt::format(":{}", v->idx.scale);
    return fmt::format("{}@({:x},{})", mit_an(v->an), disp, index);
  }
  if (const auto* v = op.get<Immediate>()) return fmt::format("#{}", static_cast<std::int32_t>(v->value));
  if (const auto* v = op.get<MmuReg>()) {
    switch (v->code) {
      case 2: return "%tt0";
      case 3: return "%tt1";
      case 16: return "%tc";
      case 18: return "%srp";
      case 19: return "%crp";
      case 24: return "%psr";
      default: return "?";
    }
  }
  if (const auto* v = op.get<MmuFc>()) {
    switch ((v->fc >> 3) & 3u) {
      case 1: return fmt::format("%d{}", v->fc & 7u);
      case 2: return fmt::format("#{}", v->fc & 7u);
      default: return (v->fc & 7u) == 0 ? "%sfc" : "%dfc";
    }
  }
  if (const auto* v = op.get<CacheSpec>()) {
    constexpr std::string_view kCaches[] = {"nc", "dc", "ic", "bc"};
    return std::string(kCaches[v->cache & 3u]);
  }
  if (const auto* v = op.get<Acc>()) return fmt::format("%acc{}", v->n);
  if (op.is<Macsr>()) return "%macsr";
  if (op.is<Mask>()) return "%mask";
  if (op.is<AccExt01>()) return "%accext01";
  if (op.is<AccExt23>()) return "%accext23";
  if (const auto* v = op.get<MacRegHalf>()) {
    // Register halves keep the plain names: %a6l, not %fpl.
    return fmt::format("%{}{}{}", v->is_an ? 'a' : 'd', v->reg, v->upper ? 'u' : 'l');
  }
  return "?";
}

}  // namespace vq::m68k::testing
