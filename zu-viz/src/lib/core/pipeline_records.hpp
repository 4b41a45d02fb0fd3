// Records of one listing run that the reports read, shared by the pipeline's
// output and the listing driver's result.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/c_annotation.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// What an annotation of the listing comments on.
enum class AnnotationKind : std::uint8_t {
  TrapCall,
  TrapArg,
  HwReg,
  TrapReturn,
  GfaLibrary,
  GfaCall,
  GfaArg,
  StosCall,
};

// How sure the annotation is of what it names.
enum class AnnotationConfidence : std::uint8_t { Certain, Partial, ClassOnly, None };

// How many independent kinds of evidence back the name of a called routine.
enum class NameEvidence : std::uint8_t { TwoKind, OneKind, None };

// One annotation of a finished listing (a commented system call, call
// argument, hardware register access, GFA-BASIC or STOS run-time call), in
// listing order. The value is signed: argument values such as a handle of
// -1 read as what the program passed. The longer explanation is `detail`
// (the JSON key "detail").
struct AnnotationRecord {
  std::uint32_t address = 0;
  AnnotationKind kind = AnnotationKind::TrapCall;
  std::optional<std::string> trap;
  std::optional<std::string> call;
  std::optional<std::string> arg;
  std::optional<std::uint16_t> opcode;
  std::optional<std::int32_t> value;
  std::string text;  // the comment text the listing shows
  std::optional<std::string> decoded;
  std::optional<std::string> detail;
  AnnotationConfidence confidence = AnnotationConfidence::None;
  NameEvidence name_evidence = NameEvidence::None;
  friend bool operator==(const AnnotationRecord&, const AnnotationRecord&) = default;
};

// One discovered function as the function list shows it.
struct FunctionRecord {
  std::uint32_t address = 0;
  std::optional<std::string> section;
  std::string name;
  std::uint32_t size = 0;  // bytes
  friend bool operator==(const FunctionRecord&, const FunctionRecord&) = default;
};

// Why an address was taken as the entry of a routine.
enum class FunctionReason : std::uint8_t {
  ProgramEntry,
  GlobalSymbol,
  DirectCall,
  AddressTaken,
  LibraryIdentity,
};

// A straight run of a routine's code: [start, end) and the starts of the
// blocks control can pass to.
struct BasicBlock {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::vector<std::uint32_t> successors;
  friend bool operator==(const BasicBlock&, const BasicBlock&) = default;
};

// One call a routine makes; `tail` when it is a jump that ends the routine.
struct CallSite {
  std::uint32_t address = 0;
  std::optional<std::uint32_t> target;
  std::optional<std::string> symbol;
  bool tail = false;
  friend bool operator==(const CallSite&, const CallSite&) = default;
};

// The processor models that have a timing model: 68000, 68010, 68020,
// 68030, 68040 and 68060, by their model numbers 0 to 5.
inline constexpr std::size_t kTimedCpuModels = 6;

// One analysed routine.
struct FunctionDetail {
  std::uint32_t address = 0;
  std::optional<std::string> section;
  std::string name;
  std::vector<std::string> aliases;  // further names at the same address
  std::vector<FunctionReason> evidence;
  std::vector<BasicBlock> blocks;
  std::vector<CallSite> calls;
  std::vector<std::uint32_t> returns;       // addresses of return instructions
  std::vector<std::uint32_t> instructions;  // addresses of its instructions
  std::uint32_t code_bytes = 0;
  std::uint32_t static_cycles_m68000 = 0;
  // The static cycle total on each timed model, by model number.
  std::array<std::uint32_t, kTimedCpuModels> static_cycles{};
  std::vector<std::string> library_candidates;
  std::optional<RoutineFlow> c_facts;  // none when the flow analysis did not walk it
  bool incomplete = false;  // the analysis stopped early
  friend bool operator==(const FunctionDetail&, const FunctionDetail&) = default;
};

// An address-keyed line the caller wants in the finished listing: `text` goes
// before the line that renders `address`; `later_text`, when present, before
// the first line after it when no line renders the address itself.
// `name` is the label `text` defines and the equate `later_text` defines
// (empty when they define none), for the steps that ask which names the
// finished listing defines.
struct ListingInsertion {
  std::uint32_t address = 0;
  std::string text;
  std::optional<std::string> later_text;
  std::string name{};
};

// The address stamp of every line of a listing made with --annotate-offsets:
// per line the displayed address (input address less the offset bias; none
// for a line that renders no address), the optional per-line space names,
// and the digit count of the address field.
struct OffsetAnnotation {
  std::vector<std::optional<std::uint32_t>> values;
  std::optional<std::vector<std::string>> spaces;
  std::uint8_t digits = 0;
  friend bool operator==(const OffsetAnnotation&, const OffsetAnnotation&) = default;
};

}  // namespace zuviz
