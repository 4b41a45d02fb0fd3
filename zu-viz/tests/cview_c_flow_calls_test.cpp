// The call step of the C flow analysis: arguments read from the caller's
// stack through the callee's contract, printf-style extra arguments typed by
// the format text, the memory a callee writes, and what the call leaves in
// the caller's registers and stack. Instructions are real 68000 words
// decoded by the project's decoder (m68k-linux-gnu-objdump agrees on each);
// the contracts are written here.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cview/c_flow_calls.hpp"
#include "cview/c_flow_operands.hpp"
#include "cview/c_flow_values.hpp"
#include "vq/m68k/decode.hpp"

#include "c_flow_fixtures.hpp"

namespace zuviz {
namespace {

namespace m68k = vq::m68k;

using namespace c_flow_testing;

// The local decode() places its instructions at this one address, so it is both the call's address
// in the expected facts and the evidence on values the call itself makes. Moving it also changes
// where the BEQ below lands.
constexpr std::uint32_t kAt = 0x1000;
// It differs from kAt on purpose: an expected value with evidence {kPush} existed before the call,
// while one with {kAt} was made or read by the call step. With equal addresses the comparisons
// could not tell the two apart.
constexpr std::uint32_t kPush = 0x0FF0;  // where the test's pushes happened

m68k::DecodedInstruction decode(std::initializer_list<std::uint16_t> words) { return decode_words(kAt, words); }

// The word is decoded on the first use and shared by reference afterwards. A JSR pushes a 4-byte
// return address, so the callee's stack offset 4 is the value on top of the caller's stack just
// before the call.
const m68k::DecodedInstruction& jsr() {  // JSR $00002000
  static const auto insn = decode({0x4EB9, 0x0000, 0x2000});
  return insn;
}
const m68k::DecodedInstruction& jmp() {  // JMP $00002000
  static const auto insn = decode({0x4EF9, 0x0000, 0x2000});
  return insn;
}
// The displacement counts from the word after the opcode: 0x1000 + 2 + 0x0FFE = 0x2000, the same
// target as the two jumps above. This is the one conditional transfer here.
const m68k::DecodedInstruction& beq() {  // BEQ.W $2000
  static const auto insn = decode({0x6700, 0x0FFE});
  return insn;
}

// The caller's pushes, last argument first, as MOVE.L ...,-(A7) leaves them.
PathState pushed(std::initializer_list<SymbolicValue> last_first) {
  // The entry state has stack offset 0, so three 4-byte values land at -4, -8 and -12. The last
  // one listed is on top and becomes the callee's first argument.
  PathState s = initial_state();
  for (const SymbolicValue& v : last_first) {
    // A one-byte value still moves the pointer by 2, because the 68000 keeps A7 even on a byte
    // push. The pointer has to move first, since the next line takes the slot's offset from the
    // moved A7.
    adjust_stack_pointer(s, -static_cast<std::int64_t>(v.bytes < 2 ? 2 : v.bytes), kPush);
    write_stack_slot(s, std::get<SymStackAddress>(s.registers[kStackPointerIndex].kind).offset, v);
  }
  return s;
}

// The offset counts from the callee's stack pointer on entry, where the return address fills bytes
// 0 to 3. A first argument is therefore at 4, and the next 4-byte one at 8. Both widths of the
// location get the same number, so the value fills its slot.
ContractParameter stack_parameter(std::string name, CType ty, std::uint16_t offset, std::uint8_t bytes,
                                  ParameterDirection direction = ParameterDirection::In) {
  return ContractParameter{std::move(name), std::move(ty), direction,
                           ValueLocation{LocationStack{offset, bytes, bytes}}, false};
}

// Zero scalar registers is a statement that scalars go on the stack, which differs from leaving
// the field empty. Tests further down reset or raise it and expect that no extra arguments are
// typed. An empty int_bytes means the size of int is open.
AbiProfile stack_abi(std::optional<std::uint8_t> int_bytes = 4) {
  AbiProfile p;
  p.name = "test stack ABI";
  p.int_bytes = int_bytes;
  p.stack_alignment = 2;
  p.minimum_stack_slot = 2;
  p.scalar_registers = 0;
  return p;
}

const CType kInt{CTypeInteger{4, true}};
const CType kString{CTypePointer{PointerRole::String}};
const CType kBuffer{CTypePointer{PointerRole::Buffer}};

// A library routine that takes one int, clobbers the scratch registers,
// keeps the stack and returns in D0.
FunctionContract plain_contract() {
  // Many tests copy this contract and change one field, so a new default here shifts their
  // expectations too. D0 is both clobbered and the result, which lets the tests see that the
  // result is stored after the clobbers.
  FunctionContract c;
  c.name = "take_int";
  c.purpose = "takes an int";
  c.abi = stack_abi();
  c.parameters = std::vector<ContractParameter>{stack_parameter("a", kInt, 4, 4)};
  c.result_type = kInt;
  c.result = ValueLocation{LocationRegister{d(0)}};
  c.source = "C library headers";
  c.clobbers = std::vector<Register>{d(0), d(1), a(0), a(1)};
  c.preserves_stack = true;
  c.effects_known = true;
  return c;
}

// The reader captures this object's address, so a copied fixture would keep reading the texts of
// the one it was copied from; use it in place. The lookup happens at each read, so texts added or
// replaced after construction are seen.
struct Fixture {
  FunctionDiscovery unit;
  std::map<std::uint32_t, std::string> texts;
  CStringReader reader = [this](std::uint32_t address) -> std::optional<std::string> {
    const auto found = texts.find(address);
    // An address without an entry counts as unreadable, which is different from an empty string.
    if (found == texts.end()) return std::nullopt;
    return found->second;
  };
  FlowEvalContext context() const { return FlowEvalContext{unit, reader, unit.referenced_strings, nullptr}; }
  FlowEvalContext no_text() const { return FlowEvalContext{unit, no_text_reader(), unit.referenced_strings, nullptr}; }
};

// The target is 0x2000 and no symbol is given, so a call's name must come from the contract or
// from a routine of the unit at that address.
FunctionCall site_at(std::uint32_t at, bool tail = false) { return FunctionCall{at, 0x2000, std::nullopt, tail}; }

// The constant is pushed at -4. The JSR's return address would go to -8, so the contract's offset
// 4 reads -8 + 4 = -4 and finds it.
TEST(CFlowCalls, ContractArgumentsAndEffects) {
  Fixture f;
  const SymbolicValue five = val(SymConstant{5}, 4, {kPush});
  PathState s = pushed({five});
  // D2 is not in the clobber list, so its value before the call is kept to check that the call
  // step leaves it alone.
  const SymbolicValue d2 = s.registers[2];
  const FunctionContract contract = plain_contract();
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());

  ASSERT_EQ(flow.calls.size(), 1u);
  const CallFact& call = flow.calls[0];
  ASSERT_EQ(call.arguments.size(), 1u);
  // The comparison covers the evidence as well: reading an argument from its slot must not add the
  // call's address to it.
  EXPECT_EQ(call.arguments[0].value, five);
  EXPECT_EQ(call.arguments[0].parameter, "a");
  EXPECT_EQ(call.name, "take_int");
  EXPECT_EQ(call.purpose, "takes an int");
  EXPECT_EQ(call.target, 0x2000u);
  EXPECT_TRUE(call.prototype_known);
  EXPECT_FALSE(call.conditional);
  EXPECT_FALSE(call.target_value);
  EXPECT_FALSE(flow.incomplete);
  EXPECT_TRUE(flow.writes.empty());
  EXPECT_TRUE(flow.inputs.empty());  // a constant reveals no input

  // A result is identified by the call's address and the register it came back in, so two calls
  // returning in D0 stay distinct. D1 and A0 (index 8) are clobbered without being results and
  // become unknown.
  EXPECT_EQ(s.registers[0], val(SymCallResult{kAt, d(0)}, 4, {kAt}));
  EXPECT_EQ(s.registers[1], unknown(4));
  EXPECT_EQ(s.registers[8], unknown(4));
  EXPECT_EQ(s.registers[2], d2);
  // The callee removes its return address but not the arguments, so the pointer is back at -4 and
  // not at 0. The caller's own code has to pop them.
  EXPECT_EQ(s.registers[kStackPointerIndex], val(SymStackAddress{-4}, 4, {kPush}));
  EXPECT_EQ(s.stack.size(), 1u);  // known effects, nothing written through an argument
  EXPECT_FALSE(s.stack_unknown);
}

TEST(CFlowCalls, TailJumpReadsAboveTheCurrentStackPointer) {
  // The routine jumps on with its own caller's return address on top: the
  // callee's first argument is the routine's own incoming slot 4.
  Fixture f;
  // Nothing is pushed, so A7 is at offset 0 and points to the routine's own return address. Slot 4
  // is then 0 + 4, the first incoming argument, and its evidence is the jump, where it is first
  // read.
  PathState s = initial_state();
  const FunctionContract contract = plain_contract();
  RoutineFlow flow;
  eval_call_site(jmp(), site_at(kAt, true), s, &contract, flow, f.context());
  ASSERT_EQ(flow.calls.size(), 1u);
  ASSERT_EQ(flow.calls[0].arguments.size(), 1u);
  const SymbolicValue incoming = val(SymEntryStack{4}, 4, {kAt});
  EXPECT_EQ(flow.calls[0].arguments[0].value, incoming);
  EXPECT_EQ(flow.inputs, (std::vector<InputFact>{{kAt, incoming, false}}));
  // The view was a copy: the routine's own stack pointer did not move.
  EXPECT_EQ(s.registers[kStackPointerIndex], val(SymStackAddress{0}, 4, {}));

  // The same contract through a JSR reads 4 bytes lower: the return
  // address that the JSR pushes.
  PathState called = initial_state();
  RoutineFlow via_jsr;
  eval_call_site(jsr(), site_at(kAt), called, &contract, via_jsr, f.context());
  // With the return address pushed at -4, slot 4 falls on offset 0. That holds the routine's own
  // return address, which is no argument, so the value is unknown.
  EXPECT_EQ(via_jsr.calls[0].arguments[0].value, unknown(4));
}

// A null contract says nothing about arguments, result, registers or memory. The call step must
// then assume the worst: the call is recorded, but no value known before it may be used after it.
TEST(CFlowCalls, CallWithoutContractLosesEverything) {
  Fixture f;
  RoutineRecord helper;
  helper.address = 0x2000;
  helper.name = "helper";
  f.unit.routines.push_back(helper);
  PathState s = pushed({val(SymConstant{5}, 4, {kPush})});
  // D3 is made one byte wide here so that the width check below can tell a kept width from a reset
  // to 4.
  s.registers[3] = val(SymConstant{9}, 1, {kPush});
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, nullptr, flow, f.context());

  ASSERT_EQ(flow.calls.size(), 1u);
  EXPECT_EQ(flow.calls[0].name, "helper");  // the unit's routine at the target
  EXPECT_TRUE(flow.calls[0].arguments.empty());
  EXPECT_FALSE(flow.calls[0].prototype_known);
  EXPECT_EQ(flow.calls[0].result, ValueLocation{});
  EXPECT_TRUE(flow.incomplete);
  // The destination is an unknown address and the size is empty, so this one record stands for a
  // write of any length anywhere.
  EXPECT_EQ(flow.writes, (std::vector<MemoryWrite>{{kAt, unknown(4), std::nullopt, std::nullopt, false, std::nullopt,
                                                     "unresolved callee memory effects"}}));
  for (std::size_t i = 0; i < kPathRegisters; ++i) {
    EXPECT_TRUE(std::holds_alternative<SymUnknown>(s.registers[i].kind)) << i;
    // A lost register must not keep the evidence of its old value, or a later fact would cite
    // instructions that no longer explain it.
    EXPECT_TRUE(s.registers[i].evidence.empty()) << i;
  }
  EXPECT_EQ(s.registers[3].bytes, 1);   // each keeps its width
  EXPECT_EQ(s.registers[16].bytes, 12);
  EXPECT_EQ(s.registers[kStackPointerIndex], unknown(4));
  EXPECT_TRUE(s.stack.empty());
  EXPECT_TRUE(s.stack_unknown);

  // The name comes from the site's symbol before the routine's name.
  RoutineFlow named;
  PathState t = initial_state();
  eval_call_site(jsr(), FunctionCall{kAt, 0x2000, "ext_fn", false}, t, nullptr, named, f.context());
  EXPECT_EQ(named.calls[0].name, "ext_fn");
  RoutineFlow nameless;
  // With neither a target nor a symbol there is nothing to look up, so the name stays empty even
  // though the unit has a routine.
  eval_call_site(jsr(), FunctionCall{kAt, std::nullopt, std::nullopt, false}, t, nullptr, nameless, f.context());
  EXPECT_FALSE(nameless.calls[0].name);
}

// The declared list has the format alone; later arguments can be typed only from its text. The
// contract is variadic although effects_known is set, and the tests expect the variadic part to
// win: the walk ends up incomplete.
FunctionContract printf_contract(AbiProfile abi = stack_abi()) {
  FunctionContract c;
  c.name = "printf";
  c.abi = std::move(abi);
  c.parameters = std::vector<ContractParameter>{stack_parameter("format", kString, 4, 4)};
  c.variadic = true;
  c.result_type = kInt;
  c.result = ValueLocation{LocationRegister{d(0)}};
  c.source = "C library headers";
  c.clobbers = std::vector<Register>{d(0), d(1), a(0), a(1)};
  c.preserves_stack = true;
  c.effects_known = true;
  return c;
}

// printf ("%d %s\n", x, s) as GCC -m68000 -O2 calls it: x and s pushed from
// the routine's own incoming slots 4 and 8, then the format's address.
constexpr std::uint32_t kFormat = 0x3000;
// The string s lands at -4, x at -8 and the format at -12. Behind a return address at -16 the
// callee sees the format at 4, x at 8 and s at 12.
PathState printf_pushes() {
  return pushed({val(SymEntryStack{8}, 4, {kPush}), val(SymEntryStack{4}, 4, {kPush}),
                 val(SymConstant{kFormat}, 4, {kPush})});
}

TEST(CFlowCalls, PrintfExtraArgumentsFollowTheFormat) {
  Fixture f;
  // The text has six characters and a terminating zero, so the string range recorded for it runs
  // from 0x3000 to 0x3007, with the end excluded.
  f.texts[kFormat] = "%d %s\n";
  struct Case {
    const char* what;
    AbiProfile abi;
    std::vector<CallArgument> extra;
  };
  // Extra arguments start right after the format's slot, at 8, and each one starts where the last
  // ended. With a 2-byte int the pointer moves to slot 10, which is offset -6 to -3 in the caller,
  // across the border between x (-8 to -5) and s (-4 to -1).
  const Case cases[] = {
      {"4-byte int", stack_abi(4),
       {{"vararg1", ParameterDirection::In, kInt, ValueLocation{LocationStack{8, 4, 4}}, val(SymEntryStack{4}, 4, {kPush})},
        {"vararg2", ParameterDirection::In, kString, ValueLocation{LocationStack{12, 4, 4}},
         val(SymEntryStack{8}, 4, {kPush})}}},
      // A 2-byte int takes a 2-byte slot: it reads the high half of the
      // pushed x, and the string pointer straddles x and s.
      {"2-byte int", stack_abi(2),
       {{"vararg1", ParameterDirection::In, CType{CTypeInteger{2, true}}, ValueLocation{LocationStack{8, 2, 2}},
         unknown(2)},
        {"vararg2", ParameterDirection::In, kString, ValueLocation{LocationStack{10, 4, 4}}, unknown(4)}}},
  };
  for (const Case& c : cases) {
    PathState s = printf_pushes();
    const FunctionContract contract = printf_contract(c.abi);
    RoutineFlow flow;
    eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
    ASSERT_EQ(flow.calls.size(), 1u) << c.what;
    const auto& args = flow.calls[0].arguments;
    ASSERT_EQ(args.size(), 1 + c.extra.size()) << c.what;
    EXPECT_EQ(std::vector<CallArgument>(args.begin() + 1, args.end()), c.extra) << c.what;
    // The format's text is a string the routine uses; a variadic callee
    // makes the walk incomplete and loses the stack.
    EXPECT_EQ(flow.strings, (std::vector<std::array<std::uint32_t, 2>>{{kFormat, kFormat + 7}})) << c.what;
    EXPECT_TRUE(flow.incomplete) << c.what;
    EXPECT_TRUE(s.stack_unknown) << c.what;
  }
  // The incoming slots the extra arguments read are inputs, in order.
  {
    PathState s = printf_pushes();
    const FunctionContract contract = printf_contract();
    RoutineFlow flow;
    eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
    // The format's address is a constant and so no input. The evidence stays {kPush}, while the
    // fact itself carries the call's address, where the value is used.
    EXPECT_EQ(flow.inputs, (std::vector<InputFact>{{kAt, val(SymEntryStack{4}, 4, {kPush}), false},
                                                   {kAt, val(SymEntryStack{8}, 4, {kPush}), false}}));
  }
}

TEST(CFlowCalls, ExtraArgumentsNeedAReadableFormatAndAStackAbi) {
  Fixture f;
  f.texts[kFormat] = "%d %s\n";
  // Counts the arguments beyond the declared ones. The state and the flow are new on each run,
  // because a call changes both and a second run on the same state would read a lost stack.
  const auto extra_count = [&](const FunctionContract& contract, bool reader) {
    PathState s = printf_pushes();
    RoutineFlow flow;
    eval_call_site(jsr(), site_at(kAt), s, &contract, flow, reader ? f.context() : f.no_text());
    return flow.calls.at(0).arguments.size() - (contract.parameters ? contract.parameters->size() : 0);
  };
  FunctionContract named_fmt = printf_contract();
  named_fmt.name = "log_printf";  // a name holding "printf" is not a format call
  // The copy is taken before named_fmt's parameter is renamed, so the two contracts differ in the
  // parameter name alone. Swapping these statements would make both cases test the same thing.
  FunctionContract named_format = named_fmt;
  (*named_format.parameters)[0].name = "format";
  named_fmt.parameters->at(0).name = "fmt";
  // Copied after the rename, so it has neither a known function name nor a parameter called
  // format. The user source is then what lets a string parameter serve as the format, even with
  // the register use left open.
  FunctionContract user_fmt = named_fmt;
  user_fmt.source = "User contract: log.txt";
  user_fmt.abi.scalar_registers.reset();
  FunctionContract registers = printf_contract();
  registers.abi.scalar_registers = 2;
  FunctionContract open_abi = printf_contract();
  // An empty count is not zero: the ABI leaves open whether scalars travel in registers, so for a
  // library contract the extra arguments' stack slots cannot be relied on.
  open_abi.abi.scalar_registers.reset();
  FunctionContract not_variadic = printf_contract();
  not_variadic.variadic = false;
  struct Case {
    const char* what;
    FunctionContract contract;
    bool reader;
    std::size_t extra;
  };
  const Case cases[] = {
      {"printf", printf_contract(), true, 2},
      {"default reader", printf_contract(), false, 0},
      {"printf in a longer name", named_fmt, true, 0},
      {"parameter named format", named_format, true, 2},
      {"user contract, any string parameter", user_fmt, true, 2},
      {"scalars in registers", registers, true, 0},
      {"register use not stated", open_abi, true, 0},
      {"not variadic", not_variadic, true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(extra_count(c.contract, c.reader), c.extra) << c.what;

  // A conversion the format parser cannot type, or an int of open size,
  // types nothing.
  for (const char* text : {"%d %q", "%.*f %k"}) {
    // Typing is all or nothing. In the first text %d could be typed alone, but one conversion of
    // unknown size would put the slots after it in doubt, so the count is 0 and not 1.
    f.texts[kFormat] = text;
    EXPECT_EQ(extra_count(printf_contract(), true), 0u) << text;
  }
  f.texts[kFormat] = "%d";
  EXPECT_EQ(extra_count(printf_contract(stack_abi(std::nullopt)), true), 0u);
  // A string argument known by symbol reads its text from the unit's
  // symbol strings.
  f.unit.referenced_strings[OperandReference{".rodata", std::nullopt, 4}] = "%s";
  // The format is pushed last as a symbol plus offset 4, with the same section and offset as the
  // key stored in referenced_strings. No numeric address is needed, and %s then types the value in
  // slot 8 as a string.
  PathState s = pushed({val(SymEntryStack{4}, 4, {kPush}),
                        val(SymSymbolicAddress{SymbolicAddress{".rodata", std::nullopt, 4}}, 4, {kPush})});
  const FunctionContract contract = printf_contract();
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
  ASSERT_EQ(flow.calls[0].arguments.size(), 2u);
  EXPECT_EQ(flow.calls[0].arguments[1].ty, kString);
}

// The %n conversion stores a count through its argument, so that argument must be an output and
// give a memory write. The write has no size, and its cause is the contract's name.
TEST(CFlowCalls, CountConversionWritesThroughItsPointer) {
  Fixture f;
  f.texts[kFormat] = "%d%n";
  const SymbolicValue count = val(SymStackAddress{-16}, 4, {kPush});
  PathState s = pushed({count, val(SymConstant{7}, 4, {kPush}), val(SymConstant{kFormat}, 4, {kPush})});
  const FunctionContract contract = printf_contract();
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
  ASSERT_EQ(flow.calls[0].arguments.size(), 3u);
  EXPECT_EQ(flow.calls[0].arguments[2].direction, ParameterDirection::Out);
  EXPECT_EQ(flow.writes,
            (std::vector<MemoryWrite>{{kAt, count, std::nullopt, std::nullopt, false, std::nullopt, "printf"}}));
}

// Only the first parameter is an output, so a case can give at most one write through an argument.
// The name and the other two types vary, which lets the tests see that the size rule follows the
// function's name.
FunctionContract copy_contract(std::string name, CType second, CType third) {
  FunctionContract c;
  c.name = std::move(name);
  c.abi = stack_abi();
  c.parameters = std::vector<ContractParameter>{stack_parameter("d", kBuffer, 4, 4, ParameterDirection::Out),
                                                stack_parameter("s", std::move(second), 8, 4),
                                                stack_parameter("n", std::move(third), 12, 4)};
  c.result_type = CType{CTypePointer{PointerRole::Buffer}};
  c.result = ValueLocation{LocationRegister{d(0)}};
  c.source = "C library headers";
  c.clobbers = std::vector<Register>{d(0), d(1), a(0), a(1)};
  c.preserves_stack = true;
  c.effects_known = true;
  return c;
}

TEST(CFlowCalls, WritesThroughOutArgumentsByName) {
  Fixture f;
  const SymbolicValue dest = val(SymEntryRegister{a(2)}, 4, {kPush});
  const SymbolicValue n16 = val(SymConstant{16}, 4, {kPush});
  const SymbolicValue n_open = val(SymEntryStack{12}, 4, {kPush});
  // As the int that fgets takes, this is -1, not a length of 4294967295. The size must stay empty,
  // though the value is still recorded as the length.
  const SymbolicValue minus1 = val(SymConstant{0xFFFFFFFFu}, 4, {kPush});
  // The product of two of these is 0x100000000. Kept in 32 bits it would wrap to 0 and look like a
  // read that writes nothing.
  const SymbolicValue big = val(SymConstant{0x10000}, 4, {kPush});
  const CType size_t_type{CTypeInteger{4, false}};
  struct Case {
    const char* what;
    FunctionContract contract;
    SymbolicValue second;
    SymbolicValue third;
    std::optional<MemoryWrite> write;
  };
  // The name picks the argument that gives the size: the third for memcpy, the second for fgets
  // and snprintf, and second times third for fread (12 x 3 = 36). The product has no single length
  // value, so that field is empty. The flag is true where the size is exact and false where it is
  // an upper bound or unknown.
  const Case cases[] = {
      {"memcpy constant", copy_contract("memcpy", kBuffer, size_t_type), dest, n16,
       MemoryWrite{kAt, dest, 16, n16, true, std::nullopt, "memcpy"}},
      {"memcpy run-time length", copy_contract("memcpy", kBuffer, size_t_type), dest, n_open,
       MemoryWrite{kAt, dest, std::nullopt, n_open, true, std::nullopt, "memcpy"}},
      {"fgets negative", copy_contract("fgets", kInt, CType{CTypePointer{PointerRole::Stream}}), minus1, dest,
       MemoryWrite{kAt, dest, std::nullopt, minus1, false, std::nullopt, "fgets"}},
      {"fgets 80", copy_contract("fgets", kInt, CType{CTypePointer{PointerRole::Stream}}), val(SymConstant{80}), dest,
       MemoryWrite{kAt, dest, 80, val(SymConstant{80}), false, std::nullopt, "fgets"}},
      {"fread product", copy_contract("fread", size_t_type, size_t_type), val(SymConstant{12}), val(SymConstant{3}),
       MemoryWrite{kAt, dest, 36, std::nullopt, false, std::nullopt, "fread"}},
      // 2^16 x 2^16 passes 32 bits: the size is not known.
      {"fread overflow", copy_contract("fread", size_t_type, size_t_type), big, big,
       MemoryWrite{kAt, dest, std::nullopt, std::nullopt, false, std::nullopt, "fread"}},
      {"snprintf", copy_contract("snprintf", size_t_type, kString), n16, val(SymConstant{0}),
       MemoryWrite{kAt, dest, 16, n16, false, std::nullopt, "snprintf"}},
      {"other name", copy_contract("mystery", kBuffer, size_t_type), dest, n16,
       MemoryWrite{kAt, dest, std::nullopt, std::nullopt, false, std::nullopt, "mystery"}},
      // memcpy of 0 bytes writes nothing.
      {"memcpy zero", copy_contract("memcpy", kBuffer, size_t_type), dest, val(SymConstant{0}), std::nullopt},
  };
  for (const Case& c : cases) {
    // The third argument is pushed first, so the destination ends up on top, in slot 4, as
    // copy_contract declares it.
    PathState s = pushed({c.third, c.second, dest});
    RoutineFlow flow;
    eval_call_site(jsr(), site_at(kAt), s, &c.contract, flow, f.context());
    std::vector<MemoryWrite> expected;
    if (c.write) expected.push_back(*c.write);
    EXPECT_EQ(flow.writes, expected) << c.what;
    // A write through an argument may reach the caller's frame.
    EXPECT_EQ(s.stack_unknown, c.write.has_value()) << c.what;
    // An unknown size does not make the walk incomplete: the contract still states which argument
    // is written through, and that is enough for known effects.
    EXPECT_FALSE(flow.incomplete) << c.what;
  }
  // A user contract of the same name gets no library rule.
  FunctionContract user = copy_contract("memcpy", kBuffer, size_t_type);
  // The prefix of the source text marks the declaration as the user's. The write is still
  // recorded, because the parameter is an output, but the constant 16 no longer gives its size.
  user.source = "User contract: mine";
  PathState s = pushed({n16, dest, dest});
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &user, flow, f.context());
  EXPECT_EQ(flow.writes,
            (std::vector<MemoryWrite>{{kAt, dest, std::nullopt, std::nullopt, false, std::nullopt, "memcpy"}}));
  EXPECT_TRUE(flow.calls[0].user_declared);
}

TEST(CFlowCalls, OutputRangesDecideTheSize) {
  Fixture f;
  const SymbolicValue dest = val(SymEntryRegister{a(2)}, 4, {kPush});
  const SymbolicValue n = val(SymConstant{24}, 4, {kPush});
  const CType size_t_type{CTypeInteger{4, false}};
  struct Case {
    const char* what;
    OutputRange range;
    std::optional<MemoryWrite> write;
  };
  // By its name alone memcpy would write 24 exact bytes here. A declared range replaces that rule:
  // a fixed 8 wins over 24, and a length parameter that does not exist leaves the size unknown
  // without falling back to the third argument. An exact 0 drops the write, while an upper bound
  // of 0 keeps it.
  const Case cases[] = {
      {"fixed", OutputRange{"d", 8, std::nullopt, true}, MemoryWrite{kAt, dest, 8, std::nullopt, true, std::nullopt, "memcpy"}},
      {"by length parameter", OutputRange{"d", std::nullopt, "n", false},
       MemoryWrite{kAt, dest, 24, n, false, std::nullopt, "memcpy"}},
      {"missing length parameter", OutputRange{"d", std::nullopt, "len", true},
       MemoryWrite{kAt, dest, std::nullopt, std::nullopt, true, std::nullopt, "memcpy"}},
      {"zero exact", OutputRange{"d", 0, std::nullopt, true}, std::nullopt},
      {"zero upper bound", OutputRange{"d", 0, std::nullopt, false},
       MemoryWrite{kAt, dest, 0, std::nullopt, false, std::nullopt, "memcpy"}},
  };
  for (const Case& c : cases) {
    FunctionContract contract = copy_contract("memcpy", kBuffer, size_t_type);
    // The range for s comes first to show that ranges are matched by parameter name. Its 99 bytes
    // must neither be taken for d nor give a write of their own, since s is an input.
    contract.output_ranges = {OutputRange{"s", 99, std::nullopt, true}, c.range};
    PathState s = pushed({n, dest, dest});
    RoutineFlow flow;
    eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
    std::vector<MemoryWrite> expected;
    if (c.write) expected.push_back(*c.write);
    EXPECT_EQ(flow.writes, expected) << c.what;
    EXPECT_EQ(s.stack_unknown, c.write.has_value()) << c.what;
  }
}

TEST(CFlowCalls, ConditionalTransferLeavesTheStateAlone) {
  Fixture f;
  // The contract carries each kind of effect that could change the state: an output argument,
  // clobbered registers, unknown memory effects and a hidden result. An unchanged state afterwards
  // is then due to the condition alone.
  FunctionContract contract = copy_contract("memset", kInt, CType{CTypeInteger{4, false}});
  contract.effects_known = false;
  contract.result = ValueLocation{LocationIndirect{ValueLocation{LocationStack{4, 4, 4}}, 8}};
  const SymbolicValue dest = val(SymEntryRegister{a(2)}, 4, {kPush});
  PathState s = pushed({val(SymConstant{16}, 4, {kPush}), val(SymConstant{0}, 4, {kPush}), dest});
  const PathState before = s;
  RoutineFlow flow;
  eval_call_site(beq(), site_at(kAt, true), s, &contract, flow, f.context());
  ASSERT_EQ(flow.calls.size(), 1u);
  EXPECT_TRUE(flow.calls[0].conditional);
  // The callee's writes are recorded; no hidden result is stored, since the
  // transfer may not happen.
  ASSERT_EQ(flow.writes.size(), 2u);
  EXPECT_EQ(flow.writes[0].cause, "memset");
  EXPECT_EQ(flow.writes[1].cause, "unresolved callee memory effects");
  // D0, D1, A0 and A1 keep their values despite the clobber list, because the path that goes on
  // from here is the one where the branch was not taken and the callee never ran.
  EXPECT_EQ(s.registers, before.registers);
  EXPECT_EQ(s.stack, before.stack);
  EXPECT_EQ(s.stack_unknown, before.stack_unknown);
}

TEST(CFlowCalls, HiddenResultStorage) {
  Fixture f;
  FunctionContract contract = plain_contract();
  contract.name = "make_pair";
  // An empty list means that the callee takes no arguments. The pointer in slot 4 is therefore
  // read as the result's storage and not as a parameter.
  contract.parameters = std::vector<ContractParameter>{};
  contract.result_type = CType{CTypeAggregate{8}};
  // The inner location says where the pointer is found, and the 8 is the size of the object it
  // points to. The pointer was pushed at -4, and its value, -12, is the destination of the write.
  contract.result = ValueLocation{LocationIndirect{ValueLocation{LocationStack{4, 4, 4}}, 8}};
  const SymbolicValue storage = val(SymStackAddress{-12}, 4, {kPush});
  PathState s = pushed({storage});
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
  EXPECT_EQ(flow.writes, (std::vector<MemoryWrite>{{kAt, storage, 8, std::nullopt, true, std::nullopt,
                                                     "hidden result storage"}}));
  EXPECT_TRUE(s.stack.empty());
  EXPECT_TRUE(s.stack_unknown);
  EXPECT_TRUE(flow.inputs.empty());  // the hidden pointer's read records no input

  // A pointer in a register, and results spread over registers.
  contract.result = ValueLocation{LocationIndirect{ValueLocation{LocationRegister{a(1)}}, 4}};
  // Nothing sets A1, so the pointer is the routine's entry value of A1. A1 is also clobbered by
  // this contract, so the pointer has to be read before the clobbers apply; otherwise the
  // destination would be unknown.
  PathState r = initial_state();
  RoutineFlow in_register;
  eval_call_site(jsr(), site_at(kAt), r, &contract, in_register, f.context());
  ASSERT_EQ(in_register.writes.size(), 1u);
  EXPECT_EQ(in_register.writes[0].destination, val(SymEntryRegister{a(1)}, 4, {}));
  // The 8-byte result fills two 4-byte registers, and each gets its own call result named by its
  // register. No storage is involved, so no write is recorded.
  contract.result = ValueLocation{LocationRegisters{{d(0), d(1)}}};
  contract.result_type = CType{CTypeInteger{8, true}};
  PathState pair = initial_state();
  RoutineFlow two;
  eval_call_site(jsr(), site_at(kAt), pair, &contract, two, f.context());
  EXPECT_EQ(pair.registers[0], val(SymCallResult{kAt, d(0)}, 4, {kAt}));
  EXPECT_EQ(pair.registers[1], val(SymCallResult{kAt, d(1)}, 4, {kAt}));
  EXPECT_TRUE(two.writes.empty());
}

TEST(CFlowCalls, StringPairsAndTheirEnd) {
  Fixture f;
  f.texts[0x4000] = "hello";
  // The string's end would be 0xFFFFFFF0 + 20 + 1, which passes 32 bits. The recorded end stops at
  // 0xFFFFFFFF, since a wrapped one would lie below the start.
  f.texts[0xFFFFFFF0u] = std::string(20, 'x');
  FunctionContract contract = plain_contract();
  contract.name = "puts2";
  contract.parameters = std::vector<ContractParameter>{stack_parameter("s", kString, 4, 4),
                                                       stack_parameter("t", kString, 8, 4),
                                                       stack_parameter("format", kInt, 12, 4),
                                                       stack_parameter("u", kBuffer, 16, 4)};
  // The pushes run from u back to s, so t gets the address near the top of memory. The buffer u
  // points to the same readable text as s but adds no pair, because a buffer is not a string.
  PathState s = pushed({val(SymConstant{0x4000}), val(SymConstant{0x4000}), val(SymAddress{0xFFFFFFF0u}),
                        val(SymConstant{0x4000})});
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
  // One pair per string argument (a parameter named format counts whatever
  // its type); sorting and removing repeats is the walk's work.
  EXPECT_EQ(flow.strings, (std::vector<std::array<std::uint32_t, 2>>{
                              {0x4000, 0x4006}, {0xFFFFFFF0u, 0xFFFFFFFFu}, {0x4000, 0x4006}}));
}

TEST(CFlowCalls, CallFactFields) {
  Fixture f;
  // The target of JSR (A0) is A0's value and an input; JSR 8(A0) adds 8.
  PathState s = initial_state();
  RoutineFlow flow;
  // The site has no fixed target, so the address is taken from the instruction's operand. The
  // callee depends on A0 here, which makes A0's entry value an input of the routine.
  eval_call_site(decode({0x4E90}), FunctionCall{kAt, std::nullopt, std::nullopt, false}, s, nullptr, flow,
                 f.context());
  const SymbolicValue a0 = val(SymEntryRegister{a(0)}, 4, {});
  EXPECT_EQ(flow.calls[0].target_value, a0);
  EXPECT_EQ(flow.inputs, (std::vector<InputFact>{{kAt, a0, false}}));
  PathState t = initial_state();
  RoutineFlow displaced;
  eval_call_site(decode({0x4EA8, 0x0008}), FunctionCall{kAt, std::nullopt, std::nullopt, false}, t, nullptr,
                 displaced, f.context());
  ASSERT_TRUE(displaced.calls[0].target_value);
  EXPECT_TRUE(std::holds_alternative<SymArithmetic>(displaced.calls[0].target_value->kind));

  // prototype_known needs all four conditions.
  const auto known = [&](const FunctionContract& contract) {
    PathState u = initial_state();
    RoutineFlow g;
    eval_call_site(jsr(), site_at(kAt), u, &contract, g, f.context());
    return g.calls[0].prototype_known;
  };
  FunctionContract observed = plain_contract();
  observed.machine_observed = true;
  FunctionContract open_result = plain_contract();
  open_result.result_type = CType{};
  FunctionContract no_parameters = plain_contract();
  // A missing list means that the parameters are not known, so the prototype is not known either.
  // The empty list in none_taken states that there are none, and that counts as known.
  no_parameters.parameters.reset();
  FunctionContract open_parameter = plain_contract();
  (*open_parameter.parameters)[0].ty = CType{};
  FunctionContract none_taken = plain_contract();
  none_taken.parameters = std::vector<ContractParameter>{};
  EXPECT_TRUE(known(plain_contract()));
  EXPECT_TRUE(known(none_taken));
  EXPECT_FALSE(known(observed));
  EXPECT_FALSE(known(open_result));
  EXPECT_FALSE(known(no_parameters));
  EXPECT_FALSE(known(open_parameter));

  // An arithmetic helper with constant operands is evaluated, except for a
  // user's declaration of the same name.
  FunctionContract ldiv = plain_contract();
  ldiv.name = "_ldiv";
  ldiv.parameters = std::vector<ContractParameter>{stack_parameter("a", kInt, 4, 4), stack_parameter("b", kInt, 8, 4)};
  const auto evaluated = [&](const FunctionContract& contract) {
    // The divisor is pushed first: a is 7 in slot 4 and b is 0xFFFFFFFE, or -2, in slot 8. The
    // quotient -3.5 is cut toward zero to -3; rounding down would give -4, and swapped operands 0.
    PathState u = pushed({val(SymConstant{0xFFFFFFFEu}), val(SymConstant{7})});
    RoutineFlow g;
    eval_call_site(jsr(), site_at(kAt), u, &contract, g, f.context());
    return g.calls[0].evaluated_result;
  };
  EXPECT_EQ(evaluated(ldiv), -3);
  FunctionContract user_ldiv = ldiv;
  user_ldiv.source = "User contract: x";
  EXPECT_EQ(evaluated(user_ldiv), std::nullopt);

  // Declared global writes follow the writes through arguments.
  FunctionContract globals = plain_contract();
  // Each address gives its own write in the order listed, with no size. The address comes from the
  // contract and not from a pushed value, so its evidence is the call.
  globals.global_writes = {0x600, 0x604};
  PathState u = pushed({val(SymConstant{1})});
  RoutineFlow g;
  eval_call_site(jsr(), site_at(kAt), u, &globals, g, f.context());
  EXPECT_EQ(g.writes, (std::vector<MemoryWrite>{
                          {kAt, val(SymAddress{0x600}, 4, {kAt}), std::nullopt, std::nullopt, false, std::nullopt,
                           "take_int"},
                          {kAt, val(SymAddress{0x604}, 4, {kAt}), std::nullopt, std::nullopt, false, std::nullopt,
                           "take_int"}}));
  EXPECT_EQ(u.stack.size(), 1u);  // global writes do not reach the frame
}

TEST(CFlowCalls, RegisterArgumentsAndStackPointer) {
  Fixture f;
  FunctionContract contract = plain_contract();
  // The three parameters cover a narrow value in a data register, a pointer in an address
  // register, and one whose location is not known. The last still takes its place in the argument
  // list, with an unknown value, so later positions do not shift.
  contract.parameters = std::vector<ContractParameter>{
      ContractParameter{"n", CType{CTypeInteger{2, true}}, ParameterDirection::In, ValueLocation{LocationRegister{d(1)}},
                        false},
      ContractParameter{"p", kBuffer, ParameterDirection::In, ValueLocation{LocationRegister{a(0)}}, false},
      ContractParameter{"q", kBuffer, ParameterDirection::In, ValueLocation{}, false}};
  contract.preserves_stack = false;
  contract.clobbers = std::vector<Register>{};  // an empty list changes nothing
  PathState s = initial_state();
  s.registers[1] = val(SymConstant{0x12345678}, 4, {kPush});
  RoutineFlow flow;
  eval_call_site(jsr(), site_at(kAt), s, &contract, flow, f.context());
  const auto& args = flow.calls[0].arguments;
  ASSERT_EQ(args.size(), 3u);
  // A 2-byte argument in a data register is its low word, so 0x12345678 gives 0x5678. This differs
  // from the big-endian stack, where the first two bytes of a pushed long are its high half.
  EXPECT_EQ(args[0].value, val(SymConstant{0x5678}, 2, {kPush}));
  EXPECT_EQ(args[1].value, val(SymEntryRegister{a(0)}, 4, {}));
  EXPECT_EQ(args[2].value, unknown(4));
  // D1 holds a constant and q is unknown, so neither tells of a value the routine received; A0's
  // entry value does.
  EXPECT_EQ(flow.inputs, (std::vector<InputFact>{{kAt, val(SymEntryRegister{a(0)}, 4, {}), false}}));
  EXPECT_EQ(s.registers[kStackPointerIndex], unknown(4));  // the stack is not kept
  EXPECT_EQ(s.registers[8], val(SymEntryRegister{a(0)}, 4, {}));
  // The result is stored in D0 although the clobber list is empty: the result's location decides
  // this by itself.
  EXPECT_EQ(s.registers[0], val(SymCallResult{kAt, d(0)}, 4, {kAt}));
}

// The width has to fit in 8 bits. An aggregate of 256 bytes does not, and plain narrowing would
// give 0, so it falls back to 4, as do types without a size of their own.
TEST(CFlowCalls, TypeWidths) {
  struct Case {
    CType type;
    std::uint8_t width;
  };
  const Case cases[] = {
      {CTypeInteger{2, true}, 2},       {CTypeInteger{std::nullopt, std::nullopt}, 4},
      {CTypePointer{}, 4},              {CTypeFloat{10}, 10},
      {CTypeAggregate{12}, 12},         {CTypeAggregate{256}, 4},
      {CTypeUnknown{}, 4},              {CTypeVoid{}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(c_type_width(c.type), c.width) << c.type.index();
}

}  // namespace
}  // namespace zuviz
