// The symbolic instruction evaluator of the C flow analysis: branch
// decisions from pending comparisons, inputs, frames and their accesses,
// stack pushes and pops, memory writes, and the instructions it does not
// model. Instructions are real 68000 words decoded by the project's decoder
// (m68k-linux-gnu-objdump agrees on each); the last test runs the evaluator
// over GCC's own code.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "corpus_c_fixtures.hpp"
#include "cview/c_flow_eval.hpp"
#include "cview/c_flow_operands.hpp"
#include "cview/c_flow_values.hpp"
#include "objects/object_code.hpp"
#include "objects/object_loaders.hpp"
#include "vq/m68k/decode.hpp"

#include "c_flow_fixtures.hpp"

namespace zuviz {
namespace {

namespace m68k = vq::m68k;

using namespace c_flow_testing;
SymbolicValue entry(Register r, std::uint8_t bytes = 4) { return val(SymEntryRegister{r}, bytes); }
SymbolicValue constant(std::uint32_t v, std::uint8_t bytes, std::uint32_t at) { return val(SymConstant{v}, bytes, {at}); }

m68k::DecodedInstruction decode(std::uint32_t at, std::initializer_list<std::uint16_t> words,
                                m68k::CpuModel cpu = m68k::CpuModel::M68000) {
  return decode_words(at, words, cpu);
}
m68k::DecodedInstruction decode(std::uint32_t at, std::span<const std::uint16_t> words) {
  return decode_words(at, words);
}

// One routine evaluated instruction by instruction from its entry state.
struct Straight {
  FunctionDiscovery unit;
  RoutineRecord routine;
  RoutineFlow flow;
  PathState state = initial_state();

  void step(const m68k::DecodedInstruction& insn, const OperandReferences* symbols = nullptr,
            const FunctionContract* callee = nullptr) {
    const FlowEvalContext context{unit, no_text_reader(), unit.referenced_strings, symbols};
    eval_symbolic_instruction(insn, state, routine, callee, flow, context);
  }
  void steps(std::initializer_list<std::pair<std::uint32_t, std::initializer_list<std::uint16_t>>> code) {
    for (const auto& [at, words] : code) step(decode(at, words));
  }
  const SymbolicValue& reg(Register r) const { return state.registers[register_index(r)]; }
};

TEST(CFlowEval, BranchDecisions) {
  const SymbolicValue d0 = entry(d(0));
  const SymbolicValue d1 = entry(d(1));
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> code;
    std::vector<BranchDecision> decisions;
  };
  const SymbolicValue minus_one = val(SymArithmetic{"subtract", d0, constant(1, 4, 0x100)}, 4, {0x100});
  const Case cases[] = {
      {"CMP.L D1,D0 / BGT / BEQ",
       {{0x100, {0xB081}}, {0x102, {0x6E02}}, {0x104, {0x6702}}},
       {{0x102, 0x100, d0, d1, 4, BranchRelation::Greater, true, BranchAction::Branch},
        {0x104, 0x100, d0, d1, 4, BranchRelation::Equal, std::nullopt, BranchAction::Branch}}},
      {"CMP.L D1,D0 / BHI / BLS / BCC / BCS / BLE / BGE / BLT",
       {{0x100, {0xB081}}, {0x102, {0x6202}}, {0x104, {0x6302}}, {0x106, {0x6402}}, {0x108, {0x6502}},
        {0x10A, {0x6F02}}, {0x10C, {0x6C02}}, {0x10E, {0x6D02}}},
       {{0x102, 0x100, d0, d1, 4, BranchRelation::Greater, false, BranchAction::Branch},
        {0x104, 0x100, d0, d1, 4, BranchRelation::LessEqual, false, BranchAction::Branch},
        {0x106, 0x100, d0, d1, 4, BranchRelation::GreaterEqual, false, BranchAction::Branch},
        {0x108, 0x100, d0, d1, 4, BranchRelation::Less, false, BranchAction::Branch},
        {0x10A, 0x100, d0, d1, 4, BranchRelation::LessEqual, true, BranchAction::Branch},
        {0x10C, 0x100, d0, d1, 4, BranchRelation::GreaterEqual, true, BranchAction::Branch},
        {0x10E, 0x100, d0, d1, 4, BranchRelation::Less, true, BranchAction::Branch}}},
      {"TST.W D0 / BMI / BPL / BVS",
       {{0x100, {0x4A40}}, {0x102, {0x6B02}}, {0x104, {0x6A02}}, {0x106, {0x6902}}},
       {{0x102, 0x100, entry(d(0), 2), constant(0, 2, 0x100), 2, BranchRelation::Less, true, BranchAction::Branch},
        {0x104, 0x100, entry(d(0), 2), constant(0, 2, 0x100), 2, BranchRelation::GreaterEqual, true,
         BranchAction::Branch}}},
      {"CMP.W D1,D0 / BMI", {{0x100, {0xB041}}, {0x102, {0x6B02}}}, {}},
      {"SUBQ.L #1,D0 / BNE / BCS",
       {{0x100, {0x5380}}, {0x102, {0x6602}}, {0x104, {0x6502}}},
       {{0x102, 0x100, minus_one, constant(0, 4, 0x100), 4, BranchRelation::NotEqual, std::nullopt,
         BranchAction::Branch}}},
      // CMP.L (A0,D0.W),D1: the indexed operand reads an unknown value.
      {"unknown operand", {{0x100, {0xB2B0, 0x0000}}, {0x104, {0x6702}}}, {}},
      {"MOVEQ sets none", {{0x100, {0x7000}}, {0x102, {0x6702}}}, {}},
      // The comparison survives LEA, MOVEA, DBF and a Bcc, not a MOVE.
      {"survivors",
       {{0x100, {0xB081}}, {0x102, {0x43E8, 0x0004}}, {0x106, {0x2448}}, {0x108, {0x51CA, 0xFFFE}},
        {0x10C, {0x6702}}},
       {{0x10C, 0x100, d0, d1, 4, BranchRelation::Equal, std::nullopt, BranchAction::Branch}}},
      {"MOVE.L D2,D3 replaces it",
       {{0x100, {0xB081}}, {0x102, {0x2602}}, {0x104, {0x6702}}},
       {{0x104, 0x102, entry(d(2)), constant(0, 4, 0x102), 4, BranchRelation::Equal, std::nullopt,
         BranchAction::Branch}}},
      {"a JSR discards it", {{0x100, {0xB081}}, {0x102, {0x4EB9, 0x0000, 0x2000}}, {0x108, {0x6702}}}, {}},
      // CMPA and CMPM are no comparisons of values the C code compares.
      {"CMPA", {{0x100, {0xB1C9}}, {0x102, {0x6702}}}, {}},
      {"CMPM", {{0x100, {0xB388}}, {0x102, {0x6702}}}, {}},
      // CMPI.W #5,D2 / SEQ D3: a set of a byte.
      {"CMPI / SEQ",
       {{0x100, {0x0C42, 0x0005}}, {0x104, {0x57C3}}},
       {{0x104, 0x100, entry(d(2), 2), constant(5, 2, 0x100), 2, BranchRelation::Equal, std::nullopt,
         BranchAction::SetByte}}},
  };
  for (const Case& c : cases) {
    Straight run;
    for (const auto& [at, words] : c.code) run.step(decode(at, words));
    EXPECT_EQ(run.flow.decisions, c.decisions) << c.what;
  }
}

TEST(CFlowEval, ComparisonsChangeNothingBeforeTheirOwnEffect) {
  // CMP.L (A0)+,D0 steps A0 once, in the instruction's own effect, and the
  // comparison reads the value before the step.
  Straight run;
  run.step(decode(0x100, {0xB098}));
  ASSERT_TRUE(run.state.compare);
  EXPECT_EQ(run.state.compare->right, val(SymDereference{entry(a(0))}, 4, {0x100}));
  EXPECT_EQ(run.reg(a(0)), unknown(4));  // CMP defines its stepped register: not modelled
  // D0 and A0 are inputs as used registers; the read itself goes through
  // the stepped register, unknown by then.
  EXPECT_EQ(run.flow.inputs, (std::vector<InputFact>{{0x100, entry(d(0)), false}, {0x100, entry(a(0)), false}}));
}

TEST(CFlowEval, InputsOfMovesAndSavedRegisters) {
  Straight run;
  run.steps({{0x100, {0x2F03}},    // MOVE.L D3,-(A7): a save, no input
             {0x102, {0x2803}},    // MOVE.L D3,D4: one input
             {0x104, {0x261F}}});  // MOVE.L (A7)+,D3: a restore, no input
  EXPECT_EQ(run.flow.inputs, (std::vector<InputFact>{{0x102, entry(d(3)), false}}));
  EXPECT_EQ(run.reg(a(7)), val(SymStackAddress{0}, 4, {0x104}));
  EXPECT_EQ(run.reg(d(3)), val(SymEntryRegister{d(3)}, 4, {0x100, 0x104}));
  EXPECT_TRUE(run.flow.writes.empty());

  // MOVE.L 4(A7),D0 at entry reads the first incoming argument; MOVE.L D0,(A1)
  // stores through an entry register.
  Straight load;
  load.steps({{0x100, {0x202F, 0x0004}}, {0x104, {0x2280}}});
  const SymbolicValue arg = val(SymEntryStack{4}, 4, {0x100});
  EXPECT_EQ(load.flow.inputs,
            (std::vector<InputFact>{{0x100, arg, false}, {0x104, arg, false}, {0x104, entry(a(1)), false}}));
  EXPECT_EQ(load.flow.writes, (std::vector<MemoryWrite>{{0x104, entry(a(1)), 4, std::nullopt, true,
                                                         val(SymEntryStack{4}, 4, {0x100, 0x104}), std::nullopt}}));
  EXPECT_EQ(load.flow.frames, (std::vector<FrameAccess>{{0x100, a(7), 4, 4, 4, false, false}}));
}

TEST(CFlowEval, LinkUnlinkAndFrameAccesses) {
  Straight run;
  run.steps({{0x100, {0x4E56, 0xFFF8}},    // LINK A6,#-8
             {0x104, {0x302E, 0x0008}},    // MOVE.W 8(A6),D0
             {0x108, {0x3D40, 0xFFFC}},    // MOVE.W D0,-4(A6)
             {0x10C, {0x486E, 0xFFF8}}});  // PEA -8(A6)
  EXPECT_EQ(run.reg(a(6)), val(SymStackAddress{-4}, 4, {0x100}));
  EXPECT_EQ(run.state.stack.at(-4), entry(a(6)));  // the caller's A6
  EXPECT_EQ(run.flow.frames, (std::vector<FrameAccess>{
                                 {0x100, a(6), std::nullopt, std::nullopt, 8, false, false},
                                 {0x104, a(6), 8, 4, 2, false, false},
                                 {0x108, a(6), -4, -8, 2, true, false},
                                 {0x10C, a(6), -8, -12, 4, true, true},
                             }));
  EXPECT_EQ(run.reg(d(0)), val(SymEntryStack{4}, 2, {0x104}));
  const SymbolicValue first = val(SymEntryStack{4}, 2, {0x104});
  EXPECT_EQ(run.flow.inputs, (std::vector<InputFact>{{0x104, first, false}, {0x108, first, false}}));
  EXPECT_EQ(run.reg(a(7)), val(SymStackAddress{-16}, 4, {0x10C}));
  EXPECT_EQ(run.state.stack.at(-16), val(SymStackAddress{-12}, 4, {0x10C}));
  // The 2-byte store at -8 leaves the caller's A6 at -4 alone.
  EXPECT_EQ(run.state.stack.at(-8), val(SymEntryStack{4}, 2, {0x104, 0x108}));

  run.steps({{0x110, {0x4E5E}}});  // UNLK A6
  EXPECT_EQ(run.reg(a(6)), entry(a(6)));
  EXPECT_EQ(run.reg(a(7)), val(SymStackAddress{0}, 4, {0x110}));

  // A LINK whose stack pointer is lost leaves the frame register unknown;
  // an UNLK through an unknown register loses A7 too.
  Straight lost;
  lost.state.registers[kStackPointerIndex] = unknown(4);
  lost.steps({{0x100, {0x4E56, 0xFFF8}}});
  EXPECT_EQ(lost.reg(a(6)), unknown(4));
  lost.steps({{0x104, {0x4E5E}}});
  EXPECT_EQ(lost.reg(a(7)), unknown(4));

  // LINK.L with the most negative displacement: the frame size saturates.
  Straight wide;
  wide.step(decode(0x100, {0x480E, 0x8000, 0x0000}, m68k::CpuModel::M68020));
  ASSERT_EQ(wide.flow.frames.size(), 1u);
  EXPECT_EQ(wide.flow.frames[0].bytes, 0x7FFFFFFFu);
  // A positive displacement reserves nothing.
  Straight positive;
  positive.steps({{0x100, {0x4E56, 0x0010}}});
  EXPECT_EQ(positive.flow.frames[0].bytes, 0u);
}

TEST(CFlowEval, FrameAllocations) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::vector<std::uint16_t>>> code;
    std::vector<FrameAccess> frames;
  };
  const Case cases[] = {
      {"SUBA.L #16,A7 twice",
       {{0x100, {0x9FFC, 0x0000, 0x0010}}, {0x106, {0x9FFC, 0x0000, 0x0010}}},
       {{0x100, a(7), std::nullopt, std::nullopt, 16, false, false}}},
      {"SUBQ.L #8,A7", {{0x100, {0x518F}}}, {{0x100, a(7), std::nullopt, std::nullopt, 8, false, false}}},
      // LEA -8(A7),A7: no access for its source.
      {"LEA -8(A7),A7", {{0x100, {0x4FEF, 0xFFF8}}}, {{0x100, a(7), std::nullopt, std::nullopt, 8, false, false}}},
      {"LEA 8(A7),A7", {{0x100, {0x4FEF, 0x0008}}}, {}},
      {"after a push", {{0x100, {0x2F00}}, {0x102, {0x518F}}}, {}},
  };
  for (const Case& c : cases) {
    Straight run;
    for (const auto& [at, words] : c.code) run.step(decode(at, words));
    EXPECT_EQ(run.flow.frames, c.frames) << c.what;
  }
}

TEST(CFlowEval, MovemSavesAndRestores) {
  Straight run;
  run.steps({{0x100, {0x48E7, 0x1820}}});  // MOVEM.L D3-D4/A2,-(A7)
  EXPECT_EQ(run.reg(a(7)), val(SymStackAddress{-12}, 4, {0x100}));
  ASSERT_EQ(run.state.stack.size(), 3u);
  EXPECT_EQ(run.state.stack.at(-12), entry(d(3)));
  EXPECT_EQ(run.state.stack.at(-8), entry(d(4)));
  EXPECT_EQ(run.state.stack.at(-4), entry(a(2)));
  EXPECT_TRUE(run.flow.inputs.empty());
  run.state.registers[3] = unknown(4);
  run.steps({{0x104, {0x4CDF, 0x0418}}});  // MOVEM.L (A7)+,D3-D4/A2
  EXPECT_EQ(run.reg(d(3)), entry(d(3)));    // no evidence, no input
  EXPECT_EQ(run.reg(a(2)), entry(a(2)));
  EXPECT_EQ(run.reg(a(7)), val(SymStackAddress{0}, 4, {0x104}));
  EXPECT_TRUE(run.flow.inputs.empty());

  // MOVEM.L 8(A6),D0-D1 after LINK A6,#0 reads the incoming arguments.
  Straight frame;
  frame.steps({{0x100, {0x4E56, 0x0000}}, {0x104, {0x4CEE, 0x0003, 0x0008}}});
  EXPECT_EQ(frame.reg(d(0)), val(SymEntryStack{4}, 4, {0x104}));
  EXPECT_EQ(frame.reg(d(1)), val(SymEntryStack{8}, 4, {0x104}));
  EXPECT_EQ(frame.flow.inputs.size(), 2u);

  // MOVEM.L D0-D1,-(A0): the block store through A0 loses the stack.
  Straight other;
  other.state.stack[-4] = constant(1, 4, 0x10);
  other.steps({{0x100, {0x48E0, 0xC000}}});
  EXPECT_TRUE(other.state.stack.empty());
  EXPECT_TRUE(other.state.stack_unknown);
  EXPECT_TRUE(std::holds_alternative<SymArithmetic>(other.reg(a(0)).kind));
  // MOVEM.W (A0)+,D0: unknown registers, A0 stepped by 2.
  Straight words;
  words.steps({{0x100, {0x4C98, 0x0001}}});
  EXPECT_EQ(words.reg(d(0)), unknown(4));
  EXPECT_EQ(words.reg(a(0)), val(SymArithmetic{"add", entry(a(0)), constant(2, 4, 0x100)}, 4, {0x100}));
}

TEST(CFlowEval, MemoryOperationsThatAreNotModelled) {
  {
    Straight run;  // NEG.L 4(A0)
    run.state.stack[-4] = constant(1, 4, 0x10);
    run.steps({{0x100, {0x44A8, 0x0004}}});
    EXPECT_EQ(run.flow.writes, (std::vector<MemoryWrite>{{0x100, unknown(4), 4, std::nullopt, false, std::nullopt,
                                                          "unmodelled memory operation"}}));
    EXPECT_TRUE(run.flow.incomplete);
    EXPECT_TRUE(run.state.stack.empty());
    EXPECT_TRUE(run.state.stack_unknown);
  }
  {
    Straight run;  // ADD.L D0,(A0)
    run.state.stack[-4] = constant(1, 4, 0x10);
    run.steps({{0x100, {0xD190}}});
    EXPECT_TRUE(run.flow.writes.empty());
    EXPECT_TRUE(run.flow.incomplete);
    EXPECT_TRUE(run.state.stack.empty());
    ASSERT_TRUE(run.state.compare);
    const SymbolicValue sum =
        val(SymArithmetic{"add", val(SymDereference{entry(a(0))}, 4, {0x100}), entry(d(0))}, 4, {0x100});
    EXPECT_EQ(*run.state.compare, (PendingCompare{sum, constant(0, 4, 0x100), 0x100, true, true, 4}));
    EXPECT_EQ(run.flow.inputs, (std::vector<InputFact>{{0x100, entry(a(0)), true}, {0x100, entry(d(0)), false}}));
  }
  {
    Straight run;  // TRAP #1
    run.state.registers[16] = constant(7, 8, 0x10);
    run.steps({{0x100, {0x4E41}}});
    EXPECT_TRUE(run.flow.incomplete);
    for (std::size_t i = 0; i < kPathRegisters; ++i) {
      if (i == kStackPointerIndex) continue;
      EXPECT_TRUE(std::holds_alternative<SymUnknown>(run.state.registers[i].kind)) << i;
    }
    EXPECT_EQ(run.state.registers[16], unknown(8));  // each keeps its width
    EXPECT_EQ(run.reg(a(7)), val(SymStackAddress{0}));
  }
  {
    // A system call reads the registers its interface names: none for
    // GEMDOS, BIOS and XBIOS (their arguments are on the stack), D0 and D1
    // for the AES and VDI; a trap no system call answers may read any.
    struct Case {
      std::uint16_t opcode;
      std::vector<Register> inputs;
    };
    const Case cases[] = {
        {0x4E41, {}},
        {0x4E4D, {}},
        {0x4E4E, {}},
        {0x4E42, {d(0), d(1)}},
        {0x4E45, {d(0), a(0), d(1), a(1), d(2), a(2), d(3), a(3), d(4), a(4), d(5), a(5), d(6), a(6), d(7)}},
    };
    for (const Case& c : cases) {
      Straight run;
      run.steps({{0x100, {c.opcode}}});
      std::vector<InputFact> expected;
      for (const Register r : c.inputs) expected.push_back({0x100, entry(r), false});
      EXPECT_EQ(run.flow.inputs, expected) << fmt::format("{:04X}", c.opcode);
    }
  }
  {
    Straight run;  // MOVE.L D0,D1 whose symbolic operand could not be resolved
    const OperandReferences unresolved{std::nullopt, std::nullopt, true};
    run.step(decode(0x100, {0x2200}), &unresolved);
    EXPECT_EQ(run.flow.writes, (std::vector<MemoryWrite>{{0x100, unknown(4), std::nullopt, std::nullopt, false,
                                                          std::nullopt, "unresolved symbolic operand"}}));
    EXPECT_TRUE(run.flow.incomplete);
    for (const SymbolicValue& v : run.state.registers) EXPECT_TRUE(std::holds_alternative<SymUnknown>(v.kind));
    EXPECT_TRUE(run.flow.inputs.empty());
  }
  {
    Straight run;  // SWAP D0 / EXG D1,A1: defined registers become unknown, used ones are inputs
    run.steps({{0x100, {0x4840}}, {0x102, {0xC389}}});
    EXPECT_EQ(run.reg(d(0)), unknown(4));
    EXPECT_EQ(run.reg(d(1)), unknown(4));
    EXPECT_EQ(run.reg(a(1)), unknown(4));
    EXPECT_EQ(run.flow.inputs, (std::vector<InputFact>{
                                   {0x100, entry(d(0)), false}, {0x102, entry(d(1)), false},
                                   {0x102, entry(a(1)), false}}));
    EXPECT_FALSE(run.flow.incomplete);
  }
}

TEST(CFlowEval, ValueArithmetic) {
  struct Case {
    const char* what;
    SymbolicValue d0;
    std::initializer_list<std::uint16_t> words;
    SymbolicValue out;
  };
  const Case cases[] = {
      {"EXT.L of $8000", constant(0x8000, 2, 0x10), {0x48C0}, constant(0xFFFF8000u, 4, 0x100)},
      {"EXT.W of $80", constant(0x80, 1, 0x10), {0x4880}, constant(0xFFFFFF80u, 2, 0x100)},
      {"AND.B #$0F of $1234", constant(0x1234, 4, 0x10), {0x0200, 0x000F}, constant(0x04, 1, 0x100)},
      {"OR.W #$8001 of $1234", constant(0x1234, 4, 0x10), {0x0040, 0x8001}, constant(0x9235, 2, 0x100)},
      {"ADDQ.B #1 of $FF", constant(0xFF, 4, 0x10), {0x5200}, constant(0, 1, 0x100)},
      {"EOR.L D1,D0", entry(d(0)), {0xB380}, val(SymArithmetic{"xor", entry(d(0)), entry(d(1))}, 4, {0x100})},
      {"EXT.L of an entry register", entry(d(0)), {0x48C0}, val(SymEntryRegister{d(0)}, 4, {0x100})},
      {"MOVEQ #-1", entry(d(0)), {0x70FF}, constant(0xFFFFFFFFu, 4, 0x100)},
      {"CLR.W", entry(d(0)), {0x4240}, constant(0, 2, 0x100)},
      {"SEQ", entry(d(0)), {0x57C0}, val(SymUnknown{}, 1, {0x100})},
  };
  for (const Case& c : cases) {
    Straight run;
    run.state.registers[0] = c.d0;
    run.step(decode(0x100, c.words));
    EXPECT_EQ(run.reg(d(0)), c.out) << c.what;
  }
  // MOVEA.W sign-extends a constant and widens any other value.
  Straight movea;
  movea.steps({{0x100, {0x307C, 0xFFFE}}, {0x104, {0x3240}}});  // MOVEA.W #-2,A0 / MOVEA.W D0,A1
  EXPECT_EQ(movea.reg(a(0)), constant(0xFFFFFFFEu, 4, 0x100));
  EXPECT_EQ(movea.reg(a(1)), val(SymEntryRegister{d(0)}, 4, {0x104}));
  // ADDQ.W #2,A0 adds the sign-extended word at long width; SUBA.W D0,A0
  // subtracts an unknown value.
  Straight adda;
  adda.steps({{0x100, {0x41F9, 0x0000, 0x4000}}, {0x106, {0x5448}}});  // LEA $4000,A0 / ADDQ.W #2,A0
  EXPECT_EQ(adda.reg(a(0)), val(SymAddress{0x4002}, 4, {0x106}));
  adda.steps({{0x108, {0x90C0}}});
  EXPECT_EQ(adda.reg(a(0)), val(SymUnknown{}, 4, {0x108}));
  EXPECT_FALSE(adda.state.compare);  // address-register destinations set no comparison
}

std::size_t node_count(const SymbolicValue& v) {
  if (const auto* op = std::get_if<SymArithmetic>(&v.kind)) return 1 + node_count(*op->left) + node_count(*op->right);
  if (const auto* p = std::get_if<SymDereference>(&v.kind)) return 1 + node_count(*p->pointer);
  return 1;
}

TEST(CFlowEval, RepeatedLogicStaysSmall) {
  Straight run;
  for (std::uint32_t i = 0; i < 64; ++i) run.step(decode(0x100 + 2 * i, {0xB381}));  // EOR.L D1,D1
  EXPECT_LE(expression_depth(run.reg(d(1))), 3u);
  EXPECT_LE(node_count(run.reg(d(1))), 15u);
  // The same with AND.L and OR.L of a register and itself.
  for (const std::uint16_t word : {std::uint16_t{0xC281}, std::uint16_t{0x8281}}) {
    Straight other;
    for (std::uint32_t i = 0; i < 64; ++i) other.step(decode(0x100 + 2 * i, {word}));
    EXPECT_LE(node_count(other.reg(d(1))), 15u) << word;
  }
}

TEST(CFlowEval, PushesAndSymbols) {
  Straight run;
  run.steps({{0x100, {0x4878, 0xFFFE}},    // PEA ($FFFE).W pushes a number
             {0x104, {0x42A7}},            // CLR.L -(A7)
             {0x106, {0x4879, 0x0000, 0x5000}}});  // PEA $5000
  EXPECT_EQ(run.state.stack.at(-4), constant(0xFFFFFFFEu, 4, 0x100));
  EXPECT_EQ(run.state.stack.at(-8), constant(0, 4, 0x104));
  EXPECT_EQ(run.state.stack.at(-12), val(SymAddress{0x5000}, 4, {0x106}));
  EXPECT_TRUE(run.flow.writes.empty());

  const SymbolicAddress table{"table", ".data", 8};
  const OperandReference table_ref{"table", ".data", 8};
  const SymbolicValue table_address = val(SymSymbolicAddress{table}, 4, {0x200});
  // MOVE.L #table+8,D0
  Straight imm;
  const OperandReferences source{table_ref, std::nullopt, false};
  imm.step(decode(0x200, {0x203C, 0x0000, 0x0000}), &source);
  EXPECT_EQ(imm.reg(d(0)), table_address);
  EXPECT_FALSE(imm.state.compare);  // an immediate sets no comparison
  // MOVE.L table+8,D0 reads through the symbol.
  Straight load;
  load.step(decode(0x200, {0x2039, 0x0000, 0x0000}), &source);
  EXPECT_EQ(load.reg(d(0)), val(SymDereference{table_address}, 4, {0x200}));
  // MOVE.L D1,table+8 is a store to the symbol; the stack is lost.
  Straight store;
  store.state.stack[-4] = constant(1, 4, 0x10);
  const OperandReferences destination{std::nullopt, table_ref, false};
  store.step(decode(0x200, {0x23C1, 0x0000, 0x0000}), &destination);
  EXPECT_EQ(store.flow.writes, (std::vector<MemoryWrite>{{0x200, table_address, 4, std::nullopt, true,
                                                          entry(d(1)), std::nullopt}}));
  EXPECT_TRUE(store.state.stack_unknown);
  // CLR.L table+8 (the single operand's reference is its first).
  Straight clear;
  clear.step(decode(0x200, {0x42B9, 0x0000, 0x0000}), &source);
  EXPECT_EQ(clear.flow.writes, (std::vector<MemoryWrite>{{0x200, table_address, 4, std::nullopt, true,
                                                          constant(0, 4, 0x200), std::nullopt}}));
  // LEA table+8,A0 and a comparison against the symbol's contents.
  Straight lea;
  lea.step(decode(0x200, {0x41F9, 0x0000, 0x0000}), &source);
  EXPECT_EQ(lea.reg(a(0)), val(SymSymbolicAddress{table}, 4, {0x200}));
  lea.step(decode(0x206, {0x4AB9, 0x0000, 0x0000}), &source);  // TST.L table+8
  ASSERT_TRUE(lea.state.compare);
  EXPECT_EQ(lea.state.compare->left, val(SymDereference{val(SymSymbolicAddress{table}, 4, {0x206})}, 4, {0x206}));
}

TEST(CFlowEval, CallSitesGoThroughTheCallStep) {
  FunctionContract keeps;
  keeps.name = "next";
  keeps.clobbers = std::vector<Register>{};
  keeps.preserves_stack = true;
  keeps.effects_known = true;
  {
    // A site at a BSR: no "unmodelled" push, one call fact.
    Straight run;
    run.routine.calls.push_back(FunctionCall{0x100, 0x200, std::nullopt, false});
    run.step(decode(0x100, {0x6100, 0x00FE}), nullptr, &keeps);
    ASSERT_EQ(run.flow.calls.size(), 1u);
    EXPECT_EQ(run.flow.calls[0].name, "next");
    EXPECT_TRUE(run.flow.writes.empty());
    EXPECT_FALSE(run.flow.incomplete);
  }
  {
    // A tail site at a MOVEQ (the routine falls into the next one): the
    // MOVEQ's own effect first, then one tail transfer.
    Straight run;
    run.routine.calls.push_back(FunctionCall{0x100, 0x102, std::nullopt, true});
    run.step(decode(0x100, {0x7001}), nullptr, &keeps);
    ASSERT_EQ(run.flow.calls.size(), 1u);
    EXPECT_EQ(run.reg(d(0)), constant(1, 4, 0x100));
  }
  {
    // Without a site a JSR is an instruction like any other: it pushes
    // where nothing is modelled.
    Straight run;
    run.step(decode(0x100, {0x4EB9, 0x0000, 0x2000}));
    EXPECT_TRUE(run.flow.calls.empty());
    EXPECT_TRUE(run.flow.incomplete);
    ASSERT_EQ(run.flow.writes.size(), 1u);
    EXPECT_EQ(run.flow.writes[0].cause, "unmodelled memory operation");
  }
}

// GCC's code of three small functions, evaluated straight through (none
// branches) in the object's own routines: the frame accesses, inputs,
// writes and decisions that the hand derives from each listing.
TEST(CFlowEval, GccFunctions) {
  for (const char* tool : {"m68k-linux-gnu-gcc"}) VQ_REQUIRE_TOOL(tool);
  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string source =
      "int g(int *);\n"
      "int lk(int a, int b) { int t[2]; t[0] = a; t[1] = b; return g(t); }\n"
      "struct s { int a; int b; };\n"
      "void st(struct s *q) { q->a = 1; q->b = 2; }\n"
      "int sel(int x) { return x ? 0 : -1; }\n";
  const auto c_file = scratch / "lk.c";
  ASSERT_TRUE(vq::testing::write_file(c_file, std::span(reinterpret_cast<const std::uint8_t*>(source.data()),
                                                        source.size())));
  struct Flows {
    RoutineFlow lk, st, sel;
    std::uint32_t lk_at = 0, st_at = 0, sel_at = 0;
  };
  const auto flows_of = [&](const std::string& flags) -> std::optional<Flows> {
    const auto object_file = scratch / "lk.o";
    if (!vq::testing::run_shell(fmt::format("m68k-linux-gnu-gcc {} -c -o {} {}", flags,
                                            vq::testing::shell_quote(object_file.string()),
                                            vq::testing::shell_quote(c_file.string())))) {
      return std::nullopt;
    }
    const auto bytes = vq::testing::read_file(object_file);
    if (!bytes) return std::nullopt;
    const auto object = load_elf_object(*bytes);
    if (!object) return std::nullopt;
    const auto analysis = analyse_object_code(*object, m68k::CpuModel::M68030, m68k::FpuKind::M68882);
    Flows out;
    for (const FunctionDiscovery& unit : analysis) {
      for (const RoutineRecord& routine : unit.routines) {
        RoutineFlow flow;
        PathState state = initial_state();
        for (const std::uint32_t at : routine.instructions) {
          const auto insn = unit.instructions.find(at);
          if (insn == unit.instructions.end()) return std::nullopt;
          const auto symbols = unit.operand_references.find(at);
          const FlowEvalContext context{unit, no_text_reader(), unit.referenced_strings,
                                        symbols == unit.operand_references.end() ? nullptr : &symbols->second};
          eval_symbolic_instruction(insn->second, state, routine, nullptr, flow, context);
        }
        if (routine.name == "lk") out.lk = flow, out.lk_at = routine.address;
        if (routine.name == "st") out.st = flow, out.st_at = routine.address;
        if (routine.name == "sel") out.sel = flow, out.sel_at = routine.address;
      }
    }
    return out;
  };

  const auto o2 = flows_of("-m68000 -O2");
  ASSERT_TRUE(o2);
  {
    // linkw %fp,#-8; movel %fp@(8),%fp@(-8); movel %fp@(12),%fp@(-4);
    // pea %fp@(-8); jsr g; addql #4,%sp; unlk %fp; rts
    const std::uint32_t e = o2->lk_at;
    EXPECT_EQ(o2->lk.frames, (std::vector<FrameAccess>{
                                 {e, a(6), std::nullopt, std::nullopt, 8, false, false},
                                 {e + 4, a(6), 8, 4, 4, false, false},
                                 {e + 4, a(6), -8, -12, 4, true, false},
                                 {e + 0xA, a(6), 12, 8, 4, false, false},
                                 {e + 0xA, a(6), -4, -8, 4, true, false},
                                 {e + 0x10, a(6), -8, -12, 4, true, true},
                             }));
    EXPECT_EQ(o2->lk.inputs, (std::vector<InputFact>{{e + 4, val(SymEntryStack{4}, 4, {e + 4}), false},
                                                     {e + 0xA, val(SymEntryStack{8}, 4, {e + 0xA}), false}}));
    ASSERT_EQ(o2->lk.calls.size(), 1u);
    EXPECT_EQ(o2->lk.calls[0].name, "g");
    EXPECT_EQ(o2->lk.calls[0].address, e + 0x14);
  }
  {
    // moveal %sp@(4),%a0; moveq #1,%d0; movel %d0,%a0@; moveq #2,%d0;
    // movel %d0,%a0@(4); rts
    const std::uint32_t e = o2->st_at;
    const SymbolicValue q = val(SymEntryStack{4}, 4, {e});
    EXPECT_EQ(o2->st.writes,
              (std::vector<MemoryWrite>{
                  {e + 6, q, 4, std::nullopt, true, val(SymConstant{1}, 4, {e + 4, e + 6}), std::nullopt},
                  {e + 0xA, val(SymArithmetic{"add", q, constant(4, 4, e + 0xA)}, 4, {e + 0xA}), 4, std::nullopt, true,
                   val(SymConstant{2}, 4, {e + 8, e + 0xA}), std::nullopt}}));
    EXPECT_FALSE(o2->st.incomplete);
  }
  {
    // tstl %sp@(4); seq %d0; extw %d0; extl %d0; rts
    const std::uint32_t e = o2->sel_at;
    EXPECT_EQ(o2->sel.decisions,
              (std::vector<BranchDecision>{{e + 4, e, val(SymEntryStack{4}, 4, {e}), constant(0, 4, e), 4,
                                            BranchRelation::Equal, std::nullopt, BranchAction::SetByte}}));
  }
  // -O1 gives the same code; -m68020 differs only in EXTB.L.
  const auto o1 = flows_of("-m68000 -O1");
  ASSERT_TRUE(o1);
  EXPECT_EQ(o1->lk, o2->lk);
  EXPECT_EQ(o1->st, o2->st);
  const auto m20 = flows_of("-m68020 -O2");
  ASSERT_TRUE(m20);
  EXPECT_EQ(m20->sel.decisions, o2->sel.decisions);
  EXPECT_EQ(m20->lk.frames, o2->lk.frames);

  // 16-bit ints with a frame pointer: linkw %fp,#-4; movew %fp@(8),%fp@(-4);
  // movew %fp@(10),%fp@(-2); ... and tstw %fp@(8); seq %d0.
  const auto shorts = flows_of("-m68000 -O2 -mshort -fno-omit-frame-pointer");
  ASSERT_TRUE(shorts);
  {
    const std::uint32_t e = shorts->lk_at;
    EXPECT_EQ(shorts->lk.inputs, (std::vector<InputFact>{{e + 4, val(SymEntryStack{4}, 2, {e + 4}), false},
                                                         {e + 0xA, val(SymEntryStack{6}, 2, {e + 0xA}), false}}));
    const std::uint32_t s = shorts->sel_at;
    EXPECT_EQ(shorts->sel.decisions,
              (std::vector<BranchDecision>{{s + 8, s + 4, val(SymEntryStack{4}, 2, {s + 4}), constant(0, 2, s + 4), 2,
                                            BranchRelation::Equal, std::nullopt, BranchAction::SetByte}}));
  }
}

}  // namespace
}  // namespace zuviz
