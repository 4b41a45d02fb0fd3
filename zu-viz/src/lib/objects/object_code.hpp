// The code analysis of an object's code sections. An object's code is full
// of placeholders (absolute operands are zero or section offsets, calls to
// other modules point nowhere), so the reliable names come from its symbols
// and relocations: they seed the walk, name the calls and say which operand
// of an instruction stands for which symbol and offset.
//
// Also the small lookups over an object that the listing hands to the
// annotators: the C string, the instruction and the symbol name at an
// address, and a lookup that finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "classify/function_discovery.hpp"
#include "input/decode_front.hpp"
#include "vq/link/object.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DisOptions;

// One record per text section with contents, in section order. The
// addresses of a relocatable object's relocations are their offsets plus
// their section's address; any other object's offsets are addresses already.
std::vector<FunctionDiscovery> analyse_object_code(const vq::link::ObjectFile& object, vq::m68k::CpuModel cpu,
                                                   vq::m68k::FpuKind fpu);
// The same of an object whose symbols `placed_symbols` has placed already.
std::vector<FunctionDiscovery> analyse_placed_object_code(const vq::link::ObjectFile& object, vq::m68k::CpuModel cpu,
                                                          vq::m68k::FpuKind fpu);

// The global and weak symbols of section `section` with a name a label may
// carry, in table order, each a global-symbol seed.
// The processor an object's cycle figures time, in its listing's comments
// and in its views alike, chosen as a program listing chooses the processor
// it names: the run's own when the user fixed it, else the lowest that runs
// every instruction of the routines of `analysis` (at least a 68020 when one
// of them is an FPU instruction). The 68000 stands in for a processor
// without a timing model.
vq::m68k::CpuModel object_cycle_model(std::span<const FunctionDiscovery> analysis, const DisOptions& processor);

std::vector<FunctionSeed> collect_entry_symbols(std::span<const vq::link::ObjectSymbol> symbols,
                                                std::size_t section);

// Where the walk of section `section` starts: the seeds, every symbol of
// the section, and the targets (symbol value + addend) of every relocation,
// in any section, against a symbol of the section. Relocation symbol
// indexes are checked: a reader may keep them as the file gave them.
std::vector<std::uint32_t> collect_seed_addresses(std::span<const FunctionSeed> seeds,
                                                  std::span<const vq::link::ObjectSymbol> symbols,
                                                  std::span<const vq::link::ObjectReloc> relocs,
                                                  std::size_t section);

// `object` with each symbol of a section at the address where it lies, the
// form every listing of an object reads: a relocatable object placed at an
// address (an ELF section's address, a GST ORG) counts its values from the
// section's start, and read as addresses they would miss the section.
vq::link::ObjectFile placed_symbols(const vq::link::ObjectFile& object);
// Whether `placed_symbols` would move any symbol.
bool symbols_need_placing(const vq::link::ObjectFile& object);

// The NUL-terminated 7-bit text at `address` in the first section whose
// range and contents hold it.
std::optional<std::string> object_string_at(const vq::link::ObjectFile& object, std::uint32_t address);

// One code section as the instruction lookup reads it.
struct ObjectCodeContext {
  std::uint32_t addr = 0;
  std::span<const std::uint8_t> data;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  std::set<std::uint32_t> reloc_positions;  // offsets from `addr` of the section's relocated fields
};

// The section's relocation positions, whatever the annotation switches say.
ObjectCodeContext object_code_context(const vq::link::ObjectFile& object, std::size_t section,
                                      vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// The instruction at `address`; an absolute operand over a relocated field
// is a placeholder and comes back as an empty slot.
std::optional<vq::m68k::DecodedInstruction> object_instruction_at(const ObjectCodeContext& context,
                                                                  std::uint32_t address);

// The same in the annotators' form.
std::optional<TimingRecord> object_decode_at(const ObjectCodeContext& context, std::uint32_t address);

// The name of the first symbol of the sorted section symbols at `address`.
std::optional<std::string> object_symbol_name_at(std::span<const vq::link::ObjectSymbol* const> sorted,
                                                 std::uint32_t address);

// Finds nothing: an object has no table for what this lookup asks.
std::optional<std::string> object_no_lookup(std::uint32_t address);

}  // namespace zuviz
