// The naming rules of the smart-label pass for system-call results,
// palettes, GEM parameter blocks, trap wrappers, jump tables, texts and
// library routines, on the little programs of the smart-label fixture.
// Each case's instruction words come from the assembly written beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "crt/lib_signatures.hpp"
#include "labels/call_result_rules.hpp"
#include "labels/gem_block_rule.hpp"
#include "labels/palette_rule.hpp"
#include "labels/routine_shape_rules.hpp"
#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "labels/text_rules.hpp"
#include "labels/image_callbacks.hpp"
#include "smart_label_fixture.hpp"

namespace zuviz {
namespace {

using namespace smart_label_testing;

using Candidate = std::tuple<std::string, std::uint32_t, int>;
using Rule = void (*)(const SmartLabelScan&, std::size_t, const vq::m68k::DecodedInstruction&,
                      std::vector<LabelCandidate>&);

// What the given rules propose over the whole program, in order.
std::vector<Candidate> candidates_of(const Program& p, std::initializer_list<Rule> rules) {
  // Every index goes through the rules, and for one index they run in the order of the list.
  // Candidates therefore come out by instruction first and by rule second, and the expected lists
  // in the tests depend on that order.
  const SmartLabelScan scan(p.input);
  std::vector<LabelCandidate> out;
  for (std::size_t i = 0; i < scan.size(); ++i) {
    const auto insn = scan.instruction(i);
    // The scan can have no instruction at an index. The rules take a reference to a decoded one,
    // so such an index must be skipped before the dereference.
    if (!insn) continue;
    for (const Rule rule : rules) rule(scan, i, *insn, out);
  }
  std::vector<Candidate> got;
  for (const auto& c : out) {
    // Candidate has no room for the C runtime flag, so it is checked here before it is dropped. A
    // rule run through this helper must leave it false.
    EXPECT_FALSE(c.c_runtime) << c.name;
    got.emplace_back(c.name, c.address, c.priority);
  }
  return got;
}

// One program and what the rules must propose for it. Expected lists are compared whole, so order,
// priority and repeated entries all count.
struct RuleCase {
  const char* what;
  // The instruction words are laid from the text start $1000. The data section starts at $1100 and
  // the bss at $1200, so the operand pair 0x0000, 0x1100 in the tables is the address kData.
  Words words;
  std::vector<Candidate> expected;
};

// --- System-call results and buffers ---

TEST(CallResultRules, SavedResultsLineaAndBuffers) {
  // The rules look from a call forward to a store of its result and backward to the pushes that
  // identify it. Dgetdrv pushes #$19, runs TRAP #1 and stores D0 at $1100, which gives
  // SAVED_DGETDRV. With the number pushed from D1 it cannot be read, and the name falls back to
  // SAVED_D0. Four NOPs between TRAP and store still give a name, five do not. Setscreen numbers
  // its buffers from the push nearest the TRAP and counts only those it accepts: with $78000
  // outside the program, $1200 becomes SCREEN_BUFFER0.
  const RuleCase cases[] = {
      {"Dgetdrv", {0x3F3C, 0x0019, 0x4E41, 0x33C0, 0x0000, 0x1100}, {{"SAVED_DGETDRV", kData, 20}}},
      {"Super", {0x42A7, 0x3F3C, 0x0020, 0x4E41, 0x23C0, 0x0000, 0x1100},
       {{"OLD_SSP", kData, 20}}},
      {"Malloc, stored two instructions on",
       {0x2F3C, 0x0000, 0x1F40, 0x3F3C, 0x0048, 0x4E41, 0x5C8F, 0x23C0, 0x0000, 0x1100},
       {{"ALLOC_MEM", kData, 20}}},
      {"Fopen", {0x3F3C, 0x0000, 0x3F3C, 0x003D, 0x4E41, 0x33C0, 0x0000, 0x1100},
       {{"SAVED_HANDLE", kData, 20}}},
      {"Getrez", {0x3F3C, 0x0004, 0x4E4E, 0x33C0, 0x0000, 0x1100}, {{"SAVED_REZ", kData, 20}}},
      {"Logbase", {0x3F3C, 0x0003, 0x4E4E, 0x23C0, 0x0000, 0x1100}, {{"SAVED_LOGBASE", kData, 20}}},
      {"a function pushed from a register", {0x3F01, 0x4E4E, 0x33C0, 0x0000, 0x1100},
       {{"SAVED_D0", kData, 20}}},
      {"Setexc of the VBL vector",
       {0x2F3C, 0x0000, 0x10F0, 0x3F3C, 0x001C, 0x3F3C, 0x0005, 0x4E4D, 0x23C0, 0x0000, 0x1100},
       {{"OLD_VBL", kData, 20}}},
      {"Setexc of an unknown vector",
       {0x2F3C, 0x0000, 0x10F0, 0x3F01, 0x3F3C, 0x0005, 0x4E4D, 0x23C0, 0x0000, 0x1100},
       {{"SAVED_VECTOR", kData, 20}}},
      {"MOVE.L D0,D7 leaves D0", {0x4E41, 0x2E00, 0x23C0, 0x0000, 0x1100},
       {{"SAVED_D0", kData, 20}}},
      {"MOVEQ #0,D0 overwrites it", {0x4E41, 0x7000, 0x23C0, 0x0000, 0x1100}, {}},
      {"TRAP #2 has no call name", {0x4E42, 0x33C0, 0x0000, 0x1100}, {{"SAVED_D0", kData, 20}}},
      {"the fifth instruction on", {0x4E41, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x33C0, 0x0000, 0x1100},
       {{"SAVED_D0", kData, 20}}},
      {"the sixth instruction on", {0x4E41, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x33C0, 0x0000, 0x1100}, {}},
      {"a store outside the program", {0x4E41, 0x31C0, 0x0400}, {}},
      {"a branch before the store", {0x4E41, 0x6002, 0x4E71, 0x33C0, 0x0000, 0x1100}, {}},
      {"Line-A initialisation",
       {0xA000, 0x23C8, 0x0000, 0x1100, 0x23C9, 0x0000, 0x1104, 0x23CA, 0x0000, 0x1108},
       {{"SAVED_LINEA_VARS", kData, 20}, {"SAVED_FONT_TABLE", kData + 4, 20},
        {"SAVED_FONT_8X16", kData + 8, 20}}},
      {"Line-A get pixel", {0xA002, 0x33C0, 0x0000, 0x1100}, {{"SAVED_PIXEL_COLOR", kData, 20}}},
      {"Line-A put pixel", {0xA001, 0x23C8, 0x0000, 0x1100}, {}},
      {"Setscreen",
       {0x3F3C, 0xFFFF, 0x2F3C, 0x0000, 0x1200, 0x2F3C, 0x0000, 0x1180, 0x3F3C, 0x0005, 0x4E4E},
       {{"SCREEN_BUFFER0", kData + 0x80, 15}, {"SCREEN_BUFFER1", kBss, 15}}},
      {"Setscreen with PEA and a screen outside the program",
       {0x3F3C, 0xFFFF, 0x4879, 0x0000, 0x1200, 0x2F3C, 0x0007, 0x8000, 0x3F3C, 0x0005, 0x4E4E},
       {{"SCREEN_BUFFER0", kBss, 15}}},
      {"the Falcon mode word is no screen",
       {0x3F3C, 0x1180, 0x3F3C, 0x0003, 0x2F3C, 0x0000, 0x1200, 0x2F3C, 0xFFFF, 0xFFFF, 0x3F3C, 0x0005, 0x4E4E},
       {{"SCREEN_BUFFER0", kBss, 15}}},
      {"Setscreen with an abs.W screen", {0x2F38, 0x1200, 0x3F3C, 0x0005, 0x4E4E}, {}},
      {"DMA sound start", {0x203C, 0x0000, 0x1180, 0x11C0, 0x8907},
       {{"SND_START", kData + 0x80, 22}}},
      {"DMA sound end after another store",
       {0x223C, 0x0000, 0x11F0, 0x13C1, 0x0000, 0x1100, 0x11C1, 0x8913},
       {{"SND_END", kData + 0xF0, 22}}},
      {"the address shifted first", {0x203C, 0x0000, 0x1180, 0xE088, 0x11C0, 0x8905}, {}},
  };
  for (const RuleCase& c : cases) {
    const Program p(c.words);
    // The four rules run together, so a case also fails when a rule it was not written for
    // proposes something.
    EXPECT_EQ(candidates_of(p, {rule_call_result, rule_linea_saves, rule_setscreen_buffers,
                                rule_dma_sound}),
              c.expected)
        << c.what;
  }
}

// --- Palettes ---

TEST(PaletteRule, TablesCopiedToAndFromThePalette) {
  // Cases that find a table expect this one candidate, whatever the direction of the copy, since
  // saving and setting the palette share one name.
  const Candidate table{"PALETTE", kData, 20};
  // Both ends of a copy have to be known: one in the program, the other a palette register. The
  // word 0x8240 as a short absolute address is sign-extended to $FFFF8240, and $825E is the last
  // of the sixteen colours, $8240 + 2 * 15. A copy through registers needs them untouched between
  // load and store, so a MOVEQ to D0 between the two MOVEMs breaks the link.
  const RuleCase cases[] = {
      {"MOVE to the palette", {0x21F9, 0x0000, 0x1100, 0x8240}, {table}},
      {"MOVE from the palette", {0x33F8, 0x825E, 0x0000, 0x1100}, {table}},
      {"a 24-bit palette address", {0x23F9, 0x0000, 0x1100, 0x00FF, 0x8240}, {table}},
      {"the TT palette", {0x31F9, 0x0000, 0x1100, 0x8400}, {table}},
      {"another video register", {0x31F9, 0x0000, 0x1100, 0x8260}, {}},
      {"MOVEM through registers", {0x4CF9, 0x00FF, 0x0000, 0x1100, 0x48F8, 0x00FF, 0x8240}, {table}},
      {"saved with MOVEM (named from both ends)",
       {0x4CF8, 0x00FF, 0x8240, 0x48F9, 0x00FF, 0x0000, 0x1100}, {table, table}},
      {"saved through A0", {0x4CF8, 0x00FF, 0x8240, 0x41F9, 0x0000, 0x1100, 0x48D0, 0x00FF},
       {table}},
      {"D0 written in between",
       {0x4CF8, 0x00FF, 0x8240, 0x7000, 0x48F9, 0x00FF, 0x0000, 0x1100}, {}},
      {"Setpalette with PEA", {0x4879, 0x0000, 0x1100, 0x3F3C, 0x0006, 0x4E4E}, {table}},
      {"Setpalette with MOVE.L #", {0x2F3C, 0x0000, 0x1100, 0x3F3C, 0x0006, 0x4E4E}, {table}},
      {"Setcolor is no palette", {0x4879, 0x0000, 0x1100, 0x3F3C, 0x0007, 0x4E4E}, {}},
      {"MOVEM through A0 and A1",
       {0x43F8, 0x8240, 0x41F9, 0x0000, 0x1100, 0x4CD8, 0x00FF, 0x48D1, 0x00FF}, {table}},
      {"MOVE (A0)+,(A1)+", {0x43F8, 0x8240, 0x41F9, 0x0000, 0x1100, 0x32D8}, {table}},
      {"the Falcon palette", {0x43F8, 0x9800, 0x41F9, 0x0000, 0x1100, 0x22D8}, {table}},
      {"through a data register",
       {0x43F8, 0x8240, 0x41F9, 0x0000, 0x1100, 0x3218, 0x32C1}, {table}},
      {"saved through a data register",
       {0x43F8, 0x8240, 0x41F9, 0x0000, 0x1100, 0x3419, 0x30C2}, {table}},
      {"the loaded A0 pushed for Setpalette",
       {0x41F9, 0x0000, 0x1100, 0x2F08, 0x3F3C, 0x0006, 0x4E4E}, {table}},
      // The walk over the palette pointers goes backwards: the load further
      // back is the one that counts.
      {"A1 loaded twice before",
       {0x43F8, 0x8240, 0x43F9, 0x0000, 0x1180, 0x41F9, 0x0000, 0x1100, 0x32D8}, {table}},
      {"A1 loaded elsewhere further back",
       {0x43F9, 0x0000, 0x1180, 0x43F8, 0x8240, 0x41F9, 0x0000, 0x1100, 0x32D8}, {}},
      {"A1 moved away after the table load",
       {0x43F8, 0x8240, 0x41F9, 0x0000, 0x1100, 0x43F9, 0x0000, 0x1180, 0x32D8}, {}},
  };
  for (const RuleCase& c : cases) {
    const Program p(c.words);
    // Only rule_palette runs here. The pair of equal candidates in one case comes from that rule
    // alone, which does not remove duplicates itself.
    EXPECT_EQ(candidates_of(p, {rule_palette}), c.expected) << c.what;
  }
}

// --- GEM parameter blocks ---

// A block at $1100 whose pointer fields hold `fields` (the arrays themselves
// lie in the data and bss sections).
struct GemCase {
  const char* what;
  Words words;
  // Written as consecutive longs from the start of the block, in the order of the parameter block:
  // five pointers for the VDI, six for the AES. A shorter list leaves the remaining fields as the
  // fixture made them.
  std::vector<std::uint32_t> fields;
  std::vector<Candidate> expected;
};

// Lies $20 bytes into the data section, clear of the block itself: even the six AES pointers end
// at $1100 + 24 = $1118.
constexpr std::uint32_t kContrl = 0x1120;
// MOVE.L #$1100,D1, then MOVE.W #$73,D0, then TRAP #2. The rule needs both loads: D1 gives the
// block, and the selector in D0 tells the VDI ($73) from the AES ($C8).
const Words kVdiCall = {0x223C, 0x0000, 0x1100, 0x303C, 0x0073, 0x4E42};

TEST(GemBlockRule, BlocksAndTheirArrays) {
  // The distances between the arrays decide the names. Here intin is at $1120 + 30 = $113E and
  // intout at $1120 + 294 = $1246, which yields VDI_pb and _VDIParBlk. Moving intout alone to +300
  // is enough to fall back to vdi_pb and vdi_contrl with lower priorities.
  const std::vector<std::uint32_t> standard_vdi = {kContrl, kContrl + 30, 0x1180, kContrl + 294,
                                                   0x1280};
  // The AES counterpart, again recognised by distance from the control array: global at $113E,
  // intin at $115C and intout at $1264.
  const std::vector<std::uint32_t> standard_aes = {kContrl,       kContrl + 30, kContrl + 60,
                                                   kContrl + 324, 0x1290,       0x12A0};
  // A value may also be an offset from the text start: the field $120 means $1000 + $120 = $1120,
  // and the block operand $100 means $1100. In the PC-relative case the LEA does reach the block,
  // $1002 + $FE = $1100, yet nothing is proposed. MOVEQ with the byte $C8 loads -56 rather than
  // 200, and still selects the AES. A field that leads into the text, to 0, back to the block or
  // out of the program gets no name, while the block keeps its own.
  const GemCase cases[] = {
      {"the standard VDI block",
       kVdiCall,
       standard_vdi,
       {{"VDI_pb", kData, 26}, {"_VDIParBlk", kContrl, 27}, {"vdi_intin", kContrl + 30, 24},
        {"vdi_ptsin", 0x1180, 24}, {"vdi_intout", kContrl + 294, 24}, {"vdi_ptsout", 0x1280, 24}}},
      {"intout six bytes further",
       kVdiCall,
       {kContrl, kContrl + 30, 0x1180, kContrl + 300, 0x1280},
       {{"vdi_pb", kData, 25}, {"vdi_contrl", kContrl, 24}, {"vdi_intin", kContrl + 30, 24},
        {"vdi_ptsin", 0x1180, 24}, {"vdi_intout", kContrl + 300, 24}, {"vdi_ptsout", 0x1280, 24}}},
      {"fields that hold offsets, point into the text, hold 0 or the block",
       kVdiCall,
       {0x120, 0x1050, 0, kData, 0x1FFFF},
       {{"vdi_pb", kData, 25}, {"vdi_contrl", kContrl, 24}}},
      {"the AES block through A0",
       {0x41F9, 0x0000, 0x1100, 0x2208, 0x303C, 0x00C8, 0x4E42},
       standard_aes,
       {{"AES_pb", kData, 26}, {"_GemParBlk", kContrl, 27}, {"aes_global", kContrl + 30, 24},
        {"aes_intin", kContrl + 60, 24}, {"aes_intout", kContrl + 324, 24},
        {"aes_addrin", 0x1290, 24}, {"aes_addrout", 0x12A0, 24}}},
      {"a PC-relative LEA does not count",
       {0x41FA, 0x00FE, 0x2208, 0x303C, 0x00C8, 0x4E42},
       standard_aes,
       {}},
      {"MOVEQ #-56 selects the AES",
       {0x223C, 0x0000, 0x1100, 0x70C8, 0x4E42},
       {0x1140},
       {{"aes_pb", kData, 25}, {"aes_contrl", 0x1140, 24}}},
      {"MOVE.W #200 too",
       {0x303C, 0x00C8, 0x223C, 0x0000, 0x1100, 0x4E42},
       {0x1140},
       {{"aes_pb", kData, 25}, {"aes_contrl", 0x1140, 24}}},
      {"a block that is an offset from the text start",
       {0x223C, 0x0000, 0x0100, 0x303C, 0x0073, 0x4E42},
       {},
       {{"vdi_pb", kData, 25}}},
      {"a block in the code", {0x223C, 0x0000, 0x1002, 0x303C, 0x0073, 0x4E42}, {}, {}},
      {"another selector", {0x223C, 0x0000, 0x1100, 0x303C, 0x0074, 0x4E42}, {}, {}},
      {"no selector", {0x223C, 0x0000, 0x1100, 0x4E42}, {}, {}},
      {"a branch between the loads and the TRAP",
       {0x223C, 0x0000, 0x1100, 0x303C, 0x0073, 0x6002, 0x4E71, 0x4E42}, {}, {}},
  };
  for (const GemCase& c : cases) {
    Program p(c.words);
    for (std::size_t f = 0; f < c.fields.size(); ++f) {
      // The program is not const in this loop because its image is filled after construction. Each
      // field takes four bytes, so field 2 of a block at $1100 lands at $1108.
      p.poke32(kData + 4 * static_cast<std::uint32_t>(f), c.fields[f]);
    }
    EXPECT_EQ(candidates_of(p, {rule_gem_blocks}), c.expected) << c.what;
  }
}

TEST(GemBlockRule, ControlTableSwitchesAndMissingImage) {
  Program aes({0x223C, 0x0000, 0x1100, 0x303C, 0x00C8, 0x4E42});
  // The six AES pointers take 24 bytes, so this table starts directly behind the block. It is
  // found by its content at that place; no instruction of the program refers to it.
  aes.poke(kData + 24, {1, 0, 0x0201, 0x0100});
  EXPECT_EQ(candidates_of(aes, {rule_gem_blocks}),
            (std::vector<Candidate>{{"aes_pb", kData, 25}, {"aes_ctrl_table", kData + 24, 25}}));

  // --no-annotate-vdi silences the VDI names only.
  aes.input.annotate_vdi = false;
  // Both names survive with the VDI switch off. The switch stays off for the later AES check, so
  // the change from two names to none there is due to annotate_aes alone.
  EXPECT_EQ(candidates_of(aes, {rule_gem_blocks}).size(), 2u);
  Program vdi(kVdiCall);
  vdi.input.annotate_vdi = false;
  EXPECT_TRUE(candidates_of(vdi, {rule_gem_blocks}).empty());
  aes.input.annotate_aes = false;
  EXPECT_TRUE(candidates_of(aes, {rule_gem_blocks}).empty());

  // Without the image only the block is named.
  Program blind(kVdiCall);
  blind.poke32(kData, kContrl);
  // The contrl pointer just written would give a second name if it could be read. The block's own
  // address comes from the instruction operand, so it needs no image access.
  blind.input.read_u16 = nullptr;
  EXPECT_EQ(candidates_of(blind, {rule_gem_blocks}),
            (std::vector<Candidate>{{"vdi_pb", kData, 25}}));
}

// --- Trap wrappers ---

struct WrapperCase {
  const char* what;
  Words words;
  // Starts of routines the rule may name. A start that is missing here gets no name, even when it
  // follows an RTS directly.
  std::vector<std::uint32_t> entries;  // besides the text start
  std::vector<Candidate> expected;
};

// The name joins the system and the call when the function number is known, and is CALL_ plus the
// system when it is not. It is placed at the routine's start rather than at the TRAP.
TEST(RoutineShapeRules, TrapWrappers) {
  // In the binding, MOVE.W #$3D,-(SP) before TRAP #1 names Fopen. In the case with two entry
  // points, $1000 and $1004 both precede the TRAP and the name goes to $1000. After the TRAP the
  // routine has to end soon: eleven NOPs before the RTS are accepted, twelve are not, and a BSR on
  // the way rejects the routine.
  const WrapperCase cases[] = {
      {"a binding", {0x3F3C, 0x003D, 0x4E41, 0x508F, 0x4E75}, {},
       {{"GEMDOS_FOPEN", kText, 22}}},
      {"a binding after another routine",
       {0x4E75, 0x3F3C, 0x0026, 0x4E4E, 0x5C8F, 0x4E75}, {0x1002},
       {{"XBIOS_SUPEXEC", 0x1002, 22}}},
      {"a start after an RTS that nothing calls",
       {0x4E75, 0x3F3C, 0x0026, 0x4E4E, 0x5C8F, 0x4E75}, {}, {}},
      {"a stub that pops its return address",
       {0x23DF, 0x0000, 0x1100, 0x4E41, 0x2F39, 0x0000, 0x1100, 0x4E75}, {},
       {{"CALL_GEMDOS", kText, 22}}},
      {"a stub that does not", {0x4E71, 0x4E4D, 0x4E75}, {}, {}},
      {"the AES", {0x303C, 0x00C8, 0x223C, 0x0000, 0x1100, 0x4E42, 0x4E75}, {}, {{"CALL_AES", kText, 22}}},
      {"the VDI by MOVEQ", {0x7073, 0x223C, 0x0000, 0x1100, 0x4E42, 0x4E75}, {},
       {{"CALL_VDI", kText, 22}}},
      {"GEM without a selector", {0x223C, 0x0000, 0x1100, 0x4E42, 0x4E75}, {}, {{"CALL_GEM", kText, 22}}},
      {"the start is the furthest entry point back",
       {0x202F, 0x0004, 0x3F00, 0x3F3C, 0x003E, 0x4E41, 0x588F, 0x4E75},
       {0x1004}, {{"GEMDOS_FCLOSE", kText, 22}}},
      {"a BSR before the return", {0x3F3C, 0x003D, 0x4E41, 0x6102, 0x4E75, 0x4E75}, {}, {}},
      {"eleven instructions before the return",
       {0x3F3C, 0x003D, 0x4E41, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E75}, {},
       {{"GEMDOS_FOPEN", kText, 22}}},
      {"twelve instructions before the return",
       {0x3F3C, 0x003D, 0x4E41, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E71, 0x4E75},
       {}, {}},
      {"JMP (A0) ends the routine", {0x3F3C, 0x003D, 0x4E41, 0x205F, 0x4ED0}, {},
       {{"GEMDOS_FOPEN", kText, 22}}},
      {"a trap that is no system call", {0x3F3C, 0x003D, 0x4E43, 0x4E75}, {}, {}},
  };
  for (const WrapperCase& c : cases) {
    Program p(c.words);
    // Added to the set rather than assigned, so the entry point that the fixture already provides
    // stays in place.
    p.input.code_entry_points.insert(c.entries.begin(), c.entries.end());
    EXPECT_EQ(candidates_of(p, {rule_trap_wrapper}), c.expected) << c.what;
  }
}

// --- Jump tables ---

TEST(RoutineShapeRules, JumpTables) {
  // Each table follows its JMP; its words give the cases that come after
  // it.
  const RuleCase cases[] = {
      {"an offset table read into the index",
       {0x0C40, 0x0003, 0x6212, 0xD040, 0x303B, 0x0006, 0x4EFB, 0x0002, 0x000A, 0x000C, 0x000E, 0x0010, 0x4E75, 0x4E71, 0x4E71, 0x4E71, 0x4E75},
       {{"case_default", 0x1018, 20}, {"case_0", 0x101A, 18}, {"case_1", 0x101C, 18},
        {"case_2", 0x101E, 18}, {"case_3", 0x1020, 18}, {"switch_table", 0x1010, 19}}},
      {"an offset table added to the index, each entry counting from itself",
       {0x0C40, 0x0003, 0x6212, 0xD040, 0xD07B, 0x0006, 0x4EFB, 0x0002, 0x000A, 0x000A, 0x000A, 0x000A, 0x4E75, 0x4E71, 0x4E71, 0x4E71, 0x4E75},
       {{"case_default", 0x1018, 20}, {"case_0", 0x101A, 18}, {"case_1", 0x101C, 18},
        {"case_2", 0x101E, 18}, {"case_3", 0x1020, 18}, {"switch_table", 0x1010, 19}}},
      {"a plain offset table without a default",
       {0x0C40, 0x0002, 0xD040, 0x4EFB, 0x0002, 0x0006, 0x0008, 0x000A, 0x4E71, 0x4E71, 0x4E75},
       {{"case_0", 0x1010, 18}, {"case_1", 0x1012, 18}, {"case_2", 0x1014, 18},
        {"switch_table", 0x100A, 19}}},
      {"an odd target ends the table",
       {0x0C40, 0x0003, 0xD040, 0x4EFB, 0x0002, 0x0008, 0x000A, 0x000B, 0x0008, 0x4E71, 0x4E75},
       {{"case_0", 0x1012, 18}, {"case_1", 0x1014, 18}, {"switch_table", 0x100A, 19}}},
      {"fewer than two cases",
       {0x0C40, 0x0003, 0xD040, 0x4EFB, 0x0002, 0x0004, 0x0005, 0x4E75}, {}},
      {"a bound above 512",
       {0x0C40, 0x0258, 0xD040, 0x4EFB, 0x0002, 0x0004, 0x0004, 0x4E75}, {}},
      {"a bound of 0",
       {0x0C40, 0x0000, 0xD040, 0x4EFB, 0x0002, 0x0004, 0x0004, 0x4E75}, {}},
      {"an RTS before the jump",
       {0x0C40, 0x0003, 0x4E75, 0x4EFB, 0x0002, 0x0004, 0x0004, 0x4E75}, {}},
      {"a table of BRA.S",
       {0x0C40, 0x0002, 0x620C, 0xD040, 0x4EFB, 0x0002, 0x6006, 0x6006, 0x6006, 0x4E75, 0x4E71, 0x4E71, 0x4E75},
       {{"case_default", 0x1012, 20}, {"case_0", 0x1014, 18}, {"case_1", 0x1016, 18},
        {"case_2", 0x1018, 18}, {"switch_table", 0x100C, 19}}},
  };
  // In the first case the JMP's extension word is at $100E, so the table is at $100E + 2 = $1010,
  // and its first entry $000A gives case_0 at $101A. The BHI at $1004 gives the default, $1006 +
  // $12 = $1018. Where the entry is added to the index, entry n counts from its own address: four
  // equal entries $000A give $101A, $101C, $101E and $1020. For BRA.S entries the branch target is
  // the case: $6006 at $100C leads to $100E + 6 = $1014.
  for (const RuleCase& c : cases) {
    const Program p(c.words);
    // The bound in the CMPI limits the entries: #3 allows four cases. An odd target ends the table
    // earlier, as $100A + $B = $1015 does, and the entries behind it are not used. At least two
    // cases must remain, otherwise not even switch_table is proposed. The default comes first in
    // the list and the table last.
    EXPECT_EQ(candidates_of(p, {rule_jump_table}), c.expected) << c.what;
  }
}

// --- Texts ---

// A program whose text accessors read the image as the pipeline does, with
// `text` written at `at` and `at` labelled.
struct TextProgram : Program {
  // Filled in the constructor body, because the base class has to create the bytes first and the
  // text has to be in them.
  CodeImage image;
  TextProgram(const Words& words, std::uint32_t at, std::string_view text) : Program(words) {
    // The index is the address less the text start, so $1100 writes from byte $100. at() throws if
    // the text does not fit into the image, instead of writing past its end.
    for (std::size_t k = 0; k < text.size(); ++k) bytes.at(at - kText + k) = static_cast<std::uint8_t>(text[k]);
    // The order matters: text into the bytes, image from the bytes, callbacks from the image. An
    // image made earlier could lack the text.
    image = CodeImage{kText, bytes};
    const ImageCallbacks callbacks = make_image_callbacks(image, kData, input.label_addresses);
    // Only the two text accessors are replaced; the others stay as the fixture set them.
    input.text_at = callbacks.text_at;
    input.vt52_tokens_at = callbacks.vt52_tokens_at;
    input.label_addresses.insert(at);
  }
};

TEST(TextRules, LoadedAndLabelledTexts) {
  struct Case {
    const char* what;
    Words words;
    // The views are given an explicit length so that the terminating zero belongs to the text:
    // "Hello, world!" has 13 characters and is passed with 14. Built from the literal alone, a
    // view would stop before that zero.
    std::string_view text;
    std::vector<Candidate> expected;
  };
  // A text needs more than digits, blanks and line ends to be named, and "ab" is too short, though
  // the equally short ESC E is recognised as a VT52 sequence with the higher priority 11. The
  // escape literal is split in two because E is a hex digit and would otherwise be read as part of
  // \x1b. In a name, a run of other characters becomes one underscore: the comma and space of
  // "Hello, world!" give HELLO_WORLD, and the final mark disappears.
  const Case cases[] = {
      {"PEA msg(PC)", {0x487A, 0x00FE}, std::string_view("Hello, world!\0", 14),
       {{"STR_HELLO_WORLD", kData, 10}}},
      {"digits only", {0x41F9, 0x0000, 0x1100}, std::string_view("12345\0", 6), {}},
      {"spaces and line ends", {0x41F9, 0x0000, 0x1100}, std::string_view("  \r\n\0", 5), {}},
      {"two bytes", {0x41F9, 0x0000, 0x1100}, std::string_view("ab\0", 3), {}},
      {"ESC E", {0x2F3C, 0x0000, 0x1100}, std::string_view("\x1b" "E\0", 3),
       {{"VT52_CLEAR_SCREEN", kData, 11}}},
      {"MOVE.L #msg,A1", {0x227C, 0x0000, 0x1100}, std::string_view("Press a key\0", 12),
       {{"STR_PRESS_A_KEY", kData, 10}}},
      {"MOVE.L #msg,4(A6)", {0x2D7C, 0x0000, 0x1100, 0x0004}, std::string_view("Press a key\0", 12),
       {{"STR_PRESS_A_KEY", kData, 10}}},
      {"MOVE.L #msg,(A0)+", {0x20FC, 0x0000, 0x1100}, std::string_view("Press a key\0", 12), {}},
  };
  for (const Case& c : cases) {
    const TextProgram p(c.words, kData, c.text);
    EXPECT_EQ(candidates_of(p, {rule_loaded_text}), c.expected) << c.what;
  }

  // A code entry point that LEA loads is no text.
  TextProgram entry({0x41F9, 0x0000, 0x10F0}, kRoutine, std::string_view("Hello\0", 6));
  // First shows that the LEA alone would name the text, so the empty result after the insertion
  // can only come from the entry point.
  EXPECT_EQ(candidates_of(entry, {rule_loaded_text}).size(), 1u);
  entry.input.code_entry_points.insert(kRoutine);
  EXPECT_TRUE(candidates_of(entry, {rule_loaded_text}).empty());

  // The same text labelled but loaded by nothing: the lower priority.
  const TextProgram unloaded({0x4E71}, kData, std::string_view("Hello, world!\0", 14));
  const SmartLabelScan scan(unloaded.input);
  std::vector<LabelCandidate> out;
  // This rule takes the whole scan instead of one instruction, so it does not fit the Rule
  // signature and cannot go through candidates_of.
  rule_labelled_text(scan, out);
  // Priority 5 against the 10 of a loaded text. The last member is the C runtime flag.
  EXPECT_EQ(out, (std::vector<LabelCandidate>{{"STR_HELLO_WORLD", kData, 5, false}}));
  // The complete pass, to show that the low-priority candidate does become the final name when
  // nothing competes for the address.
  const SmartLabels labels = name_smart_labels(unloaded.input);
  EXPECT_EQ(labels.names.at(kData), "STR_HELLO_WORLD");
}

// --- Library routines ---

TEST(TextRules, LibraryRoutinesWithAndWithoutSmartLabels) {
  // The strlen loop: MOVEA.L 4(SP),A0; MOVE.L A0,D0; TST.B (A0)+; BNE back to the TST; RTS. The
  // instructions start at $1000, $1004, $1006, $1008 and $100A, so the RTS is the address used for
  // the second signature.
  const Words code = {0x206F, 0x0004, 0x2008, 0x4A18, 0x66FC, 0x4E75};
  // The second byte list is the mask, and $FF makes every bit count. The strlen pattern covers the
  // first six bytes of the code, and the GFA-BASIC one is a bare RTS, which can match at $100A.
  const std::vector<LibrarySignature> table = {
      {"strlen", SignatureFamily::CLibrary, {0x20, 0x6F, 0x00, 0x04, 0x20, 0x08}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "", {}, 0, "routine"},
      {"GFA$HIDEM", SignatureFamily::GfaBasic, {0x4E, 0x75}, {0xFF, 0xFF}, "", {}, 0, "routine"},
  };
  Program p(code);
  p.input.signature_table = table;
  // Library names do not depend on this switch: the matches below are found with smart labels off.
  p.input.smart_labels = false;
  p.input.label_addresses.insert(kText);
  p.input.label_addresses.insert(0x100A);  // the RTS, labelled but no entry point
  SmartLabels labels = name_smart_labels(p.input);
  EXPECT_EQ(labels.names, (std::unordered_map<std::uint32_t, std::string>{{kText, "_strlen"}}));
  // The address of a C library match is also recorded in this set, apart from its name.
  EXPECT_TRUE(labels.c_runtime_addresses.contains(kText));

  // A GFA-BASIC routine is named only with GFA-BASIC on, and is no C name.
  p.input.code_entry_points.insert(0x100A);
  // With the C libraries off, strlen drops out. The RTS is now an entry point and would match, so
  // the empty result shows that GFA-BASIC needs its own switch.
  p.input.include_c_libraries = false;
  labels = name_smart_labels(p.input);
  EXPECT_TRUE(labels.names.empty());
  p.input.include_gfa = true;
  labels = name_smart_labels(p.input);
  // The dollar sign of GFA$HIDEM is dropped and an underscore put in front. The strlen bytes are
  // still there, but their family remains off.
  EXPECT_EQ(labels.names, (std::unordered_map<std::uint32_t, std::string>{{0x100A, "_GFAHIDEM"}}));
  EXPECT_TRUE(labels.c_runtime_addresses.empty());

  // Without the image accessor nothing is matched.
  p.input.bytes_from = nullptr;
  // GFA-BASIC is still on and the RTS still an entry point, so only the lost byte access can
  // account for the empty result.
  EXPECT_TRUE(name_smart_labels(p.input).names.empty());
}

}  // namespace
}  // namespace zuviz
