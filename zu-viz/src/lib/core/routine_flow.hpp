// What the C flow analysis learns of one routine: the contract it settled
// on, the inputs the routine reads, the calls it makes, the register values
// at its exits, its stack-frame accesses, memory writes, compare-and-branch
// decisions and the strings it uses, each value as a symbolic value. The
// routine details of a listing carry it as their C facts.
//
// Names: the C flow design calls the value with its width and evidence a
// "tracked value" and its kind the "symbolic value"; here the whole value is
// `SymbolicValue`, its kind `SymbolicValueKind` (whose alternatives are the
// `Sym...` structs: SymUnknown is `unknown`, SymSymbolicAddress
// `symbolic_address`, and so on), and the design's `SymbolReference` is
// `SymbolicAddress`. The operations on values (building one with its first
// evidence, adding evidence, viewing it at another width, its depth) are in
// cview/c_flow_values.hpp. Copies are deep (Boxed) and equality is
// structural, evidence and a reference's section included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/boxed.hpp"
#include "core/function_contract.hpp"

namespace zuviz {

// How deep symbolic values may nest (each arithmetic operand and
// dereferenced pointer is one level, as is each pointer of an indirect
// location). Whoever builds the values folds a deeper one to an unknown
// value; the JSON writer refuses a record that holds one rather than recurse
// without end.
inline constexpr std::size_t kMaxSymbolicNesting = 256;

// Evidence lists never hold more than this many addresses: adding to a full
// list drops its oldest entry, and a join keeps the lowest addresses.
inline constexpr std::size_t kMaxEvidence = 8;

// The instructions that support a symbolic value, held in place. The C flow
// walk copies whole path states (every register and stack slot) at each step
// and join; a list on the heap made each of those values an allocation.
// Whoever adds makes room first: a push onto a full list is a fault and
// throws rather than lose an address.
class EvidenceList {
 public:
  using value_type = std::uint32_t;
  using size_type = std::size_t;
  using const_iterator = const std::uint32_t*;
  using iterator = const_iterator;

  EvidenceList() = default;
  EvidenceList(std::initializer_list<std::uint32_t> list) { assign(list.begin(), list.end()); }

  template <typename It>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) push_back(*first);
  }
  void push_back(std::uint32_t at) {
    if (size_ == kMaxEvidence) throw std::length_error("evidence list is full");
    items_[size_++] = at;
  }
  // Removes every entry equal to `at`, keeping the order of the rest.
  void remove(std::uint32_t at) {
    std::uint8_t kept = 0;
    for (std::uint8_t i = 0; i < size_; ++i) {
      if (items_[i] != at) items_[kept++] = items_[i];
    }
    size_ = kept;
  }
  void drop_oldest() {
    if (size_ == 0) return;
    for (std::uint8_t i = 1; i < size_; ++i) items_[i - 1] = items_[i];
    --size_;
  }
  void clear() { size_ = 0; }

  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kMaxEvidence; }
  std::size_t size() const { return size_; }
  const std::uint32_t* begin() const { return items_.data(); }
  const std::uint32_t* end() const { return items_.data() + size_; }
  std::uint32_t front() const { return items_[0]; }
  std::uint32_t back() const { return items_[size_ - 1]; }
  std::uint32_t operator[](std::size_t i) const { return items_[i]; }
  std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const EvidenceList& a, const EvidenceList& b) {
    if (a.size_ != b.size_) return false;
    for (std::uint8_t i = 0; i < a.size_; ++i) {
      if (a.items_[i] != b.items_[i]) return false;
    }
    return true;
  }

 private:
  std::array<std::uint32_t, kMaxEvidence> items_{};
  std::uint8_t size_ = 0;
};

struct SymbolicValue;

// An address relative to a symbol.
struct SymbolicAddress {
  std::string symbol;
  std::optional<std::string> section;
  std::int64_t offset = 0;
  friend bool operator==(const SymbolicAddress&, const SymbolicAddress&) = default;
};

struct SymUnknown {
  friend bool operator==(const SymUnknown&, const SymUnknown&) = default;
};
struct SymConstant {
  std::uint32_t value = 0;
  friend bool operator==(const SymConstant&, const SymConstant&) = default;
};
// An address in the program.
struct SymAddress {
  std::uint32_t address = 0;
  friend bool operator==(const SymAddress&, const SymAddress&) = default;
};
// The value held in memory at an address.
struct SymMemory {
  std::uint32_t address = 0;
  friend bool operator==(const SymMemory&, const SymMemory&) = default;
};
struct SymSymbolicAddress {
  SymbolicAddress symbol;
  friend bool operator==(const SymSymbolicAddress&, const SymSymbolicAddress&) = default;
};
// The register's value on entry to the routine.
struct SymEntryRegister {
  Register reg;
  friend bool operator==(const SymEntryRegister&, const SymEntryRegister&) = default;
};
// The stack slot at `offset` from the entry stack pointer.
struct SymEntryStack {
  std::int64_t offset = 0;
  friend bool operator==(const SymEntryStack&, const SymEntryStack&) = default;
};
// The address of the stack slot at `offset` from the entry stack pointer.
struct SymStackAddress {
  std::int64_t offset = 0;
  friend bool operator==(const SymStackAddress&, const SymStackAddress&) = default;
};
// What the call at `call` left in `reg`.
struct SymCallResult {
  std::uint32_t call = 0;
  Register reg;
  friend bool operator==(const SymCallResult&, const SymCallResult&) = default;
};
struct SymArithmetic {
  std::string operation;  // "add", "subtract", "and", "or", "xor", ...
  Boxed<SymbolicValue> left;
  Boxed<SymbolicValue> right;
  friend bool operator==(const SymArithmetic&, const SymArithmetic&) = default;
};
// The value read through `pointer`.
struct SymDereference {
  Boxed<SymbolicValue> pointer;
  friend bool operator==(const SymDereference&, const SymDereference&) = default;
};

// The alternatives stand in their tag order (0 unknown ... 10 arithmetic);
// code that switches on index() or writes the tag relies on it.
using SymbolicValueKind =
    std::variant<SymUnknown, SymSymbolicAddress, SymConstant, SymAddress, SymEntryRegister, SymEntryStack,
                 SymStackAddress, SymMemory, SymDereference, SymCallResult, SymArithmetic>;

struct SymbolicValue {
  SymbolicValueKind kind;
  std::uint8_t bytes = 0;
  EvidenceList evidence;  // the instructions that support it
  friend bool operator==(const SymbolicValue&, const SymbolicValue&) = default;
};

// An input the routine reads.
struct InputFact {
  std::uint32_t at = 0;
  SymbolicValue value;
  bool pointer_read = false;
  friend bool operator==(const InputFact&, const InputFact&) = default;
};

// A register value at an exit instruction.
struct ExitValue {
  std::uint32_t at = 0;
  Register reg;
  SymbolicValue value;
  friend bool operator==(const ExitValue&, const ExitValue&) = default;
};

struct CallArgument {
  std::string parameter;
  ParameterDirection direction = ParameterDirection::Unknown;
  CType ty;
  ValueLocation location;
  SymbolicValue value;
  friend bool operator==(const CallArgument&, const CallArgument&) = default;
};

struct CallFact {
  std::uint32_t address = 0;  // of the call instruction
  std::optional<std::uint32_t> target;
  std::optional<std::string> name;
  std::optional<std::string> purpose;
  bool user_declared = false;  // the callee's contract came from the user
  std::optional<SymbolicValue> target_value;
  std::vector<CallArgument> arguments;
  ValueLocation result;
  CType result_type;
  bool prototype_known = false;
  bool non_returning = false;
  bool conditional = false;
  std::optional<std::int64_t> evaluated_result;
  friend bool operator==(const CallFact&, const CallFact&) = default;
};

struct FrameAccess {
  std::uint32_t at = 0;
  Register base;
  std::optional<std::int32_t> displacement;
  std::optional<std::int64_t> entry_offset;
  std::uint32_t bytes = 0;
  bool write = false;
  bool address_only = false;
  friend bool operator==(const FrameAccess&, const FrameAccess&) = default;
};

struct MemoryWrite {
  std::uint32_t at = 0;
  SymbolicValue destination;
  std::optional<std::uint32_t> bytes;   // a fixed length
  std::optional<SymbolicValue> length;  // a computed length
  bool exact = false;
  std::optional<SymbolicValue> value;
  std::optional<std::string> cause;
  friend bool operator==(const MemoryWrite&, const MemoryWrite&) = default;
};

enum class BranchRelation : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// A decision either branches or sets a byte (Scc).
enum class BranchAction : std::uint8_t { Branch, SetByte };

struct BranchDecision {
  std::uint32_t at = 0;          // the branch or set instruction
  std::uint32_t compare_at = 0;  // the compare
  SymbolicValue left;
  SymbolicValue right;
  std::uint8_t bytes = 0;
  BranchRelation relation = BranchRelation::Equal;
  std::optional<bool> is_signed;
  BranchAction action = BranchAction::Branch;
  friend bool operator==(const BranchDecision&, const BranchDecision&) = default;
};

struct RoutineFlow {
  std::uint32_t address = 0;
  std::optional<FunctionContract> contract;
  std::vector<InputFact> inputs;
  std::vector<CallFact> calls;
  std::vector<ExitValue> exits;
  std::vector<std::uint32_t> returns;
  std::vector<FrameAccess> frames;
  std::vector<MemoryWrite> writes;
  std::vector<BranchDecision> decisions;
  std::vector<std::array<std::uint32_t, 2>> strings;  // one pair per string the routine uses
  bool incomplete = false;
  std::uint64_t iterations = 0;
  std::uint64_t peak_states = 0;
  bool preserves_stack = false;
  bool non_returning = false;
  std::vector<Register> may_clobber;
  friend bool operator==(const RoutineFlow&, const RoutineFlow&) = default;
};

}  // namespace zuviz
