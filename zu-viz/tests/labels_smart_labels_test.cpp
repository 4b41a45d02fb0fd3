// The smart-label pass and its rules for vectors, on the little programs of
// the smart-label fixture.
#include "labels/smart_label_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/hw_registers.hpp"
#include "input/decode_front.hpp"
#include "labels/smart_label_windows.hpp"
#include "labels/vector_names.hpp"
#include "labels/vector_rules.hpp"
#include "smart_label_fixture.hpp"

namespace zuviz {
namespace {

using namespace smart_label_testing;

using Candidate = std::tuple<std::string, std::uint32_t, int>;

// What the three vector rules propose over the whole program, in order.
std::vector<Candidate> vector_candidates(const Program& p) {
  const SmartLabelScan scan(p.input);
  std::vector<LabelCandidate> out;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    const auto insn = scan.instruction(i);
    if (!insn) continue;
    // The three rules see one instruction after the other, so candidates come in program order,
    // and for one instruction in the order of these calls.
    rule_old_copy(scan, i, *insn, out);
    rule_installed_handler(scan, i, *insn, out);
    rule_call_routine(scan, i, *insn, out);
  }
  std::vector<Candidate> got;
  for (const auto& c : out) got.emplace_back(c.name, c.address, c.priority);
  return got;
}

// --- Vector and system-variable names ---

TEST(VectorNames, SavedValueAndHandlerNames) {
  struct Case {
    std::uint32_t address;
    std::optional<std::string> old_name;
    std::optional<std::string> handler;
  };
  // Vector slots are four bytes apart, so 0x30 gets a name made from its address and 0x31 gets
  // none. A saved value can have a name where a handler has none, as with 0x46A. _VBLQUEUE keeps
  // its own underscore after OLD_, so two stand in the name. 0x8240 reads as 0xFFFF8240.
  const Case cases[] = {
      {0x70, "OLD_VBL", "VBL_HANDLER"},
      {0x28, "OLD_LINEA", "LINEA_HANDLER"},
      {0x46E, "OLD_SWV_VEC", "SWV_VEC_HANDLER"},
      {0x46A, "OLD_HDV_INIT", std::nullopt},  // a system variable, no handler
      {0x30, "OLD_VEC_030", std::nullopt},    // a slot the table does not name
      {0x31, std::nullopt, std::nullopt},
      {0x118, "OLD_IKBD", "IKBD_HANDLER"},
      {0x456, "OLD__VBLQUEUE", "VBL_ROUTINE"},
      {0x4CE, "OLD__VBL_LIST", "VBL_ROUTINE"},
      {0x4D2, "OLD__VBL_LIST", "VBL_ROUTINE"},  // every slot of the list
      {0x84, "OLD_GEMDOS", "GEMDOS_HANDLER"},
      {0x134, "OLD_TIMER_A", "TIMER_A_HANDLER"},  // ST MFP
      {0x174, "OLD_TIMER_A", "TIMER_A_HANDLER"},  // TT MFP
      {0x4BA, "OLD_HZ_200", "HZ_200_HANDLER"},
      {0x14, "OLD_ZERO_DIV", "ZERO_DIV_HANDLER"},
      {0x420, "OLD_MEMVALID", std::nullopt},
      {0x404, "OLD_ETV_CRITIC", "ETV_CRITIC_HANDLER"},
      {0xFFFF8240, "OLD_PALETTE", std::nullopt},
      {0x8240, "OLD_PALETTE", std::nullopt},  // the 16-bit form, sign-extended
      {0x2000, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(old_vector_label(c.address), c.old_name) << std::hex << c.address;
    EXPECT_EQ(handler_label(c.address), c.handler) << std::hex << c.address;
  }
}

TEST(VectorNames, SystemAddressNames) {
  struct Case {
    std::uint32_t address;
    std::optional<std::string> name;
  };
  // An address without a name of its own gets four hex digits behind VEC_ below 0x400, such as
  // 0x3FE, and behind VAR_ above it, such as 0x5C0; the odd 0x3FF gets nothing. 0xFF8903 is
  // widened to 0xFFFF8903, but 0x8800 is not read as an I/O address here.
  const Case cases[] = {
      {0x70, "VBL"},         {0x118, "IKBD"},          {0x44E, "_V_BAS_AD"},
      {0x3FE, "VEC_03FE"},   {0x5C0, "VAR_05C0"},      {0x3FF, std::nullopt},
      {0x6, std::nullopt},   {0x8800, std::nullopt},   {0xFFFF8903, "SND_START_HI"},
      {0xFF8903, "SND_START_HI"},  // the 24-bit I/O form
      {0xFFFF8240, "PALETTE"}, {0x10000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(system_address_name(c.address), c.name) << std::hex << c.address;
  // The joint has one underscore: a leading one in the name is not doubled.
  EXPECT_EQ(old_prefixed_name("_V_BAS_AD"), "OLD_V_BAS_AD");
  EXPECT_EQ(old_prefixed_name("VBL"), "OLD_VBL");
}

// --- Address queries and window searches ---

TEST(SmartLabelWindows, JumpOperandTarget) {
  // JMP $00000000 / MOVE.L #$12345678,D0 / ORI.B #0,D0 (a zero word)
  const Program p({0x4EF9, 0x0000, 0x0000, 0x203C, 0x1234, 0x5678, 0x0000, 0x0000});
  // The JMP takes six bytes from 0x1000, and its operand is zero until the program patches it. An
  // address in that operand is answered with the start of the JMP, where a label can stand without
  // splitting the instruction. The other addresses come back unchanged, 0x100E too, since its zero
  // word belongs to an ORI and not to a jump.
  const SmartLabelScan scan(p.input);
  EXPECT_EQ(jump_operand_target(scan, 0x1002), 0x1000u);
  EXPECT_EQ(jump_operand_target(scan, 0x1004), 0x1000u);
  EXPECT_EQ(jump_operand_target(scan, 0x1000), 0x1000u);  // the instruction itself
  EXPECT_EQ(jump_operand_target(scan, 0x1008), 0x1008u);  // inside the MOVE
  EXPECT_EQ(jump_operand_target(scan, 0x100E), 0x100Eu);  // the zero word
  EXPECT_EQ(jump_operand_target(scan, kData + 2), kData + 2);
}

TEST(SmartLabelWindows, DataAddressesAndPointers) {
  // MOVE.L #$12345678,D0 / RTS / MOVE.L #$12345678,D0 (reached by nothing)
  const Program p({0x203C, 0x1234, 0x5678, 0x4E75, 0x203C, 0x1234, 0x5678, 0x4E75});
  // The first MOVE and the RTS are reached from the text start, and the RTS ends that path, so the
  // same words from 0x1008 on count as data until something enters them.
  const SmartLabelScan scan(p.input);
  EXPECT_FALSE(is_data_address(scan, 0x1002));  // inside reached code
  EXPECT_FALSE(is_data_address(scan, 0x1000));
  EXPECT_TRUE(is_data_address(scan, 0x100A));   // after the RTS
  EXPECT_TRUE(is_data_address(scan, kData + 4));
  EXPECT_TRUE(is_data_address(scan, kEnd));     // the bss end itself
  EXPECT_FALSE(is_data_address(scan, 0x50));    // outside the program

  Program entered({0x203C, 0x1234, 0x5678, 0x4E75, 0x203C, 0x1234, 0x5678, 0x4E75});
  entered.input.code_entry_points.insert(0x1008);
  EXPECT_FALSE(is_data_address(SmartLabelScan(entered.input), 0x100A));

  // The text end is data only where the data section starts there.
  Program gap({0x4E75});
  // The data section now starts 0x10 past the text end, so kData lies in a gap and is not data.
  gap.input.bounds.data_start = kData + 0x10;
  EXPECT_FALSE(is_data_address(SmartLabelScan(gap.input), kData));
  EXPECT_TRUE(is_data_address(scan, kData));

  Program low_data({0x4E75});
  low_data.input.bounds.data_start = 0;  // address 0 inside the data range
  const SmartLabelScan low(low_data.input);
  // Zero is not taken for a pointer even where the data range holds address 0.
  EXPECT_EQ(resolve_data_pointer(low, 0), std::make_pair(false, 0u));
  EXPECT_EQ(resolve_data_pointer(scan, kData + 8), std::make_pair(true, kData + 8));
  // A small value is an offset from the text start.
  EXPECT_EQ(resolve_data_pointer(scan, 0x120), std::make_pair(true, kText + 0x120));
  // A failed lookup still returns the address it tried: 0x2 becomes 0x1002, inside reached code,
  // while 0x9000 lies outside the program either way and comes back as it was.
  EXPECT_EQ(resolve_data_pointer(scan, 0x2), std::make_pair(false, kText + 0x2));
  EXPECT_EQ(resolve_data_pointer(scan, 0x9000), std::make_pair(false, 0x9000u));
}

TEST(SmartLabelWindows, OsCallNameBeforeTrap) {
  struct Case {
    const char* what;
    Words words;
    std::uint32_t trap;
    std::optional<std::string> name;
  };
  // The last value pushed before the TRAP is the function number, and the TRAP number picks the
  // catalogue: 0x2F is Fgetdta for TRAP #1, 0x26 is Supexec for TRAP #14. The search goes back
  // over at most eight instructions; with seven NOPs the push is the eighth, with eight NOPs it is
  // out of reach. A change of the stack pointer or a call in between ends it, since the top of the
  // stack is then unknown.
  const Case cases[] = {
      {"MOVE.W #$2F,-(SP) / TRAP #1", {0x3F3C, 0x002F, 0x4E41}, 1, "Fgetdta"},
      {"a long push counts as well", {0x2F3C, 0x0000, 0x002F, 0x4E41}, 1, "Fgetdta"},
      {"MOVE.W D0,-(SP) / TRAP #1", {0x3F00, 0x4E41}, 1, std::nullopt},
      {"ADDQ.L #4,SP in between", {0x3F3C, 0x002F, 0x588F, 0x4E41}, 1, std::nullopt},
      {"a BSR in between", {0x3F3C, 0x002F, 0x6100, 0x0002, 0x4E41}, 1, std::nullopt},
      {"other work in between", {0x3F3C, 0x0026, 0x7001, 0x4E71, 0x4E4E}, 14, "Supexec"},
      {"TRAP #2 has no catalogue", {0x3F3C, 0x002F, 0x4E42}, 2, std::nullopt},
      {"a function the catalogue lacks", {0x3F3C, 0x0FFF, 0x4E41}, 1, std::nullopt},
      {"eight instructions back", {0x3F3C, 0x0026, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4E4E},
       14, "Supexec"},
      {"nine instructions back",
       {0x3F3C, 0x0026, kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4E4E}, 14, std::nullopt},
  };
  for (const Case& c : cases) {
    const Program p(c.words);
    const SmartLabelScan scan(p.input);
    // The TRAP is the last word, so n words put it at kText + 2n - 2: three words give 0x1004.
    const std::size_t trap = p.index_of(kText + 2 * static_cast<std::uint32_t>(c.words.size()) - 2);
    EXPECT_EQ(os_call_name_before(scan, trap, c.trap), c.name) << c.what;
  }
}

TEST(SmartLabelWindows, SetexcVectorAndLoadedAddress) {
  // MOVE.L #h,-(SP) / MOVE.W #$1C,-(SP) / MOVE.W #5,-(SP) / TRAP #13
  const Program setexc({0x2F3C, 0x0000, 0x10F0, 0x3F3C, 0x001C, 0x3F3C, 0x0005, 0x4E4D});
  // The index counts instructions, so three pushes put the TRAP at 3. Vector numbers count slots
  // of four bytes: 0x1C * 4 = 0x70, the VBL.
  EXPECT_EQ(setexc_vector_name_before(SmartLabelScan(setexc.input), 3), system_address_name(0x70));
  // Without the function number 5 no push is the vector.
  const Program other({0x3F3C, 0x001C, 0x3F3C, 0x0006, 0x4E4D});
  EXPECT_EQ(setexc_vector_name_before(SmartLabelScan(other.input), 2), std::nullopt);
  // A vector pushed from a register is unknown; the push before it is the
  // handler, not the vector ($1C here would read as the VBL vector).
  const Program from_register({0x2F3C, 0x0000, 0x001C, 0x3F01, 0x3F3C, 0x0005, 0x4E4D});
  EXPECT_EQ(setexc_vector_name_before(SmartLabelScan(from_register.input), 3), std::nullopt);

  struct Case {
    const char* what;
    Words words;
    std::optional<std::uint32_t> loaded;
  };
  // The search runs backwards from the last instruction for a load of A0. In the PC-relative form
  // the displacement counts from its own word: 0x1002 + 0xFE = 0x1100, which is kData. A write to
  // A0 after the load, here an ADDQ, makes the value unknown, and so does a branch, while an
  // undecodable word is stepped over.
  const Case cases[] = {
      {"MOVEA.L #old,A0", {0x207C, 0x0000, 0x1100, kNop}, kData},
      {"LEA old.L,A0", {0x41F9, 0x0000, 0x1100, kNop}, kData},
      {"LEA old(PC),A0", {0x41FA, 0x00FE, kNop}, kData},
      {"a value outside the program", {0x207C, 0x00FF, 0x0000, kNop}, std::nullopt},
      {"A0 written after the load", {0x207C, 0x0000, 0x1100, 0x5288, kNop}, std::nullopt},
      {"a word that is no instruction is passed over", {0x207C, 0x0000, 0x1100, 0xFFFF, kNop},
       kData},
      {"a branch in between", {0x207C, 0x0000, 0x1100, 0x6000, 0x0002, kNop}, std::nullopt},
      {"another register loaded", {0x227C, 0x0000, 0x1100, kNop}, std::nullopt},
  };
  for (const Case& c : cases) {
    const Program p(c.words);
    const std::size_t last = p.index_of(kText + 2 * static_cast<std::uint32_t>(c.words.size()) - 2);
    EXPECT_EQ(address_loaded_into(SmartLabelScan(p.input), last, 0), c.loaded) << c.what;
  }
}

// --- Vector and handler rules ---

struct RuleCase {
  const char* what;
  Words words;
  // The full list in the order of collection, so an empty one means that none of the three rules
  // proposes a name.
  std::vector<Candidate> expected;
};

TEST(VectorRules, NamesOfSavedVectorsAndInstalledRoutines) {
  // Priorities differ by what is saved or set: 22 for a saved vector, 20 for another system
  // variable such as $44E, 25 for an installed routine. With the load and the store apart, one
  // instruction between them is bridged and three are not. An ADDQ to A0 in between is followed,
  // one to D0 is not. The store into patch+2 hits 0x100A, the operand of the JMP at 0x1008, and
  // the name goes to the start of the JMP.
  const RuleCase cases[] = {
      {"MOVE.L $70.W,old", {0x23F8, 0x0070, 0x0000, 0x1100}, {{"OLD_VBL", kData, 22}}},
      {"MOVE.L $44E.W,save", {0x23F8, 0x044E, 0x0000, 0x1100}, {{"OLD_V_BAS_AD", kData, 20}}},
      {"MOVE.L $70.W,patch+2 into JMP $00000000",
       {0x23F8, 0x0070, 0x0000, 0x100A, 0x4EF9, 0x0000, 0x0000},
       {{"OLD_VBL", 0x1008, 22}}},
      {"a copy to outside the program", {0x23F8, 0x0070, 0x0000, 0x0400}, {}},
      {"MOVE.L $70.W,A0 / NOP / MOVE.L A0,old",
       {0x2078, 0x0070, kNop, 0x23C8, 0x0000, 0x1100},
       {{"OLD_VBL", kData, 22}}},
      {"three instructions between load and store",
       {0x2078, 0x0070, kNop, kNop, kNop, 0x23C8, 0x0000, 0x1100},
       {}},
      {"D0 written between load and store",
       {0x2038, 0x0070, 0x5280, 0x23C0, 0x0000, 0x1100},
       {}},
      {"A0 is followed across ADDQ",
       {0x2078, 0x0070, 0x5288, 0x23C8, 0x0000, 0x1100},
       {{"OLD_VBL", kData, 22}}},
      {"MOVE.L #my_vbl,$70.W", {0x21FC, 0x0000, 0x10F0, 0x0070}, {{"VBL_HANDLER", kRoutine, 25}}},
      {"MOVE.L my_vbl,$70.W", {0x21F9, 0x0000, 0x10F0, 0x0070}, {{"VBL_HANDLER", kRoutine, 25}}},
      {"a handler outside the text", {0x21FC, 0x0000, 0x1100, 0x0070}, {}},
      {"LEA my_vbl(PC),A0 / MOVE.L A0,$70.W",
       {0x41FA, 0x00EE, 0x21C8, 0x0070},
       {{"VBL_HANDLER", kRoutine, 25}}},
      {"PEA my_vbl(PC) / MOVE.L (SP)+,$70.W",
       {0x487A, 0x00EE, 0x21DF, 0x0070},
       {{"VBL_HANDLER", kRoutine, 25}}},
      {"the stack moved between push and pop",
       {0x487A, 0x00EE, 0x588F, 0x21DF, 0x0070},
       {}},
      {"MOVE.L #my_vbl,D0 / MOVE.L D0,$70.W",
       {0x203C, 0x0000, 0x10F0, 0x21C0, 0x0070},
       {{"VBL_HANDLER", kRoutine, 25}}},
      {"D0 changed before the store",
       {0x203C, 0x0000, 0x10F0, 0x5280, 0x21C0, 0x0070},
       {}},
      {"a routine into a system variable without a handler name",
       {0x21FC, 0x0000, 0x10F0, 0x046A},
       {}},
      {"MOVE.L #h,$118.W", {0x21FC, 0x0000, 0x10F0, 0x0118}, {{"IKBD_HANDLER", kRoutine, 25}}},
  };
  // Installed routines must lie in the text: 0x10F0 is kRoutine there, 0x1100 is already data. The
  // PC-relative cases reach the same routine, 0x1002 + 0xEE = 0x10F0. With PEA and a pop the stack
  // must not move between the two, or the popped value is another one.
  for (const RuleCase& c : cases) {
    const Program p(c.words);
    EXPECT_EQ(vector_candidates(p), c.expected) << c.what;
  }
}

TEST(VectorRules, RoutinesPassedToSystemCalls) {
  // Arguments are pushed last to first, so the function number comes just before the TRAP, and the
  // value pushed before it picks the name for Setexc and Xbtimer. Setexc vector 5 is slot 5 * 4 =
  // 0x14, ZERO_DIV, and its place keeps it apart from the function number 5. Vector 0x0C is slot
  // 0x30, which has no handler name, so the general SETEXC_HANDLER is used.
  const RuleCase cases[] = {
      {"Setexc of the VBL vector",
       {0x2F3C, 0x0000, 0x10F0, 0x3F3C, 0x001C, 0x3F3C, 0x0005, 0x4E4D},
       {{"VBL_HANDLER", kRoutine, 25}}},
      {"Setexc of a vector pushed from a register",
       {0x2F3C, 0x0000, 0x10F0, 0x3F01, 0x3F3C, 0x0005, 0x4E4D},
       {{"SETEXC_HANDLER", kRoutine, 25}}},
      {"Setexc of vector 5",
       {0x2F3C, 0x0000, 0x10F0, 0x3F3C, 0x0005, 0x3F3C, 0x0005, 0x4E4D},
       {{"ZERO_DIV_HANDLER", kRoutine, 25}}},
      {"Setexc of a vector without a handler name",
       {0x2F3C, 0x0000, 0x10F0, 0x3F3C, 0x000C, 0x3F3C, 0x0005, 0x4E4D},
       {{"SETEXC_HANDLER", kRoutine, 25}}},
      {"Xbtimer of timer A",
       {0x4879, 0x0000, 0x10F0, 0x3F3C, 100, 0x3F3C, 8, 0x3F3C, 0, 0x3F3C, 31, 0x4E4E},
       {{"TIMER_A_HANDLER", kRoutine, 25}}},
      {"Xbtimer of timer D",
       {0x4879, 0x0000, 0x10F0, 0x3F3C, 100, 0x3F3C, 8, 0x3F3C, 3, 0x3F3C, 31, 0x4E4E},
       {{"TIMER_D_HANDLER", kRoutine, 25}}},
      {"Xbtimer of a timer pushed from a register, control 1",
       {0x4879, 0x0000, 0x10F0, 0x3F3C, 100, 0x3F3C, 1, 0x3F00, 0x3F3C, 31, 0x4E4E},
       {{"XBTIMER_HANDLER", kRoutine, 25}}},
      {"Xbtimer of timer 5",
       {0x4879, 0x0000, 0x10F0, 0x3F3C, 100, 0x3F3C, 8, 0x3F3C, 5, 0x3F3C, 31, 0x4E4E},
       {{"XBTIMER_HANDLER", kRoutine, 25}}},
      {"Mfpint",
       {0x4879, 0x0000, 0x10F0, 0x3F3C, 6, 0x3F3C, 13, 0x4E4E},
       {{"MFP_INT_HANDLER", kRoutine, 25}}},
      {"Supexec", {0x4879, 0x0000, 0x10F0, 0x3F3C, 38, 0x4E4E}, {{"SUPEXEC_ROUTINE", kRoutine, 25}}},
      {"Supexec with PEA (PC)", {0x487A, 0x00EE, 0x3F3C, 38, 0x4E4E},
       {{"SUPEXEC_ROUTINE", kRoutine, 25}}},
      {"ADDQ.L #6,SP before the TRAP", {0x4879, 0x0000, 0x10F0, 0x3F3C, 38, 0x5C8F, 0x4E4E}, {}},
      {"a BSR before the TRAP", {0x4879, 0x0000, 0x10F0, 0x3F3C, 38, 0x6102, 0x4E4E}, {}},
      {"a call that takes no routine", {0x4879, 0x0000, 0x10F0, 0x3F3C, 0x3D, 0x4E41}, {}},
      {"the TRAP nine instructions on",
       {0x4879, 0x0000, 0x10F0, 0x3F3C, 38, kNop, kNop, kNop, kNop, kNop, kNop, kNop, 0x4E4E},
       {}},
      {"a pushed address outside the text", {0x4879, 0x0000, 0x1100, 0x3F3C, 38, 0x4E4E}, {}},
  };
  // Timer 0 is A and 3 is D; 5, or a timer pushed from a register, falls back to XBTIMER_HANDLER.
  // The control value 1 pushed before that register must not be read as the timer. Supexec is
  // function 38: dropping its six argument bytes or a BSR before the TRAP breaks the link between
  // push and call, and a TRAP nine instructions after the PEA is out of reach.
  for (const RuleCase& c : cases) {
    const Program p(c.words);
    EXPECT_EQ(vector_candidates(p), c.expected) << c.what;
  }
}

// --- The pass ---

SmartLabels run_pass(const Program& p) { return name_smart_labels(p.input); }

TEST(SmartLabelPass, ContextNamesReachTheResult) {
  // MOVE.L $70.W,old / MOVE.L #my_vbl,$70.W
  Program p({0x23F8, 0x0070, 0x0000, 0x1100, 0x21FC, 0x0000, 0x10F0, 0x0070});
  SmartLabels labels = run_pass(p);
  EXPECT_EQ(labels.names, (std::unordered_map<std::uint32_t, std::string>{
                              {kData, "OLD_VBL"}, {kRoutine, "VBL_HANDLER"}}));
  // Neither candidate carries the C runtime mark, so this set stays empty; smart_label_names gives
  // the names alone.
  EXPECT_TRUE(labels.c_runtime_addresses.empty());
  EXPECT_EQ(smart_label_names(p.input), labels.names);

  // Switched off, neither the rules nor the earlier candidates name anything.
  p.input.smart_labels = false;
  p.input.earlier_candidates = {{"LINE_10", 0x1004, 30, false}};
  EXPECT_TRUE(run_pass(p).names.empty());
}

TEST(SmartLabelPass, ARunOfOneInstructionNamesWhatItsWordsWould) {
  // TEXT of 1,024 words at $1000 filled with one word, DATA at $1800: a
  // TRAP before a store of D0 names the variable, wherever the store cuts
  // the fill. The pass reads the fills at once only with the byte accessor;
  // without it every word is read, and the names must be the same.
  constexpr std::uint32_t kAt = 0x1000;
  // 1,024 words are 0x800 bytes, so the text from 0x1000 ends exactly where the variables begin.
  constexpr std::uint32_t kVars = 0x1800;
  constexpr std::size_t kWords = 1024;
  struct Case {
    const char* what;
    std::uint16_t fill;
    std::vector<std::pair<std::size_t, std::uint32_t>> stores;  // word index, stored-to address
    std::vector<std::size_t> entries;                           // word indices
    std::size_t names;
  } cases[] = {
      {"a store after the run", 0x4E4E, {{600, kVars}}, {}, 1},
      {"stores cutting the run", 0x4E4E, {{300, kVars + 4}, {800, kVars + 8}}, {}, 2},
      {"entries inside the run", 0x4E4E, {{700, kVars}}, {200, 400, 680}, 1},
      {"a run to the end of the text", 0x4E41, {{10, kVars + 12}}, {}, 1},
      {"a run of NOPs", 0x4E71, {{500, kVars}}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint16_t> words(kWords, c.fill);
    for (const auto& [at, address] : c.stores) {
      // Changes nothing where the fill is TRAP #14 already; in the other fills it supplies the
      // call whose result the store keeps.
      words[at - 1] = 0x4E4E;  // TRAP #14
      words[at] = 0x23C0;      // MOVE.L D0,address.L
      words[at + 1] = static_cast<std::uint16_t>(address >> 16);
      words[at + 2] = static_cast<std::uint16_t>(address);
    }
    std::vector<std::uint8_t> bytes;
    for (const std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    // The data section follows with 0x100 zero bytes up to 0x1900; the bss after it, to 0x1A00,
    // has no bytes, so the accessors return nothing there.
    bytes.resize(0x900, 0);
    SmartLabelInput in;
    in.bounds = SectionBounds{kAt, kVars, kVars, 0x1900, 0x1900, 0x1A00, kVars - kAt, 0x100, 0x100, kAt};
    in.decode_at = [&bytes](std::uint32_t a) -> std::optional<vq::m68k::DecodedInstruction> {
      // The lower bound is tested first, because a - kAt would wrap for an address below it.
      if (a < kAt || a - kAt >= bytes.size()) return std::nullopt;
      return decode_insn_at(std::span(bytes).subspan(a - kAt), a, vq::m68k::CpuModel::M68000,
                            vq::m68k::FpuKind::None);
    };
    in.read_u16 = [&bytes](std::uint32_t a) -> std::optional<std::uint16_t> {
      if (a < kAt || a - kAt + 2 > bytes.size()) return std::nullopt;
      return static_cast<std::uint16_t>(bytes[a - kAt] << 8 | bytes[a - kAt + 1]);
    };
    // Starts come from decoding in sequence, so the operand words of a store are not listed. The
    // optional can be read without a check, as the addresses below kVars all have bytes; the
    // minimum step of 2 keeps the loop moving should a length be 0.
    for (std::uint32_t a = kAt; a < kVars;) {
      in.instruction_starts.push_back(a);
      a += std::max<std::uint32_t>(in.decode_at(a)->length, 2);
    }
    in.code_entry_points.insert(kAt);
    for (const std::size_t e : c.entries) in.code_entry_points.insert(kAt + 2 * static_cast<std::uint32_t>(e));
    in.include_c_libraries = false;
    // This call must come before bytes_from is set: both runs share one input, and the accessor
    // alone makes the difference.
    const SmartLabels every_word = name_smart_labels(in);
    in.bytes_from = [&bytes](std::uint32_t a) -> std::optional<std::span<const std::uint8_t>> {
      if (a < kAt || a - kAt >= bytes.size()) return std::nullopt;
      return std::span<const std::uint8_t>(bytes).subspan(a - kAt);
    };
    const SmartLabels runs = name_smart_labels(in);
    EXPECT_EQ(runs.names, every_word.names);
    // Two equal maps could both be empty, so the count and the stored-to addresses are checked as
    // well.
    EXPECT_EQ(runs.names.size(), c.names);
    for (const auto& [at, address] : c.stores) EXPECT_TRUE(runs.names.contains(address)) << at;
  }
}

TEST(SmartLabelPass, PriorityDecidesAnAddress) {
  Program p({});
  // An earlier candidate is a name, an address, a priority and a C runtime mark. Swapping the two
  // must change nothing, as 25 beats 10 in either order.
  p.input.earlier_candidates = {{"STR_HELLO", kData, 10, false}, {"SUPEXEC_ROUTINE", kData, 25, false}};
  EXPECT_EQ(run_pass(p).names.at(kData), "SUPEXEC_ROUTINE");
  std::swap(p.input.earlier_candidates[0], p.input.earlier_candidates[1]);
  EXPECT_EQ(run_pass(p).names.at(kData), "SUPEXEC_ROUTINE");

  // Equal priority and address: the first collected wins; a name counts
  // as repeated only among the candidates that were kept.
  p.input.earlier_candidates = {{"FIRST", kData, 10, false}, {"SECOND", kData, 10, false},
                                {"SECOND", kData + 4, 9, false}};
  const auto names = run_pass(p).names;
  // SECOND lost kData to FIRST, so one SECOND is left and it gets no number.
  EXPECT_EQ(names.at(kData), "FIRST");
  EXPECT_EQ(names.at(kData + 4), "SECOND");

  // A rule's candidate beats a lower earlier one at the same address.
  Program rule({0x21FC, 0x0000, 0x10F0, 0x0070});
  // The handler rule proposes VBL_HANDLER with 25, which beats 24 here and loses to 26 below. The
  // C runtime mark reaches the result only together with the winning candidate.
  rule.input.earlier_candidates = {{"ROUTINE_NAME", kRoutine, 24, true}};
  const SmartLabels won = run_pass(rule);
  EXPECT_EQ(won.names.at(kRoutine), "VBL_HANDLER");
  EXPECT_TRUE(won.c_runtime_addresses.empty());
  rule.input.earlier_candidates = {{"ROUTINE_NAME", kRoutine, 26, true}};
  const SmartLabels lost = run_pass(rule);
  EXPECT_EQ(lost.names.at(kRoutine), "ROUTINE_NAME");
  EXPECT_TRUE(lost.c_runtime_addresses.contains(kRoutine));
}

TEST(SmartLabelPass, BasepageSymbolsJoinWhenAnalysed) {
  Program p({});
  std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t>> calls;
  // Records its arguments, so that the calls made, and later their absence, can be checked.
  p.input.basepage_symbols = [&](std::span<const std::uint32_t> starts, std::uint32_t text_start,
                                 std::uint32_t text_end, const DecodeAtFn& decode_at) {
    calls.emplace_back(starts.size(), text_start, text_end);
    EXPECT_TRUE(decode_at(text_start));
    return std::vector<LabelCandidate>{{"SAVED_BASEPAGE", kBss, 30, false},
                                       {"PROGRAM_SIZE", kBss + 4, 30, false}};
  };
  // Collected after the earlier candidates: an equal one there wins, a
  // lower one loses.
  p.input.earlier_candidates = {{"STR_BASE", kBss, 10, false}, {"EARLIER", kBss + 4, 30, false}};
  p.input.analyse_basepage = true;
  // SAVED_BASEPAGE at 30 beats STR_BASE at 10, while EARLIER has the same 30 as PROGRAM_SIZE and
  // wins by coming first.
  EXPECT_EQ(run_pass(p).names, (std::unordered_map<std::uint32_t, std::string>{
                                   {kBss, "SAVED_BASEPAGE"}, {kBss + 4, "EARLIER"}}));
  EXPECT_EQ(calls, (std::vector<std::tuple<std::size_t, std::uint32_t, std::uint32_t>>{
                       {p.input.instruction_starts.size(), kText, kData}}));

  // Not a program whose basepage is analysed, or no smart labels: no call.
  p.input.analyse_basepage = false;
  EXPECT_EQ(run_pass(p).names.at(kBss), "STR_BASE");
  p.input.analyse_basepage = true;
  p.input.smart_labels = false;
  run_pass(p);
  // Of the three runs, the first alone has called the function.
  EXPECT_EQ(calls.size(), 1u);
}

TEST(SmartLabelPass, NamedAddressesAndSplitInstructions) {
  // MOVE.L #$12345678,D0 / RTS / MOVE.L #$12345678,D0 that nothing reaches
  Program p({0x203C, 0x1234, 0x5678, 0x4E75, 0x203C, 0x1234, 0x5678, 0x4E75});
  // A label at 0x1002 would split an instruction that is reached, so it is dropped, while 0x100A
  // lies in unreached words and is kept. kData already has a name, which keeps out even a
  // candidate of priority 25.
  p.input.earlier_candidates = {{"INSIDE_REACHED", 0x1002, 10, false},
                                {"INSIDE_UNREACHED", 0x100A, 10, false},
                                {"AT_START", 0x1008, 10, false},
                                {"KEEPS_ITS_NAME", kData, 25, false},
                                {"IN_DATA", kData + 2, 5, false}};
  p.input.named_addresses.insert(kData);
  EXPECT_EQ(run_pass(p).names, (std::unordered_map<std::uint32_t, std::string>{
                                   {0x100A, "INSIDE_UNREACHED"},
                                   {0x1008, "AT_START"},
                                   {kData + 2, "IN_DATA"}}));

  // Once the second MOVE is an entry point, its inside splits code too.
  p.input.code_entry_points.insert(0x1008);
  EXPECT_FALSE(run_pass(p).names.contains(0x100A));
}

TEST(SmartLabelPass, NamesBecomeAssemblerSymbols) {
  struct Case {
    std::string name;
    std::string expected;
  };
  // SYM_ goes before a register name or a mnemonic in either case, before a leading digit or dot,
  // and makes a name out of the empty one. The name behind it keeps its spelling.
  const Case cases[] = {
      {"d0", "SYM_d0"},         {"move", "SYM_move"},   {"Move", "SYM_Move"},
      {"A7", "SYM_A7"},         {"illegal", "SYM_illegal"}, {"3D_TABLE", "SYM_3D_TABLE"},
      {"MOVEA2", "MOVEA2"},     {"_main", "_main"},     {"", "SYM_"},
      {".local", "SYM_.local"}, {"MOVES", "MOVES"},
  };
  std::uint32_t a = kData;
  Program p({});
  // Each name gets its own address, two bytes on from the last; the first is kData + 2. The loop
  // that reads the names back walks the same way, so a must be reset in between.
  for (const Case& c : cases) p.input.earlier_candidates.push_back({c.name, a += 2, 10, false});
  const auto names = run_pass(p).names;
  a = kData;
  for (const Case& c : cases) EXPECT_EQ(names.at(a += 2), c.expected) << c.name;
}

TEST(SmartLabelPass, NamesAreMadeUnique) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> in_use;
    std::vector<std::string> expected;  // by ascending address
  };
  // A repeated name gets a number at each place, counted up by ascending address; a single one is
  // numbered if it is already in use. Numbers whose result is taken are skipped: with main and
  // main0 in use, main becomes main1. The two X take X0 and X1 first, so the candidate really
  // called X0 becomes X0_0. After a final digit an underscore goes before the number, and OLD_VBL
  // gets one too; trailing underscores shrink to one.
  const Case cases[] = {
      {{"STR_HELLO", "STR_HELLO", "STR_HELLO"}, {}, {"STR_HELLO0", "STR_HELLO1", "STR_HELLO2"}},
      {{"OLD_VBL", "OLD_VBL"}, {}, {"OLD_VBL_0", "OLD_VBL_1"}},
      {{"SAVED_D0", "SAVED_D0"}, {}, {"SAVED_D0_0", "SAVED_D0_1"}},
      {{"STR_LEVEL_2", "STR_LEVEL_2"}, {}, {"STR_LEVEL_2_0", "STR_LEVEL_2_1"}},
      {{"TRAILING__", "TRAILING__"}, {}, {"TRAILING_0", "TRAILING_1"}},
      {{"main"}, {"main"}, {"main0"}},
      {{"main"}, {"main", "main0"}, {"main1"}},
      {{"X", "X", "X0"}, {}, {"X0", "X1", "X0_0"}},  // a number taken first
      {{"X", "X"}, {"X0"}, {"X1", "X2"}},
  };
  for (const Case& c : cases) {
    Program p({});
    std::uint32_t a = kData;
    for (const auto& n : c.names) p.input.earlier_candidates.push_back({n, a += 2, 10, false});
    p.input.names_in_use.insert(c.in_use.begin(), c.in_use.end());
    const auto names = run_pass(p).names;
    std::vector<std::string> got;
    a = kData;
    for (std::size_t i = 0; i < c.names.size(); ++i) got.push_back(names.at(a += 2));
    EXPECT_EQ(got, c.expected) << c.names.front();
  }
}

}  // namespace
}  // namespace zuviz
