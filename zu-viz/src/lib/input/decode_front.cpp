#include "input/decode_front.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/dis_options.hpp"
#include "input/data_like.hpp"
#include "vq/m68k/timing.hpp"

namespace zuviz {

namespace {

using vq::m68k::CpuModel;
using vq::m68k::DecodedInstruction;
using vq::m68k::FpuKind;
using vq::m68k::MnemonicClass;
using vq::m68k::Operand;

constexpr std::uint16_t kLineAFirst = 0xA000;
constexpr std::uint16_t kLineALast = 0xA00F;

bool is_bit_field_word(std::uint16_t w) { return (w & 0xF8C0u) == 0xE8C0u; }
bool is_long_mul_div_word(std::uint16_t w) { return w >= 0x4C00 && w <= 0x4C7F; }

// Line-A words are the Atari's graphics traps: the TOS dispatches $A000 to
// $A00F, so those read as one call each rather than as unknown data.
DecodedInstruction line_a_call(std::span<const std::uint8_t> bytes, std::uint32_t address,
                               std::uint16_t w) {
  DecodedInstruction insn;
  insn.operands[0] = vq::m68k::Immediate{static_cast<std::uint32_t>(w & 15u)};
  insn.mnemonic = "LINEA";
  insn.address = address;
  insn.bytes[0] = bytes[0];
  insn.bytes[1] = bytes[1];
  insn.length = 2;
  insn.mnemonic_class = MnemonicClass::ALine;
  insn.size = vq::m68k::InstructionSize::none();
  insn.status = vq::m68k::kStatusComplete;
  return insn;
}

bool is_indexed(std::uint8_t tag) {
  return tag == Operand::kAddrIdx || tag == Operand::kPcIdx || tag == Operand::kPcIdxEnc;
}

// Mnemonics whose immediate operand is packed into the opcode word, so no
// extension word lies in front of the next operand's.
constexpr std::array<std::string_view, 15> kQuickImmediateMnemonics = {
    "ASL", "ASR",  "LSL", "LSR",   "ROL",   "ROR",   "ROXL", "ROXR",
    "ADDQ", "SUBQ", "TRAP", "BKPT", "MOVEQ", "MOV3Q", "LINEA"};

// Byte offset, from the first extension word, at which the second operand's
// extension words start.
std::size_t second_extension_offset(const DecodedInstruction& insn) {
  const Operand& first = insn.operands[0];
  switch (first.tag()) {
    case Operand::kAddrDisp:
    case Operand::kAbsShort:
    case Operand::kAddrIdx:
    case Operand::kPcDisp:
    case Operand::kPcIdx:
    case Operand::kPcIdxEnc:
      return 4;
    case Operand::kAbsLong:
      return 6;
    case Operand::kImmediate: {
      const std::string_view text = insn.mnemonic;
      if (std::find(kQuickImmediateMnemonics.begin(), kQuickImmediateMnemonics.end(), text) !=
          kQuickImmediateMnemonics.end()) {
        return 2;
      }
      if (size_code(insn) == kSizeLong) return 6;
      return first.get<vq::m68k::Immediate>()->value < 0x10000 ? 4 : 6;
    }
    default:
      return 2;
  }
}

// Whether an index extension word of the instruction is in the full format
// (bit 8 set), which only the 68020 and later understand.
bool has_full_format_index(const DecodedInstruction& insn, std::span<const std::uint8_t> bytes) {
  // MOVEM's register mask comes first.
  const std::size_t k = insn.mnemonic_class == MnemonicClass::Movem ? 2 : 0;
  if (is_indexed(insn.operands[0].tag()) && k + 3 < bytes.size() && (bytes[k + 2] & 1u) != 0) {
    return true;
  }
  if (!is_indexed(insn.operands[1].tag())) return false;
  const std::size_t at = k + second_extension_offset(insn);
  return at + 1 < bytes.size() && (bytes[at] & 1u) != 0;
}

// Bytes of a bit-field instruction's effective-address extension, by mode and
// register field; 0 where the operand has none.
std::size_t bit_field_ea_extension(unsigned mode, unsigned reg) {
  if (mode == 5 || mode == 6) return 2;
  if (mode != 7) return 0;
  switch (reg) {
    case 0: return 2;  // (xxx).W
    case 1: return 4;  // (xxx).L
    case 2: return 2;  // (d16,PC)
    case 3: return 2;  // (d8,PC,Xn)
    default: return 0;
  }
}

// Makes sure the length of a bit-field instruction covers the opcode word,
// the bit-field word and its memory operand's extension. An instruction that
// needs more bytes than the input has is marked as no instruction, so that
// nobody steps past the buffer on its length.
void complete_bit_field_length(DecodedInstruction& insn, std::span<const std::uint8_t> bytes,
                               unsigned mode, unsigned reg) {
  const std::size_t ext = bit_field_ea_extension(mode, reg);
  if (ext == 0) return;
  const std::size_t needed = std::min<std::size_t>(4 + ext, vq::m68k::kMaxInstructionBytes);
  if (insn.length < needed) {
    const std::size_t have = std::min(needed, bytes.size());
    std::copy_n(bytes.begin(), have, insn.bytes.begin());
    std::fill(insn.bytes.begin() + static_cast<std::ptrdiff_t>(have), insn.bytes.end(), 0);
    insn.length = static_cast<std::uint8_t>(needed);
  }
  if (bytes.size() < insn.length) insn.status = vq::m68k::kStatusNotInstruction;
}

// The two decodes that keep working on the record return only it, so that
// it is built in the caller's slot: the passes decode millions of
// instructions, and a copy of the record on the way out cost a fifth of the
// decode.
DecodedInstruction decode_bit_field(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                    FpuKind fpu, unsigned mode, unsigned reg) {
  DecodedInstruction insn = pack_decoded_insn(bytes, address, CpuModel::M68030, fpu);
  complete_bit_field_length(insn, bytes, mode, reg);
  return insn;
}

// The 68030 reading of an instruction whose index word is in the full
// format. Out of line and rare: the record it decodes aside and copies in
// gave every decode a frame of its size and its saves.
[[gnu::noinline]] void redecode_full_format_index(DecodedInstruction& insn,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::uint32_t address, FpuKind fpu) {
  insn = pack_decoded_insn(bytes, address, CpuModel::M68030, fpu);
}

// Every word that is no Line-A call, no long multiply or divide, no bit field
// and no ColdFire instruction: all but a few decodes of a run. One call of
// the decoder into the caller's slot, and the full-format check after it.
DecodedInstruction decode_with_index_check(std::span<const std::uint8_t> bytes,
                                           std::uint32_t address, CpuModel cpu, FpuKind fpu) {
  DecodedInstruction insn = pack_decoded_insn(bytes, address, cpu, fpu);
  if (cpu != CpuModel::M68030 && has_full_format_index(insn, bytes)) {
    redecode_full_format_index(insn, bytes, address, fpu);
  }
  return insn;
}

// The other forms, out of line so that the common path keeps a small frame.
[[gnu::noinline]] DecodedInstruction decode_special_insn(std::span<const std::uint8_t> bytes,
                                                         std::uint32_t address, CpuModel cpu,
                                                         FpuKind fpu) {
  if (bytes.size() < 2) return pack_decoded_insn(bytes, address, cpu, fpu);

  const auto w = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  const unsigned h = bytes[1];
  const unsigned mode = (h >> 3) & 7u;
  const unsigned reg = h & 7u;
  const bool coldfire = cpu == CpuModel::ColdFire;

  if (!coldfire && w >= kLineAFirst && w <= kLineALast) return line_a_call(bytes, address, w);

  if (is_long_mul_div_word(w) && (mode != 1 && (mode != 7 || reg < 5))) {
    return pack_decoded_insn(bytes, address, coldfire ? CpuModel::ColdFire : CpuModel::M68030, fpu);
  }
  if (coldfire) return pack_decoded_insn(bytes, address, cpu, fpu);

  if (is_bit_field_word(w)) return decode_bit_field(bytes, address, fpu, mode, reg);
  return decode_with_index_check(bytes, address, cpu, fpu);
}

// Decodes when the optional asks for its value: the record is then built in
// the optional itself instead of being decoded aside and copied in whole.
struct DecodedInPlace {
  std::span<const std::uint8_t> bytes;
  std::uint32_t address;
  CpuModel cpu;
  FpuKind fpu;
  operator DecodedInstruction() const {  // NOLINT: converts on purpose
    return decode_insn_at(bytes, address, cpu, fpu);
  }
};

struct PlainDecodedInPlace {
  std::span<const std::uint8_t> bytes;
  std::uint32_t address;
  operator DecodedInstruction() const {  // NOLINT: converts on purpose
    return decode_insn_without_fpu(bytes, address, CpuModel::M68000);
  }
};

}  // namespace

DecodedInstruction decode_insn_at(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                  CpuModel cpu, FpuKind fpu) {
  // The words that need more than one plain decode are picked out by the
  // opcode word alone; a long multiply or divide word with a mode that has
  // no such form goes the long way too, to the same plain decode.
  if (bytes.size() >= 2 && cpu != CpuModel::ColdFire) {
    const auto w = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    if ((w < kLineAFirst || w > kLineALast) && !is_long_mul_div_word(w) && !is_bit_field_word(w)) {
      return decode_with_index_check(bytes, address, cpu, fpu);
    }
  }
  return decode_special_insn(bytes, address, cpu, fpu);
}

std::optional<DecodedInstruction> decode_at_with_models(const CodeImage& image,
                                                        std::uint32_t address, CpuModel cpu,
                                                        FpuKind fpu) {
  if (address < image.base) return std::nullopt;
  const std::size_t offset = address - image.base;
  if (offset >= image.bytes.size()) return std::nullopt;
  return std::optional<DecodedInstruction>(
      std::in_place, DecodedInPlace{image.bytes.subspan(offset), address, cpu, fpu});
}

std::optional<DecodedInstruction> decode_at_with_options(const CodeImage& image,
                                                         std::uint32_t address,
                                                         const DisOptions& options) {
  return decode_at_with_models(image, address, options.cpu, options.fpu);
}

DecodedInstruction decode_bare_insn(std::span<const std::uint8_t> bytes, std::uint32_t address, CpuModel cpu,
                                    FpuKind fpu) {
  return pack_decoded_insn(bytes, address, cpu, fpu);
}

std::optional<DecodedInstruction> decode_plain_at(const CodeImage& image, std::uint32_t address) {
  if (address < image.base) return std::nullopt;
  const std::size_t offset = address - image.base;
  if (offset >= image.bytes.size() || image.bytes.size() - offset < 2) return std::nullopt;
  return std::optional<DecodedInstruction>(
      std::in_place, PlainDecodedInPlace{image.bytes.subspan(offset), address});
}

TimingRecord convert_decoded_instruction(const DecodedInstruction& insn) {
  TimingRecord rec;
  rec.operands = insn.operands;
  rec.mnemonic = insn.mnemonic;
  rec.address = insn.address;
  rec.bytes = insn.bytes;
  rec.length = insn.length;
  rec.mnemonic_class = insn.mnemonic_class;
  rec.status = insn.status;
  const std::uint8_t code = size_code(insn);
  if (code == kSizeNone) {
    rec.size_class = 2;
    rec.size_index = 0;
  } else if (code >= kSizeFloatBase) {
    rec.size_class = 1;
    rec.size_index = static_cast<std::uint8_t>(code - kSizeFloatBase);
  } else {
    rec.size_class = 0;
    rec.size_index = code;
  }
  return rec;
}

std::optional<TimingRecord> decode_converted_at(const CodeImage& image, std::uint32_t address,
                                                const DisOptions& options) {
  const auto insn = decode_at_with_options(image, address, options);
  if (!insn) return std::nullopt;
  return convert_decoded_instruction(*insn);
}

bool timing_covers(MnemonicClass cls, CpuModel cpu) {
  if (cpu == CpuModel::ColdFire) return false;
  const auto id = static_cast<unsigned>(cls);
  if (cls == MnemonicClass::Illegal || cls == MnemonicClass::Bkpt ||
      cls == MnemonicClass::FLine) {
    return false;
  }
  return id < static_cast<unsigned>(MnemonicClass::Cas) ||
         id > static_cast<unsigned>(MnemonicClass::Movclr);
}

std::optional<std::uint32_t> instruction_cycle_count(const DecodedInstruction& insn,
                                                     CpuModel cpu) {
  if (!timing_covers(insn.mnemonic_class, cpu)) return std::nullopt;
  // The timing reads the decoder's own size field, which carries the same
  // integer/floating/none split as the timing record's size class and index.
  return vq::m68k::instruction_timing(insn, cpu).total;
}

bool changes_flow(const DecodedInstruction& insn) {
  switch (insn.mnemonic_class) {
    case MnemonicClass::Bra:
    case MnemonicClass::Bsr:
    case MnemonicClass::Bcc:
    case MnemonicClass::Dbcc:
    case MnemonicClass::Jmp:
    case MnemonicClass::Jsr:
    case MnemonicClass::Rts:
    case MnemonicClass::Rtr:
    case MnemonicClass::Rte:
    case MnemonicClass::Rtd:
    case MnemonicClass::Trapv:
    case MnemonicClass::Trap:
    case MnemonicClass::Stop:
    case MnemonicClass::Reset:
    case MnemonicClass::Illegal:
      return true;
    default:
      return false;
  }
}

bool is_quiet_step(const DecodedInstruction& insn) {
  static_assert(vq::m68k::kMaxInstructionBytes / 2 < 16, "a length in words fits four bits");
  if (insn.status != vq::m68k::kStatusComplete || insn.holds_data_word() || insn.length < 2 ||
      insn.length % 2 != 0) {
    return false;
  }
  switch (insn.mnemonic_class) {
    case MnemonicClass::Rts:
    case MnemonicClass::Rte:
    case MnemonicClass::Rtr:
    case MnemonicClass::Rtd:
    case MnemonicClass::Bra:
    case MnemonicClass::Jmp:
    case MnemonicClass::Jsr:
      return false;
    default:
      break;
  }
  if (mnemonic_begins(insn.mnemonic, "JMP") || mnemonic_begins(insn.mnemonic, "JSR")) return false;
  // A move of an immediate onto the stack pushes it: a handler's address.
  const bool push = insn.operands[0].is<vq::m68k::AddrPreDec>() ||
                    insn.operands[1].is<vq::m68k::AddrPreDec>();
  for (std::size_t slot = 0; slot < 2; ++slot) {
    switch (insn.operands[slot].tag()) {
      case Operand::kBranchTarget:
      case Operand::kAbsShort:
      case Operand::kAbsLong:
      case Operand::kPcDisp:
      case Operand::kPcIdx:
      case Operand::kPcIdxEnc:
      case Operand::kSym:
      case Operand::kSymPc:
      case Operand::kSymBase:
        return false;
      case Operand::kImmediate:
        if (push) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

QuietSteps::QuietSteps(std::span<const std::uint8_t> text, std::uint32_t base, CpuModel cpu,
                       FpuKind fpu)
    : data_(text.data()), size_(text.size()), base_(base), cpu_(cpu), fpu_(fpu),
      words_(text.size() / 4 + 1, 0) {}

bool inside_instruction(const vq::m68k::DecodedInstruction& insn, std::uint32_t length,
                        std::uint32_t a) {
  return a > insn.address && a - insn.address < length;
}

}  // namespace zuviz
