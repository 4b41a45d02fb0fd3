/*
 * Decodes short push sequences that end in a TRAP and checks which operating system call, variant
 * and arguments are recovered from them. The helper resolve first models the stack over the window
 * and then hands that model and the same window to resolve_os_call; arg and arg_names read the
 * bound arguments out of the result. The last test covers find_dreg_immediate, the backward search
 * for a constant loaded into a data register.
 */
#include "vq/annotate/resolve.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using namespace testing;

// The window has to end with the trap itself, so that stack offsets are counted from the stack
// pointer at the call. Both steps must see the same window, because slots are tied to the
// addresses of the instructions that wrote them.
ResolvedOsCall resolve(std::uint8_t trap, const std::vector<m68k::DecodedInstruction>& window) {
  return resolve_os_call(trap, window, track_stack_pushes(window));
}

// Lists bound parameters whether or not their value is known, so a handle pushed from a register
// still appears here.
std::vector<std::string_view> arg_names(const ResolvedOsCall& r) {
  std::vector<std::string_view> names;
  for (const ResolvedArg& a : r.args) names.push_back(a.param->name);
  return names;
}

// The pointer leads into r.args, so r must outlive it. Null means that the parameter was not bound
// or does not exist.
const ResolvedArg* arg(const ResolvedOsCall& r, std::string_view name) {
  for (const ResolvedArg& a : r.args) {
    if (a.param->name == name) return &a;
  }
  return nullptr;
}

TEST(OsCallResolution, FopenWithNameAndMode) {
  // MOVE.W #0,-(SP) / PEA name(PC) / MOVE.W #$3D,-(SP) / TRAP #1
  const auto w = decode_words({{kMoveWImmPush, 0}, {kPeaPc, 0x0040}, {kMoveWImmPush, 0x3D}, {kTrap1}});
  // Arguments are pushed last to first, so at the trap the function number is at offset 0, the
  // name pointer at 2 and the mode at 6.
  const ResolvedOsCall r = resolve(1, w);
  ASSERT_NE(r.call, nullptr);
  EXPECT_EQ(r.call->name, "Fopen");
  EXPECT_EQ(r.function, 0x3D);
  EXPECT_EQ(r.function_site, w[2].address);
  EXPECT_EQ(r.completeness, CallCompleteness::AllBound);
  EXPECT_EQ(r.unresolved, 0u);
  ASSERT_NE(arg(r, "fname"), nullptr);
  EXPECT_TRUE(arg(r, "fname")->known);
  // A PC-relative operand counts from its extension word, two bytes after the start of the
  // instruction. With the code at $1000 the PEA sits at $1004, so the name is at $1004 + 2 + $40 =
  // $1046.
  EXPECT_EQ(arg(r, "fname")->value, static_cast<std::int32_t>(w[1].address + 2 + 0x40));
  EXPECT_EQ(arg(r, "fname")->address, w[1].address);
  ASSERT_NE(arg(r, "mode"), nullptr);
  EXPECT_TRUE(arg(r, "mode")->known);
  EXPECT_EQ(arg(r, "mode")->value, 0);
}

TEST(OsCallResolution, FunctionNumbers) {
  struct Case {
    const char* what;
    std::uint8_t trap;
    std::vector<m68k::DecodedInstruction> window;
    std::optional<std::uint16_t> function;
    std::string_view name;  // empty: no catalogued call
    CallCompleteness completeness;
    std::size_t unresolved;
  };
  // MOVEQ #72 supplies $48, but nothing pushes Malloc's amount, so one parameter stays unbound. In
  // $004C0000 the high word lies on top and gives function $4C; the low word belongs to that same
  // slot and is not bound as retcode. XBIOS 40 keeps its number although no call is found, while
  // the byte push in the last row makes the tracker give up, so even the number is lost.
  const std::vector<Case> cases = {
      {"MOVEQ #72,D0 / MOVE.W D0,-(SP) is traced to Malloc", 1,
       decode_words({{0x7048}, {0x3F00}, {kTrap1}}), 0x48, "Malloc", CallCompleteness::SomeUnbound, 1},
      {"MOVE.W D7,-(SP) with no load of D7", 1, decode_words({{0x3F07}, {kTrap1}}), std::nullopt, "",
       CallCompleteness::NotCatalogued, 0},
      {"a load of D0 that is not a constant stops the trace", 1,
       decode_words({{0x7048}, {0x5240}, {0x3F00}, {kTrap1}}), std::nullopt, "", CallCompleteness::NotCatalogued, 0},
      {"MOVE.L #$004C0000,-(SP): Pterm, its retcode has no slot of its own", 1,
       decode_words({{kMoveLImmPush, 0x004C, 0x0000}, {kTrap1}}), 0x4C, "Pterm", CallCompleteness::SomeUnbound, 1},
      {"XBIOS 40 is not in the catalogue", 14, decode_words({{kMoveWImmPush, 40}, {kTrap14}}), 40, "",
       CallCompleteness::NotCatalogued, 0},
      {"an abandoned model gives nothing", 1, decode_words({{kMoveWImmPush, 0x4C}, {0x1F00}, {kTrap1}}),
       std::nullopt, "", CallCompleteness::NotCatalogued, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResolvedOsCall r = resolve(c.trap, c.window);
    EXPECT_EQ(r.function, c.function);
    // A missing call is turned into an empty name, so one comparison covers both outcomes without
    // reading through null.
    EXPECT_EQ(r.call != nullptr ? r.call->name : std::string_view{}, c.name);
    EXPECT_EQ(r.completeness, c.completeness);
    EXPECT_EQ(r.unresolved, c.unresolved);
  }
  // The site is known even where the number is not.
  const auto w = decode_words({{0x3F07}, {kTrap1}});
  EXPECT_EQ(resolve(1, w).function_site, w[0].address);
}

TEST(OsCallResolution, OneLongPushCarriesTwoWordArguments) {
  // MOVE.L #$00050777,-(SP) / MOVE.W #7,-(SP) / TRAP #14: Setcolor(5, $777)
  const auto w = decode_words({{kMoveLImmPush, 0x0005, 0x0777}, {kMoveWImmPush, 7}, {kTrap14}});
  // The long covers offsets 2 to 5. Its high word, 5, falls on colornum at offset 2 and its low
  // word, $777, on color at offset 4.
  const ResolvedOsCall r = resolve(14, w);
  ASSERT_NE(r.call, nullptr);
  EXPECT_EQ(r.call->name, "Setcolor");
  EXPECT_EQ(r.completeness, CallCompleteness::AllBound);
  ASSERT_NE(arg(r, "colornum"), nullptr);
  EXPECT_EQ(arg(r, "colornum")->value, 5);
  ASSERT_NE(arg(r, "color"), nullptr);
  EXPECT_EQ(arg(r, "color")->value, 0x777);
  // An argument taken from part of a slot still reports the instruction that pushed the whole
  // slot.
  EXPECT_EQ(arg(r, "color")->address, w[0].address);
}

TEST(OsCallResolution, PexecModeChoosesTheVariant) {
  // Pexec(4, 0, basepage, 0): PEA 0.W / MOVE.L A0,-(SP) / CLR.L -(SP) /
  // MOVE.W #4,-(SP) / MOVE.W #$4B,-(SP) / TRAP #1
  const auto w = decode_words({{0x4878, 0}, {0x2F08}, {0x42A7}, {kMoveWImmPush, 4}, {kMoveWImmPush, 0x4B}, {kTrap1}});
  // Behind the function word at 0 and the mode at 2, the three longs lie at 4 (CLR.L), 8 (A0) and
  // 12 (PEA 0). The mode must be known before the variant, and with it the parameter names, can be
  // chosen.
  const ResolvedOsCall r = resolve(1, w);
  ASSERT_NE(r.call, nullptr);
  EXPECT_EQ(r.call->name, "Pexec");
  EXPECT_EQ(r.variant_label, "go, basepage supplied");
  EXPECT_EQ(arg_names(r), (std::vector<std::string_view>{"mode", "ptr1", "basepage", "ptr3"}));
  // The known values run parallel to the call's parameters, so index 0 is the mode. The sizes are
  // asserted before indexing.
  ASSERT_EQ(r.known_values.size(), r.call->params.size());
  EXPECT_EQ(r.known_values[0], 4);
  // A0 was pushed, so the parameter is bound, but its content cannot be known from the window.
  EXPECT_FALSE(arg(r, "basepage")->known);

  // Mode 0 (load and go) keeps the call's own parameters.
  const auto w0 = decode_words({{0x4878, 0}, {0x2F08}, {0x2F09}, {kMoveWImmPush, 0}, {kMoveWImmPush, 0x4B}, {kTrap1}});
  const ResolvedOsCall r0 = resolve(1, w0);
  EXPECT_FALSE(r0.variant_label.has_value());
  EXPECT_EQ(r0.args.size(), r0.call->params.size());
}

TEST(OsCallResolution, ArgumentsPushedBeforeTheWindowStayUnbound) {
  // Fwrite(handle, count, buf) with count and buf pushed earlier:
  // MOVE.W D6,-(SP) / MOVE.W #$40,-(SP) / TRAP #1
  const auto w = decode_words({{0x3F06}, {kMoveWImmPush, 0x40}, {kTrap1}});
  const ResolvedOsCall r = resolve(1, w);
  ASSERT_NE(r.call, nullptr);
  EXPECT_EQ(r.call->name, "Fwrite");
  EXPECT_EQ(r.completeness, CallCompleteness::SomeUnbound);
  // Only the handle at offset 2 has a slot. The two missing arguments are counted here and left
  // out of args, not listed there as unknown.
  EXPECT_EQ(r.unresolved, 2u);
  EXPECT_EQ(arg_names(r), (std::vector<std::string_view>{"handle"}));
}

TEST(OsCallResolution, RegisterSavesAreNoArguments) {
  // MOVEM.L D0-D1,-(SP) / MOVE.W #$3E,-(SP) / TRAP #1: Fclose's handle slot
  // at offset 2 is a saved register.
  const auto w = decode_words({{0x48E7, 0xC000}, {kMoveWImmPush, 0x3E}, {kTrap1}});
  const ResolvedOsCall r = resolve(1, w);
  ASSERT_NE(r.call, nullptr);
  EXPECT_EQ(r.call->name, "Fclose");
  // A plain push of an unknown register would still be bound, as D6 is for Fwrite above. The slot
  // kind makes the difference: a register save is not accepted as an argument even when it lies at
  // the right offset.
  EXPECT_TRUE(r.args.empty());
  EXPECT_EQ(r.unresolved, 1u);
}

TEST(FindDregImmediate, NearestInstructionNamingTheRegisterDecides) {
  struct Case {
    const char* what;
    std::vector<m68k::DecodedInstruction> window;
    std::optional<std::int32_t> expected;
  };
  // The search does not ask whether the nearest instruction naming D0 changes it: MOVE.W D0,D2
  // merely reads D0 and still stops it. MOVEQ sign-extends its byte, so $FF gives -1. A byte move
  // is refused because it sets just the low eight bits, and the final row loads D1, which says
  // nothing about D0.
  const std::vector<Case> cases = {
      {"MOVEQ #-1,D0", decode_words({{0x70FF}, {kNop}}), -1},
      {"MOVE.W #3,D0", decode_words({{0x303C, 3}, {kNop}}), 3},
      {"MOVE.L #$12345678,D0", decode_words({{0x203C, 0x1234, 0x5678}, {kNop}}), 0x12345678},
      {"a call in between is passed over", decode_words({{0x7005}, {0x6100, 0x10}, {kNop}}), 5},
      {"ADD.W #1,D0 decides", decode_words({{0x7005}, {0x0640, 1}, {kNop}}), std::nullopt},
      {"MOVE.W D1,D0 decides", decode_words({{0x7005}, {0x3001}, {kNop}}), std::nullopt},
      {"MOVE.W D0,D2 names D0 too", decode_words({{0x7005}, {0x3400}, {kNop}}), std::nullopt},
      {"MOVE.B #3,D0 is too narrow", decode_words({{0x103C, 3}, {kNop}}), std::nullopt},
      {"no load at all", decode_words({{0x7205}, {kNop}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The closing NOP stands where the register would be used, and the search runs backwards from
    // its index for register 0, D0.
    EXPECT_EQ(find_dreg_immediate(c.window, c.window.size() - 1, 0), c.expected);
  }
}

}  // namespace
}  // namespace vq::annotate
