// What a constant written into a hardware register or system variable means
// in the register's own terms: the MFP timer C rate a reload value gives,
// the named modes of a control register, the interrupt sources a bit mask
// touches, the address stored into a vector.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vq/hw/machines.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/model.hpp"

namespace vq::annotate {

// Every record found at one address (one per machine variant); the first
// stands for all. Descriptions need all records to share name and size.
using RegisterRecords = std::span<const hw::HwRegister* const>;

// The text for the instruction's write into the records' register, or none.
// `source_immediate`: the first operand is an immediate and the destination
// address is known; `access_address` is where the access starts and
// `element_start` the address of the element it reaches.
std::optional<std::string> describe_register_write(RegisterRecords records, const m68k::DecodedInstruction& insn,
                                                   bool source_immediate, std::uint32_t immediate,
                                                   std::uint32_t access_address, std::uint32_t element_start,
                                                   hw::MachineFilter filter);

// "{register}.{field} = {value}, ..." for a value written into an I/O
// register; the MFP timer data registers have texts of their own.
std::optional<std::string> describe_register_value(RegisterRecords records, std::uint32_t value,
                                                   hw::MachineFilter filter);

// "{operation} {register}.{fields}" for the fields of `mask` that the
// operation can reach: written fields when `write`, readable ones otherwise.
std::optional<std::string> describe_bit_operation(RegisterRecords records, std::uint32_t mask,
                                                  std::string_view operation, hw::MachineFilter filter, bool write);

// The register's part of the value that ST, SF, CLR or MOVE #imm (the
// immediate `value`) writes: none for any other instruction, and when the
// register does not lie wholly inside the access or the value is not known.
std::optional<std::uint32_t> written_register_value(const m68k::DecodedInstruction& insn, bool source_immediate,
                                                    std::uint32_t value, std::uint32_t register_address,
                                                    std::uint8_t register_size, std::uint32_t access_address);

}  // namespace vq::annotate
