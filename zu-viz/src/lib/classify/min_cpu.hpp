// Which processor a piece of code needs, found by following its control
// flow from known entries. The walk decodes with a permissive model (68040,
// or ColdFire when the run asks for it) so that later processors'
// instructions are recognised rather than refused, and it keeps the
// instructions of a walk only when the walk ended the way real code ends:
// data read as code must not raise the reported processor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/tos_program.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// One instruction that needs more than a 68000, or an FPU instruction.
struct CpuRequirement {
  std::uint32_t address = 0;
  std::string mnemonic;
  std::string min_cpu;  // a level name, or "68881/2" for an FPU instruction of the 68000 level
  std::string reason;

  friend bool operator==(const CpuRequirement&, const CpuRequirement&) = default;
};

struct CpuReport {
  std::string min_cpu = "68000";
  bool requires_fpu = false;
  std::uint64_t total_insns = 0;
  std::uint64_t non_68000_count = 0;
  std::vector<CpuRequirement> non_68000_insns;  // ascending by address
  std::uint64_t covered_bytes = 0;
  std::uint64_t section_bytes = 0;

  friend bool operator==(const CpuReport&, const CpuReport&) = default;
};

// What a caller knows about one address of a section. Only bit 0 of each
// flag counts.
struct CpuSeed {
  std::uint32_t has_end = 0;   // `end` is known
  std::uint32_t end = 0;       // exclusive end of the item that starts here
  std::uint32_t address = 0;
  std::uint8_t boundary = 0;   // another item starts here
  std::uint8_t entry = 0;      // code may start here
};

// A section of `length` bytes (at most what `bytes` holds) at `base`,
// walked from the base and from every seed marked as an entry. A walk from
// a seed is kept only when it ends cleanly, stays inside its item, and
// reaches another item only where it also branches to it.
CpuReport detect_min_cpu_section(std::span<const std::uint8_t> bytes, std::uint32_t length,
                                 std::uint32_t base, std::span<const CpuSeed> seeds,
                                 vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// The text of a loaded program (`file` is the whole program file; for a CPX
// module, the program inside it), relocated to the load base, walked from
// the load base and from the entry of every GEMDOS program embedded in it.
CpuReport detect_min_cpu_program(std::span<const std::uint8_t> file, const TosProgram& program,
                                 vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// The bytes at `base`, walked from the base only.
CpuReport detect_min_cpu_from_base(std::span<const std::uint8_t> bytes, std::uint32_t base,
                                   vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// Folds `other` into `report`: the higher processor, the FPU if either needs
// one, summed counts, and the other's requirements after the report's own.
void merge_cpu_reports(CpuReport& report, const CpuReport& other);

// "whole section (N bytes)", or "reachable code only (C of N section bytes)"
// when the walk covered less than the whole section.
std::string fmt_cpu_coverage(const CpuReport& report);

// Names that assemblers and compilers give to local labels: empty, ".L...",
// "$L...", "lbl@...", names that begin with "." or "@", and "L", "l" or
// "__l" followed by nothing but digits and underscores.
bool is_local_label_name(std::string_view name);

}  // namespace zuviz
