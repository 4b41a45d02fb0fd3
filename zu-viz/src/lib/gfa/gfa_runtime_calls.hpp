// What the GFA-BASIC annotation knows of the run-time calls of a compiled
// program: the argument descriptors of each run-time routine, which
// instructions loaded the arguments of one call, and the scan that decides
// whether a program calls the run-time at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crt/gfa_pattern_table.hpp"
#include "crt/lib_signatures.hpp"
#include "gfa/gfa_patterns.hpp"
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

// How a program's code showed that it carries the GFA-BASIC run-time,
// strongest first.
enum class GfaRuntimeEvidence : std::uint8_t {
  RuntimeMarker = 0,        // the run-only banner or the signature-word check
  CatalogueCall = 1,        // a JSR/JMP d16(A4), or -d16(A6), the catalogues know
  UncataloguedA6Calls = 2,  // two or more JSR/JMP -d16(A6) they do not know
  SignatureMatches = 3,     // GFA-BASIC signatures and enough run-time patterns
};

// What the run-time call scan found.
struct GfaRuntimeScan {
  std::optional<GfaA6BaseSetup> a6_base_setup;
  std::uint32_t pattern_hits = 0;  // addresses where a run-time pattern matched
  GfaRuntimeEvidence evidence = GfaRuntimeEvidence::RuntimeMarker;
  // The variants every hit shares (from 0x1F); 0 without a hit.
  GfaSignatureVariants common_variants = 0;
  friend bool operator==(const GfaRuntimeScan&, const GfaRuntimeScan&) = default;
};

// [start, end) of the text.
struct GfaAddressRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  friend bool operator==(const GfaAddressRange&, const GfaAddressRange&) = default;
};

// What tells the two callers of the scan apart.
struct GfaScanSettings {
  vq::m68k::CpuModel cpu_model = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  // An address is decoded only when this many bytes of the text remain.
  std::size_t min_decode_bytes = 2;
  // Sorted, not overlapping: no d16(A6) call inside one of them counts.
  std::span<const GfaAddressRange> excluded_ranges;
};

// The signature tables the scan consults: the built-in ones by default.
struct GfaScanTables {
  std::span<const LibrarySignature> signatures = library_signatures();
  std::span<const GfaPatternEntry> patterns = gfa_pattern_table();
  const GfaPatternIndex* pattern_index = &gfa_pattern_index();
};

// Whether a program is a compiled GFA-BASIC program and how its code
// reaches the run-time. `bytes` is searched whole for the marker and the A6
// set-up; `addresses` (ascending) index `text`, whose first byte lies at
// `text_start`. None when the evidence is too weak.
std::optional<GfaRuntimeScan> scan_gfa_runtime_calls(std::span<const std::uint8_t> bytes,
                                                     std::span<const std::uint32_t> addresses,
                                                     std::uint32_t text_start,
                                                     std::span<const std::uint8_t> text,
                                                     const GfaScanSettings& settings,
                                                     const GfaScanTables& tables = {});

// The run-time pattern pass alone: at least three hits whose common
// variants are some but not all five (the v3 run-time's frame ABI).
bool has_gfa_frame_abi_patterns(std::span<const std::uint32_t> addresses, std::uint32_t text_start,
                                std::span<const std::uint8_t> text, const GfaScanTables& tables = {});

}  // namespace zuviz
