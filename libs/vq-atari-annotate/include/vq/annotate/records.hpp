// The records of the system-call annotation: one annotation per commented
// instruction, the comment map that the listing reads, the code sites that
// code discovery hands over, and the Line-A catalogue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/annotate/window.hpp"
#include "vq/m68k/model.hpp"

namespace vq::annotate {

// Serialised by name: "trap_call", "trap_arg", "hw_reg", "trap_return",
// "gfa_library", "gfa_call", "gfa_arg", "stos_call".
enum class AnnotationKind : std::uint8_t {
  TrapCall = 0,
  TrapArg = 1,
  HwReg = 2,
  TrapReturn = 3,
  GfaLibrary = 4,
  GfaCall = 5,
  GfaArg = 6,
  StosCall = 7,
};
std::string_view annotation_kind_name(AnnotationKind kind);

// "certain", "partial", "class_only".
enum class Confidence : std::uint8_t { Certain = 0, Partial = 1, ClassOnly = 2 };
std::string_view confidence_name(Confidence confidence);

// "two_kind", "one_kind".
enum class NameEvidence : std::uint8_t { TwoKind = 0, OneKind = 1 };

// One comment on one instruction, with what it says in structured form. The
// fields are in the order the JSON report writes them.
struct Annotation {
  std::uint32_t address = 0;
  AnnotationKind kind = AnnotationKind::TrapCall;
  std::optional<std::string_view> trap;  // "gemdos", "bios", "xbios", "aes", "vdi", "line-a"
  std::optional<std::string_view> call;
  std::optional<std::uint16_t> opcode;
  std::optional<std::string_view> arg;
  std::optional<std::int32_t> value;
  std::optional<std::string> decoded;
  std::string text;  // what the listing shows
  std::optional<std::string> detail;
  std::optional<Confidence> confidence;
  std::optional<NameEvidence> name_evidence;
  friend bool operator==(const Annotation&, const Annotation&) = default;
};

// Comment texts by instruction address; a second comment for an address is
// appended after " · ".
using CommentMap = std::map<std::uint32_t, std::string>;

void add_address_comment(CommentMap& map, std::uint32_t address, std::string text);
CommentMap comments_by_address(std::span<const Annotation> records);

// A JSR or BSR whose target the operand names: (site, target).
std::optional<std::pair<std::uint32_t, std::uint32_t>> subroutine_call_target(const m68k::DecodedInstruction& insn);

// What code discovery (or the object listing) found for the pass.
struct TrapSite {
  std::uint32_t address = 0;
  std::uint8_t trap = 0;
};
enum class SpecialSiteKind : std::uint8_t { Trap2 = 0, LineAOrF = 1 };
struct SpecialSite {
  SpecialSiteKind kind = SpecialSiteKind::Trap2;
  std::uint8_t line_f = 0;  // 1 for an F-line word
  std::uint16_t opcode = 0;
  std::uint32_t address = 0;
};
struct CallSite {
  std::uint32_t site = 0;
  std::uint32_t target = 0;
};
struct CodeSites {
  std::vector<TrapSite> trap_sites;  // TRAP #1, #13, #14
  std::vector<SpecialSite> special_sites;
  std::vector<CallSite> call_sites;
  std::vector<std::uint32_t> code_addresses;  // ascending
};

struct AddressRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive
};

using StringAt = std::function<std::optional<std::string>(std::uint32_t)>;
using ReadWord = std::function<std::optional<std::uint16_t>(std::uint32_t)>;
using SymbolAt = std::function<std::optional<std::string>(std::uint32_t)>;

// The loaded bytes of a program's code, for a pass that steps through every
// instruction: `bytes[0]` lies at `base`, and code runs from `base` up to
// `code_end` (exclusive); the bytes after it (the data) are read only to tell
// whether two bytes remain at an address.
struct CodeBytes {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
  std::uint32_t code_end = 0;
  m68k::CpuModel cpu = m68k::CpuModel::M68000;
  m68k::FpuKind fpu = m68k::FpuKind::None;
};

// The instruction at `address`, decoded up to the end of the code; none
// outside the code or where fewer than two bytes of `bytes` remain.
std::optional<m68k::DecodedInstruction> decode_code_at(const CodeBytes& code, std::uint32_t address);

struct OsCallScanOptions {
  std::optional<std::uint32_t> entry;
  std::vector<std::uint32_t> seeds;             // sorted ascending
  std::vector<AddressRange> excluded_ranges;    // sorted by start, not overlapping
  StringAt string_at;
  // When given, the pass decodes the code addresses from these bytes rather
  // than through the decode callback, which must then answer as
  // `decode_code_at` on them does.
  std::optional<CodeBytes> code;
};

// The --annotate-traps, --annotate-hw, --annotate-vdi and --annotate-aes
// switches and the --machine model; a switch is on when non-zero.
struct AnnotationSwitches {
  std::uint8_t traps = 0;
  std::uint8_t hw = 0;
  std::uint8_t vdi = 0;
  std::uint8_t aes = 0;
  std::uint8_t machine = 0;
};

// The window entry of one code address: an address that does not decode
// ends the flow.
WindowEntry flow_entry_for(std::uint32_t address, const DecodeAt& decode);
// The same entry from an instruction already decoded at `address` (none when
// it did not decode).
WindowEntry flow_entry_of(std::uint32_t address, const std::optional<m68k::DecodedInstruction>& insn);

// The call window of the entry at `site`: from `call_window_start` to the
// site, decoded. None when an address of it does not decode.
std::optional<std::vector<m68k::DecodedInstruction>> decode_site_window(std::span<const WindowEntry> entries,
                                                                       std::size_t site,
                                                                       std::span<const std::uint32_t> labels,
                                                                       const DecodeAt& decode);

// The Line-A calls $A000-$A00F.
enum class LineARegister : std::uint8_t { D0 = 0, A0 = 1, A1 = 2, A2 = 3 };
struct LineAResult {
  std::string_view name;
  std::string_view description;
  LineARegister reg = LineARegister::D0;
  std::uint8_t width = 0;  // 1 byte, 2 word, 3 long
};
struct LineAEntry {
  std::uint16_t opcode = 0;
  std::string_view name;          // "a_init"
  std::string_view display_name;  // "Init"
  std::string_view description;
  std::span<const LineAResult> results;
};
std::span<const LineAEntry> linea_catalogue();
const LineAEntry* find_linea_entry(std::uint16_t opcode);

// A text of fewer than 57 characters unchanged, else its first 55
// characters and "…".
std::string shorten_comment(std::string_view text);
// Whether `shorten_comment` keeps the text whole.
bool fits_comment(std::string_view text);

}  // namespace vq::annotate
