// Statements: the labels of one source line and its one operation.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vq::assembler {

struct AsmLabel {
  std::string_view name;  // without dot, colon or colons
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool is_local = false;
  bool double_colon = false;
};

// The kind numbers are the contract with the assembler's passes.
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

struct AsmStatement {
  std::vector<AsmLabel> extra_labels;
  std::optional<AsmLabel> label;
  StatementKindCode kind = StatementKindCode::Empty;
  std::uint8_t argument = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

}  // namespace vq::assembler
