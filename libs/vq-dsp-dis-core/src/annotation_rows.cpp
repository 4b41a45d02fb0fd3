/*
 * Turns the P words of a program into annotation rows that explain interrupt vector slots and
 * accesses to on-chip peripheral registers, and serializes those rows as JSON. Each run of words
 * is decoded in address order, and a RowWriter appends to one shared vector: for an instruction
 * the vector row comes first, then the rows of its operands, then those of its moves. The operand
 * and move steps work out which register is touched and whether it is read or written, and
 * register_row picks the wording from that. One instruction can therefore give no row or several.
 */
#include "vq/dsp_dis/annotation_rows.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "vq/dsp56k/onchip.hpp"
#include "vq/dsp_dis/words.hpp"

namespace vq::dsp_dis {

namespace {

using dsp56k::DspEaMode;
using dsp56k::DspInstruction;
using dsp56k::DspPeripheralRegister;

constexpr std::uint32_t kVectorArea = 0x40;

// Accepts just the two absolute modes, because an address held in a register is not known here.
// The range $FFC0 to $FFFF is the top 64 words of a data space.
bool absolute_peripheral(const dsp56k::DspEa& ea) {
  return (ea.mode == DspEaMode::ShortAbsolute || ea.mode == DspEaMode::LongAbsolute) && ea.value >= 0xFFC0 &&
         ea.value <= 0xFFFF;
}

// Changes ASCII letters only, independent of the locale.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Holds a reference to the caller's vector, which must outlive the writer.
class RowWriter {
 public:
  explicit RowWriter(std::vector<DspAnnotationRow>& rows) : rows_(rows) {}

  // Called once per instruction, not once per word. A two-word jump at an even address gives one
  // row, while two one-word instructions in the same slot give two, the odd one marked "(word 2)".
  void vector_row(std::uint32_t a, const std::string& addr) {
    const bool second = (a & 1u) != 0;
    // Host commands are asked for first, so a slot that is one never gets the general vector's
    // name. An address that is neither gives no row.
    if (const auto n = dsp56k::host_command_slot(a)) {
      DspAnnotationRow row{addr, fmt::format("Host Command {}", *n), "", "", std::nullopt, "vector"};
      if (second) {
        row.text = fmt::format("Vector: Host Command {} (word 2)", *n);
        row.detail = fmt::format("Host Command interrupt vector {} second instruction word", *n);
      } else {
        row.text = fmt::format("Vector: Host Command {}", *n);
        row.detail = fmt::format("Host Command interrupt vector {} (P:${:04X})", *n, a);
      }
      rows_.push_back(std::move(row));
      return;
    }
    const dsp56k::DspVector* v = dsp56k::dsp_interrupt_vector(a);
    if (v == nullptr) return;
    DspAnnotationRow row{addr, std::string(v->name), "", "", std::nullopt, "vector"};
    if (second) {
      row.text = fmt::format("Vector: {} (word 2)", v->name);
      row.detail = fmt::format("{} interrupt vector second instruction word", v->name);
    } else {
      row.text = fmt::format("Vector: {} - {}", v->name, v->description);
      row.detail = std::string(v->description);
    }
    rows_.push_back(std::move(row));
  }

  // A register row; `bit` for the bit instructions.
  void register_row(const std::string& addr, const DspPeripheralRegister* r, bool write,
                    std::optional<unsigned> bit = std::nullopt) {
    // The lookups answer null for an address without a known register, and this one check lets the
    // callers pass their result straight in.
    if (r == nullptr) return;
    // A register can go by different names when read and when written; the general name fills in
    // where no special one is set. The description follows the same rule.
    const std::string name(write ? r->write_name.value_or(r->name) : r->read_name.value_or(r->name));
    const std::string description(write ? r->write_description.value_or(r->description)
                                        : r->read_description.value_or(r->description));
    if (bit) {
      // A bit with a known field is described by that field. Any other bit falls through to the
      // plain register row, so the access is still shown.
      if (const dsp56k::DspRegisterField* f = dsp56k::register_field_for_bit(*r, *bit)) {
        const std::string field = upper(f->name);
        rows_.push_back({addr, name, fmt::format("{}.{} - {}", name, field, f->description), std::string(f->description),
                         field, "hardware"});
        return;
      }
    }
    rows_.push_back({addr, name, fmt::format("{} - {}", name, description), description, std::nullopt, "hardware"});
  }

  void operand_rows(const DspInstruction& r, const std::string& addr) {
    using dsp56k::DspInstructionKind;
    if (const auto* m = std::get_if<dsp56k::DspControlMoveOperands>(&r.operands)) {
      if (m->other.kind == dsp56k::DspControlOperandKind::EffectiveAddress && absolute_peripheral(m->other.ea)) {
        // The direction is seen from the control register: `w` 0 stores it to the effective
        // address, which makes the peripheral the written side. The program-memory move in
        // move_rows has the opposite sense, where `w` 1 writes the peripheral.
        register_row(addr, dsp56k::peripheral_register_at(m->other.space, m->other.ea.value), m->w == 0);
      }
      return;
    }
    const dsp56k::DspBitLocation* location = nullptr;
    unsigned bit = 0;
    if (const auto* b = std::get_if<dsp56k::DspBitOperands>(&r.operands)) {
      location = &b->location;
      bit = b->bit;
    } else if (const auto* j = std::get_if<dsp56k::DspBitJumpOperands>(&r.operands)) {
      location = &j->location;
      bit = j->bit;
    }
    if (location == nullptr) return;
    // Bit instructions other than these three, and the bit jumps, only test the bit, so they count
    // as reads.
    const bool write = r.kind == DspInstructionKind::Bclr || r.kind == DspInstructionKind::Bset ||
                       r.kind == DspInstructionKind::Bchg;
    if (location->kind == dsp56k::DspBitLocationKind::EffectiveAddress && absolute_peripheral(location->ea)) {
      register_row(addr, dsp56k::peripheral_register_at(location->space, location->ea.value), write, bit);
    } else if (location->kind == dsp56k::DspBitLocationKind::Peripheral) {
      // The short peripheral form stores a field rather than a full address, hence the separate
      // lookup.
      register_row(addr, dsp56k::peripheral_register_at_pp(location->space, location->value), write, bit);
    }
  }

  void move_rows(const DspInstruction& r, const std::string& addr) {
    // Bounds the count by the storage, so the loop cannot index past the moves.
    const std::size_t count = std::min<std::size_t>(r.move_count, r.moves.size());
    for (std::size_t i = 0; i < count; ++i) {
      const dsp56k::DspMove& move = r.moves[i];
      if (const auto* m = std::get_if<dsp56k::DspMemoryMove>(&move)) {
        if (absolute_peripheral(m->ea)) {
          register_row(addr, dsp56k::peripheral_register_at(m->space, m->ea.value), m->direction == dsp56k::kToMemory);
        }
      } else if (const auto* p = std::get_if<dsp56k::DspPeripheralToMemoryMove>(&move)) {
        // Both ends of this move can be peripheral registers: the source is reported as a read,
        // then the destination as a write, giving two rows for one move.
        if (p->peripheral.value >= 0xFFC0 && p->peripheral.value <= 0xFFFF) {
          register_row(addr, dsp56k::peripheral_register_at(p->peripheral_space, p->peripheral.value), false);
        }
        if (absolute_peripheral(p->memory)) {
          register_row(addr, dsp56k::peripheral_register_at(p->memory_space, p->memory.value), true);
        }
      } else if (const auto* t = std::get_if<dsp56k::DspToPeripheralMove>(&move)) {
        register_row(addr, dsp56k::peripheral_register_at_pp(t->peripheral_space, t->pp), true);
      } else if (const auto* g = std::get_if<dsp56k::DspProgramPeripheralMove>(&move)) {
        register_row(addr, dsp56k::peripheral_register_at_pp(g->peripheral_space, g->pp), g->w == 1);
      }
    }
  }

 private:
  std::vector<DspAnnotationRow>& rows_;
};

}  // namespace

std::vector<DspAnnotationRow> build_dsp_annotation_rows(const DspProgram& program) {
  std::vector<DspAnnotationRow> rows;
  RowWriter writer(rows);
  for (const WordRun& run : collect_word_runs(program.p_words)) {
    for (const DspInstruction& r : decode_dsp_run(run.start, run.words)) {
      const std::uint32_t a = r.address;
      const std::string addr = fmt::format("P:${:04X}", a);
      // Comes before the status check, so a vector slot is named even when its word does not
      // decode.
      if (a < kVectorArea) writer.vector_row(a, addr);
      if (r.status != dsp56k::DspDecodeStatus::Decoded) continue;
      writer.operand_rows(r, addr);
      writer.move_rows(r, addr);
    }
  }
  return rows;
}

nlohmann::json serialize_dsp_annotation_row(const DspAnnotationRow& row) {
  nlohmann::json j = nlohmann::json::object();
  j["addr"] = row.addr;
  j["kind"] = row.kind;
  j["name"] = row.name;
  // The key is left out, not set to null, when the row names no bit field.
  if (row.field) j["field"] = *row.field;
  j["text"] = row.text;
  j["detail"] = row.detail;
  return j;
}

nlohmann::json serialize_dsp_annotation_rows(const std::vector<DspAnnotationRow>& rows) {
  // Starting from an explicit array makes an empty list serialize as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const DspAnnotationRow& row : rows) list.push_back(serialize_dsp_annotation_row(row));
  return list;
}

}  // namespace vq::dsp_dis
