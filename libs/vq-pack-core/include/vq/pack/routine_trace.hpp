// Diagnostics of one 68000 packer routine, named by the code points of its
// listing ("_L" and four hexadecimal digits), and the two small forms of the
// VQ-SIZE bit coder: the coded-bit list entry and the cost of a coded bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vq::pack {

// The kinds of step the routine takes, by the code point that takes them.
enum class RoutineStepKind : std::uint8_t {
  Literal = 0,          // $0E56
  Drain = 1,            // $0EB2
  Finish = 2,           // $0EBE
  RunLengthBracket = 3, // $0EDA, with a bracket number
  OffsetBracket = 4,    // $0F3A, with a bracket number
  LengthBracket = 5,    // $0F94, with a bracket number
  Offset = 6,           // $0F74, with the long flag
};

struct RoutineStep {
  RoutineStepKind kind = RoutineStepKind::Literal;
  // The bracket number of the three bracket kinds; for Offset, non-zero when
  // the offset is the long (10-bit) one.
  std::uint8_t argument = 0;
};

// The same seven code points numbered in another order: 0 $0E56, 1 $0EB2,
// 2 $0EDA, 3 $0F3A, 4 $0F74, 5 $0F94, 6 $0EBE.
enum class StepPoint : std::uint8_t {
  Literal = 0,
  Drain = 1,
  RunLengthBracket = 2,
  OffsetBracket = 3,
  Offset = 4,
  LengthBracket = 5,
  Finish = 6,
};

// One visit of the routine's scan, at $0E42 or (second point) $0E72.
struct ScanTrace {
  std::uint32_t scan = 0;
  std::int32_t d4 = 0;
  std::int32_t b1f50 = 0;  // the long at $B1F50
  std::int16_t b1f56 = 0;  // the word at $B1F56
  bool second_point = false;
};

std::string routine_step_text(RoutineStep step);
std::string step_point_label(StepPoint point);
std::string scan_point_label(bool second_point);
std::string scan_trace_text(const ScanTrace& trace);

// Appends a coded bit with p, the probability in 256ths that the bit is set:
// the bit in bit 15, p in bits 0 to 14. Returns the entry.
std::uint16_t push_coded_bit(std::vector<std::uint16_t>& list, bool bit, std::uint16_t p);

// Adds the cost in bits of coding `bit` at probability p/256 to `total` and
// returns the new total.
double add_bit_cost(double& total, bool bit, std::uint16_t p);

// The cost in bits of an event of probability k/256, for k of 0 to 256:
// entry 1 is 8 exactly, entry 256 (a certain event) and entry 0 (a
// placeholder) are 0. Built on first use, shared read-only.
const std::array<double, 257>& bit_cost_table();

}  // namespace vq::pack
