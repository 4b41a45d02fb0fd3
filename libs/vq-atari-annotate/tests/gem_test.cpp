/*
 * Tests how GEM calls through TRAP #2 are recognised, named and tied to the stores that fill their
 * parameter block. Each case decodes real opcode words into a window that ends in the TRAP, and
 * most pair it with a small word image that stands for the program's memory. The code under test
 * reads D0 for the selector and D1 for the block, then follows the block's first pointer to the
 * control array and its opcode. Values stored by the window itself take precedence over the image,
 * and many cases probe where that knowledge ends.
 */
#include "vq/annotate/gem.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using testing::decode_words;

// TRAP opcodes are 0x4E40 plus the vector, here 2.
constexpr std::uint16_t kTrap2 = 0x4E42;

// A sparse image of words.
struct Image {
  // Keyed by the address of each word. An address that is absent counts as unreadable, which
  // differs from a word holding 0.
  std::map<std::uint32_t, std::uint16_t> words;
  // High word first, as the 68000 stores longwords.
  void put_long(std::uint32_t a, std::uint32_t v) {
    words[a] = static_cast<std::uint16_t>(v >> 16);
    words[a + 2] = static_cast<std::uint16_t>(v & 0xFFFF);
  }
  // A parameter block at `block` whose contrl points at a control array
  // starting with `opcode`; `size` bytes of block are readable.
  void gem_block(std::uint32_t block, std::uint32_t size, std::uint32_t contrl, std::uint16_t opcode) {
    // The zeros go in first, because the pointer written next overlays the first two words. With
    // size 22 the last word present is at offset 20, so a 24-byte AES block is one word short.
    for (std::uint32_t a = block; a < block + size; a += 2) words[a] = 0;
    put_long(block, contrl);
    words[contrl] = opcode;
  }
  ReadWord reader() const {
    // Captures `this`, so the image must outlive the reader. Lookups use find, since operator[]
    // would create a zero word and make a missing address readable.
    return [this](std::uint32_t a) -> std::optional<std::uint16_t> {
      auto it = words.find(a);
      if (it == words.end()) return std::nullopt;
      return it->second;
    };
  }
};

// Each refusal case breaks one condition. The odd control address 0x9201 does hold an opcode in
// the image, so the refusal there comes from the oddness and not from missing memory.
TEST(GemCall, RecognisedFromTheSelectorAndTheBlock) {
  Image img;
  img.gem_block(0x8000, 24, 0x9000, 10);   // AES appl_init
  img.gem_block(0x8100, 20, 0x9100, 1);    // VDI v_opnwk
  img.gem_block(0x8200, 24, 0x9201, 10);   // odd contrl
  img.gem_block(0x8300, 22, 0x9300, 10);   // last word of an AES block missing
  img.gem_block(0x8400, 24, 0x9400, 16);   // AES opcode without a name
  img.gem_block(0x8500, 20, 0x9500, 5);    // VDI opcode without a name

  struct Case {
    const char* what;
    std::vector<m68k::DecodedInstruction> window;
    std::optional<GemCall> expected;
  };
  // In the first case D0 is 200 and D1 is 0x8000; the longword there is 0x9000, and the word at
  // 0x9000 is 10, hence appl_init. MOVE.B sets just the low byte of D0, so the selector word stays
  // unknown. A 24-byte block at 0xFFFFFFF0 would run past the 32-bit address range. 0x5281 is
  // ADDQ.L #1,D1, which changes D1 without giving it a known value.
  const std::vector<Case> cases = {
      {"MOVE.W #200,D0 / MOVE.L #aespb,D1", decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_init", 0x8000, GemKind::Aes}},
      {"VDI block through LEA vdipb,A0 / MOVE.L A0,D1",
       decode_words({{0x303C, 0x73}, {0x41F9, 0, 0x8100}, {0x2208}, {kTrap2}}), GemCall{"v_opnwk", 0x8100, GemKind::Vdi}},
      {"MOVEQ #115,D0 is a selector", decode_words({{0x7073}, {0x223C, 0, 0x8100}, {kTrap2}}),
       GemCall{"v_opnwk", 0x8100, GemKind::Vdi}},
      {"MOVE.B #$C8,D0 is not", decode_words({{0x103C, 0xC8}, {0x223C, 0, 0x8000}, {kTrap2}}), std::nullopt},
      {"odd block address", decode_words({{0x303C, 200}, {0x223C, 0, 0x8001}, {kTrap2}}), std::nullopt},
      {"odd contrl pointer", decode_words({{0x303C, 200}, {0x223C, 0, 0x8200}, {kTrap2}}), std::nullopt},
      {"block outside the image", decode_words({{0x303C, 200}, {0x223C, 0, 0x8300}, {kTrap2}}), std::nullopt},
      {"AES opcode 16", decode_words({{0x303C, 200}, {0x223C, 0, 0x8400}, {kTrap2}}), std::nullopt},
      {"VDI opcode 5", decode_words({{0x303C, 0x73}, {0x223C, 0, 0x8500}, {kTrap2}}), std::nullopt},
      {"a block near the top of memory", decode_words({{0x303C, 200}, {0x223C, 0xFFFF, 0xFFF0}, {kTrap2}}),
       std::nullopt},
      {"D1 computed, not loaded", decode_words({{0x303C, 200}, {0x5281}, {kTrap2}}), std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing row, since the expectation below is the same line for all of them.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classify_gem_call(c.window, img.reader()), c.expected);
  }
}

TEST(GemCall, NamedFromTheWindowsOwnStores) {
  // What the instructions before the TRAP store decides over the image: a
  // block in the stack frame, a contrl pointer or an opcode stored there.
  Image img;
  // The two opcodes differ on purpose: appl_init in a result means the image decided, appl_exit
  // means a store in the window did.
  img.gem_block(0x8000, 24, 0x9000, 10);  // appl_init in the image
  img.words[0x9100] = 19;                 // appl_exit
  const std::uint16_t kLink = 0x4E56;     // LINK A6,#d
  const std::uint16_t kLeaAbsA0 = 0x41F9, kLeaAbsA1 = 0x43F9;
  const std::uint16_t kLeaFrameA0 = 0x41EE, kLeaFrameA1 = 0x43EE;  // LEA d(A6),An
  const std::uint16_t kStoreA0Frame = 0x2D48, kStoreA1Frame = 0x2D49;  // MOVE.L An,d(A6)
  const std::uint16_t kSelector = 0x303C, kBlockFromA0 = 0x2208;       // MOVE.W #,D0 / MOVE.L A0,D1
  // Turns a negative displacement into its extension word: -26 becomes 0xFFE6.
  const auto frame = [](std::int16_t d) { return static_cast<std::uint16_t>(d); };
  // A block in the frame has no absolute address, so the expected result holds its displacement,
  // 0xFFFFFFE6, and the number of the base register, 6 for A6.
  const std::uint32_t kFrameBlock = static_cast<std::uint32_t>(-26);
  struct Case {
    const char* what;
    std::vector<m68k::DecodedInstruction> window;
    std::optional<GemCall> expected;
  };
  // In the first case 0x9100 is stored at -26(A6) and D1 gets the address of that slot, so the
  // opcode is the 19 at 0x9100. 0x5D8E is SUBQ.L #6,A6: afterwards -26(A6) means another place,
  // and the call gets no name. The longword store writes 0x00130000, whose high word 19 lands on
  // 0x9000. The MOVEM case starts A1 at 0x9002 and steps it to 0x8FFE; a step of 2 would hit
  // 0x9000 and give appl_exit. After an earlier call A0 is unknown, so the store through it
  // changes nothing.
  const std::vector<Case> cases = {
      {"block in the frame, contrl stored into it",
       decode_words({{kLink, frame(-26)}, {kLeaAbsA0, 0, 0x9100}, {kStoreA0Frame, frame(-26)},
                     {kLeaFrameA0, frame(-26)}, {kSelector, 200}, {kBlockFromA0}, {kTrap2}}),
       GemCall{"appl_exit", kFrameBlock, GemKind::Aes, 6}},
      {"the same block read through another register",
       decode_words({{kLeaAbsA1, 0, 0x9100}, {kStoreA1Frame, frame(-40)}, {kLeaFrameA1, frame(-40)},
                     {0x2209}, {kSelector, 200}, {kTrap2}}),
       GemCall{"appl_exit", static_cast<std::uint32_t>(-40), GemKind::Aes, 6}},
      {"the frame register moves after the block's address is taken",
       decode_words({{kLeaAbsA0, 0, 0x9100}, {kStoreA0Frame, frame(-26)}, {kLeaFrameA0, frame(-26)},
                     {0x5D8E}, {kSelector, 200}, {kBlockFromA0}, {kTrap2}}),
       std::nullopt},
      {"contrl stored from a register the window does not know",
       decode_words({{0x2D42, frame(-26)}, {kLeaFrameA0, frame(-26)}, {kSelector, 200}, {kBlockFromA0}, {kTrap2}}),
       std::nullopt},
      {"a control array in the frame too",
       decode_words({{kLeaFrameA1, frame(-40)}, {0x32BC, 10}, {kStoreA1Frame, frame(-26)}, {kLeaFrameA0, frame(-26)},
                     {kSelector, 200}, {kBlockFromA0}, {kTrap2}}),
       GemCall{"appl_init", kFrameBlock, GemKind::Aes, 6}},
      {"an opcode stored into the image's control array",
       decode_words({{0x33FC, 19, 0, 0x9000}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_exit", 0x8000, GemKind::Aes}},
      {"the opcode stored through an address register",
       decode_words({{kLeaAbsA1, 0, 0x9000}, {0x32BC, 19}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_exit", 0x8000, GemKind::Aes}},
      {"the opcode stored from a register the window does not know",
       decode_words({{0x33C3, 0, 0x9000}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}), std::nullopt},
      {"the last store wins: CLR.W after the opcode",
       decode_words({{0x33FC, 19, 0, 0x9000}, {0x4279, 0, 0x9000}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       std::nullopt},
      {"a contrl pointer stored into the image's block",
       decode_words({{0x23FC, 0, 0x9100, 0, 0x8000}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_exit", 0x8000, GemKind::Aes}},
      {"a byte store into the opcode's word leaves it unknown",
       decode_words({{0x13FC, 19, 0, 0x9001}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}), std::nullopt},
      {"the opcode in the high word of a longword store",
       decode_words({{0x23FC, 19, 0, 0, 0x9000}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_exit", 0x8000, GemKind::Aes}},
      {"a call between the store and the TRAP leaves the opcode to the image",
       decode_words({{0x33FC, 19, 0, 0x9000}, {0x4E41}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_init", 0x8000, GemKind::Aes}},
      {"A3 keeps its pointer across an earlier call",
       decode_words({{0x47F9, 0, 0x9000}, {kTrap2}, {0x36BC, 19}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_exit", 0x8000, GemKind::Aes}},
      {"MOVEM.W D0-D1,-(A1) moves A1 by four, below the control array",
       decode_words({{0x43F9, 0, 0x9002}, {0x48A1, 0xC000}, {0x32BC, 19}, {kSelector, 200}, {0x223C, 0, 0x8000},
                     {kTrap2}}),
       GemCall{"appl_init", 0x8000, GemKind::Aes}},
      {"A0 does not",
       decode_words({{kLeaAbsA0, 0, 0x9000}, {kTrap2}, {0x30BC, 19}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_init", 0x8000, GemKind::Aes}},
      {"a store beside the block's contrl leaves it to the image",
       decode_words({{0x23C2, 0, 0x8004}, {kSelector, 200}, {0x223C, 0, 0x8000}, {kTrap2}}),
       GemCall{"appl_init", 0x8000, GemKind::Aes}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classify_gem_call(c.window, img.reader()), c.expected);
  }
}

// Keeps the order of the stores, so the comparisons check the sequence as well as the fields. The
// views refer to the names reached through `field`, not to the vector, which may be a temporary.
std::vector<std::string_view> field_names(const std::vector<GemBlockStore>& stores) {
  std::vector<std::string_view> names;
  for (const auto& s : stores) names.push_back(s.field->name);
  return names;
}

// An AES block has six pointers in 24 bytes, a VDI block five in 20, so the same offset can name a
// field in one and nothing in the other.
TEST(GemBlockStores, FieldsFilledThroughTheAddressRegisters) {
  Image img;
  img.gem_block(0x8000, 24, 0x9000, 10);
  img.gem_block(0x8100, 20, 0x9100, 1);
  struct Case {
    const char* what;
    std::vector<m68k::DecodedInstruction> window;
    std::vector<std::string_view> fields;
  };
  // In the first case A0 becomes 0x8000 through D1. The first store hits offset 0, contrl, and
  // steps A0 to 0x8004, so the second hits offset 4, global. The stored values play no part, as
  // the offset cases write a plain 1. Only longword stores count, because a block field is a
  // 32-bit pointer.
  const std::vector<Case> cases = {
      {"MOVEA.L D1,A0 / MOVE.L #ctrl,(A0)+ / MOVE.L #glob,(A0)+",
       decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x2041}, {0x20FC, 0, 0x9000}, {0x20FC, 0, 0xA000}, {kTrap2}}),
       {"contrl", "global"}},
      {"MOVEA.L D2,A0 forgets A0",
       decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x2041}, {0x2042}, {0x20BC, 0, 0x9000}, {kTrap2}}),
       {}},
      {"a word store is no pointer", decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x2041}, {0x317C, 0, 4}, {kTrap2}}),
       {}},
      {"offset 24 is past the block",
       decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x2041}, {0x217C, 0, 1, 24}, {kTrap2}}), {}},
      {"offset 20 is addrout of the AES",
       decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x2041}, {0x217C, 0, 1, 20}, {kTrap2}}), {"addrout"}},
      {"offset 20 is nothing in a VDI block",
       decode_words({{0x303C, 0x73}, {0x223C, 0, 0x8100}, {0x2041}, {0x217C, 0, 1, 20}, {0x217C, 0, 1, 16}, {kTrap2}}),
       {"ptsout"}},
      {"absolute store and CLR.L 8(A0)",
       decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x23FC, 0, 0x9000, 0, 0x8000}, {0x41F9, 0, 0x8000},
                     {0x42A8, 8}, {kTrap2}}),
       {"contrl", "intin"}},
      {"stores before the D1 load do not count",
       decode_words({{0x303C, 200}, {0x41F9, 0, 0x8000}, {0x20BC, 0, 0x9000}, {0x223C, 0, 0x8000}, {kTrap2}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(field_names(find_gem_block_stores(c.window, img.reader())), c.fields);
  }
}

TEST(GemBlockStores, AddressRegisterLoadedFromMemory) {
  // The block pointer kept in a variable: MOVEA.L var,A1 then stores through
  // A1; MOVEA.L (A2)+,A2 keeps the loaded value (no step applied to A2).
  Image img;
  img.gem_block(0x8000, 24, 0x9000, 10);
  // The variable that holds the block's address; without it in the image, the loads of A1 and A2
  // would yield nothing known.
  img.put_long(0x7000, 0x8000);
  // Both loads give 0x8000, so the stores hit offsets 12 and 16. If the post-increment were added
  // to the loaded value, A2 would be 0x8004 and the last store would hit offset 20, addrout.
  const auto w = decode_words({{0x303C, 200}, {0x223C, 0, 0x8000}, {0x2279, 0, 0x7000}, {0x237C, 0, 1, 12},
                               {0x45F9, 0, 0x7000}, {0x245A}, {0x257C, 0, 1, 16}, {kTrap2}});
  EXPECT_EQ(field_names(find_gem_block_stores(w, img.reader())), (std::vector<std::string_view>{"intout", "addrin"}));
}

TEST(GemOperandAddress, StepsAndRangeLimits) {
  // Starts with all registers empty, so A3 and A7 have no value in the checks below.
  AddressRegisters regs{};
  regs[0] = 0x100;
  regs[1] = 0xFFFFFFFE;
  regs[2] = 2;
  auto a = operand_address(m68k::AddrPostInc{0}, regs, 4);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->address, 0x100u);
  // The address is the one before the step, while `update` carries the register number and its new
  // value, 0x100 + 4.
  EXPECT_EQ(a->update, (std::pair<std::uint8_t, std::uint32_t>{0, 0x104}));
  a = operand_address(m68k::AddrPreDec{0}, regs, 2);
  // 0x100 - 2: the previous call only reported its step and left regs[0] at 0x100. For a
  // pre-decrement the address is the one after the step.
  EXPECT_EQ(a->address, 0xFEu);
  // 0xFFFFFFFE + 4 would pass the top of the 32-bit range. The pre-decrement of 2 by 4 below would
  // fall under 0, and both give no address where wrapping would give a wrong one.
  EXPECT_FALSE(operand_address(m68k::AddrPostInc{1}, regs, 4).has_value());
  EXPECT_FALSE(operand_address(m68k::AddrPreDec{2}, regs, 4).has_value());
  EXPECT_FALSE(operand_address(m68k::AddrDisp{1, 4}, regs, 4).has_value());
  EXPECT_FALSE(operand_address(m68k::AddrInd{3}, regs, 4).has_value());  // empty register
  EXPECT_FALSE(operand_address(m68k::AddrInd{7}, regs, 4).has_value());  // A7 never holds a value
  // Exactly 0 is still in range, so the lower limit is inclusive.
  EXPECT_EQ(operand_address(m68k::AddrDisp{2, -2}, regs, 4)->address, 0u);
  EXPECT_EQ(operand_address(m68k::PcIdx{0x1234, m68k::IndexReg{}}, regs, 4)->address, 0x1234u);
  // A register operand is not in memory and so has no address.
  EXPECT_FALSE(operand_address(m68k::DataReg{0}, regs, 4).has_value());
}

TEST(GemSites, SelectorAndBlockLoads) {
  const auto w = decode_words({{0x7073}, {0x223C, 0, 0x8100}, {kTrap2}});
  EXPECT_EQ(gem_selector_kind(w), GemKind::Vdi);
  // The site is the address of the loading instruction, which is where a note would belong, paired
  // with what it loads.
  EXPECT_EQ(gem_selector_site(w), (std::pair{w[0].address, GemKind::Vdi}));
  EXPECT_EQ(gem_block_site(w), (std::pair{w[1].address, std::uint32_t{0x8100}}));
  // MOVEQ #1 loads D0 with a value that is no GEM selector, and D1 is not loaded at all, so both
  // lookups come back empty.
  const auto other = decode_words({{0x7001}, {kTrap2}});
  EXPECT_EQ(gem_selector_kind(other), GemKind::NotGem);
  EXPECT_FALSE(gem_block_site(other).has_value());
  // ADD.W #1,D0 decides D0 and is no load.
  EXPECT_FALSE(trace_register_load(decode_words({{0x7073}, {0x0640, 1}, {kTrap2}}), 0).has_value());
}

}  // namespace
}  // namespace vq::annotate
