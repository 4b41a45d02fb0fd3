// The spellings of the conditional families, by the 4-bit condition field.
// Static texts: a decoded record never owns its mnemonic.
#pragma once

#include <array>
#include <string_view>

namespace vq::m68k::detail {

inline constexpr std::array<std::string_view, 16> kConditionNames = {
    "T", "F", "HI", "LS", "CC", "CS", "NE", "EQ", "VC", "VS", "PL", "MI", "GE", "LT", "GT", "LE"};
// Conditions 0 and 1 of line 6 are BRA and BSR.
inline constexpr std::array<std::string_view, 16> kBccNames = {
    "BRA", "BSR", "BHI", "BLS", "BCC", "BCS", "BNE", "BEQ",
    "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
// DBF is written DBRA.
inline constexpr std::array<std::string_view, 16> kDbccNames = {
    "DBT", "DBRA", "DBHI", "DBLS", "DBCC", "DBCS", "DBNE", "DBEQ",
    "DBVC", "DBVS", "DBPL", "DBMI", "DBGE", "DBLT", "DBGT", "DBLE"};
inline constexpr std::array<std::string_view, 16> kSccNames = {
    "ST", "SF", "SHI", "SLS", "SCC", "SCS", "SNE", "SEQ",
    "SVC", "SVS", "SPL", "SMI", "SGE", "SLT", "SGT", "SLE"};
inline constexpr std::array<std::string_view, 16> kTrapccNames = {
    "TRAPT", "TRAPF", "TRAPHI", "TRAPLS", "TRAPCC", "TRAPCS", "TRAPNE", "TRAPEQ",
    "TRAPVC", "TRAPVS", "TRAPPL", "TRAPMI", "TRAPGE", "TRAPLT", "TRAPGT", "TRAPLE"};

}  // namespace vq::m68k::detail
