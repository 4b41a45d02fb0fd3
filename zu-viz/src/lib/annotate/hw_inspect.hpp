// What a program does with the Atari's hardware registers, exception
// vectors and system variables: one record per instruction that touches
// one, a summary per hardware area and four totals. The scan that fills it
// decodes the text segment on its own, apart from the listing run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace zuviz
