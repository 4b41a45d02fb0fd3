#include "crt/abi_profiles.hpp"

#include <array>

namespace zuviz {
namespace {

// A number or flag the model leaves open.
constexpr std::int8_t kOpen = -1;

struct AbiRow {
  std::string_view option_name;  // as `--c-abi` takes it
  std::string_view display;
  std::int8_t int_bytes;
  std::int8_t stack_alignment;
  std::int8_t minimum_stack_slot;
  std::int8_t scalar_registers;
  std::int8_t pointer_registers;
  std::int8_t helper_scalar_registers;
  bool pure_c_results;
  std::int8_t fpu_results;                // kOpen, 0 or 1
  std::int8_t multiple_register_results;  // kOpen, 0 or 1
};

// Every argument of these compilers takes an even number of bytes on the
// stack, and at least an `int`: two bytes with 16-bit int, four with 32-bit
// int (GCC also rounds every slot to four bytes unless -mshort). Pure C and
// AHCC pass the first three integers in D0-D2 and the first two pointers in
// A0-A1 and return pointers in A0; registerised Lattice code uses D0-D1 and
// A0-A1. The run-time helpers (long multiply, divide) of every compiler take
// their operands in D0 and D1. Compilers that generate no FPU code return
// floating-point values in data registers; where an FPU switch of the
// compiler decides, the flag stays open. The STOS run-time takes two data
// and one address register through its TRAP interface.
constexpr std::array<AbiRow, 18> kAbiRows{{
    {"vbcc32-stack", "VBCC stack ABI", 4, 2, 4, 0, 0, 2, false, kOpen, 1},
    {"vbcc16-stack", "VBCC stack ABI", 2, 2, 2, 0, 0, 2, false, kOpen, 1},
    {"purec-register", "Pure C 16-bit int", 2, 2, 2, 3, 2, 2, true, kOpen, kOpen},
    {"purec-stack", "Pure C 16-bit int", 2, 2, 2, 0, 0, 2, false, kOpen, kOpen},
    {"ahcc-register", "AHCC 16-bit int", 2, 2, 2, 3, 2, 2, true, kOpen, kOpen},
    {"ahcc-stack", "AHCC 16-bit int", 2, 2, 2, 0, 0, 2, false, kOpen, kOpen},
    {"alcyon16-stack", "Alcyon C 16-bit stack ABI", 2, 2, 2, 0, 0, 2, false, 0, 0},
    {"lattice32-stack", "Lattice C ABI", 4, 2, 4, 0, 0, 2, false, kOpen, kOpen},
    {"lattice16-stack", "Lattice C ABI", 2, 2, 2, 0, 0, 2, false, kOpen, kOpen},
    {"lattice32-register", "Lattice C ABI", 4, 2, 4, 2, 2, 2, false, kOpen, kOpen},
    {"lattice16-register", "Lattice C ABI", 2, 2, 2, 2, 2, 2, false, kOpen, kOpen},
    {"sozobon16-stack", "Sozobon C stack ABI", 2, 2, 2, 0, 0, 2, false, 0, 1},
    {"sozobon32-stack", "Sozobon C stack ABI", 4, 2, 4, 0, 0, 2, false, 0, 1},
    {"megamax16-stack", "Megamax/Laser C 16-bit stack ABI", 2, 2, 2, 0, 0, 2, false, 0, kOpen},
    {"mwc16-stack", "Mark Williams C 16-bit stack ABI", 2, 2, 2, 0, 0, 2, false, 0, kOpen},
    {"gcc-mint32-stack", "GCC MiNT stack ABI", 4, 4, 4, 0, 0, 2, false, kOpen, 1},
    {"gcc-mint16-stack", "GCC MiNT stack ABI", 2, 2, 2, 0, 0, 2, false, kOpen, 1},
    {"stos-trap", "stos-trap ABI", 4, 2, kOpen, 2, 1, kOpen, false, kOpen, kOpen},
}};

std::optional<std::uint8_t> number(std::int8_t v) {
  if (v < 0) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

std::optional<bool> flag(std::int8_t v) {
  if (v < 0) return std::nullopt;
  return v != 0;
}

}  // namespace

std::optional<AbiProfile> parse_abi_profile(std::string_view name) {
  for (const AbiRow& row : kAbiRows) {
    if (row.option_name != name) continue;
    AbiProfile p;
    p.name = std::string(row.display);
    p.int_bytes = number(row.int_bytes);
    p.stack_alignment = number(row.stack_alignment);
    p.minimum_stack_slot = number(row.minimum_stack_slot);
    p.scalar_registers = number(row.scalar_registers);
    p.pointer_registers = number(row.pointer_registers);
    p.helper_scalar_registers = number(row.helper_scalar_registers);
    p.pure_c_results = row.pure_c_results;
    p.fpu_results = flag(row.fpu_results);
    p.multiple_register_results = flag(row.multiple_register_results);
    return p;
  }
  return std::nullopt;
}

}  // namespace zuviz
