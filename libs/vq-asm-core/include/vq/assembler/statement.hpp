// Statements: the labels of one source line and its one operation. The kind
// numbers and payloads are the contract with the assembler's passes, which
// execute statements and encode instructions. Statements nest (repeat,
// macro and conditional bodies) and are freed without recursion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

struct AsmLabel {
  std::string_view name;  // without dot, colon or colons
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool is_local = false;
  bool double_colon = false;
};

enum class StatementKindCode : std::uint8_t {
  SectionSwitch = 0,
  NamedSection = 1,
  Data = 2,
  Init = 3,
  Reserve = 4,
  ConstantBlock = 5,
  ComLine = 6,
  OffsetBlock = 7,
  CounterReset = 8,
  CounterSet = 9,
  CounterAllocate = 10,
  Equate = 11,
  Assign = 12,
  SetString = 13,
  Comment = 14,
  Even = 15,
  Odd = 16,
  Align = 17,
  AlignConstant = 18,
  AlignPowerOfTwo = 19,
  Cnop = 20,
  Rorg = 21,
  RsEven = 22,
  PushSection = 23,
  PopSection = 24,
  AltMacro = 25,
  ExportList = 26,
  ImportList = 27,
  WeakList = 28,
  SymbolType = 29,
  SymbolSize = 30,
  Hidden = 31,
  LocalSymbols = 32,
  SourceLocation = 33,
  SourceFile = 34,
  Include = 35,
  PathDirective = 36,
  Equr = 37,
  Opsyn = 38,
  MacroDefinition = 39,
  MacroInvocation = 40,
  LocalNames = 41,
  UndefineMacros = 42,
  ColonLabel = 43,
  Goto = 44,
  ProgramFlags = 45,
  Repeat = 46,
  RepeatUntil = 47,
  While = 48,
  Irp = 49,
  Irpc = 50,
  Conditional = 51,
  End = 52,
  Org = 53,
  Options = 54,
  Cpu = 55,
  PushCpu = 56,
  PopCpu = 57,
  Fpu = 58,
  Pic = 59,
  Fail = 60,
  Module = 61,
  Print = 62,
  BangInstruction = 63,
  MacroExit = 64,
  Assert = 65,
  Incbin = 66,
  IncludeDirectory = 67,
  NumericLabel = 68,
  Common = 69,
  Fill = 70,
  Instruction = 71,
  Empty = 72,
  LabelsOnly = 73,
};
inline constexpr std::size_t kStatementKindCount = 74;

struct AsmStatement;
struct ConditionalBlock;
struct MacroDefinitionRecord;

// The payload shapes. Which kinds use which is said with each.

// SectionSwitch, CounterReset, Even, Odd, RsEven, PopSection, AltMacro, End,
// Cpu, PushCpu, PopCpu, Fpu, Pic, MacroExit, Empty, LabelsOnly: the
// argument says all.
struct NoPayload {};

// NamedSection; PushSection (all empty when it has no operand).
struct NamedSectionPayload {
  bool nobits = false;
  bool progbits = false;
  std::optional<ExprNode> entry_size;
  std::string_view name;
  std::string_view flags;
};

// Data (values), Assert (conditions).
struct ExprListPayload {
  std::vector<ExprNode> values;
};

struct InitItem {
  std::uint32_t count = 0;
  std::uint8_t size = 255;
  ExprNode value;
};
// Init.
struct InitPayload {
  std::vector<InitItem> items;
};

// Reserve (count), ComLine (count), OffsetBlock (start), CounterSet (value),
// AlignConstant (alignment), AlignPowerOfTwo (exponent), ProgramFlags.
struct ExprPayload {
  ExprNode value;
};

// ConstantBlock (fill, count), Align (fill, alignment).
struct FillPayload {
  std::optional<ExprNode> fill;
  ExprNode amount;
};

// CounterAllocate: counter 0 RS, 1 SO, 2 FO.
struct CounterAllocatePayload {
  std::uint8_t counter = 0;
  ExprNode count;
};

// Equate, Assign (an empty name: the statement's label); SymbolSize (name,
// size).
struct NamedValuePayload {
  std::string_view name;
  ExprNode value;
};

// SetString (an empty name: the statement's label).
struct SetStringPayload {
  std::string_view name;
  std::string_view value_text;
  StringValue value;
};

// Comment.
struct CommentPayload {
  std::string text;
};

// Cnop (offset, alignment), Rorg and Org (address, a second operand written
// after a comma).
struct ExprPairPayload {
  ExprNode first;
  std::optional<ExprNode> second;
};

// ExportList, ImportList, WeakList, Hidden, LocalSymbols, UndefineMacros.
struct NameListPayload {
  std::vector<std::string_view> names;
};

// SymbolType (name), Include (file), PathDirective (path), Equr (name; an
// empty name: the label), ColonLabel (name), Goto (target), Fail (message),
// Module (name), IncludeDirectory (path).
struct TextPayload {
  std::string_view text;
};

// SourceLocation.
struct SourceLocationPayload {
  std::optional<ExprNode> column;
  ExprNode file;
  ExprNode line;
};

// SourceFile.
struct SourceFilePayload {
  std::optional<ExprNode> number;
  std::string_view name;
};

// Opsyn.
struct OpsynPayload {
  std::string_view name;
  std::string_view target;
};

// MacroDefinition.
struct MacroDefinitionPayload {
  std::unique_ptr<MacroDefinitionRecord> record;
};

// MacroInvocation: made by the assembler's callers, never by the front end.
struct MacroInvocationPayload {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::string name;
  std::vector<std::string> arguments;
};

// LocalNames, Options.
struct OwnedNamesPayload {
  std::vector<std::string> names;
};

// Repeat (count), RepeatUntil (condition), While (condition).
struct BodyPayload {
  ExprNode value;
  std::vector<AsmStatement> body;
};

// Irp.
struct IrpPayload {
  std::string_view symbol;
  std::vector<std::string_view> values;
  std::vector<AsmStatement> body;
};

// Irpc.
struct IrpcPayload {
  std::string_view symbol;
  std::string_view characters;
  std::vector<AsmStatement> body;
};

// Conditional.
struct ConditionalPayload {
  std::unique_ptr<ConditionalBlock> block;
};

// One item of PRINT: an expression (none for a string item) and a text (a
// string token's raw text, a format name, or empty).
struct PrintItem {
  std::optional<ExprNode> value;
  std::string_view text;
};
// Print.
struct PrintPayload {
  std::vector<PrintItem> items;
};

// Instruction, BangInstruction.
struct InstructionPayload {
  std::vector<AsmOperand> operands;
  std::string_view mnemonic;
  std::uint32_t end_start = 0;  // the token after the operands
  std::uint32_t end_end = 0;
  std::uint8_t flags = 0;
  std::uint8_t size = 255;
  // 1: the one operand names a label at the very next location, set once
  // after parsing.
  std::uint8_t targets_next = 0;
};

// Incbin.
struct IncbinPayload {
  std::optional<ExprNode> offset;
  std::optional<ExprNode> length;
  std::string_view file;
};

// NumericLabel.
struct NumericLabelPayload {
  std::uint32_t number = 0;
};

// Common: argument 0 COMM, 1 LCOMM.
struct CommonPayload {
  std::optional<ExprNode> alignment;
  std::string_view name;
  ExprNode size;
};

// Fill.
struct FillValuesPayload {
  ExprNode repeat;
  ExprNode size;
  ExprNode value;
};

using StatementPayload =
    std::variant<NoPayload, NamedSectionPayload, ExprListPayload, InitPayload, ExprPayload, FillPayload,
                 CounterAllocatePayload, NamedValuePayload, SetStringPayload, CommentPayload, ExprPairPayload,
                 NameListPayload, TextPayload, SourceLocationPayload, SourceFilePayload, OpsynPayload,
                 MacroDefinitionPayload, MacroInvocationPayload, OwnedNamesPayload, BodyPayload, IrpPayload,
                 IrpcPayload, ConditionalPayload, PrintPayload, InstructionPayload, IncbinPayload,
                 NumericLabelPayload, CommonPayload, FillValuesPayload>;

struct AsmStatement {
  std::vector<AsmLabel> extra_labels;  // every label after the first
  std::optional<AsmLabel> label;       // the first label of the line
  StatementKindCode kind = StatementKindCode::Empty;
  std::uint8_t argument = 0;  // a size, counter, CPU or FPU code, or a flag, by kind
  StatementPayload payload;
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  AsmStatement();
  AsmStatement(StatementKindCode k, std::uint32_t s, std::uint32_t e);
  AsmStatement(AsmStatement&&) noexcept;
  AsmStatement& operator=(AsmStatement&&) noexcept;
  AsmStatement(const AsmStatement&) = delete;
  AsmStatement& operator=(const AsmStatement&) = delete;
  ~AsmStatement();
};

// The 14 conditions of conditional assembly.
enum class ConditionKind : std::uint8_t {
  IfDef = 0,
  IfNotDef = 1,
  IfMacroDef = 2,
  IfMacroNotDef = 3,
  IfEq = 4,
  IfNe = 5,
  IfGt = 6,
  IfGe = 7,
  IfLt = 8,
  IfLe = 9,
  IfC = 10,
  IfNc = 11,
  IfB = 12,
  IfNb = 13,
};

struct Condition {
  ConditionKind kind = ConditionKind::IfNe;
  std::string_view name;         // IfDef, IfNotDef, IfMacroDef, IfMacroNotDef
  std::optional<ExprNode> value;  // IfEq to IfLe
  std::string_view first;        // IfC, IfNc; IfB and IfNb use it alone
  std::string_view second;
};

struct ConditionalBlock {
  Condition condition;
  std::vector<AsmStatement> then_body;
  std::vector<AsmDiagnostic> then_diagnostics;
  std::vector<AsmStatement> else_body;
  std::vector<AsmDiagnostic> else_diagnostics;
};

struct MacroDefinitionRecord {
  std::vector<std::string_view> parameters;
  std::vector<std::optional<std::string_view>> defaults;
  std::vector<AsmStatement> body;
  std::string_view name;  // without a trailing .size word
  bool brace = false;
  std::uint32_t open = 0;
  std::uint32_t close = 0;
};

// Where messages about a statement point: its label, else itself.
struct SourceSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
SourceSpan statement_position(const AsmStatement& statement);

// The name an Equate, Assign, SetString or Equr defines: its own, or the
// label's when it was written without one.
std::string_view definition_name(const AsmStatement& statement);

}  // namespace vq::assembler
