// Instruction pairing on the 68000 and 68010: some pairs of consecutive
// instructions overlap on the bus and together cost 4 cycles less than their
// two timings. Instruction families fall into 41 pairing classes; a 41 by 41
// table says which ordered pairs of classes can pair at all, and the bus
// phase of the two timings says whether a given pair does. The listing's
// cycle comments apply the same rule inline.
#pragma once

#include <cstdint>

namespace vq::m68k {

struct DecodedInstruction;
enum class CpuModel : std::uint8_t;
enum class MnemonicClass : std::uint8_t;

inline constexpr std::uint8_t kPairingClassCount = 41;
// The class of every family that never pairs.
inline constexpr std::uint8_t kNoPairingClass = 40;

// The pairing class (0 to 40) of an instruction family.
std::uint8_t pairing_class(MnemonicClass cls);

// Whether an instruction of pairing class `first` followed by one of class
// `second` can pair; false for classes outside 0 to 40.
bool pairing_classes_pair(std::uint8_t first, std::uint8_t second);

// The bus phase an instruction's indexed operands add: 2 for each of the
// first two operands that is d8(An,Xn) or d8(PC,Xn); for CMP only the
// second operand counts (its timing already prices an indexed source).
std::uint32_t index_alignment(const DecodedInstruction& insn);

// 4 when `first` followed by `second` pairs on `model`, else 0. Only the
// 68000 and the 68010 pair.
std::uint32_t pairing_gain(const DecodedInstruction& first, const DecodedInstruction& second, CpuModel model);

}  // namespace vq::m68k
