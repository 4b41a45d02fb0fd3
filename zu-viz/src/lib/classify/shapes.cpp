#include "classify/shapes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

#include "input/data_like.hpp"
#include "input/decode_front.hpp"
#include "vq/base/bytes.hpp"
#include "vq/base/ascii.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

using vq::m68k::Operand;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view text) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// Instructions whose only operand is an immediate and that really exist so.
constexpr std::array<std::string_view, 7> kLoneImmediate = {"RTD",  "TPF",   "TRAP",  "STOP",
                                                            "BKPT", "LINEA", "STLDSR"};

// Instructions that really put an immediate into an address register.
constexpr std::array<std::string_view, 7> kImmediateToAn = {"ADDA", "SUBA",  "CMPA", "ADDQ",
                                                            "SUBQ", "MOVEA", "MOV3Q"};

constexpr std::array<std::string_view, 8> kShiftsAndRotates = {"ROL", "ROR", "ASL",  "ASR",
                                                               "LSL", "LSR", "ROXL", "ROXR"};

// The arithmetic-logic mnemonics, bare or with a size suffix.
constexpr std::array<std::string_view, 24> kArithLogic = {
    "OR",    "ADD",   "SUB",   "AND",   "EOR",   "CMP",   "OR.B",  "OR.W",
    "OR.L",  "ADD.B", "ADD.W", "ADD.L", "SUB.B", "SUB.W", "SUB.L", "AND.B",
    "AND.W", "AND.L", "EOR.B", "EOR.W", "EOR.L", "CMP.B", "CMP.W", "CMP.L"};

// Of those, the ones that cannot take an address register as source: the
// logical operations, and the byte-sized arithmetic ones.
constexpr std::array<std::string_view, 15> kNoAnSource = {
    "AND",   "AND.B", "AND.W", "AND.L", "EOR",   "EOR.B", "EOR.W", "EOR.L",
    "OR",    "OR.B",  "OR.W",  "OR.L",  "ADD.B", "SUB.B", "CMP.B"};

constexpr std::array<std::string_view, 3> kBareArith = {"ADD", "SUB", "CMP"};

bool is_pc_or_immediate(std::uint8_t tag) {
  return tag == Operand::kPcDisp || tag == Operand::kPcIdx || tag == Operand::kImmediate;
}

// Mnemonics whose immediate is packed into the opcode word or limited by the
// instruction to a few bits.
constexpr std::array<std::string_view, 26> kShortImmediateBases = {
    "ASL",  "ASR",  "LSL",  "LSR",  "ROL",   "ROR",   "RTD",   "ADDQ",  "SUBQ",
    "TRAP", "BKPT", "ROXL", "ROXR", "BSET",  "BCLR",  "BCHG",  "BTST",  "STOP",
    "MOVEQ", "MOV3Q", "LINEA", "ALINE", "LINEF", "FLINE", "LINE_A", "LINE_F"};

}  // namespace

bool is_junk_insn(const vq::m68k::DecodedInstruction& insn) {
  if (insn.status != vq::m68k::kStatusComplete) return true;
  const std::uint8_t t1 = insn.operands[0].tag();
  const std::uint8_t t2 = insn.operands[1].tag();
  const std::string_view m = insn.mnemonic;

  // A raw word stands for a data word, except the register mask of an FPU
  // control-register move, which code moving FPCR always has. The register
  // fields of CAS and CAS2 stay junk here: words of data decode to them
  // far more often than code uses them.
  const bool raw = t1 == Operand::kRawWord || t2 == Operand::kRawWord;
  if ((raw && insn.mnemonic_class != vq::m68k::MnemonicClass::FLine) || insn.holds_data_word()) return true;
  if (t2 == Operand::kImmediate && !mnemonic_is(m, "LINK")) return true;
  // A branch to an odd address: no processor takes it (an address error)
  // and no assembler writes it, where text and tables read as short
  // branches half the time.
  for (const Operand& op : insn.operands) {
    if (const auto* target = op.get<vq::m68k::BranchTarget>(); target != nullptr && (target->addr & 1u) != 0) {
      return true;
    }
  }
  if (t1 == Operand::kImmediate && t2 == Operand::kEmptyTag && !listed(kLoneImmediate, m)) {
    return true;
  }
  if (t1 == Operand::kImmediate && t2 == Operand::kAddrReg && !listed(kImmediateToAn, m)) {
    return true;
  }
  const bool pc_or_immediate_destination = is_pc_or_immediate(t2);
  if (pc_or_immediate_destination && mnemonic_is(m, "MOV3Q")) return true;
  // Every instruction comes through here: the operand shapes are asked
  // first, and the mnemonic lists only for the few shapes they can reject.
  if ((pc_or_immediate_destination || t1 == Operand::kAddrReg) && listed(kArithLogic, m)) {
    if (pc_or_immediate_destination) return true;
    if (listed(kNoAnSource, m) || (listed(kBareArith, m) && size_code(insn) == kSizeByte)) {
      return true;
    }
  }
  if (t2 != Operand::kAddrReg) return false;
  if (listed(kShiftsAndRotates, m)) return true;
  if (!mnemonic_is(m, "MOVE")) return false;
  const std::uint8_t size = size_code(insn);
  return size == kSizeByte || size == kSizeWord;
}

bool ends_flow(const m::DecodedInstruction& insn) {
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Jump || flow == m::FlowKind::Return;
}

bool looks_like_prologue(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 4) return false;
  // Words past the end read as 0; every pattern that needs them checks n first.
  const auto word = [bytes](std::size_t off) -> std::uint32_t {
    return vq::read_be16(bytes, off).value_or(0);
  };
  const std::uint32_t w0 = word(0);
  const std::uint32_t w1 = word(2);
  const std::uint32_t w2 = word(4);
  const std::uint32_t w3 = word(6);

  // SUBA.W / SUBA.L #n,SP
  if (w0 == 0x9EFC || w0 == 0x9FFC) return true;
  // LINK An,#d
  if ((w0 & 0xFFF8) == 0x4E50) return true;
  // MOVEM to -(SP) that saves at least one register a callee must preserve.
  if ((w0 == 0x48E7 || w0 == 0x48A7) && (w1 & 0x3F3E) != 0) return true;
  // MOVEA.L A0,An, then another MOVEA.L, a load through A0, a save or a MOVEQ.
  if ((w0 & 0xF1FF) == 0x2048 &&
      ((w1 & 0xF1C0) == 0x2040 || (w1 & 0xF1FF) == 0x2068 || w1 == 0x48E7 ||
       (w1 >= 0x7000 && w1 <= 0x7FFF))) {
    return true;
  }
  // MOVEA.L d(A0),An, then a move, a save or another load through A0.
  if ((w0 & 0xF1FF) == 0x2068 && n >= 6 &&
      ((w2 & 0xF1C0) == 0x2040 || w2 == 0x48E7 || (w2 & 0xF1FF) == 0x2068 ||
       (w2 & 0xD000) == 0x1000)) {
    return true;
  }
  // SUBQ #n,SP, then a frame or a save.
  if (((w0 & 0xF1FF) == 0x514F || (w0 & 0xF1FF) == 0x518F) &&
      (w1 == 0x9EFC || w1 == 0x9FFC || w1 == 0x48A7 || w1 == 0x48E7 ||
       (w1 & 0xFFF8) == 0x4E50 || (w1 & 0xFFB0) == 0x2F00)) {
    return true;
  }
  // MOVEQ #n,D0, then MOVEA.L A0,An or MOVEA.L d(A0),An: the mask drops the
  // one bit in which the two differ.
  if ((w0 >> 8) == 0x70 && (w1 & 0xF1DF) == 0x2048) return true;
  // PEA, LEA or MOVEA.L of an absolute long, then a call.
  if (n >= 12 && (w0 == 0x4879 || (w0 & 0xF1FF) == 0x41F9 || (w0 & 0xF1FF) == 0x2079) &&
      (w3 == 0x4EB9 || (w3 >> 8) == 0x61)) {
    return true;
  }
  return false;
}

bool has_short_immediate(std::string_view mnemonic) {
  const std::size_t dot = mnemonic.find('.');
  const std::string base = vq::ascii_uppercase(mnemonic.substr(0, dot));
  const std::string suffix =
      dot == std::string_view::npos ? std::string() : vq::ascii_uppercase(mnemonic.substr(dot + 1));
  if (listed(kShortImmediateBases, base)) return true;
  if (mnemonic_is(base, "LINK")) return suffix != "L";
  return suffix == "B" || suffix == "W";
}

std::size_t short_branch_ladder_length(std::span<const std::uint8_t> bytes, std::uint32_t address) {
  std::optional<std::uint64_t> target;
  std::size_t n = 0;
  for (; n + 2 <= bytes.size(); n += 2) {
    const std::uint8_t op = bytes[n];
    const std::uint8_t disp = bytes[n + 1];
    // BRA.S or BSR.S: an 8-bit displacement, not 0 (a word one follows)
    // and not $FF (a long one follows on later processors), even.
    if ((op != 0x60 && op != 0x61) || disp == 0 || disp == 0xFF || (disp & 1) != 0) break;
    const std::uint64_t to = std::uint64_t{address} + n + 2 + static_cast<std::int8_t>(disp);
    if (target && *target != to) break;
    target = to;
  }
  if (n / 2 < kShortBranchLadderMin || *target < std::uint64_t{address} + n) return 0;
  return n;
}

std::size_t smooth_word_table_length(std::span<const std::uint8_t> bytes, std::uint32_t address) {
  const std::size_t count = bytes.size() / 2;
  if (count < kSmoothTableMin || short_branch_ladder_length(bytes, address) != 0) return 0;
  const auto word = [&](std::size_t i) {
    return static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  };
  const bool rising = word(1) > word(0);
  std::size_t n = 1;
  while (n < count && word(n) != word(n - 1) && (word(n) > word(n - 1)) == rising) ++n;
  return n < kSmoothTableMin ? 0 : 2 * n;
}

}  // namespace zuviz
