// Cycle counts against the processor's data sheet, written out here rather
// than read from the library's table: a slip in one cell of the table shows
// as a listing with a wrong "[n cyc]", which only an independent copy of the
// counts can catch.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {
namespace {

// The data sheet's cycles for opcodes $00 to $FF, a row per high nibble;
// 0 where the opcode is undefined.
constexpr std::array<std::array<std::uint8_t, 16>, 16> kDataSheetCycles{{
    {0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 0, 0, 0, 0, 1, 1, 2, 2, 4, 1, 0, 0, 0, 0},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {1, 1, 3, 3, 1, 1, 4, 4, 4, 5, 1, 10, 5, 7, 9, 12},
    {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1},
    {1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1},
    {6, 7, 7, 6, 6, 7, 6, 6, 6, 6, 6, 5, 6, 4, 3, 5},
    {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 4, 6, 4, 3, 5},
    {2, 2, 2, 3, 2, 2, 2, 0, 2, 2, 2, 2, 3, 5, 3, 0},
    {3, 3, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 4, 4},
    {4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
    {4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 6, 5, 5},
    {2, 2, 2, 3, 2, 2, 2, 0, 2, 2, 2, 2, 3, 0, 3, 0},
    {3, 3, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
    {4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
    {4, 4, 4, 5, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
}};

// Every opcode the data sheet defines decodes, with its cycles, and no other
// does: 230 of them.
TEST(Hd63Cycles, EveryOpcodeDecodesWithTheDataSheetsCount) {
  std::size_t defined = 0;
  for (unsigned op = 0; op < 256; ++op) {
    const std::uint8_t want = kDataSheetCycles[op >> 4][op & 15];
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(op), 0x12, 0x34};
    const auto r = hd63_decode(bytes, 0x4000);
    ASSERT_EQ(r.has_value(), want != 0) << "opcode " << op;
    if (!r) continue;
    ++defined;
    EXPECT_EQ(r->cycles, want) << "opcode " << op << " " << hd63_mnemonic_name(r->mnemonic);
  }
  EXPECT_EQ(defined, 230u);
  EXPECT_EQ(hd63_defined_opcodes().size(), defined);
}

// The instructions that belong to no family of counts, each named with its
// mode, so that a cell moved to another opcode also shows.
TEST(Hd63Cycles, InstructionsOutsideTheFamilies) {
  using M = Hd63Mnemonic;
  using enum Hd63Mode;
  struct Row {
    std::uint8_t opcode;
    M mnemonic;
    Hd63Mode mode;
    std::uint8_t cycles;
  };
  const Row rows[] = {
      {0x01, M::NOP, Inherent, 1},   {0x04, M::LSRD, Inherent, 1}, {0x05, M::ASLD, Inherent, 1},
      {0x06, M::TAP, Inherent, 1},   {0x07, M::TPA, Inherent, 1},  {0x08, M::INX, Inherent, 1},
      {0x09, M::DEX, Inherent, 1},   {0x0A, M::CLV, Inherent, 1},  {0x0B, M::SEV, Inherent, 1},
      {0x0C, M::CLC, Inherent, 1},   {0x0D, M::SEC, Inherent, 1},  {0x0E, M::CLI, Inherent, 1},
      {0x0F, M::SEI, Inherent, 1},   {0x10, M::SBA, Inherent, 1},  {0x11, M::CBA, Inherent, 1},
      {0x16, M::TAB, Inherent, 1},   {0x17, M::TBA, Inherent, 1},  {0x18, M::XGDX, Inherent, 2},
      {0x19, M::DAA, Inherent, 2},   {0x1A, M::SLP, Inherent, 4},  {0x1B, M::ABA, Inherent, 1},
      {0x30, M::TSX, Inherent, 1},   {0x31, M::INS, Inherent, 1},  {0x32, M::PULA, Inherent, 3},
      {0x33, M::PULB, Inherent, 3},  {0x34, M::DES, Inherent, 1},  {0x35, M::TXS, Inherent, 1},
      {0x36, M::PSHA, Inherent, 4},  {0x37, M::PSHB, Inherent, 4}, {0x38, M::PULX, Inherent, 4},
      {0x39, M::RTS, Inherent, 5},   {0x3A, M::ABX, Inherent, 1},  {0x3B, M::RTI, Inherent, 10},
      {0x3C, M::PSHX, Inherent, 5},  {0x3D, M::MUL, Inherent, 7},  {0x3E, M::WAI, Inherent, 9},
      {0x3F, M::SWI, Inherent, 12},  {0x6E, M::JMP, Indexed, 3},   {0x7E, M::JMP, Extended, 3},
      {0x8D, M::BSR, Relative, 5},   {0x9D, M::JSR, Direct, 5},    {0xAD, M::JSR, Indexed, 5},
      {0xBD, M::JSR, Extended, 6},
  };
  for (const Row& row : rows) {
    const std::vector<std::uint8_t> bytes{row.opcode, 0x12, 0x34};
    const auto r = hd63_decode(bytes, 0x4000);
    ASSERT_TRUE(r) << "opcode " << int{row.opcode};
    EXPECT_EQ(r->mnemonic, row.mnemonic) << "opcode " << int{row.opcode};
    EXPECT_EQ(r->mode, row.mode) << "opcode " << int{row.opcode};
    EXPECT_EQ(r->cycles, row.cycles) << hd63_mnemonic_name(row.mnemonic);
  }
}

}  // namespace
}  // namespace vq::hd63xx
