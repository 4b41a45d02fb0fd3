// Operand values that are addresses (absolute addresses, PC-relative and
// branch targets, full-format displacements, address-valued immediates) are
// written as names when the listing can name them safely, and as numbers
// otherwise. A name is refused when an assembler would read it as a
// register, when the analysis says the label is false, or when the kind of
// its symbol does not fit the value. Every function here is a pure look-up.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/address_set.hpp"
#include "input/program_symbols.hpp"

namespace zuviz {

struct AnalysisContext;
struct SymbolLabels;

// The addresses that receive labels in this listing.
using LabelTargets = std::set<std::uint32_t>;

// Membership in a listing's label targets, which is all the renderer asks of
// them: several times for each branch and address operand. The ordered set
// is what the stages before build; a text walk also holds the same addresses
// as bits over its text, which answer with one load where the set walks a
// tree of tens of thousands of nodes. A view never outlives what it reads.
class LabelTargetView {
 public:
  // No targets at all.
  LabelTargetView() = default;
  // Converts implicitly: a caller with only the set passes it as it is.
  LabelTargetView(const LabelTargets& set) : set_(&set) {}  // NOLINT(google-explicit-constructor)
  // `bits` must hold exactly the members of `set`, inside its window or not.
  LabelTargetView(const LabelTargets& set, const AddressSet& bits) : set_(&set), bits_(&bits) {}

  bool contains(std::uint32_t a) const {
    if (bits_ != nullptr) return bits_->contains(a);
    return set_ != nullptr && set_->contains(a);
  }

 private:
  const LabelTargets* set_ = nullptr;
  const AddressSet* bits_ = nullptr;
};

// What the text walk knows about the line being written.
struct LineContext {
  AddressSet code_addresses{};        // code in this listing
  AddressSet relocation_positions{};  // addresses of relocated longwords
  std::string section_name{};                                // may be empty
  bool has_relocation_info = false;  // the input carries relocation information
};

// The look-up inputs of one instruction's operands. `lowest_target` is the
// base address of the listed section (0 when there is none).
struct ValueContext {
  const SymbolLabels& labels;
  LabelTargetView targets;
  const LineContext& line;
  std::uint32_t lowest_target = 0;
  bool lower_case = false;
  const AnalysisContext* analysis = nullptr;
};

// Register names of every 680x0 family member, in any letter case.
bool is_register_like_name(std::string_view name);

// A Text, Data or Bss symbol with a usable name lies at `address`.
bool has_usable_symbol(const SymbolLabels& labels, std::uint32_t address);

bool is_usable_symbol_name(std::uint32_t address, std::string_view name, SymbolSegment kind,
                           const SymbolLabels& labels, LabelTargetView targets,
                           const AnalysisContext* analysis);

// True when the label target at `address` is judged false (write no label).
bool label_is_suppressed(std::uint32_t address, const SymbolLabels& labels,
                         LabelTargetView targets, const AnalysisContext& analysis);

// As `label_is_suppressed`, but every address the analysis did not confirm
// as a label is suppressed.
bool label_suppressed_in_context(std::uint32_t address, const SymbolLabels& labels,
                                 LabelTargetView targets, const AnalysisContext& analysis);

// The first symbol at `address` that is neither absolute nor of unknown
// kind, when its name is usable; the name `symbol_or_label_for` prefers.
const ProgramSymbol* usable_section_symbol_at(const SymbolLabels& labels,
                                              LabelTargetView targets, std::uint32_t address,
                                              const AnalysisContext* analysis);
std::optional<std::string> symbol_or_label_for(const SymbolLabels& labels,
                                               LabelTargetView targets, std::uint32_t address,
                                               const AnalysisContext* analysis);

// "NAME+N": the object that contains `address`, named, and the distance
// into it.
std::optional<std::string> object_offset_label(const SymbolLabels& labels,
                                               LabelTargetView targets, std::uint32_t address,
                                               const AnalysisContext* analysis);

// The name of value `value` held by the field at `field_location`; a
// relocated code address may fall back to "NAME+N" (N up to 8) or to the
// section-relative form.
std::optional<std::string> symbolic_absolute_value(std::uint32_t value,
                                                   std::uint32_t field_location,
                                                   const ValueContext& ctx);

// The symbol (lowest table position first) that value `value` stands for,
// with `relative` = value - section base for external absolute symbols.
const ProgramSymbol* symbol_for_value(const SymbolLabels& labels, std::uint32_t value,
                                      std::uint32_t relative);
const ProgramSymbol* external_symbol_at(const SymbolLabels& labels, std::uint32_t address);
const ProgramSymbol* symbol_registered_at(const SymbolLabels& labels, std::uint32_t address);

// --- Names by operand kind. None means: write the number form. ---

// The name written before "(PC)".
std::optional<std::string> pc_displacement_name(std::uint32_t target, const ValueContext& ctx);

// The name of a branch target.
std::optional<std::string> branch_target_name(std::uint32_t target, const ValueContext& ctx);
// Appends the name `branch_target_name` gives; false, with `out` as it was,
// when there is none. Every branch of a listing asks, so the name is written
// in place rather than handed through optional strings.
bool append_branch_target_name(std::string& out, std::uint32_t target, const ValueContext& ctx);

// The name of an absolute short address (written with the ".W" suffix).
std::optional<std::string> abs_short_name(std::uint32_t address, const ValueContext& ctx);

// The name of an absolute long address (written with the ".L" suffix).
// `mnemonic` is the decoded mnemonic; `insn_address` and `insn_length` place
// the instruction's extension words, and `field_offset` the address's own
// long in them (after an immediate source it is not the first).
std::optional<std::string> abs_long_name(std::uint32_t address, std::string_view mnemonic,
                                         std::uint32_t insn_address, std::uint32_t insn_length,
                                         const ValueContext& ctx, std::uint32_t field_offset = 2);

// An immediate that may hold an address: "#" and the name. The caller has
// already kept out mnemonics whose immediate is always a number.
std::optional<std::string> immediate_name(std::uint32_t value, std::uint32_t insn_address,
                                          const ValueContext& ctx);

}  // namespace zuviz
