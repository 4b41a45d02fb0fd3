// The static tables of the floating-point decoder: operation codes,
// conditional predicates and the ColdFire unit's subset.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vq::m68k::detail {

struct FpuOperation {
  std::uint8_t first;  // a run of codes that share one mnemonic
  std::uint8_t last;
  std::string_view name;
};

// Codes of the 68881/68882 and the 68040 single/double-rounding forms.
// Several mnemonics own a run of codes: the low bits of FSINCOS name the
// cosine register, the others are aliases that the units accept.
inline constexpr FpuOperation kFpuOperations[] = {
    {0x00, 0x00, "FMOVE"},   {0x01, 0x01, "FINT"},    {0x02, 0x02, "FSINH"},
    {0x03, 0x03, "FINTRZ"},  {0x04, 0x05, "FSQRT"},   {0x06, 0x07, "FLOGNP1"},
    {0x08, 0x08, "FETOXM1"}, {0x09, 0x09, "FTANH"},   {0x0A, 0x0B, "FATAN"},
    {0x0C, 0x0C, "FASIN"},   {0x0D, 0x0D, "FATANH"},  {0x0E, 0x0E, "FSIN"},
    {0x0F, 0x0F, "FTAN"},    {0x10, 0x10, "FETOX"},   {0x11, 0x11, "FTWOTOX"},
    {0x12, 0x13, "FTENTOX"}, {0x14, 0x14, "FLOGN"},   {0x15, 0x15, "FLOG10"},
    {0x16, 0x17, "FLOG2"},   {0x18, 0x18, "FABS"},    {0x19, 0x19, "FCOSH"},
    {0x1A, 0x1B, "FNEG"},    {0x1C, 0x1C, "FACOS"},   {0x1D, 0x1D, "FCOS"},
    {0x1E, 0x1E, "FGETEXP"}, {0x1F, 0x1F, "FGETMAN"}, {0x20, 0x20, "FDIV"},
    {0x21, 0x21, "FMOD"},    {0x22, 0x22, "FADD"},    {0x23, 0x23, "FMUL"},
    {0x24, 0x24, "FSGLDIV"}, {0x25, 0x25, "FREM"},    {0x26, 0x26, "FSCALE"},
    {0x27, 0x27, "FSGLMUL"}, {0x28, 0x2F, "FSUB"},    {0x30, 0x37, "FSINCOS"},
    {0x38, 0x39, "FCMP"},    {0x3A, 0x3B, "FTST"},    {0x3C, 0x3D, "FCMP"},
    {0x3E, 0x3F, "FTST"},    {0x40, 0x40, "FSMOVE"},  {0x41, 0x41, "FSSQRT"},
    {0x44, 0x44, "FDMOVE"},  {0x45, 0x45, "FDSQRT"},  {0x58, 0x58, "FSABS"},
    {0x5A, 0x5A, "FSNEG"},   {0x5C, 0x5C, "FDABS"},   {0x5E, 0x5E, "FDNEG"},
    {0x60, 0x60, "FSDIV"},   {0x62, 0x62, "FSADD"},   {0x63, 0x63, "FSMUL"},
    {0x64, 0x64, "FDDIV"},   {0x66, 0x66, "FDADD"},   {0x67, 0x67, "FDMUL"},
    {0x68, 0x68, "FSSUB"},   {0x6C, 0x6C, "FDSUB"},
};

// Indexed by the 7-bit operation code; empty for an unknown code.
inline constexpr std::array<std::string_view, 128> kFpuOperationNames = [] {
  std::array<std::string_view, 128> names{};
  for (const FpuOperation& op : kFpuOperations) {
    for (unsigned code = op.first; code <= op.last; ++code) names[code] = op.name;
  }
  return names;
}();

// The operations of the ColdFire unit's register and memory forms.
inline constexpr std::uint8_t kColdFireOperations[] = {0x00, 0x04, 0x18, 0x1A, 0x20,
                                                       0x22, 0x23, 0x28, 0x38, 0x3A};

constexpr bool coldfire_has_operation(std::uint8_t code) {
  for (std::uint8_t op : kColdFireOperations) {
    if (op == code) return true;
  }
  return false;
}

inline constexpr std::array<std::string_view, 32> kPredicateNames = {
    "F",  "EQ",  "OGT", "OGE", "OLT", "OLE", "OGL",  "OR",  "UN",  "UEQ", "UGT",
    "UGE", "ULT", "ULE", "NE",  "T",   "SF",  "SEQ",  "GT",  "GE",  "LT",  "LE",
    "GL", "GLE", "NGLE", "NGL", "NLE", "NLT", "NGE", "NGT", "SNE", "ST"};

// The conditional mnemonics are static texts, one table per family, so that
// a decoded record never owns text.
inline constexpr std::array<std::string_view, 32> kFbccNames = {
    "FBF",    "FBEQ",  "FBOGT", "FBOGE", "FBOLT", "FBOLE", "FBOGL", "FBOR",
    "FBUN",   "FBUEQ", "FBUGT", "FBUGE", "FBULT", "FBULE", "FBNE",  "FBT",
    "FBSF",   "FBSEQ", "FBGT",  "FBGE",  "FBLT",  "FBLE",  "FBGL",  "FBGLE",
    "FBNGLE", "FBNGL", "FBNLE", "FBNLT", "FBNGE", "FBNGT", "FBSNE", "FBST"};
inline constexpr std::array<std::string_view, 32> kFsccNames = {
    "FSF",    "FSEQ",  "FSOGT", "FSOGE", "FSOLT", "FSOLE", "FSOGL", "FSOR",
    "FSUN",   "FSUEQ", "FSUGT", "FSUGE", "FSULT", "FSULE", "FSNE",  "FST",
    "FSSF",   "FSSEQ", "FSGT",  "FSGE",  "FSLT",  "FSLE",  "FSGL",  "FSGLE",
    "FSNGLE", "FSNGL", "FSNLE", "FSNLT", "FSNGE", "FSNGT", "FSSNE", "FSST"};
inline constexpr std::array<std::string_view, 32> kFdbccNames = {
    "FDBF",    "FDBEQ",  "FDBOGT", "FDBOGE", "FDBOLT", "FDBOLE", "FDBOGL", "FDBOR",
    "FDBUN",   "FDBUEQ", "FDBUGT", "FDBUGE", "FDBULT", "FDBULE", "FDBNE",  "FDBT",
    "FDBSF",   "FDBSEQ", "FDBGT",  "FDBGE",  "FDBLT",  "FDBLE",  "FDBGL",  "FDBGLE",
    "FDBNGLE", "FDBNGL", "FDBNLE", "FDBNLT", "FDBNGE", "FDBNGT", "FDBSNE", "FDBST"};
inline constexpr std::array<std::string_view, 32> kFtrapccNames = {
    "FTRAPF",    "FTRAPEQ",  "FTRAPOGT", "FTRAPOGE", "FTRAPOLT", "FTRAPOLE", "FTRAPOGL",
    "FTRAPOR",   "FTRAPUN",  "FTRAPUEQ", "FTRAPUGT", "FTRAPUGE", "FTRAPULT", "FTRAPULE",
    "FTRAPNE",   "FTRAPT",   "FTRAPSF",  "FTRAPSEQ", "FTRAPGT",  "FTRAPGE",  "FTRAPLT",
    "FTRAPLE",   "FTRAPGL",  "FTRAPGLE", "FTRAPNGLE", "FTRAPNGL", "FTRAPNLE", "FTRAPNLT",
    "FTRAPNGE",  "FTRAPNGT", "FTRAPSNE", "FTRAPST"};

}  // namespace vq::m68k::detail
