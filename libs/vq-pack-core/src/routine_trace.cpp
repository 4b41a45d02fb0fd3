#include "vq/pack/routine_trace.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vq::pack {
namespace {

std::string code_point_label(std::uint16_t point) { return fmt::format("_L{:04X}", point); }

}  // namespace

std::string routine_step_text(RoutineStep step) {
  switch (step.kind) {
    case RoutineStepKind::Literal: return "_L0E56 literal";
    case RoutineStepKind::Drain: return "_L0EB2 drain";
    case RoutineStepKind::Finish: return "_L0EBE finish";
    case RoutineStepKind::RunLengthBracket: return fmt::format("_L0EDA run-length bracket {}", step.argument);
    case RoutineStepKind::OffsetBracket: return fmt::format("_L0F3A offset bracket {}", step.argument);
    case RoutineStepKind::LengthBracket: return fmt::format("_L0F94 length bracket {}", step.argument);
    case RoutineStepKind::Offset: break;
  }
  return step.argument != 0 ? "_L0F74 long (10-bit)" : "_L0F74 short (7-bit)";
}

std::string step_point_label(StepPoint point) {
  switch (point) {
    case StepPoint::Literal: return code_point_label(0x0E56);
    case StepPoint::Drain: return code_point_label(0x0EB2);
    case StepPoint::RunLengthBracket: return code_point_label(0x0EDA);
    case StepPoint::OffsetBracket: return code_point_label(0x0F3A);
    case StepPoint::Offset: return code_point_label(0x0F74);
    case StepPoint::LengthBracket: return code_point_label(0x0F94);
    case StepPoint::Finish: break;
  }
  return code_point_label(0x0EBE);
}

std::string scan_point_label(bool second_point) { return code_point_label(second_point ? 0x0E72 : 0x0E42); }

std::string scan_trace_text(const ScanTrace& trace) {
  // Fields pad on the right and never cut a longer number.
  return fmt::format("{} scan={:<4} D4={:<5} B1F50={:<5} B1F56={}", scan_point_label(trace.second_point), trace.scan,
                     trace.d4, trace.b1f50, trace.b1f56);
}

std::uint16_t push_coded_bit(std::vector<std::uint16_t>& list, bool bit, std::uint16_t p) {
  const auto entry = static_cast<std::uint16_t>((bit ? 0x8000u : 0u) | (p & 0x7FFFu));
  list.push_back(entry);
  return entry;
}

double add_bit_cost(double& total, bool bit, std::uint16_t p) {
  int f = bit ? p : 256 - static_cast<int>(p);
  if (f <= 0) f = 1;
  total += std::log2(256.0 / static_cast<double>(f));
  return total;
}

const std::array<double, 257>& bit_cost_table() {
  // A function-local static: concurrent first uses wait for the one build.
  static const std::array<double, 257> table = [] {
    std::array<double, 257> t{};
    t[1] = 8.0;
    for (int k = 2; k <= 255; ++k) t[k] = std::log2(256.0 / static_cast<double>(k));
    return t;
  }();
  return table;
}

}  // namespace vq::pack
