/*
 * Turns the bytes of a code image into decoded instructions and answers simple questions about
 * them. The address-based entry points first check the address against the image, then hand on the
 * bytes from there to its end, so an instruction can be cut short by the image but not read past
 * it. decode_insn_at stands in front of the decoder and picks out Line-A words before the decoder
 * sees them. The later functions work on a finished record: they reshape it for timing, price it,
 * or tell whether a sweep may step over it.
 */
#include "input/decode_front.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "core/dis_options.hpp"
#include "input/data_like.hpp"
#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"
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

// Line-A words are the Atari's graphics traps: the TOS dispatches $A000 to
// $A00F, so those read as one call each rather than as unknown data.
void put_line_a_call(DecodedInstruction& insn, std::span<const std::uint8_t> bytes, std::uint32_t address,
                     std::uint16_t w) {
  // The record arrives unfilled from decode_insn_at, so it is first given default values
  // throughout; the lines below set just the fields in which this call differs, and the other
  // operands and bytes keep their defaults.
  insn = DecodedInstruction();
  // The low four bits are the call number: $A009 gives the operand 9.
  insn.operands[0] = vq::m68k::Immediate{static_cast<std::uint32_t>(w & 15u)};
  insn.mnemonic = "LINEA";
  insn.address = address;
  insn.bytes[0] = bytes[0];
  insn.bytes[1] = bytes[1];
  insn.length = 2;
  insn.mnemonic_class = MnemonicClass::ALine;
  insn.size = vq::m68k::InstructionSize::none();
  insn.status = vq::m68k::kStatusComplete;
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
  // One record, made in the caller's slot and filled there by the decoder.
  DecodedInstruction insn(DecodedInstruction::ToBeFilled{});
  // The length is tested first because two bytes are read to form the word; a single trailing byte
  // goes straight to the decoder. ColdFire is left out because it uses the $A000 line for its MAC
  // instructions.
  if (bytes.size() >= 2 && cpu != CpuModel::ColdFire) {
    const auto w = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    if (w >= kLineAFirst && w <= kLineALast) {
      put_line_a_call(insn, bytes, address, w);
      return insn;
    }
  }
  vq::m68k::decode_instruction_into(insn, bytes, address, cpu, fpu, vq::m68k::LaterForms::As68030);
  return insn;
}

std::optional<DecodedInstruction> decode_at_with_models(const CodeImage& image,
                                                        std::uint32_t address, CpuModel cpu,
                                                        FpuKind fpu) {
  // Testing against the base first keeps the unsigned subtraction below from wrapping to a huge
  // offset.
  if (address < image.base) return std::nullopt;
  const std::size_t offset = address - image.base;
  // One remaining byte is enough to pass here, unlike in decode_plain_at, which wants a whole
  // word; the result may then be a record whose status is not complete.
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
  // The offset is known to be inside the image before the subtraction, so the count of remaining
  // bytes cannot wrap. With 10 bytes, offset 8 passes and offset 9 does not.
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
  // The no-size code is matched before the threshold test, so its numeric place relative to
  // kSizeFloatBase does not matter. Of the rest, code 1 becomes class 0, index 1, and
  // kSizeFloatBase + 2 becomes class 1, index 2.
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
  // This relies on the order of the MnemonicClass enumerators: everything from Cas to Movclr, both
  // included, is unpriced. A class added to the enumeration is therefore priced or not by where it
  // is placed.
  return id < static_cast<unsigned>(MnemonicClass::Cas) ||
         id > static_cast<unsigned>(MnemonicClass::Movclr);
}

std::optional<std::uint32_t> instruction_cycle_count(const DecodedInstruction& insn,
                                                     CpuModel cpu) {
  // Asking timing_covers first keeps the total from being reported for a class or processor that
  // the model does not price.
  if (!timing_covers(insn.mnemonic_class, cpu)) return std::nullopt;
  // The timing reads the decoder's own size field, which carries the same
  // integer/floating/none split as the timing record's size class and index.
  return vq::m68k::instruction_timing(insn, cpu).total;
}

bool changes_flow(const DecodedInstruction& insn) {
  return vq::m68k::flow_of(insn.mnemonic_class) != vq::m68k::FlowKind::Next;
}

bool is_quiet_step(const DecodedInstruction& insn) {
  // QuietSteps keeps the length in words in four bits, so 15 words is the most it can hold.
  static_assert(vq::m68k::kMaxInstructionBytes / 2 < 16, "a length in words fits four bits");
  // The length must be even and at least 2 because QuietSteps stores half of it: 6 bytes are kept
  // as 3, an odd length would lose a byte, and 0 would read as nothing kept.
  if (insn.status != vq::m68k::kStatusComplete || insn.holds_data_word() || insn.length < 2 ||
      insn.length % 2 != 0) {
    return false;
  }
  // Returns, jumps and calls move on elsewhere.
  switch (vq::m68k::flow_of(insn.mnemonic_class)) {
    case vq::m68k::FlowKind::Return:
    case vq::m68k::FlowKind::Jump:
    case vq::m68k::FlowKind::Call: return false;
    default: break;
  }
  // A move of an immediate onto the stack pushes it: a handler's address.
  const bool push = insn.operands[0].is<vq::m68k::AddrPreDec>() ||
                    insn.operands[1].is<vq::m68k::AddrPreDec>();
  // Just the first two operand slots are examined; an address in a later slot does not stop the
  // instruction from being quiet.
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
        // An immediate alone is harmless, so MOVE.L #n,D0 stays quiet while MOVE.L #n,-(A7) does
        // not. Which address register is decremented is not looked at, so any predecrement operand
        // counts as a push.
        if (push) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// Each byte of the record covers four bytes of text, and the extra one takes in a remainder: 10
// bytes of text get 3 entries. It also leaves the record of an empty text non-empty, which is how
// serves() tells it from a default or released one. The text pointer is kept for comparison and
// not owned.
QuietSteps::QuietSteps(std::span<const std::uint8_t> text, std::uint32_t base, CpuModel cpu,
                       FpuKind fpu)
    : data_(text.data()), size_(text.size()), base_(base), cpu_(cpu), fpu_(fpu),
      words_(text.size() / 4 + 1, 0) {}

bool inside_instruction(const vq::m68k::DecodedInstruction& insn, std::uint32_t length,
                        std::uint32_t a) {
  // The first test also guards the subtraction from wrapping. For an instruction at $100 and a
  // length of 4, $101 to $103 are inside, while $100 and $104 are not. The length is the caller's
  // and need not equal insn.length.
  return a > insn.address && a - insn.address < length;
}

}  // namespace zuviz
