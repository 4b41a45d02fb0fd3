// Handler installation: stores into exception vectors and handlers pushed
// for vector-setting system calls, on short hand-assembled sequences.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "classify/vector_stores.hpp"
#include "input/decode_front.hpp"
#include "core/hw_registers.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
constexpr std::uint32_t kStoreTextBase = 0x10000;
constexpr std::uint32_t kHandler = kStoreTextBase + 0x100;  // inside the 0x200-byte text

// Decodes `code` from the text start in sequence, as a walk does, and asks
// `find_vector_store` about every instruction: the first handler found.
// The text is `code` padded with RTS to 0x200 bytes.
std::optional<std::uint32_t> first_handler(const std::vector<std::uint16_t>& code) {
  std::vector<std::uint8_t> text;
  for (const auto w : code) vq::put_be16(text, w);
  // Taken before the padding, so that the walk below covers only the instructions of the case. The
  // padding makes the text long enough to contain the handler at offset 0x100.
  const std::size_t code_size = text.size();
  while (text.size() < 0x200) vq::put_be16(text, 0x4E75);
  const auto size = static_cast<std::uint32_t>(text.size());
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t off = 0; off < code_size;) {
    // Added before the query, so the list ends with the current instruction and holds the start of
    // each one before it. Searches back to an earlier load or push can use these starts, as 68000
    // code cannot be decoded backwards reliably.
    offsets.push_back(off);
    const auto insn = decode_insn_at(std::span(text).subspan(off),
                                     static_cast<std::uint32_t>(kStoreTextBase + off), m::CpuModel::M68000,
                                     m::FpuKind::None);
    // A word that does not decode still advances by 2, which keeps the walk on word boundaries and
    // guarantees that it ends.
    const std::uint32_t len = insn.length < 2 ? 2u : insn.length;
    const VectorStore found = find_vector_store(insn, kStoreTextBase, kStoreTextBase + size, text, size, offsets,
                                                len, m::CpuModel::M68000, m::FpuKind::None);
    if (found.found) return found.handler;
    off += len;
  }
  return std::nullopt;
}

// hi() and lo() split a long operand into its two extension words, high word first as the 68000
// stores it: the handler 0x10100 becomes 0x0001, 0x0100.
constexpr std::uint16_t hi(std::uint32_t v) { return static_cast<std::uint16_t>(v >> 16); }
constexpr std::uint16_t lo(std::uint32_t v) { return static_cast<std::uint16_t>(v); }
// The displacement of a d16(PC) operand whose extension word lies at text
// offset `ext` and that designates the handler.
constexpr std::uint16_t pc_to_handler(std::uint32_t ext) {
  // The 68000 counts a PC displacement from the address of the extension word, not from the start
  // of the instruction. For ext = 2 this gives 0x10100 - 0x10002 = 0xFE.
  return static_cast<std::uint16_t>(kHandler - (kStoreTextBase + ext));
}

constexpr std::uint16_t kNop = 0x4E71;

TEST(VectorStores, InstallsWhatTheCodeStoresOrPushes) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> code;
    std::optional<std::uint32_t> handler;
  };
  // Most refusals differ from an accepted case in one point: the target is outside the text or no
  // vector slot, the register or stack is changed on the way, or a branch or call comes between.
  // The MOVE.W D1,D2 case shows that an instruction which leaves D0 alone does not end the search.
  // For the system calls the handler is pushed first and the function number last, so both the
  // number and the TRAP must fit: 38 with TRAP #14 is Supexec, while 39 with the same TRAP, or 38
  // with TRAP #1, installs nothing.
  const Case cases[] = {
      {"MOVE.L #handler,$70.W", {0x21FC, hi(kHandler), lo(kHandler), 0x0070}, kHandler},
      {"MOVE.L #handler,$70.L", {0x23FC, hi(kHandler), lo(kHandler), 0x0000, 0x0070}, kHandler},
      {"MOVE.L #$FC0000,$70.W (ROM)", {0x21FC, 0x00FC, 0x0000, 0x0070}, std::nullopt},
      {"MOVE.L #handler,$600.W (no vector)",
       {0x21FC, hi(kHandler), lo(kHandler), 0x0600}, std::nullopt},
      {"MOVE.L #handler,$72.W (not a slot)",
       {0x21FC, hi(kHandler), lo(kHandler), 0x0072}, std::nullopt},
      {"MOVEM.L D0-D7,$70.W", {0x48F8, 0x00FF, 0x0070}, std::nullopt},
      {"LEA handler(PC),A0; MOVE.L A0,$134.W",
       {0x41FA, pc_to_handler(2), 0x21C8, 0x0134}, kHandler},
      {"LEA; ADDQ.L #2,A0; MOVE.L A0,$134.W",
       {0x41FA, pc_to_handler(2), 0x5488, 0x21C8, 0x0134}, std::nullopt},
      {"LEA; BRA.W; MOVE.L A0,$134.W",
       {0x41FA, pc_to_handler(2), 0x6000, 0x0000, 0x21C8, 0x0134}, std::nullopt},
      {"MOVE.L #handler,D0; MOVE.W D1,D2; MOVE.L D0,$70.W",
       {0x203C, hi(kHandler), lo(kHandler), 0x3401, 0x21C0, 0x0070}, kHandler},
      {"MOVE.L #handler,D0; MOVEQ #0,D0; MOVE.L D0,$70.W",
       {0x203C, hi(kHandler), lo(kHandler), 0x7000, 0x21C0, 0x0070}, std::nullopt},
      {"MOVE.L #handler,D0; SWAP D0; MOVE.L D0,$70.W",
       {0x203C, hi(kHandler), lo(kHandler), 0x4840, 0x21C0, 0x0070}, std::nullopt},
      {"MOVE.L #handler,-(SP); MOVE.L (SP)+,$70.W",
       {0x2F3C, hi(kHandler), lo(kHandler), 0x21DF, 0x0070}, kHandler},
      {"PEA handler(PC); ADDQ.L #4,SP; MOVE.L (SP)+,$70.W",
       {0x487A, pc_to_handler(2), 0x588F, 0x21DF, 0x0070}, std::nullopt},
      {"PEA handler(PC); MOVE.W #76,-(SP); MOVE.W #5,-(SP); TRAP #13 (Setexc)",
       {0x487A, pc_to_handler(2), 0x3F3C, 76, 0x3F3C, 5, 0x4E4D}, kHandler},
      {"PEA handler(PC); MOVE.W #38,-(SP); TRAP #14 (Supexec)",
       {0x487A, pc_to_handler(2), 0x3F3C, 38, 0x4E4E}, kHandler},
      {"PEA handler(PC); MOVE.W #39,-(SP); TRAP #14",
       {0x487A, pc_to_handler(2), 0x3F3C, 39, 0x4E4E}, std::nullopt},
      {"PEA handler(PC); BSR; MOVE.W #38,-(SP); TRAP #14",
       {0x487A, pc_to_handler(2), 0x6100, 0x0010, 0x3F3C, 38, 0x4E4E}, std::nullopt},
      {"PEA handler(PC); MOVE.W #38,-(SP); TRAP #1",
       {0x487A, pc_to_handler(2), 0x3F3C, 38, 0x4E41}, std::nullopt},
      {"PEA handler(PC); MOVE.W #38,-(SP); ADDQ.L #2,SP; TRAP #14",
       {0x487A, pc_to_handler(2), 0x3F3C, 38, 0x548F, 0x4E4E}, std::nullopt},
      {"PEA $FC0000; MOVE.W #38,-(SP); TRAP #14",
       {0x4879, 0x00FC, 0x0000, 0x3F3C, 38, 0x4E4E}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_handler(c.code), c.handler) << c.name;
  }
}

// A load reaches a store over at most 12 instructions; a handler push
// reaches its TRAP within 8.
TEST(VectorStores, SearchesStopAtTheirLimits) {
  // Puts `nops` fillers between the load or push and the tail. `head` is taken by value, so `lea`
  // and `pea` can be used again for the next distance.
  const auto with_nops = [](std::vector<std::uint16_t> head, int nops,
                            std::initializer_list<std::uint16_t> tail) {
    head.insert(head.end(), static_cast<std::size_t>(nops), kNop);
    head.insert(head.end(), tail);
    return first_handler(head);
  };
  // The instruction stands at text offset 0, so its extension word is at offset 2. Words put in
  // front of it would need another argument here.
  const std::vector<std::uint16_t> lea = {0x41FA, pc_to_handler(2)};
  const std::vector<std::uint16_t> pea = {0x487A, pc_to_handler(2)};
  EXPECT_EQ(with_nops(lea, 11, {0x21C8, 0x0134}), kHandler);      // the LEA 12 back
  EXPECT_EQ(with_nops(lea, 12, {0x21C8, 0x0134}), std::nullopt);  // 13 back
  // The push of the function number counts as a step too: 6 NOPs, the MOVE.W and then the TRAP
  // make 8.
  EXPECT_EQ(with_nops(pea, 6, {0x3F3C, 38, 0x4E4E}), kHandler);   // the TRAP 8 on
  EXPECT_EQ(with_nops(pea, 7, {0x3F3C, 38, 0x4E4E}), std::nullopt);  // 9 on
}

TEST(VectorStores, VectorSlotsOfTheVectorTable) {
  struct Case {
    std::uint32_t address;
    bool vector;
  };
  // In the exception table a slot is a multiple of 4 from 0x8 to 0x3FC; 0x0 and 0x4 hold the
  // initial stack pointer and program counter, which are no handlers. From 0x400 on alignment
  // decides nothing: 0x42A is accepted although it is no multiple of 4, and 0x420 is refused
  // although it is one.
  const Case cases[] = {
      {0x0, false},   {0x4, false},   {0x8, true},    {0x70, true},     {0x72, false},
      {0x3FC, true},  {0x3FE, false}, {0x501, false}, {0x8000, false},  {0xFFFF8800, false},
      // System variables that hold handlers, by the register table.
      {0x400, true},  {0x404, true},  {0x40C, true},  {0x41C, true},    {0x420, false},
      {0x42A, true},  {0x44E, false}, {0x456, true},  {0x46A, true},    {0x46E, true},
      {0x484, false}, {0x4BA, true},  {0x4BC, true},  {0x4CE, true},    {0x4EA, true},
      {0x4EE, false}, {0x4FE, false}, {0x500, false}, {0x3F0, true},    {0x4EC, true},
      {0x6, false},   {0x502, false},
      // A 16-bit absolute operand's address is the I/O register $FFFF8240.
      {0x8240, false},
  };
  // A failure prints the address in decimal, so 0x70 appears as 112.
  for (const Case& c : cases) EXPECT_EQ(is_vector_address(c.address), c.vector) << c.address;
}

}  // namespace
}  // namespace zuviz
