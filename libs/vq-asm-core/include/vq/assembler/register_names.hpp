// The register names of the 68k assembler, as pure tests on a name (A-Z and
// a-z taken alike; a name matches in full). The listing renderer uses the
// address- and special-register tests as well, to keep symbol names apart
// from register names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vq::assembler {

// Dn and Rn with n 0-7: n.
std::optional<std::uint8_t> data_register_number(std::string_view name);
// An with n 0-7, R8 and R9, R10-R15: the address register's number (SP is
// A7 too, but is told apart by its callers).
std::optional<std::uint8_t> address_register_number(std::string_view name);
// FPn with n 0-7.
std::optional<std::uint8_t> fp_register_number(std::string_view name);
// FPCR 4, FPSR 2, FPIAR 1.
std::optional<std::uint8_t> fpu_control_register_bit(std::string_view name);
// SR, CCR, USP, ISP, MSP, VBR, SFC, DFC, CACR, CAAR, TC, ITT0, ITT1, DTT0,
// DTT1, MMUSR, URP, SRP, FPCR, FPSR, FPIAR, PCR, BUSCR, CRP, DRP, TT0, TT1,
// PSR.
bool is_special_register_name(std::string_view name);
bool is_stack_pointer_name(std::string_view name);
bool is_pc_name(std::string_view name);

// Register classes of the built-in names: 0 data, 1 address, 255 none.
inline constexpr std::uint8_t kRegisterData = 0;
inline constexpr std::uint8_t kRegisterAddress = 1;
inline constexpr std::uint8_t kRegisterNamed = 2;
inline constexpr std::uint8_t kRegisterNone = 255;

struct RegisterRef {
  std::uint8_t kind = kRegisterNone;
  std::uint8_t reg = 0;
};

// Dn/Rn, R8-R15, An and SP; built-in names only.
RegisterRef classify_register_name(std::string_view name);

}  // namespace vq::assembler
