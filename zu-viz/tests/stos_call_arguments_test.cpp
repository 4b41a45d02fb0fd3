// The replay of the A6 argument stack: argument lists of recognised calls
// and the statements between them, on code assembled at test time. The
// call records are given by hand (as the fingerprint walk would make them).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::assemble_68k;
using E = StosExpression;

constexpr std::uint32_t kBase = 0x50000;
// Keyed by the absolute operand as it stands in the code, so LEA (0x104).l refers to X.
const StosVariableNames kNames = {{0x100, "A"}, {0x104, "X"}, {0x108, "T$"}};

// Code whose lines are instructions; "call NAME[/n][/r]" lines are
// JSRs recognised as NAME with n arguments (absent without /n) and a result
// with /r. A line "--" makes the next instruction a line start.
struct Replay {
  std::vector<std::uint8_t> bytes;
  // Addresses in code order. The n-th entry belongs to the n-th line that is not "--", and the
  // tests index by that.
  std::vector<std::uint32_t> instructions;
  std::vector<StosCallMatch> calls;
  // Instruction address to line number.
  std::map<std::uint32_t, std::uint32_t> line_starts;

  StosDecodeContext context() const {
    return StosDecodeContext{bytes, kBase, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None};
  }
  StosCallArguments run() const {
    return annotate_stos_call_arguments(instructions, context(), line_starts, calls, bytes);
  }
  // The argument texts of the call at the n-th "call" line.
  std::string arguments_of(const StosCallArguments& out, std::size_t n) const {
    // "none" means the replay made no entry for this call, which differs from "[]", a recognised
    // call without arguments. A call index that is out of range throws.
    const auto it = out.arguments.find(calls.at(n).call_address);
    if (it == out.arguments.end()) return "none";
    std::vector<std::string> texts;
    for (const E& e : it->second) texts.push_back(render_stos_expression(e, kNames));
    return fmt::format("[{}]", fmt::join(texts, ", "));
  }
  // Takes the position among instructions, so "call" lines count and "--" lines don't.
  std::uint32_t address_of(std::size_t instruction) const { return instructions.at(instruction); }
};

std::optional<Replay> replay(std::vector<std::string_view> lines) {
  std::string source;
  struct Pending {
    std::size_t instruction;
    StosCallMatch match;
  };
  // Calls are held by instruction index at first, because their addresses are known only once the
  // whole source has been assembled.
  std::vector<Pending> pending;
  std::vector<std::size_t> starts;
  std::size_t count = 0;
  for (std::string_view line : lines) {
    if (line == "--") {
      // Stores the index of the instruction still to come and leaves the count alone.
      starts.push_back(count);
      continue;
    }
    if (line.starts_with("call ")) {
      StosCallMatch m;
      std::string_view wanted = line.substr(5);
      // The /r suffix has to go before the count is looked for. "POINT/2/r" sets the result flag
      // and becomes "POINT/2", which then splits into the name POINT and 2 arguments.
      if (wanted.ends_with("/r")) {
        m.returns_value = true;
        wanted.remove_suffix(2);
      }
      // Whatever follows the last slash is parsed as a number, so a name given without a count
      // must not contain a slash.
      if (const auto slash = wanted.rfind('/'); slash != std::string_view::npos) {
        m.arguments = std::stoull(std::string(wanted.substr(slash + 1)));
        wanted = wanted.substr(0, slash);
      }
      m.catalogue_name = std::string(wanted);
      m.name = m.catalogue_name;
      pending.push_back({count, m});
      // Every call assembles to the same JSR. Calls are told apart by the address of the
      // instruction, not by its target.
      source += " jsr (0x2000).l\n";
    } else {
      source += std::string(line) + "\n";
    }
    ++count;
  }
  const auto bytes = assemble_68k(source);
  if (!bytes) return std::nullopt;
  Replay r;
  r.bytes = *bytes;
  r.instructions = stos_test::straight_instruction_list(r.bytes, kBase);
  // Guards the one-line-one-instruction rule. If a line assembled to more or fewer instructions,
  // each later index would point at the wrong address.
  if (r.instructions.size() != count) {
    ADD_FAILURE() << "expected " << count << " instructions";
    return std::nullopt;
  }
  for (Pending& p : pending) {
    p.match.call_address = r.instructions[p.instruction];
    r.calls.push_back(p.match);
  }
  // All line starts share the number 10, as these tests depend on where a line begins and not on
  // its number. A "--" with no instruction after it throws.
  for (const std::size_t s : starts) r.line_starts.emplace(r.instructions.at(s), 10);
  return r;
}

// One "offset: statement" row for each statement, with the offset counted from kBase.
std::string statements_of(const StosCallArguments& out) {
  std::string text;
  for (const auto& [address, line] : reconstruct_stos_statements(out.statements, kNames)) {
    text += fmt::format("{}: {}\n", (address - kBase), line);
  }
  return text;
}

TEST(StosCallArguments, ValuesThroughTheStack) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto r = replay({" lea (0x104).l,%a0", " move.l (%a0),-(%a6)", " move.l (%a6)+,%d0", " move.l %d0,-(%a6)",
                         "call ABS(xx) ---> INTEGER/1",
                         " move.l #5,-(%a6)", "call ERRN/3",
                         " clr.l -(%a6)", " move.l #300,-(%a6)", "call POINT/2/r", "call LEN(a$)/1",
                         " moveq #3,%d0", " move.l %d0,-(%a6)", " moveq #-2,%d0", " move.l %d0,-(%a6)", "call MAX for INTEGERS/2",
                         "call FREE/r", "call SHOW/1"});
  ASSERT_TRUE(r);
  const auto out = r->run();
  // The value survives being pushed, popped into D0 and pushed again.
  EXPECT_EQ(r->arguments_of(out, 0), "[X]");
  // The top of the stack is the last argument. ERRN wants three but finds just the 5, so the
  // missing ones are filled in from the left.
  EXPECT_EQ(r->arguments_of(out, 1), "[?, ?, 5]");
  EXPECT_EQ(r->arguments_of(out, 2), "[0, 300]");
  // POINT is marked as returning a value, so its whole call expression goes back on the stack and
  // becomes the argument of LEN.
  EXPECT_EQ(r->arguments_of(out, 3), "[POINT(0, 300)]");  // the result of POINT
  EXPECT_EQ(r->arguments_of(out, 4), "[3, -2]");
  EXPECT_EQ(r->arguments_of(out, 5), "[]");
  // FREE was given no count, so its list is empty, yet its result is pushed and shows up in the
  // next call without brackets.
  EXPECT_EQ(r->arguments_of(out, 6), "[FREE]");
}

TEST(StosCallArguments, ArraysAndTheirElements) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto r = replay({" move.l #1,-(%a6)", " move.l #2,-(%a6)", " moveq #2,%d0", " lea (0x100).l,%a0",
                         "call DIMENSIONING of an array",
                         // T$(i, j) = v: v first, then the indexes.
                         " moveq #1,%d0", " lea (0x108).l,%a0", "call DIMENSIONING of an array",
                         " move.l #7,-(%a6)", " move.l #1,-(%a6)", " move.l #2,-(%a6)", " lea (0x108).l,%a0",
                         "call Points to an array variable", " move.l (%a6)+,(%a0)",
                         // A(4) read: no store follows, A has 3 indexes.
                         " move.l #4,-(%a6)", " lea (0x100).l,%a0", "call POINTS TO AN ARRAY VARIABLE",
                         // An undimensioned array read takes one index.
                         " move.l #9,-(%a6)", " lea (0x104).l,%a0", "call Points to an array variable",
                         // A store with fewer indexes on the stack than the array has: the
                         // value to store stays.
                         " move.l #8,-(%a6)", " move.l #3,-(%a6)", " lea (0x108).l,%a0",
                         "call Points to an array variable", " move.l (%a6)+,(%a0)"});
  ASSERT_TRUE(r);
  const auto out = r->run();
  // D0 holds the highest index position counted from zero, so 2 means three indexes. The list
  // stops at the two entries present and is not padded.
  EXPECT_EQ(r->arguments_of(out, 0), "[A, 1, 2]");  // dimensioned to 3, two entries on the stack
  // D0 = 1 declares two indexes, but the stack is empty and a single unknown stands in for them.
  EXPECT_EQ(r->arguments_of(out, 1), "[T$, ?]");
  // The store right after this call needs the 7 lying under the two indexes, so it stays on the
  // stack.
  EXPECT_EQ(r->arguments_of(out, 2), "[T$, 1, 2]");
  // The routine's name is matched without regard to case.
  EXPECT_EQ(r->arguments_of(out, 3), "[A, 4]");
  EXPECT_EQ(r->arguments_of(out, 4), "[X, 9]");
  EXPECT_EQ(r->arguments_of(out, 5), "[T$, 3]");
  // Each assignment is filed under the address of the store, not of the call that located the
  // element.
  EXPECT_EQ(statements_of(out), fmt::format("{}: T$(1, 2) = 7\n{}: T$(3) = 8\n", r->address_of(13) - kBase,
                                            r->address_of(24) - kBase));
}

TEST(StosCallArguments, DimensionsFoundBeforeTheWalk) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The element access comes first in the code; the DIMENSIONING set-up
  // (MOVEQ #16 passed over, MOVEQ #1 taken) gives A two indexes.
  const auto s = replay({" move.l #5,-(%a6)", " move.l #6,-(%a6)", " move.l #7,-(%a6)", " lea (0x100).l,%a0",
                         "call Points to an array variable", " nop", " moveq #1,%d0", " moveq #16,%d0",
                         " lea (0x100).l,%a0", "call DIMENSIONING of an array"});
  ASSERT_TRUE(s);
  // D0 = 1 gives two indexes, so 6 and 7 are taken and the 5 stays. A plain walk in code order
  // would meet A before its dimensions and take just one index, the 7.
  EXPECT_EQ(s->arguments_of(s->run(), 0), "[A, 6, 7]");
}

TEST(StosCallArguments, StatementsBetweenCalls) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The store size picks the keyword: byte POKE, word DOKE, long LOKE. A long popped from A6
  // straight into (A0) is an assignment instead. ADDQ and SUBQ by 1 become INC and DEC, while ADDQ
  // by 2 yields no statement.
  const auto r = replay({" lea (0x104).l,%a0", " moveq #7,%d0", " move.b %d0,(%a0)", " move.w %d0,(%a0)",
                         " move.l %d0,(%a0)", " addq.l #1,(%a0)", " subq.w #1,(%a0)", " addq.l #2,(%a0)",
                         " move.l #5,-(%a6)", " move.l (%a6)+,(%a0)",
                         " move.l #3,-(%a6)", " tst.l (%a6)+", " beq.s .+4",
                         " move.l #4,-(%a6)", " tst.l (%a6)+", " bne.s .+4",
                         " move.w (%a0),%d0", " move.l %d0,-(%a6)", " move.l (%a6)+,(%a0)"});
  ASSERT_TRUE(r);
  const auto out = r->run();
  const auto at = [&r](std::size_t i) { return r->address_of(i) - kBase; };
  // The two IF rows sit on different instructions: with BEQ the statement is filed at the branch
  // (index 12), with BNE at the TST before it (index 14). The word read through A0 comes back as
  // DEEK.
  EXPECT_EQ(statements_of(out), fmt::format("{}: POKE X, 7\n{}: DOKE X, 7\n{}: LOKE X, 7\n{}: INC X\n{}: DEC X\n"
                                                "{}: X = 5\n{}: IF 3 THEN\n{}: IF 4 THEN\n{}: X = DEEK(X)\n",
                                                at(2), at(3), at(4), at(5), at(6), at(9), at(12), at(14), at(18)));
}

TEST(StosCallArguments, TopOfTheStackInPlace) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Each group changes the top entry without popping it, then uses a one-argument call to show
  // what became of it.
  const auto r = replay({" move.l #5,-(%a6)", " add.l %d0,(%a6)", "call ABS(xx) ---> FLOAT/1",
                         " move.l #5,-(%a6)", " moveq #3,%d0", " add.l %d0,(%a6)", " moveq #1,%d0", " eor.l %d0,(%a6)",
                         "call ABS(xx) ---> FLOAT/1",
                         " move.l #5,-(%a6)", " neg.l (%a6)", "call ABS(xx) ---> FLOAT/1",
                         " lea (0x104).l,%a0", " move.l #5,-(%a6)", " move.l (%a0),(%a6)", " not.l (%a6)",
                         "call ABS(xx) ---> FLOAT/1",
                         " move.l #5,-(%a6)", " clr.w 2(%a6)", "call ABS(xx) ---> FLOAT/1",
                         " move.l #5,-(%a6)", " move.l %d1,-4(%a6)", "call ABS(xx) ---> FLOAT/1"});
  ASSERT_TRUE(r);
  const auto out = r->run();
  EXPECT_EQ(r->arguments_of(out, 0), "[?]");  // D0 unset
  // Operations are appended in the order they run, without brackets.
  EXPECT_EQ(r->arguments_of(out, 1), "[5 + 3 XOR 1]");
  EXPECT_EQ(r->arguments_of(out, 2), "[-5]");
  // The MOVE replaces the 5 completely before NOT is applied, so nothing of the old value remains.
  EXPECT_EQ(r->arguments_of(out, 3), "[NOT LEEK(X)]");
  // Clearing the low word at 2(A6) is enough to turn the entry into 0.
  EXPECT_EQ(r->arguments_of(out, 4), "[0]");
  // After a write below the top, the pushed 5 is no longer reported.
  EXPECT_EQ(r->arguments_of(out, 5), "[?]");
}

TEST(StosCallArguments, ResetsAndTheEnd) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto r = replay({" move.l #5,-(%a6)", "--", "call ABS(xx) ---> FLOAT/1",
                         " move.l #5,-(%a6)", " jsr (0x3000).l", "call ABS(xx) ---> FLOAT/1",
                         " move.l #5,-(%a6)", "call ABS(xx) ---> FLOAT/1",
                         "call RETURN TO STOS", " move.l #5,-(%a6)", "call ABS(xx) ---> FLOAT/1"});
  ASSERT_TRUE(r);
  const auto out = r->run();
  EXPECT_EQ(r->arguments_of(out, 0), "[?]");  // the line start emptied the stack
  EXPECT_EQ(r->arguments_of(out, 1), "[?]");  // so did the unrecognised JSR
  EXPECT_EQ(r->arguments_of(out, 2), "[5]");
  // RETURN TO STOS ends the replay: neither it nor the ABS call after it gets an entry, although a
  // 5 was pushed in between.
  EXPECT_EQ(r->arguments_of(out, 3), "none");
  EXPECT_EQ(r->arguments_of(out, 4), "none");
}

TEST(StosCallArguments, SelfDoublingCodeStaysBounded) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // A0 := the top, push A0, pop into D0, add D0 to the top: the value doubles
  // every four instructions.
  std::vector<std::string_view> lines = {" move.l #1,-(%a6)"};
  // A hundred rounds would build a sum of 2^100 ones if the expression were allowed to grow
  // freely.
  for (int i = 0; i < 100; ++i) {
    lines.insert(lines.end(), {" movea.l (%a6),%a0", " move.l %a0,-(%a6)", " move.l (%a6)+,%d0", " add.l %d0,(%a6)"});
  }
  lines.push_back("call ABS(xx) ---> FLOAT/1");
  const auto r = replay(lines);
  ASSERT_TRUE(r);
  // Past some size the value is given up as unknown. The short run below has one round, so 1 + 1
  // is still spelled out.
  EXPECT_EQ(r->arguments_of(r->run(), 0), "[?]");
  const auto few = replay({" move.l #1,-(%a6)", " movea.l (%a6),%a0", " move.l %a0,-(%a6)", " move.l (%a6)+,%d0",
                           " add.l %d0,(%a6)", "call ABS(xx) ---> FLOAT/1"});
  ASSERT_TRUE(few);
  EXPECT_EQ(few->arguments_of(few->run(), 0), "[1 + 1]");
}

TEST(StosCallArguments, BeqTest) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // BEQ is at offset 0, BNE at 2 and NOP at 4, and the code ends at 6.
  const auto code = assemble_68k(" beq.s .+4\n bne.s .+4\n nop");
  ASSERT_TRUE(code);
  const StosDecodeContext context{*code, kBase, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None};
  // A hit returns the address of the branch itself. Nothing comes back when the flag is false,
  // when another branch stands there, or when the address lies before or just past the code.
  EXPECT_EQ(is_beq_at(true, kBase, context), kBase);
  EXPECT_EQ(is_beq_at(false, kBase, context), std::nullopt);
  EXPECT_EQ(is_beq_at(true, kBase + 2, context), std::nullopt);
  EXPECT_EQ(is_beq_at(true, kBase - 2, context), std::nullopt);
  EXPECT_EQ(is_beq_at(true, kBase + 6, context), std::nullopt);
}

}  // namespace
}  // namespace zuviz
