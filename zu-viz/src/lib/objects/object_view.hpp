// The styled `--inspect` view of a relocatable object: an overview, the
// section, symbol and relocation tables, the functions and their cycle
// costs, string candidates and the CPU requirements, each as the inspect
// list asks for it, always in one fixed order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/min_cpu.hpp"
#include "classify/string_candidates.hpp"
#include "core/pipeline_records.hpp"
#include "report/inspect_selection.hpp"
#include "report/program_report.hpp"
#include "report/view_rows.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {

// What the view shows of one object beside its rows; an absent list is an
// analysis the run did not make.
struct ObjectViewFacts {
  std::string_view format_name;  // "DRI m68k", "a.out OMAGIC m68k", "GST m68k", "ELF32-BE m68k"
  std::uint16_t type_code = 1;   // 1 relocatable, 2 executable, 3 shared object
  std::uint32_t entry = 0;       // 0: none
  std::optional<std::vector<FunctionRecord>> functions;
  std::optional<std::vector<CycleEntry>> cycles;
  vq::m68k::CpuModel cycle_model = vq::m68k::CpuModel::M68000;  // what the cycle totals time
  std::optional<std::vector<StringCandidate>> strings;
  std::optional<CpuReport> cpu;
};

// A type code other than 1, 2 and 3 gives the single unstyled line
// "=== ELF32-BE (unknown e_type N) ===".
std::string inspect_object_view(const ObjectViewFacts& facts, const InspectSelection& selection,
                                const vq::link::ObjectRows& rows, ViewStyle style);

}  // namespace zuviz
