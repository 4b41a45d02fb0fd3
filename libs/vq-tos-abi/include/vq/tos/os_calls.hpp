// The catalogue of GEMDOS (TRAP #1), BIOS (TRAP #13) and XBIOS (TRAP #14)
// functions: names, stack parameters in push order, named values, Pexec's
// sub-forms and results. Built once, read-only for the rest of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "vq/tos/enums.hpp"

namespace vq::tos {

// A Word takes 2 bytes of stack, a Long or a Pointer 4.
enum class ParamKind : std::uint8_t { Word = 0, Long = 1, Pointer = 2 };

struct OsCallParam {
  std::string_view name;         // "fname"
  std::string_view description;  // one line
  std::string_view note;         // a sentence, often empty
  const ValueTable* values = nullptr;
  ParamKind kind = ParamKind::Word;
};

// A sub-form of a call: when parameter `selector_param` of the call holds
// `selector_value`, `params` replace the call's own parameter list.
struct OsCallVariant {
  std::string_view label;
  std::span<const OsCallParam> params;
  std::uint8_t selector_param = 0;
  std::int32_t selector_value = 0;
};

// The result applies when parameter `param` of the call holds `value`.
struct ResultCondition {
  std::uint8_t param = 0;
  std::int32_t value = 0;
  friend bool operator==(const ResultCondition&, const ResultCondition&) = default;
};

// Result tag: the value is a new GEMDOS file handle.
inline constexpr std::uint8_t kTagFileHandle = 2;

enum class ResultWidth : std::uint8_t { None = 0, Byte = 1, Word = 2, Long = 3 };

struct OsCallResult {
  std::optional<ResultCondition> condition;  // none: applies otherwise
  std::span<const std::uint8_t> tags;
  std::string_view name;  // "handle", "void"
  std::string_view description;
  std::string_view note;
  const ValueTable* values = nullptr;
  bool is_void = false;
  ResultWidth width = ResultWidth::None;
};

struct OsCall {
  std::string_view name;
  std::string_view description;
  std::span<const OsCallParam> params;
  std::span<const OsCallVariant> variants;
  std::span<const OsCallResult> results;
  std::uint16_t function = 0;
  std::uint16_t trap = 0;  // 1, 13 or 14

  std::uint32_t identity() const { return std::uint32_t{trap} * 65536u + function; }
};

// Trap 1 looks in the GEMDOS table, 13 in the BIOS table and every other
// trap in the XBIOS table; the first record with that function number.
const OsCall* find_os_call(std::uint8_t trap, std::uint16_t function);

// The registers a system call's trap reads, as bit masks (bit n: Dn, An):
// GEMDOS, BIOS and XBIOS take every argument on the stack; the AES and VDI
// (TRAP #2) take the function code in D0 and the parameter block in D1.
// None for the traps no system call of the machine answers, which may
// read anything.
struct TrapRegisterReads {
  std::uint8_t data = 0;
  std::uint8_t address = 0;
  friend bool operator==(const TrapRegisterReads&, const TrapRegisterReads&) = default;
};
std::optional<TrapRegisterReads> trap_register_reads(std::uint8_t trap);

// Every record: GEMDOS, then BIOS, then XBIOS, each in its own order.
std::span<const OsCall> os_calls();

// Offset of parameter `index` from the stacked function-number word: the
// first parameter lies at 2. None past the last parameter.
std::optional<std::uint16_t> param_stack_offset(const OsCall& call, std::size_t index);

// The parameter that starts exactly at `offset`, with its index.
std::optional<std::pair<std::size_t, const OsCallParam*>> param_at_stack_offset(
    const OsCall& call, std::uint16_t offset);

}  // namespace vq::tos
