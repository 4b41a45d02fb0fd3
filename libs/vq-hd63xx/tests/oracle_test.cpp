// Every opcode against Capstone's cstool, a disassembler no one here wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vq/hd63xx/hd63xx.hpp"
#include "vq/testing/tools.hpp"

namespace vq::hd63xx {
namespace {

// One line of cstool's output: "f000  cc 12 34  ldd\t#4660".
struct OracleLine {
  std::size_t length = 0;
  std::string mnemonic;  // "fcb" for a byte it does not decode
  std::string operands;
};

// The first line cstool writes for each opcode followed by $12 $34, all 256
// opcodes in one shell run.
std::map<int, OracleLine> oracle_lines(const std::string& arch) {
  const std::string script = "for i in $(seq 0 255); do op=$(printf %02x $i); echo \"@@$op\"; cstool " + arch +
                             " \"${op}1234\" 0xf000 | head -n 1; done";
  const auto out = vq::testing::shell_output("sh -c " + vq::testing::shell_quote(script));
  std::map<int, OracleLine> lines;
  if (!out) return lines;
  std::istringstream in(std::string(out->begin(), out->end()));
  std::string line;
  int opcode = -1;
  while (std::getline(in, line)) {
    if (line.starts_with("@@")) {
      opcode = std::stoi(line.substr(2), nullptr, 16);
      continue;
    }
    const auto bytes_at = line.find("  ");
    const auto text_at = bytes_at == std::string::npos ? bytes_at : line.find("  ", bytes_at + 2);
    if (opcode < 0 || text_at == std::string::npos) continue;
    OracleLine o;
    std::istringstream bytes(line.substr(bytes_at + 2, text_at - bytes_at - 2));
    std::string b;
    while (bytes >> b) ++o.length;
    const std::string text = line.substr(text_at + 2);
    const auto tab = text.find('\t');
    o.mnemonic = text.substr(0, tab);
    if (tab != std::string::npos) o.operands = text.substr(tab + 1);
    lines[opcode] = o;
    opcode = -1;
  }
  return lines;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// cstool's operand text for the value forms our syntax writes differently:
// immediates and index offsets in decimal, "#i; o, x" for an immediate with
// an indexed address. Only the values are compared there.
std::string oracle_operands_of(const Hd63Instruction& insn) {
  switch (insn.mode) {
    case Hd63Mode::Imm8:
    case Hd63Mode::Imm16:
      return fmt::format("#{}", insn.first.value);
    case Hd63Mode::Indexed:
      return fmt::format("{}, x", insn.first.value);
    case Hd63Mode::ImmDirect:
      return fmt::format("#{}, {}", insn.first.value, lower(fmt_hd63_operand(insn.second)));
    case Hd63Mode::ImmIndexed:
      return fmt::format("#{}; {}, x", insn.first.value, insn.second.value);
    default:
      return {};
  }
}

TEST(Hd63Oracle, EveryOpcodeAgreesWithCstool) {
  VQ_REQUIRE_TOOL("cstool");
  const auto lines = oracle_lines("hd6301");
  ASSERT_EQ(lines.size(), 256u) << "cstool hd6301 did not answer for every opcode";
  int compared_as_text = 0;
  for (int op = 0; op < 256; ++op) {
    const OracleLine& o = lines.at(op);
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(op), 0x12, 0x34};
    const auto insn = hd63_decode(bytes, 0xF000);
    SCOPED_TRACE(::testing::Message() << "opcode $" << std::hex << op << ": cstool " << o.mnemonic << " "
                                    << o.operands);
    if (!insn) {
      EXPECT_EQ(o.mnemonic, "fcb");
      continue;
    }
    EXPECT_EQ(lower(std::string(hd63_mnemonic_name(insn->mnemonic))), o.mnemonic);
    EXPECT_EQ(insn->length, o.length);
    switch (insn->mode) {
      case Hd63Mode::Inherent:
      case Hd63Mode::Direct:
      case Hd63Mode::Extended:
      case Hd63Mode::Relative: {
        // The same syntax, in lower case: the whole text must agree.
        std::string ours = lower(fmt_hd63_instruction(*insn));
        EXPECT_EQ(ours, o.mnemonic + (o.operands.empty() ? "" : " " + o.operands));
        ++compared_as_text;
        break;
      }
      default:
        EXPECT_EQ(oracle_operands_of(*insn), o.operands);
    }
  }
  EXPECT_GT(compared_as_text, 100);
}

// The parts without the HD6301's additions: cstool's MC6801 refuses exactly
// the opcodes that our part classes 1 to 3 gate.
TEST(Hd63Oracle, PartClassesAgreeWithCstoolMc6801) {
  VQ_REQUIRE_TOOL("cstool");
  const auto lines = oracle_lines("m6801");
  ASSERT_EQ(lines.size(), 256u) << "cstool m6801 did not answer for every opcode";
  const Hd63PartFeatures none{.bit_ops = false, .slp = false, .xgdx = false};
  int gated = 0;
  for (int op = 0; op < 256; ++op) {
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(op), 0x12, 0x34};
    const bool ours = hd63_decode_with(bytes, 0xF000, none).has_value();
    EXPECT_EQ(ours, lines.at(op).mnemonic != "fcb") << "opcode " << op;
    if (!ours && hd63_decode(bytes, 0xF000)) ++gated;
  }
  EXPECT_EQ(gated, 10);
}

}  // namespace
}  // namespace vq::hd63xx
