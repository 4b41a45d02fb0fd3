// Every opcode word of lines 0 to 14, each followed by the same extension
// words, checked against GNU objdump: where objdump decodes an integer
// instruction, ours must decode it too, with the same length and mnemonic.
// (Our reading is wider than objdump's in places, for example LEA and MOVEM
// do not test their effective address, so words objdump refuses are not
// checked here.)
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vq/m68k/decode.hpp"
#include "vq/testing/support.hpp"

namespace {

using namespace vq::m68k;

// The longest integer form these words make (MOVE.L #imm,abs.l) takes 10 bytes.
constexpr std::size_t kSlot = 16;
constexpr std::uint16_t kExtension[] = {0x0010, 0x0020, 0x0030, 0x0040};

struct OracleLine {
  std::size_t length;
  std::string mnemonic;
};

std::vector<std::uint8_t> slots() {
  std::vector<std::uint8_t> out;
  // Lines 10 and 15 (A-line, F-line) are not integer code.
  for (unsigned w = 0; w < 0xF000; ++w) {
    if ((w >> 12) == 0xA) continue;
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
    for (std::uint16_t e : kExtension) {
      out.push_back(static_cast<std::uint8_t>(e >> 8));
      out.push_back(static_cast<std::uint8_t>(e));
    }
    // NOPs let objdump fall back in step after any instruction.
    while (out.size() - start < kSlot) {
      out.push_back(0x4E);
      out.push_back(0x71);
    }
  }
  return out;
}

// objdump's instruction lines by address; the length runs to the next line.
std::map<std::size_t, OracleLine> run_objdump(const std::filesystem::path& file, const char* machine) {
  const std::string cmd = std::string("m68k-linux-gnu-objdump -D -b binary -m ") + machine + " '" +
                          file.string() + "'";
  std::map<std::size_t, OracleLine> lines;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return lines;
  std::vector<std::pair<std::size_t, std::string>> raw;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
    const std::string line(buf);
    const auto colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const auto tab = line.find('\t', colon + 2);
    if (tab == std::string::npos) continue;  // a continuation line of bytes only
    std::size_t addr = 0;
    try {
      addr = std::stoul(line.substr(0, colon), nullptr, 16);
    } catch (...) {
      continue;
    }
    std::string text = line.substr(tab + 1);
    const auto end = text.find_first_of(" \n");
    raw.emplace_back(addr, text.substr(0, end));
  }
  pclose(pipe);
  for (std::size_t i = 0; i + 1 < raw.size(); ++i)
    lines[raw[i].first] = {raw[i + 1].first - raw[i].first, raw[i].second};
  return lines;
}

std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '.') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// Words objdump decodes that this decoder deliberately reads otherwise.
bool deliberate_difference(std::uint16_t w, CpuModel model, const std::string& oracle) {
  if (w == 0x4AFC) return true;                        // ILLEGAL is a data word here
  if (oracle.rfind("swbeg", 0) == 0) return true;      // an assembler pseudo-op, TAS mode 7/5 here
  if ((w & 0xF1C0) == 0x4100) return true;             // CHK.L is not classified (only CHK.W)
  if (w >= 0x06C0 && w <= 0x06FF) return true;         // CALLM/RTM are refused
  if (model == CpuModel::M68060 && (w & 0xF138) == 0x0108) return true;  // no MOVEP on the 68060
  if (model == CpuModel::M68060 && (w == 0x4AC8 || w == 0x4ACC)) return true;  // HALT/PULSE are ColdFire's
  return false;
}

TEST(Oracle, IntegerWordsAgreeWithObjdump) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const auto bytes = slots();
  const auto file = std::filesystem::temp_directory_path() /
                    ("vq_m68k_oracle_" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  struct Machine {
    CpuModel model;
    const char* name;
  };
  const Machine machines[] = {
      {CpuModel::M68000, "m68k:68000"}, {CpuModel::M68020, "m68k:68020"}, {CpuModel::M68060, "m68k:68060"}};
  for (const auto& m : machines) {
    const auto oracle = run_objdump(file, m.name);
    ASSERT_GT(oracle.size(), bytes.size() / kSlot) << m.name;
    int mismatches = 0;
    int checked = 0;
    for (std::size_t off = 0; off + kSlot <= bytes.size() && mismatches < 10; off += kSlot) {
      const auto it = oracle.find(off);
      ASSERT_NE(it, oracle.end()) << m.name << " lost step at " << off;
      const auto& o = it->second;
      if (o.mnemonic == ".short") continue;
      const auto w = static_cast<std::uint16_t>((bytes[off] << 8) | bytes[off + 1]);
      if (deliberate_difference(w, m.model, o.mnemonic)) continue;
      const auto r = decode_instruction(std::span(bytes).subspan(off, kSlot), kSlot,
                                        static_cast<std::uint32_t>(off), m.model, FpuKind::None);
      std::string ours = lower(r.mnemonic);
      if (ours == "dbra") ours = "dbf";
      ++checked;
      const bool same = r.status == 0 && r.length == o.length && o.mnemonic.rfind(ours, 0) == 0;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << m.name << " word " << std::hex << w << ": ours " << r.mnemonic << " length "
                      << std::dec << int(r.length) << " status " << int(r.status) << ", objdump "
                      << o.mnemonic << " length " << o.length;
      }
    }
    // Most of the integer space is real code to objdump; a parse that found none checks nothing.
    EXPECT_GT(checked, 30000) << m.name;
  }
  std::filesystem::remove(file);
}

}  // namespace
