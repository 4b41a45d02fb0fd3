/*
 * Matches register spellings without regard to ASCII letter case and turns them into register
 * numbers, mask bits or yes/no answers. The numbering functions check the exact length first, so a
 * longer identifier such as D01 is rejected rather than cut short. classify_register_name chains
 * the data, address and stack pointer tests and returns a default RegisterRef when none of them
 * matches.
 */
#include "vq/assembler/register_names.hpp"

#include <array>

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

char up(char c) { return ascii_upper(c); }

bool digit_upto(char c, char hi) { return c >= '0' && c <= hi; }

constexpr std::array<std::string_view, 28> kSpecialRegisters{
    "SR",   "CCR",  "USP",   "ISP", "MSP",   "VBR", "SFC", "DFC", "CACR", "CAAR",
    "TC",   "ITT0", "ITT1",  "DTT0", "DTT1", "MMUSR", "URP", "SRP", "FPCR", "FPSR",
    "FPIAR", "PCR", "BUSCR", "CRP", "DRP",   "TT0", "TT1", "PSR"};

}  // namespace

std::optional<std::uint8_t> data_register_number(std::string_view n) {
  if (n.size() == 2 && (up(n[0]) == 'D' || up(n[0]) == 'R') && digit_upto(n[1], '7')) {
    return static_cast<std::uint8_t>(n[1] - '0');
  }
  return std::nullopt;
}

std::optional<std::uint8_t> address_register_number(std::string_view n) {
  if (n.size() == 2 && up(n[0]) == 'A' && digit_upto(n[1], '7')) return static_cast<std::uint8_t>(n[1] - '0');
  // The R spelling runs on from the data registers: R0 to R7 are data, R8 and R9 become address
  // registers 0 and 1.
  if (n.size() == 2 && up(n[0]) == 'R' && (n[1] == '8' || n[1] == '9')) {
    return static_cast<std::uint8_t>(n[1] - '8');
  }
  // R10 to R15 become address registers 2 to 7; R12 gives 2 + 2 = 4.
  if (n.size() == 3 && up(n[0]) == 'R' && n[1] == '1' && digit_upto(n[2], '5')) {
    return static_cast<std::uint8_t>(n[2] - '0' + 2);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> fp_register_number(std::string_view n) {
  if (n.size() == 3 && up(n[0]) == 'F' && up(n[1]) == 'P' && digit_upto(n[2], '7')) {
    return static_cast<std::uint8_t>(n[2] - '0');
  }
  return std::nullopt;
}

// The results are separate bits, not indexes, so they can be combined into one register mask.
std::optional<std::uint8_t> fpu_control_register_bit(std::string_view n) {
  if (equals_ascii_nocase(n, "FPCR")) return 4;
  if (equals_ascii_nocase(n, "FPSR")) return 2;
  if (equals_ascii_nocase(n, "FPIAR")) return 1;
  return std::nullopt;
}

bool is_special_register_name(std::string_view n) {
  for (std::string_view s : kSpecialRegisters) {
    if (equals_ascii_nocase(n, s)) return true;
  }
  return false;
}

bool is_stack_pointer_name(std::string_view n) { return equals_ascii_nocase(n, "SP"); }
bool is_pc_name(std::string_view n) { return equals_ascii_nocase(n, "PC"); }

RegisterRef classify_register_name(std::string_view n) {
  if (const auto d = data_register_number(n)) return {kRegisterData, *d};
  if (const auto a = address_register_number(n)) return {kRegisterAddress, *a};
  // SP shares number 7 with A7 and R15, so the three spellings give the same reference.
  if (is_stack_pointer_name(n)) return {kRegisterAddress, 7};
  return {};
}

}  // namespace vq::assembler
