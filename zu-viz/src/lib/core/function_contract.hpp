// The calling contract of a function: what it takes, where its arguments
// and result live and what it changes. The run's options carry the
// contracts the user declares (read by crt/c_contracts); the C flow
// analysis settles one per routine it walks (core/routine_flow).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/abi_profile.hpp"
#include "core/boxed.hpp"

namespace zuviz {

// One 680x0 register: a data, address or floating-point register and its
// number (A7 is the stack pointer).
enum class RegisterBank : std::uint8_t { Data, Address, Float };

struct Register {
  RegisterBank bank = RegisterBank::Data;
  std::uint8_t number = 0;
  friend bool operator==(const Register&, const Register&) = default;
};

enum class ParameterDirection : std::uint8_t { Unknown, In, Out, InOut };

// What a pointer argument points at.
enum class PointerRole : std::uint8_t { Unknown, String, Buffer, Stream, Function, ResultStorage };

// The C type of a value at a call boundary.
struct CTypeUnknown {
  friend bool operator==(const CTypeUnknown&, const CTypeUnknown&) = default;
};
struct CTypeVoid {
  friend bool operator==(const CTypeVoid&, const CTypeVoid&) = default;
};
// An integer whose width or signedness the contract may leave open.
struct CTypeInteger {
  std::optional<std::uint8_t> bytes;
  std::optional<bool> is_signed;
  friend bool operator==(const CTypeInteger&, const CTypeInteger&) = default;
};
struct CTypePointer {
  PointerRole role = PointerRole::Unknown;
  friend bool operator==(const CTypePointer&, const CTypePointer&) = default;
};
struct CTypeFloat {
  std::uint8_t bytes = 0;
  friend bool operator==(const CTypeFloat&, const CTypeFloat&) = default;
};
struct CTypeAggregate {
  std::uint16_t bytes = 0;
  friend bool operator==(const CTypeAggregate&, const CTypeAggregate&) = default;
};
using CType = std::variant<CTypeUnknown, CTypeVoid, CTypeInteger, CTypePointer, CTypeFloat, CTypeAggregate>;

// Where a value lives at a call boundary.
struct ValueLocation;

struct LocationUnknown {
  friend bool operator==(const LocationUnknown&, const LocationUnknown&) = default;
};
struct LocationRegister {
  Register reg;
  friend bool operator==(const LocationRegister&, const LocationRegister&) = default;
};
// A value spread over several registers, most significant part first.
struct LocationRegisters {
  std::vector<Register> regs;
  friend bool operator==(const LocationRegisters&, const LocationRegisters&) = default;
};
struct LocationStack {
  std::uint16_t offset = 0;  // from the stack pointer at the call
  std::uint8_t bytes = 0;
  std::uint8_t slot_bytes = 0;
  friend bool operator==(const LocationStack&, const LocationStack&) = default;
};
// A value passed by reference: the pointer lives at `pointer`.
struct LocationIndirect {
  Boxed<ValueLocation> pointer;
  std::uint16_t bytes = 0;
  friend bool operator==(const LocationIndirect&, const LocationIndirect&) = default;
};

struct ValueLocation {
  std::variant<LocationUnknown, LocationRegister, LocationRegisters, LocationStack, LocationIndirect> where;
  friend bool operator==(const ValueLocation&, const ValueLocation&) = default;
};

struct ContractParameter {
  std::string name;
  CType ty;
  ParameterDirection direction = ParameterDirection::Unknown;
  ValueLocation location;
  bool promoted = false;  // widened by the default argument promotions
  friend bool operator==(const ContractParameter&, const ContractParameter&) = default;
};

// Memory a function writes through one of its arguments: a fixed length,
// or the length another parameter carries.
struct OutputRange {
  std::string parameter;
  std::optional<std::uint32_t> bytes;
  std::optional<std::string> length_parameter;
  bool exact = false;
  friend bool operator==(const OutputRange&, const OutputRange&) = default;
};

struct FunctionContract {
  std::string name;
  std::optional<std::string> purpose;
  AbiProfile abi;
  // None when the contract says nothing of the parameters; an empty list
  // is a function that takes none. The same holds for `clobbers`.
  std::optional<std::vector<ContractParameter>> parameters;
  bool variadic = false;
  CType result_type;
  ValueLocation result;
  bool non_returning = false;
  std::string source;  // where the contract came from
  bool machine_observed = false;
  std::optional<std::vector<Register>> clobbers;
  bool preserves_stack = false;
  bool effects_known = false;
  std::vector<std::uint32_t> global_writes;
  std::vector<OutputRange> output_ranges;
  friend bool operator==(const FunctionContract&, const FunctionContract&) = default;
};

}  // namespace zuviz
