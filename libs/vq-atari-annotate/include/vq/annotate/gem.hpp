// GEM calls: a TRAP #2 with the AES ($C8) or VDI ($73) selector in D0 and the
// address of a parameter block in D1. The call is named from the block's
// control array in the loaded image; the instructions that fill the block's
// pointer fields are found in the call window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/annotate/records.hpp"
#include "vq/m68k/model.hpp"

namespace vq::annotate {

enum class GemKind : std::uint8_t { Aes = 0, Vdi = 1, NotGem = 2 };

struct GemCall {
  GemCall() = default;
  GemCall(std::string_view call_name, std::uint32_t block, GemKind call_kind,
          std::optional<std::uint8_t> base_register = std::nullopt)
      : name(call_name), block_address(block), kind(call_kind), block_register(base_register) {}

  std::string_view name;
  std::uint32_t block_address = 0;
  GemKind kind = GemKind::Aes;
  // Set for a block in a stack frame: the block lies at this address
  // register's value plus `block_address`.
  std::optional<std::uint8_t> block_register;
  friend bool operator==(const GemCall&, const GemCall&) = default;
};

// One pointer field of a parameter block.
struct GemBlockField {
  std::string_view name;         // "contrl"
  std::string_view description;  // "AES parameter-block contrl pointer"
  GemKind kind = GemKind::Aes;
  std::uint8_t offset = 0;
  // kind × 256 + offset.
  std::uint32_t identity() const { return std::uint32_t{static_cast<std::uint8_t>(kind)} * 256u + offset; }
};
std::span<const GemBlockField> gem_block_fields();

struct GemBlockStore {
  const GemBlockField* field = nullptr;
  std::uint32_t address = 0;  // of the storing instruction
  GemKind kind = GemKind::Aes;
  friend bool operator==(const GemBlockStore&, const GemBlockStore&) = default;
};

struct RegisterLoad {
  std::size_t index = 0;  // of the deciding instruction in the window
  std::uint32_t value = 0;
  friend bool operator==(const RegisterLoad&, const RegisterLoad&) = default;
};

// A0-A6; A7 never holds a value here.
using AddressRegisters = std::array<std::optional<std::uint32_t>, 7>;

// An operand's effective address and, for (An)+ and -(An), the register's
// new value.
struct OperandAddress {
  std::uint32_t address = 0;
  std::optional<std::pair<std::uint8_t, std::uint32_t>> update;
};

// The constant that data register `reg` holds at the TRAP that ends the
// window, from the nearest instruction before it that writes the register.
std::optional<RegisterLoad> trace_register_load(std::span<const m68k::DecodedInstruction> window, std::uint8_t reg);

std::optional<GemCall> classify_gem_call(std::span<const m68k::DecodedInstruction> window, const ReadWord& read_word);

std::vector<GemBlockStore> find_gem_block_stores(std::span<const m68k::DecodedInstruction> window,
                                                 const ReadWord& read_word);

std::optional<OperandAddress> operand_address(const m68k::Operand& op, const AddressRegisters& regs,
                                              std::uint32_t size);

GemKind gem_selector_kind(std::span<const m68k::DecodedInstruction> window);
// The instruction that loaded D0, and the kind its value selects.
std::optional<std::pair<std::uint32_t, GemKind>> gem_selector_site(std::span<const m68k::DecodedInstruction> window);
// The index of the instruction that loaded D1 with the block's address: a
// constant, or an address the window knows (a block in a stack frame).
std::optional<std::size_t> gem_block_load(std::span<const m68k::DecodedInstruction> window);
// The instruction that loaded D1, and its value.
std::optional<std::pair<std::uint32_t, std::uint32_t>> gem_block_site(std::span<const m68k::DecodedInstruction> window);
std::optional<GemCall> gem_call(std::span<const m68k::DecodedInstruction> window, const ReadWord& read_word);

}  // namespace vq::annotate
