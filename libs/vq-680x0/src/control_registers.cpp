/*
 * Tells which 680x0 processors have a given control register and converts between register codes
 * and names. Every lookup walks the same constant table, so there is no state to set up or lock.
 * Something not in the table is answered with an empty set, no value or an empty name, never with
 * an error.
 */
#include <array>

#include "vq/base/ascii.hpp"
#include "vq/m68k/cpu.hpp"

namespace vq::m68k {
namespace {

// The processors of each control register, by the CpuSet bits of the
// 68010 to the 68060.
constexpr std::uint16_t k010 = 1u << CpuSet::kM68010;
constexpr std::uint16_t k020 = 1u << CpuSet::kM68020;
constexpr std::uint16_t k030 = 1u << CpuSet::kM68030;
constexpr std::uint16_t k040 = 1u << CpuSet::kM68040;
constexpr std::uint16_t k060 = 1u << CpuSet::kM68060;

struct ControlRegister {
  std::uint16_t code;
  std::uint16_t cpus;
  std::string_view name;
};

// Each code and each name appears once, so the first match is the only one and row order does not
// matter.
constexpr std::array<ControlRegister, 18> kControlRegisters = {{
    {0x000, k010 | k020 | k030 | k040 | k060, "SFC"},
    {0x001, k010 | k020 | k030 | k040 | k060, "DFC"},
    {0x002, k020 | k030 | k040 | k060, "CACR"},
    {0x003, k040 | k060, "TC"},
    {0x004, k040 | k060, "ITT0"},
    {0x005, k040 | k060, "ITT1"},
    {0x006, k040 | k060, "DTT0"},
    {0x007, k040 | k060, "DTT1"},
    {0x008, k060, "BUSCR"},
    {0x800, k010 | k020 | k030 | k040 | k060, "USP"},
    {0x801, k010 | k020 | k030 | k040 | k060, "VBR"},
    {0x802, k020 | k030, "CAAR"},
    {0x803, k020 | k030 | k040, "MSP"},
    {0x804, k020 | k030 | k040, "ISP"},
    {0x805, k040, "MMUSR"},
    {0x806, k040 | k060, "URP"},
    {0x807, k040 | k060, "SRP"},
    {0x808, k060, "PCR"},
}};

}  // namespace

CpuSet control_register_cpus(std::uint16_t code) {
  for (const ControlRegister& r : kControlRegisters) {
    if (r.code == code) return CpuSet{r.cpus};
  }
  return CpuSet{};
}

// Letter case is ignored, so "vbr" gives 0x801.
std::optional<std::uint16_t> control_register_named(std::string_view name) {
  for (const ControlRegister& r : kControlRegisters) {
    if (equals_ascii_nocase(name, r.name)) return r.code;
  }
  return std::nullopt;
}

std::string_view control_register_name(std::uint16_t code) {
  for (const ControlRegister& r : kControlRegisters) {
    if (r.code == code) return r.name;
  }
  return {};
}

bool control_register_on(std::uint16_t code, CpuModel model) {
  // The table has no ColdFire bits, so this must come before the lookup; any code is accepted
  // there, listed or not. For the others the row decides: 0x808 is refused on the 68040 because
  // its set holds only the 68060.
  if (model == CpuModel::ColdFire) return true;
  return control_register_cpus(code).has(cpu_set_bit(model));
}

}  // namespace vq::m68k
