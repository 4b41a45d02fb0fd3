// The minimum-processor walk on arbitrary bytes: as a GEMDOS program, as a
// headerless section walked from its start, and as a section whose symbols
// (when the bytes load as a program) seed further walks. Each report keeps
// its own promises: counts that agree, requirements in address order that
// never name more than the report's processor, coverage within the section.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.hpp"
#include "classify/cpu_detect.hpp"
#include "classify/min_cpu.hpp"
#include "input/tos_loader.hpp"

namespace {

namespace m = vq::m68k;

void check_report(const zuviz::CpuReport& r, std::uint64_t length) {
  FUZZ_CHECK(r.section_bytes == length);
  FUZZ_CHECK(r.covered_bytes <= r.section_bytes);
  FUZZ_CHECK(r.non_68000_count == r.non_68000_insns.size());
  FUZZ_CHECK(r.non_68000_count <= r.total_insns);
  bool fpu = false;
  for (std::size_t i = 0; i < r.non_68000_insns.size(); ++i) {
    const auto& need = r.non_68000_insns[i];
    if (i > 0) FUZZ_CHECK(r.non_68000_insns[i - 1].address < need.address);
    FUZZ_CHECK(!need.reason.empty());
    FUZZ_CHECK(zuviz::cpu_level(need.min_cpu) <= zuviz::cpu_level(r.min_cpu));
    fpu = fpu || need.min_cpu == "68881/2";
  }
  if (fpu) FUZZ_CHECK(r.requires_fpu);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  // The last byte chooses the run's processor, so that the ColdFire road is
  // taken too.
  const auto cpu = size > 0 && (data[size - 1] & 7u) == 6 ? m::CpuModel::ColdFire : m::CpuModel::M68030;
  check_report(zuviz::detect_min_cpu_from_base(bytes, zuviz::kDefaultLoadBase, cpu, m::FpuKind::None),
               size);

  const auto program = zuviz::parse_tos_program(bytes, zuviz::kDefaultLoadBase);
  if (!program) return 0;
  const auto r = zuviz::detect_min_cpu_program(bytes, *program, cpu, m::FpuKind::M68882);
  if (r.section_bytes != 0) check_report(r, r.section_bytes);

  // The text as an object section at 0, its symbols as the seeds an object
  // view would pass.
  if (size <= zuviz::kTosHeaderSize) return 0;
  const auto text = bytes.subspan(zuviz::kTosHeaderSize);
  const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), program->text_size));
  std::vector<zuviz::CpuSeed> seeds;
  for (const auto& symbol : program->symbols) {
    const std::uint32_t at = symbol.value - program->text_start;
    seeds.push_back({.has_end = (at >> 1) & 1u, .end = at + 8, .address = at, .boundary = 1, .entry = 1});
  }
  check_report(zuviz::detect_min_cpu_section(text, length, 0, seeds, cpu, m::FpuKind::None), length);
  return 0;
}
