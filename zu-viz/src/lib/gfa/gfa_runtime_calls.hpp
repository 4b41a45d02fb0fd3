// What the GFA-BASIC annotation knows of the run-time calls of a compiled
// program: the argument descriptors of each run-time routine, which
// instructions loaded the arguments of one call, and the scan that counts
// run-time patterns and finds the dispatch base set-up of the v2 run-time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

// What one argument of a run-time routine means; the numbers are fixed.
enum class GfaParameterKind : std::uint8_t {
  XCoordinate = 0,
  YCoordinate,
  CenterX,
  CenterY,
  X1Coordinate,
  Y1Coordinate,
  X2Coordinate,
  Y2Coordinate,
  Radius,
  RadiusX,
  RadiusY,
  StringPointer,  // 11
  StringLength,
  ColorIndex,
  DelayFrames,
  DelaySeconds,
  BytesToAllocate,
  Channel,
  DriveId,
  RandomSeed,
  Value,  // 20
  GraphicsMode,
  FontSize,
  TextAngle,
  TextEffects,
  LineStyle,
  FillPattern,
  NoteFrequency,
  Volume,
  PsgRegister,
  PsgData,  // 30
  RgbColor,
  PaletteTablePointer,
  SourcePointer,
  DestinationPointer,
  LengthInBytes,
  ParameterFrameSize,
  FloatVariablePointer,
  StringDescriptor,
  ArrayDescriptor,
  AsciiCode,  // 40
  MemoryAddress,
  FloatValue,     // named; one of three data registers
  FloatConstant,  // named; one of three data registers
  NamedValue,     // named
};

// One argument of a run-time routine: what it means and the register it
// travels in. A float takes three descriptors of the same name (D0-D2 or
// D3-D5).
struct GfaParameter {
  GfaParameterKind kind = GfaParameterKind::Value;
  std::string_view name;  // only for FloatValue, FloatConstant and NamedValue
  bool is_address_register = false;
  std::uint8_t reg = 0;  // 0-7
  friend bool operator==(const GfaParameter&, const GfaParameter&) = default;
};

// One routine of the parameter table (its name without prefix); several
// routines share one list.
struct GfaParameterRow {
  std::string_view name;
  std::span<const GfaParameter> parameters;
};

// The whole table, sorted by name.
std::span<const GfaParameterRow> gfa_parameter_table();

// The routine name without the run-time library's prefix: "_gfa_", else
// "gfa_", else one leading "_"; only one of them goes.
std::string_view gfa_routine_stem(std::string_view routine);

// The argument descriptors of a run-time routine, in the table's order (not
// register order), after `gfa_routine_stem`; case-sensitive. Empty for a
// routine the table does not know.
std::span<const GfaParameter> gfa_routine_parameters(std::string_view routine);

// The text the listing prints for an argument: the kind's plain text when
// the value is not known, else the kind's text with the value. A float
// shows its name only.
std::string gfa_argument_text(const GfaParameter& parameter, bool value_known, std::uint32_t value);

// The same, except that a float variable pointer, string descriptor or
// array descriptor set up from a frame variable -d(A5) names the variable
// ("string descriptor (s_0010$)").
std::string gfa_argument_text_for_operand(const GfaParameter& parameter, bool value_known,
                                          std::uint32_t value, const vq::m68k::Operand& source);

// The code a call's argument analysis reads: `bytes[0]` lies at `base`,
// the instruction addresses of the walk are ascending and `position` is the
// call's index among them.
struct GfaCallSite {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint32_t> addresses;
  std::size_t position = 0;
};

// What the argument analysis found for one call.
struct GfaCallArguments {
  std::vector<std::string> notes;  // passed on unchanged
  // Per parameter position, the instruction that loaded the argument.
  std::vector<std::optional<std::uint32_t>> loaders;
  std::optional<std::string> float_text;
  std::optional<std::string> register_text;
};

GfaCallArguments annotate_gfa_call_arguments(const GfaCallSite& site, std::string_view routine);

// 0 for CLR, n for MOVEQ #n; none for any other instruction.
std::optional<std::int32_t> quick_constant_of(const vq::m68k::DecodedInstruction& insn);

// What the run-time scan found in a program's text.
struct GfaRuntimeScan {
  bool v2_dispatch_base = false;  // LEA d16(A5),A6, d16 positive, even, not 0
  std::int16_t dispatch_displacement = 0;
  std::uint32_t dispatch_offset = 0;
  std::uint32_t pattern_hits = 0;
  std::uint8_t version_flags = 0;  // common to the hits: bit 0 3.50 .. bit 4 3.6TTB
  std::uint8_t evidence = 0;
};

// The scan over the relocated text at `base` with its instruction
// addresses, ascending.
std::optional<GfaRuntimeScan> scan_gfa_runtime_calls(std::span<const std::uint8_t> text,
                                                     std::uint32_t base,
                                                     std::span<const std::uint32_t> addresses);

}  // namespace zuviz
