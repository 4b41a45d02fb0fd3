// What the GFA-BASIC annotation knows of the run-time calls of a compiled
// program: the argument descriptors of each run-time routine, which
// instructions loaded the arguments of one call, and the scan that decides
// whether a program calls the run-time at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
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

// The instruction decoder of the layers above (bytes from the address to
// the end of the code, the address, the models), handed in.
using GfaInsnDecoder = std::function<vq::m68k::DecodedInstruction(
    std::span<const std::uint8_t>, std::uint32_t, vq::m68k::CpuModel, vq::m68k::FpuKind)>;

// The registers an instruction overwrites, bit n for register n, as the
// layers above work them out; handed in.
using GfaWrittenRegisters = std::function<std::uint8_t(const vq::m68k::DecodedInstruction&)>;

// How the call annotations read instructions: by address (none for an
// address that holds no instruction) and the registers each one writes.
struct GfaInstructionReader {
  std::function<std::optional<vq::m68k::DecodedInstruction>(std::uint32_t)> decode;
  GfaWrittenRegisters written_address_registers;
  GfaWrittenRegisters written_data_registers;
};

// One run-time call as its argument and result annotations read it:
// `bytes[0]` lies at `base`, the instruction addresses are ascending and
// `position` is the call's index among them. At an address of `stops`
// (labelled: other paths join there) the scans end.
struct GfaCallSite {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
  std::span<const std::uint32_t> addresses;
  std::size_t position = 0;
  const AddressSet* stops = nullptr;
  GfaInsnDecoder decode;
  GfaWrittenRegisters written_address_registers;
  GfaWrittenRegisters written_data_registers;
};

// The reader of a call site: instructions decoded from its bytes.
GfaInstructionReader gfa_site_reader(const GfaCallSite& site);

// A note on one instruction.
using GfaNote = std::pair<std::uint32_t, std::string>;

// What the argument analysis found for one call.
struct GfaCallArguments {
  // At the instructions that load the arguments: the scan's notes nearest
  // first, then the float notes, then the FOR loop's.
  std::vector<GfaNote> notes;
  // Per parameter position, the instruction that loaded the argument (none
  // for the two float kinds).
  std::vector<std::optional<std::uint32_t>> sources;
  std::optional<std::string> float_value_text;     // D0-D2, when all known
  std::optional<std::string> float_constant_text;  // D3-D5, when all known
};

// The argument loads before the call at `site.position`, walking back at
// most 12 instructions, and the loop descriptor of FOR.
GfaCallArguments annotate_gfa_call_arguments(const GfaCallSite& site, std::string_view routine);

// The same notes, for a caller that decodes through its own reader.
std::vector<GfaNote> annotate_gfa_call_argument_notes(std::size_t position,
                                                     std::span<const std::uint32_t> addresses,
                                                     const AddressSet* stops, std::string_view routine,
                                                     const GfaInstructionReader& reader);

// A GFA-BASIC float in three registers: the high 32 bits of the mantissa,
// its next 16 bits in the low word of the second, sign and exponent in the
// low word of the third. 0 for exponent 0; too large a value is infinite.
double gfa_register_float(std::uint32_t first, std::uint32_t second, std::uint32_t third);

// A float as the notes write it: one decimal for a whole number below
// 10^12, else the shortest text that reads back as the same double, never
// with an exponent; "inf" and "-inf".
std::string gfa_float_text(double value);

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

// Whether `scan_gfa_runtime_calls` over `bytes` and some instruction starts
// of `text` (each at an even offset, as every 68000 instruction starts) can
// find anything: the bytes hold the run-time marker, or an even offset of
// the text holds the opcode word of a JSR or JMP through A4 or A6 or the
// start of a GFA-BASIC library routine. Where none does, the scan finds
// nothing whatever the starts are, and a caller need not find them.
bool gfa_runtime_evidence_possible(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> text,
                                   const GfaScanTables& tables = {});

// The run-time pattern pass alone: at least three hits whose common
// variants are some but not all five (the v3 run-time's frame ABI).
bool has_gfa_frame_abi_patterns(std::span<const std::uint32_t> addresses, std::uint32_t text_start,
                                std::span<const std::uint8_t> text, const GfaScanTables& tables = {});

}  // namespace zuviz
