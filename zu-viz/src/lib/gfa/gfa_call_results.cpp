/*
 * Follows the registers that hold a GFA-BASIC run-time routine's result through the few
 * instructions after the call and puts a note where they are first read. A bit mask holds the
 * result registers still waiting for a use; a read or an overwrite clears a bit, and the walk ends
 * with an empty mask, a stop address or a break in straight-line flow. Alongside, it remembers
 * whether A0 points to an A5 slot, so that three stores saving a float through (A0)+ can become
 * one note that carries the variable's name.
 */
#include <cstdlib>

#include <fmt/format.h>

#include "gfa/gfa_annotation.hpp"
#include "gfa/gfa_patterns.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "gfa/gfa_result_notes.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace cr = vq::m68k;

constexpr std::size_t kResultWalk = 6;

// MOVE.<size> Dn,(A0)+
bool gfa_cr_store_of(const cr::DecodedInstruction& insn, std::uint8_t size, std::uint8_t reg) {
  const auto* from = insn.operands[0].get<cr::DataReg>();
  const auto* to = insn.operands[1].get<cr::AddrPostInc>();
  return cr::class_facts(insn).effect == cr::EffectKey::Move && insn.size == cr::InstructionSize::integer(size) &&
         from != nullptr && from->reg == reg && to != nullptr && to->reg == 0;
}

}  // namespace

std::vector<AddressComment> annotate_gfa_call_results(const GfaCallSite& site, std::string_view routine,
                                                      const GfaProgramLabels* program) {
  std::vector<AddressComment> notes;
  const auto result = gfa_result_note(routine);
  if (!result) return notes;
  const GfaInstructionReader reader = gfa_site_reader(site);
  if (!reader.decode) return notes;
  std::uint8_t tracked = 0;
  // Bit r stands for Dr, so a result in D0, D1 and D2 gives the mask 7.
  for (const std::uint8_t r : result->registers) tracked = static_cast<std::uint8_t>(tracked | (1u << (r & 7u)));

  // Whether A0 holds the address of an A5 slot, and which.
  bool a0_is_slot = false;
  std::int16_t a0_slot = 0;
  std::vector<cr::DecodedInstruction> uses;
  for (std::size_t k = 1; k <= kResultWalk && site.position + k < site.addresses.size() && tracked != 0; ++k) {
    const std::uint32_t a = site.addresses[site.position + k];
    if (site.stops != nullptr && site.stops->contains(a)) break;
    const auto insn = reader.decode(a);
    if (!insn || gfa_ends_straight_line_flow(*insn)) break;

    const auto* to_a0 = insn->operands[1].get<cr::AddrReg>();
    if (cr::class_facts(*insn).effect == cr::EffectKey::Lea && to_a0 != nullptr && to_a0->reg == 0) {
      a0_is_slot = false;
      const auto* from = insn->operands[0].get<cr::AddrDisp>();
      // A LEA counts only while no note exists: after the first use, part of the result has
      // already gone elsewhere, and a new A0 must not give the float its name.
      if (notes.empty() && from != nullptr && from->an == 5) {
        a0_is_slot = from->disp < 0;
        a0_slot = from->disp;
      }
    } else if (!(insn->operands[1].is<cr::AddrPostInc>() && insn->operands[1].get<cr::AddrPostInc>()->reg == 0) &&
               reader.written_address_registers && (reader.written_address_registers(*insn) & 1u) != 0) {
      // A second operand of (A0)+ is exempt, because the float stores advance A0 themselves while
      // the slot name belongs to the address before the first of them.
      a0_is_slot = false;
    }

    const cr::Operand* first = insn->operands[0].empty() ? nullptr : &insn->operands[0];
    const cr::Operand* second = insn->operands[1].empty() ? nullptr : &insn->operands[1];
    const auto reads = static_cast<std::uint8_t>(cr::register_use_def(insn->mnemonic_class, first, second).second.bits);
    const std::uint8_t writes = reader.written_data_registers ? reader.written_data_registers(*insn) : 0;
    const bool clears = cr::clears_operand(cr::class_facts(*insn));
    bool use = false;
    for (std::uint8_t r = 0; r < 8; ++r) {
      const auto bit = static_cast<std::uint8_t>(1u << r);
      if ((tracked & bit) == 0) continue;
      // The read is tested before the write, so a register reported as both counts as used. A
      // clearing instruction is no use of the old value; its register leaves the mask through the
      // write branch.
      if ((reads & bit) != 0 && !clears) {
        tracked = static_cast<std::uint8_t>(tracked & ~bit);
        use = true;
      } else if ((writes & bit) != 0) {
        tracked = static_cast<std::uint8_t>(tracked & ~bit);  // overwritten before any use
      }
    }
    if (use) {
      notes.emplace_back(a, std::string(result->note));
      uses.push_back(*insn);
    }
  }

  // A float stored whole through (A0)+ is one note, on its last store.
  const bool float_result = result->registers.size() == 3 && result->registers[0] == 0 &&
                            result->registers[1] == 1 && result->registers[2] == 2;
  // Notes and uses grow together, so three uses mean three notes. D0 as a long and D1 and D2 as
  // words make 4 + 2 + 2 = 8 bytes; another order or width keeps the separate notes.
  if (float_result && uses.size() == 3 && gfa_cr_store_of(uses[0], cr::InstructionSize::kLong, 0) &&
      gfa_cr_store_of(uses[1], cr::InstructionSize::kWord, 1) &&
      gfa_cr_store_of(uses[2], cr::InstructionSize::kWord, 2)) {
    std::string text(result->note);
    if (a0_is_slot) {
      // The slot is negative here, so -20 shows as -$0014(A5).
      std::string name = fmt::format("-${:04X}(A5)", std::abs(int{a0_slot}));
      if (program != nullptr) {
        if (const auto it = program->slot_labels.find(GfaSlotKey{5, a0_slot}); it != program->slot_labels.end()) {
          name = it->second;
        }
      }
      text = fmt::format("{} {}", name, text);
    }
    // Read before assign, which discards the list this address comes from.
    const std::uint32_t last = notes.back().first;
    notes.assign(1, AddressComment{last, std::move(text)});
  }
  return notes;
}

}  // namespace zuviz
