/*
 * Decodes the indexed addressing modes, whose extension word is read differently from model to
 * model, and finishes whatever decode_ea_in_line turns away. decode_memory_ea_into tries the
 * in-line path first and passes only mode 6 and mode 7 register 3 on to decode_indexed_into. The
 * reader is the shared state: words are taken in stream order, and its position afterwards marks
 * the end of the operand's extension words.
 */
#include "decode/ea.hpp"

namespace vq::m68k::detail {
namespace {

// Example: 0x3C00 gives register 3 of the data file, long, with scale field 2, so a factor of 1 <<
// 2 = 4, or 1 when the scale is not honoured.
constexpr IndexReg index_of(std::uint16_t x, bool honour_scale) {
  return IndexReg{static_cast<std::uint8_t>((x >> 15) & 1u), static_cast<std::uint8_t>((x >> 12) & 7u),
                  static_cast<std::uint8_t>((x >> 11) & 1u),
                  static_cast<std::uint8_t>(honour_scale ? 1u << ((x >> 9) & 3u) : 1u), false};
}

// Fields 0 and 1 read nothing and give 0.
std::int32_t full_displacement(ExtReader& in, unsigned field) {
  if (field == 2) return static_cast<std::int16_t>(in.word());
  if (field == 3) return static_cast<std::int32_t>(in.longword());
  return 0;
}

}  // namespace

void decode_indexed_into(Operand& out, ExtReader& in, bool pc_relative, unsigned reg,
                         CpuModel model) {
  // Must be taken before the word is read: PC-relative displacements count from the extension word
  // itself.
  const std::uint32_t base = in.next_address();
  const std::uint16_t x = in.word();
  const bool up_020 = model >= CpuModel::M68020 && model <= CpuModel::M68060;

  if (up_020 && (x & 0x0100) != 0) {
    // The base displacement precedes the outer one in the stream.
    const std::int32_t bd = full_displacement(in, (x >> 4) & 3u);
    std::optional<std::int32_t> outer;
    const unsigned od = x & 3u;
    if (od >= 2) outer = full_displacement(in, od);
    const IndexReg idx = (x & 0x40) != 0 ? IndexReg::none() : index_of(x, true);
    if (pc_relative) {
      put_operand(out, PcIdx{base + static_cast<std::uint32_t>(bd), idx});
      return;
    }
    const auto an = (x & 0x80) != 0 ? kSuppressedBase : static_cast<std::uint8_t>(reg);
    put_operand(out, AddrIdx{an, idx, bd, outer, outer.has_value()});
    return;
  }

  // ColdFire indexes are long-sized and brief only.
  if (model == CpuModel::ColdFire && !((x & 0x0800) != 0 && (x & 0x0100) == 0)) {
    put_operand(out, RawWord{x});
    return;
  }

  // The 68000 and 68010 ignore the scale bits and bit 8.
  const bool honour_scale = model >= CpuModel::M68020;
  const IndexReg idx = index_of(x, honour_scale);
  // Sign-extended: 0xFE is -2.
  const std::int32_t disp = static_cast<std::int8_t>(x & 0xFF);
  if (pc_relative) {
    put_operand(out, PcIdx{base + static_cast<std::uint32_t>(disp), idx});
  } else {
    put_operand(out, AddrIdx{static_cast<std::uint8_t>(reg), idx, disp, std::nullopt, false});
  }
}

void decode_memory_ea_into(Operand& out, ExtReader& in, unsigned mode, unsigned reg, unsigned size,
                           CpuModel model) {
  // A false return has read nothing, so the indexed decoder starts at the first extension word.
  if (decode_ea_in_line(out, in, mode, reg, size)) return;
  const bool pc_relative = (mode & 7u) == 7;
  decode_indexed_into(out, in, pc_relative, pc_relative ? 0 : reg & 7u, model);
}

bool is_control_operand(const Operand& op) {
  switch (op.tag()) {
    case Operand::kAddrInd:
    case Operand::kAddrDisp:
    case Operand::kAddrIdx:
    case Operand::kAbsShort:
    case Operand::kAbsLong:
    case Operand::kPcDisp:
    case Operand::kPcIdx: return true;
    default: return false;
  }
}

}  // namespace vq::m68k::detail
