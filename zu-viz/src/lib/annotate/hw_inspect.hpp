// What a program does with the Atari's hardware registers, exception
// vectors and system variables: one record per instruction that touches
// one, a summary per hardware area and four totals. The scan that fills it
// decodes the text segment on its own, apart from the listing run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/program_symbol.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// `Address`: the instruction only takes the register's address (LEA, PEA).
enum class HwAccessDirection : std::uint8_t { Read, Write, ReadWrite, Address };

// Whether the address came from the instruction itself or from an address
// register whose value the scan followed.
enum class HwAddressing : std::uint8_t { Direct, Indirect };

// What the code does with a value it read: branches on it, or keeps it.
enum class HwReadUsage : std::uint8_t { Steer, Stored };

// One access site.
struct HwAccess {
  std::uint32_t address = 0;  // of the instruction
  std::string mnemonic;       // the whole instruction text
  std::uint32_t target = 0;   // the hardware address the operand touches
  std::string register_name;  // "[index]" appended for an element of an array
  std::string subsystem;      // the hardware area, "shifter", "mfp", "dsp_host", ...
  std::string machines;       // "all machines", "STE/TT", ...
  HwAccessDirection direction = HwAccessDirection::Read;
  std::string size;  // ".B", ".W", ".L", or "-" for an unsized instruction
  HwAddressing addressing = HwAddressing::Direct;
  std::optional<HwReadUsage> read_usage;  // only on read sites
  friend bool operator==(const HwAccess&, const HwAccess&) = default;
};

// The accesses to one hardware area; `total` is the sum of the other four.
struct HwSubsystemSummary {
  std::string subsystem;
  std::uint64_t total = 0;
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::uint64_t read_writes = 0;
  std::uint64_t addresses = 0;
  std::vector<std::string> registers;  // distinct, in byte order
  friend bool operator==(const HwSubsystemSummary&, const HwSubsystemSummary&) = default;
};

struct HwAccessReport {
  std::uint64_t total_accesses = 0;
  std::uint64_t direct_accesses = 0;
  std::uint64_t indirect_accesses = 0;
  std::uint64_t machine_specific_accesses = 0;  // registers not every machine has
  std::vector<HwSubsystemSummary> subsystems;
  std::vector<HwAccess> sites;  // in the order the scan found them
  friend bool operator==(const HwAccessReport&, const HwAccessReport&) = default;
};

struct TosProgram;

// The report over the text segment of a loaded program. `image` is the whole
// input as read; the text is taken from behind the program header (and
// relocated when the image holds all of it) for a GEMDOS program or CPX, and
// from the start of any other image, behind a zeroed header when it has one.
// A CPU byte of $FF means the 68000 and an FPU byte of $FF none; a code that
// names no model is read as those too.
HwAccessReport scan_hw_register_accesses(std::span<const std::uint8_t> image, const TosProgram& program,
                                         std::uint8_t cpu, std::uint8_t fpu);

// The report over `text`, loaded at `load_address`. The text symbols of
// `symbols` start blocks of code: at each, what the address registers were
// known to hold is forgotten.
HwAccessReport collect_hw_accesses(std::span<const std::uint8_t> text, std::uint32_t load_address,
                                   std::span<const ProgramSymbol> symbols, vq::m68k::CpuModel cpu,
                                   vq::m68k::FpuKind fpu);

// The records an access of `width` bytes (1, 2 or 4) at `address` touches:
// those whose span holds the address, or, when none does, those that hold
// one of the access's later bytes (a word access to an odd byte register).
std::vector<const vq::hw::HwRegister*> find_access_registers(std::uint32_t address, std::uint32_t width);

// The hardware area of `address`, whose first table record is `record`.
std::string_view subsystem_for_address(std::uint32_t address, const vq::hw::HwRegister& record);

// The machines label of the OR of the records' machine sets.
std::string_view hw_access_machines_text(std::uint8_t machines);

// Bcc and DBcc: the instructions that may branch on the condition codes
// (not the bit fields, BKPT or the other instructions spelt with a B).
bool is_conditional_branch(const vq::m68k::DecodedInstruction& insn);

// An operand as the site list writes it; the immediate's digits follow the
// instruction's size.
std::string operand_access_text(const vq::m68k::Operand& op, vq::m68k::InstructionSize size);

// The site record of an instruction whose operand touches `target`;
// `records` is not empty. The read usage is left to the caller, which knows
// the instructions that follow.
HwAccess describe_hw_access(const vq::m68k::DecodedInstruction& insn, std::uint32_t target,
                            std::span<const vq::hw::HwRegister* const> records, HwAccessDirection direction,
                            HwAddressing addressing);

// The report as text: totals, the table per area and the site list, every
// line ended by "\n".
std::string render_hw_access_report(const HwAccessReport& report);

}  // namespace zuviz
