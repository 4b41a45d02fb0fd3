// STOS system-variable comments on d16(A5) operands and TRAP comments for
// the interpreter libraries, on code assembled at test time.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crt/abi_profiles.hpp"
#include "stos/stos_annotation.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

// The first instruction is placed here, so expected addresses follow from it: LEA 0x100(PC) counts
// from its extension word at $20002 and gives $20102.
constexpr std::uint32_t kBase = 0x20000;

using Code = stos_test::CodeImage;

std::optional<Code> code(std::string_view source) { return stos_test::code_image(source, kBase); }

TEST(StosSystemVariables, NameTable) {
  EXPECT_EQ(stos_system_variable_name(0x13A), std::nullopt);
  EXPECT_EQ(stos_system_variable_name(0x138), "ancrnd (RND seed)");
  EXPECT_EQ(stos_system_variable_name(0x1BC), "ink");
  EXPECT_EQ(stos_system_variable_name(0x9B4), "SVect (Saved vectors)");
  EXPECT_EQ(stos_system_variable_name(0x20), "anc400");
  EXPECT_EQ(stos_system_variable_name(-4), std::nullopt);
  EXPECT_EQ(stos_system_variable_name(0x72), std::nullopt);  // between two unewbank slots
  std::size_t displacements = 0;
  std::set<std::string_view> names;
  // The counter is an int because a 16-bit one could never exceed 32767 and the loop would not
  // end. The cast then covers each d16 value once, negative ones included.
  for (int d = -32768; d <= 32767; ++d) {
    if (const auto name = stos_system_variable_name(static_cast<std::int16_t>(d))) {
      ++displacements;
      names.insert(*name);
    }
  }
  // The table lists 140 displacements (the runs of 16, 8 and 7 save slots
  // and the three RND seed words counted one by one) and 110 names.
  EXPECT_EQ(displacements, 140u);
  // The set folds repeated names: the runs and seed words make 16 + 8 + 7 + 3 = 34 displacements
  // under 4 names, and 140 - 34 + 4 = 110.
  EXPECT_EQ(names.size(), 110u);
}

TEST(StosSystemVariables, Comments) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Instructions 2 to 4 must get no comment: one is based on A4, one adds an index register, one
  // has a negative displacement. In instruction 7 the source $13A has no name, so just the
  // destination is reported.
  const auto c = code(R"( move.w 0x136(%a5),0x140(%a5)
 move.l 0x144(%a5),0x148(%a5)
 move.w 0x20(%a4),%d0
 move.w 0x20(%a5,%d0.w),%d1
 move.w -4(%a5),%d0
 clr.w 0x1bc(%a5)
 move.w %d0,0x1bc(%a5)
 move.w 0x13a(%a5),0x1bc(%a5)
 move.l 0x136(%a5),0x13c(%a5))");
  ASSERT_TRUE(c);
  const auto& at = c->instructions;
  // Two different names are joined source first and lose their parenthesised part, which a name
  // standing alone keeps.
  EXPECT_EQ(stos_system_variable_comments(at, c->context()),
            (StosComments{{at[0], "STOS A5: ancrnd -> fixflg"},
                          {at[1], "STOS A5: callreg (DREG)"},
                          {at[5], "STOS A5: ink"},
                          {at[6], "STOS A5: ink"},
                          {at[7], "STOS A5: ink"},
                          {at[8], "STOS A5: ancrnd (RND seed)"}}));
  const std::vector<std::uint32_t> outside = {kBase - 2, kBase + 1000};
  EXPECT_TRUE(stos_system_variable_comments(outside, c->context()).empty());
}

// A failed parse is recorded with EXPECT, since ASSERT needs a function returning void; the
// default profile then lets the caller go on.
AbiProfile profile(std::string_view name) {
  const auto p = parse_abi_profile(name);
  EXPECT_TRUE(p.has_value()) << name;
  return p.value_or(AbiProfile{});
}

std::vector<std::string> trap_texts(const Code& c, const AbiProfile& abi) {
  std::vector<std::string> texts;
  for (const StosTrapCall& call : annotate_stos_trap_calls(c.instructions, c.context(), abi)) texts.push_back(call.text);
  return texts;
}

TEST(StosTrapCalls, RoutineAndArguments) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The selector comes from D7 for trap #3 and from D0 for traps #5 to #7, found by looking back
  // from the trap. Three NOPs leave the MOVEQ four instructions back, still within reach; a fourth
  // puts it out. A call or a write to the selector register in between ends the search, while CMP
  // and TST just read it. The low word decides: $10003 selects routine 3.
  struct Case {
    std::string source;
    // Empty where the selector is unknown or matches no routine, or the trap is another one, such
    // as #1. An argument that cannot be found does not suppress the comment: it prints as a
    // question mark.
    std::vector<std::string> texts;
  } cases[] = {
      {" moveq #0,%d7\n moveq #65,%d0\n trap #3", {"STOS TRAP #3: chrout (char=65)"}},
      {" moveq #17,%d0\n move.w #3,%d1\n trap #5", {"STOS TRAP #5: show (d1=3)"}},
      {" lea (0x1234).l,%a0\n moveq #1,%d7\n trap #3", {"STOS TRAP #3: prtstring (str=$1234)"}},
      {" lea 0x100(%pc),%a0\n moveq #1,%d7\n trap #3", {"STOS TRAP #3: prtstring (str=$20102)"}},
      {" moveq #1,%d7\n trap #3", {"STOS TRAP #3: prtstring (str=?)"}},
      {" moveq #2,%d7\n trap #3", {"STOS TRAP #3: laucate"}},
      {" clr.w %d0\n trap #6", {"STOS TRAP #6: CPlus"}},
      {" moveq #9,%d0\n trap #7", {"STOS TRAP #7: transpose"}},
      {" moveq #3,%d7\n jsr (0x100).l\n trap #3", {}},
      {" moveq #3,%d7\n nop\n nop\n nop\n nop\n trap #3", {}},
      {" moveq #3,%d7\n nop\n nop\n nop\n trap #3", {"STOS TRAP #3: setpaper (col=?)"}},
      {" moveq #3,%d7\n addq.w #1,%d7\n trap #3", {}},
      {" moveq #3,%d7\n cmp.w #1,%d7\n tst.l %d7\n trap #3", {"STOS TRAP #3: setpaper (col=?)"}},
      {" moveq #3,%d0\n trap #4", {}},
      {" moveq #3,%d0\n trap #1", {}},
      {" moveq #99,%d0\n trap #7", {}},
      {" move.l #0x10003,%d7\n trap #3", {"STOS TRAP #3: setpaper (col=?)"}},
      {" moveq #18,%d0\n moveq #5,%d1\n exg %d1,%d2\n trap #5", {"STOS TRAP #5: hide (d1=?)"}},
      {" moveq #18,%d0\n moveq #5,%d1\n movem.l (%sp)+,%d1-%d2\n trap #5", {"STOS TRAP #5: hide (d1=?)"}},
      {" moveq #1,%d7\n lea (0x1234).l,%a0\n move.b (%a0)+,%d0\n trap #3", {"STOS TRAP #3: prtstring (str=?)"}},
  };
  const AbiProfile standard = profile("stos-trap");
  for (const Case& c : cases) {
    const auto assembled = code(c.source);
    ASSERT_TRUE(assembled) << c.source;
    EXPECT_EQ(trap_texts(*assembled, standard), c.texts) << c.source;
  }
  const auto chrout = code(" moveq #0,%d7\n moveq #65,%d0\n trap #3");
  ASSERT_TRUE(chrout);
  // Under this profile the 65 in D0 is not taken as the argument, yet the routine is still named,
  // because the selector is found regardless.
  EXPECT_EQ(trap_texts(*chrout, profile("purec-stack")), std::vector<std::string>{"STOS TRAP #3: chrout (char=?)"});
  // With one scalar register D1 no longer counts as an argument register, so its known value 3 is
  // not shown; the selector in D0 still finds the routine.
  AbiProfile one_scalar = standard;
  one_scalar.scalar_registers = 1;
  const auto show = code(" moveq #17,%d0\n move.w #3,%d1\n trap #5");
  ASSERT_TRUE(show);
  EXPECT_EQ(trap_texts(*show, one_scalar), std::vector<std::string>{"STOS TRAP #5: show (d1=?)"});
  const auto calls = annotate_stos_trap_calls(chrout->instructions, chrout->context(), standard);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "chrout");
  EXPECT_EQ(calls[0].description, "WINDOLIB");
  // Two MOVEQs of two bytes each come first, so this is the address of the TRAP itself, not of the
  // selector load.
  EXPECT_EQ(calls[0].address, kBase + 4);
  EXPECT_EQ(calls[0].selector, 0);
  EXPECT_EQ(calls[0].trap, 3);
}

TEST(StosTrapCalls, RegisterTests) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // An instruction leaves a register with a known constant, clobbered, or untouched when neither
  // is reported; no row expects both. A partial write such as MOVE.W clobbers, MOVEQ #-1 is
  // sign-extended to $FFFFFFFF, and SUBA.L A0,A0 counts as the constant 0. A post-increment
  // clobbers its address register even in a source operand.
  struct Case {
    std::string_view source;
    std::optional<std::uint32_t> d1_constant;
    bool d1_clobbered;
    std::optional<std::uint32_t> a0_constant;
    bool a0_clobbered;
  } cases[] = {
      {" moveq #-1,%d1", 0xFFFFFFFF, false, std::nullopt, false},
      {" clr.l %d1", 0, false, std::nullopt, false},
      {" move.w %d2,%d1", std::nullopt, true, std::nullopt, false},
      {" tst.w %d1", std::nullopt, false, std::nullopt, false},
      {" neg.l %d1", std::nullopt, true, std::nullopt, false},
      {" swap %d1", std::nullopt, true, std::nullopt, false},
      {" move.l %d1,%d2", std::nullopt, false, std::nullopt, false},
      {" movem.l (%sp)+,%d0-%d1/%a0", std::nullopt, true, std::nullopt, true},
      {" movea.l #0x400,%a0", std::nullopt, false, 0x400, false},
      {" suba.l %a0,%a0", std::nullopt, false, 0, false},
      {" movea.l %a1,%a0", std::nullopt, false, std::nullopt, true},
      {" move.b (%a0)+,%d1", std::nullopt, true, std::nullopt, true},
      {" cmpa.l %a1,%a0", std::nullopt, false, std::nullopt, false},
      {" exg %a0,%a2", std::nullopt, false, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const auto assembled = code(c.source);
    ASSERT_TRUE(assembled) << c.source;
    const auto insn = decode_stos_instruction_at(StosImage{assembled->bytes, kBase}, kBase);
    ASSERT_TRUE(insn) << c.source;
    EXPECT_EQ(data_register_constant(*insn, 1), c.d1_constant) << c.source;
    EXPECT_EQ(data_register_clobbered(*insn, 1), c.d1_clobbered) << c.source;
    EXPECT_EQ(address_register_constant(*insn, 0), c.a0_constant) << c.source;
    EXPECT_EQ(address_register_clobbered(*insn, 0), c.a0_clobbered) << c.source;
  }
}

}  // namespace
}  // namespace zuviz
