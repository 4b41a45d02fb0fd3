#include "objects/object_normalise.hpp"

#include <algorithm>
#include <span>
#include <variant>

#include <fmt/core.h>

#include "input/decode_front.hpp"
#include "objects/object_data_walk.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
namespace lk = vq::link;

std::uint32_t saturating_add(std::uint32_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{a} + b, 0xFFFFFFFFu));
}

// A decoded length below 3 cannot be a whole instruction; the walk moves on
// by one word so that it always ends.
std::size_t step_of(const m::DecodedInstruction& insn) { return insn.length < 3 ? 2 : insn.length; }

bool is_pc_relative_reloc(const lk::ObjectReloc& r) {
  return r.rtype.code == lk::RelocKind::kPc32 || r.rtype.code == lk::RelocKind::kPc16 ||
         r.rtype.code == lk::RelocKind::kPc8;
}

// The text of one operand variant; a visitor so that a variant added to the
// decoder without a text here fails to compile.
struct OperandText {
  NormalisedOperandContext& c;

  std::string take_first_relocation() {
    const lk::ObjectReloc* r = c.relocations.front();
    c.relocations.erase(c.relocations.begin());
    return lk::symbol_with_addend(c.object, *r);
  }
  // The symbol's name, else the numbered label, else the bare address.
  std::string target_name(std::uint32_t address) const {
    if (const auto it = c.symbol_names.find(address); it != c.symbol_names.end()) return std::string(it->second);
    if (const auto it = c.branch_labels.find(address); it != c.branch_labels.end()) return fmt::format("L{}", it->second);
    return fmt::format("${:X}", address);
  }

  std::string operator()(const m::DataReg& o) const { return fmt::format("D{}", o.reg); }
  std::string operator()(const m::RegPair& o) const { return fmt::format("D{}:D{}", o.hi, o.lo); }
  std::string operator()(const m::AddrReg& o) const { return fmt::format("A{}", o.reg); }
  std::string operator()(const m::AddrInd& o) const { return fmt::format("(A{})", o.reg); }
  std::string operator()(const m::AddrPostInc& o) const { return fmt::format("(A{})+", o.reg); }
  std::string operator()(const m::AddrPreDec& o) const { return fmt::format("-(A{})", o.reg); }
  std::string operator()(const m::AddrDisp& o) const {
    return o.disp == 0 ? fmt::format("(A{})", o.an) : fmt::format("{}(A{})", o.disp, o.an);
  }
  std::string operator()(const m::AddrIdx& o) const {
    const std::string index = fmt::format("{}{}", o.idx.kind == 0 ? 'D' : 'A', o.idx.reg);
    if (o.an != m::kSuppressedBase) {
      return o.disp == 0 ? fmt::format("(A{},{})", o.an, index) : fmt::format("{}(A{},{})", o.disp, o.an, index);
    }
    return o.disp == 0 ? fmt::format("({})", index) : fmt::format("{}({})", o.disp, index);
  }
  std::string operator()(const m::AbsShort& o) {
    return c.relocations.empty() ? fmt::format("${:X}", o.addr) : take_first_relocation();
  }
  std::string operator()(const m::AbsLong& o) {
    return c.relocations.empty() ? fmt::format("${:X}", o.addr) : take_first_relocation();
  }
  std::string operator()(const m::Sym& o) const { return fmt::format("{}{:+}", o.name.view(), o.disp); }
  std::string operator()(const m::SymPc& o) const { return fmt::format("{}{:+}(PC)", o.name.view(), o.disp); }
  std::string operator()(const m::SymBase& o) const {
    return fmt::format("{}{:+}-__sda_base(A{})", o.name.view(), o.disp, o.an);
  }
  std::string operator()(const m::PcDisp& o) {
    // Only a relocatable object's PC-relative fields are filled by
    // relocations; in a linked file they are resolved already.
    if (c.object.e_type == 1) {
      const auto it = std::find_if(c.relocations.begin(), c.relocations.end(),
                                   [](const lk::ObjectReloc* r) { return is_pc_relative_reloc(*r); });
      if (it != c.relocations.end()) {
        const lk::ObjectReloc* r = *it;
        c.relocations.erase(it);
        return fmt::format("{}(PC)", lk::symbol_with_addend(c.object, *r));
      }
    }
    return target_name(o.addr) + "(PC)";
  }
  std::string operator()(const m::PcIdx&) const { return "<pcidx>"; }
  std::string operator()(const m::PcIdxEnc& o) const { return fmt::format("{}(PC,...)", o.disp); }
  std::string operator()(const m::BranchTarget& o) const { return target_name(o.addr); }
  std::string operator()(const m::Immediate& o) {
    // Only a long immediate is wide enough to hold an address; a relocation
    // under a narrower one stays unexplained rather than misattributed.
    if (c.size == m::InstructionSize::longword() && !c.relocations.empty()) return take_first_relocation();
    return fmt::format("#${:X}", o.value);
  }
  std::string operator()(const m::Sr&) const { return "SR"; }
  std::string operator()(const m::Ccr&) const { return "CCR"; }
  std::string operator()(const m::Usp&) const { return "USP"; }
  std::string operator()(const m::RegList& o) const { return fmt::format("<mask:{:04X}>", o.mask); }
  std::string operator()(const m::FpReg& o) const { return fmt::format("FP{}", o.reg); }
  std::string operator()(const m::CtrlReg& o) const { return fmt::format("<ctrl:{:04X}>", o.code); }
  std::string operator()(const m::MmuReg& o) const { return fmt::format("<mmu:{:02X}>", o.code); }
  std::string operator()(const m::MmuFc& o) const { return fmt::format("<fc:{:02X}>", o.fc); }
  std::string operator()(const m::CacheSpec& o) const { return fmt::format("<cache:{:X}>", o.cache); }
  std::string operator()(const m::RawWord& o) const { return fmt::format("<raw:{:04X}>", o.word); }
  std::string operator()(const m::Acc& o) const { return fmt::format("ACC{}", o.n); }
  std::string operator()(const m::Macsr&) const { return "MACSR"; }
  std::string operator()(const m::Mask&) const { return "MASK"; }
  std::string operator()(const m::AccExt01&) const { return "ACCEXT01"; }
  std::string operator()(const m::AccExt23&) const { return "ACCEXT23"; }
  std::string operator()(const m::MacRegHalf& o) const {
    return fmt::format("{}{}{}", o.is_an ? 'A' : 'D', o.reg, o.upper ? 'u' : 'l');
  }
  std::string operator()(const m::NoOperand&) const { return {}; }
};

std::string_view size_suffix(m::InstructionSize size) {
  if (size.kind != m::SizeKind::Integer) return {};
  switch (size.code) {
    case m::InstructionSize::kByte:
      return ".B";
    case m::InstructionSize::kWord:
      return ".W";
    case m::InstructionSize::kLong:
      return ".L";
    default:
      return {};
  }
}

void write_bss(const lk::ObjectFile& object, std::size_t index, std::string& out) {
  const lk::ObjectSection& section = object.sections[index];
  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, index);
  if (section.size == 0 && symbols.empty()) return;
  out += ".bss\n";
  for (const lk::ObjectSymbol* s : symbols) out += fmt::format("{}: {}\n", s->name, section.size);
}

void write_data(const lk::ObjectFile& object, std::size_t index, std::string& out) {
  const lk::ObjectSection& section = object.sections[index];
  out += ".data\n";
  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, index);
  const lk::RelocationNotes notes = lk::relocation_notes(object, index);
  // A symbol the walk never meets (one at the section's end) stays unwritten:
  // it labels no bytes.
  (void)walk_object_data(
      section, symbols, [&](std::string_view name) { out += fmt::format("{}:\n", name); },
      [&](std::size_t start, std::size_t stop) {
        for (std::size_t i = start; i < stop; ++i) out += fmt::format("{:02X}", section.data[i]);
        out += lk::relocation_comment(notes, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(stop));
        out += '\n';
      });
}

void write_code(const lk::ObjectFile& object, std::size_t index, const DisOptions& options, std::string& out) {
  const lk::ObjectSection& section = object.sections[index];
  const std::span<const std::uint8_t> data = section.data;
  const std::uint32_t base = section.addr;
  const std::uint32_t end = saturating_add(base, section.size);
  out += ".text\n";
  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, index);

  // The section's relocations with the address of their field, ordered once
  // so that each instruction finds its own by a binary search. A relocatable
  // object counts offsets from the section's start (a GST object with an ORG
  // has a text address that is not 0); a linked file keeps the field's
  // address itself.
  struct Placed {
    std::uint64_t address;
    const lk::ObjectReloc* reloc;
  };
  const std::uint64_t origin = object.e_type == 1 ? base : 0;
  std::vector<Placed> relocs;
  for (const lk::ObjectReloc& r : object.relocs) {
    if (r.section == index) relocs.push_back({origin + r.offset, &r});
  }
  std::stable_sort(relocs.begin(), relocs.end(), [](const Placed& a, const Placed& b) { return a.address < b.address; });

  std::map<std::uint32_t, std::uint64_t> branch_labels;
  for (std::size_t pos = 0; pos < data.size();) {
    const m::DecodedInstruction insn =
        decode_insn_at(data.subspan(pos), saturating_add(base, pos), options.cpu, options.fpu);
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const auto* target = insn.operands[slot].get<m::BranchTarget>();
      if (target != nullptr && target->addr >= base && target->addr < end) {
        branch_labels.try_emplace(target->addr, branch_labels.size());
      }
    }
    pos += step_of(insn);
  }

  std::unordered_map<std::uint32_t, std::string_view> symbol_names;
  for (const lk::ObjectSymbol* s : symbols) symbol_names.try_emplace(s->value, s->name);

  std::size_t next_symbol = 0;  // the cursor never skips a symbol it has not met
  std::vector<const lk::ObjectReloc*> queue;
  for (std::size_t pos = 0; pos < data.size();) {
    const std::uint32_t address = saturating_add(base, pos);
    while (next_symbol < symbols.size() && symbols[next_symbol]->value == address) {
      out += fmt::format("{}:\n", symbols[next_symbol++]->name);
    }
    if (const auto it = branch_labels.find(address); it != branch_labels.end() && !symbol_names.contains(address)) {
      out += fmt::format("L{}:\n", it->second);
    }
    const m::DecodedInstruction insn = decode_insn_at(data.subspan(pos), address, options.cpu, options.fpu);
    const std::size_t step = step_of(insn);
    const std::uint64_t stop = std::uint64_t{address} + step;
    queue.clear();
    auto r = std::lower_bound(relocs.begin(), relocs.end(), std::uint64_t{address},
                              [](const Placed& x, std::uint64_t a) { return x.address < a; });
    for (; r != relocs.end() && r->address < stop; ++r) queue.push_back(r->reloc);

    NormalisedOperandContext context{object, insn.size, symbol_names, branch_labels, queue};
    const std::string first = format_normalised_operand(context, insn.operands[0]);
    const std::string second = format_normalised_operand(context, insn.operands[1]);
    out += insn.mnemonic;
    out += size_suffix(insn.size);
    if (!first.empty() || !second.empty()) {
      out += ' ';
      out += first;
      if (!first.empty() && !second.empty()) out += ',';
      out += second;
    }
    out += '\n';
    pos += step;
  }
}

}  // namespace

std::string format_normalised_operand(NormalisedOperandContext& context, const m::Operand& operand) {
  return std::visit(OperandText{context}, operand.value());
}

std::string render_normalised_object(const lk::ObjectFile& object, const DisOptions& options) {
  std::string out;
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    switch (object.sections[i].kind) {
      case lk::SectionKind::Text:
        write_code(object, i, options, out);
        break;
      case lk::SectionKind::Data:
        write_data(object, i, out);
        break;
      case lk::SectionKind::Bss:
        write_bss(object, i, out);
        break;
      case lk::SectionKind::Other:
        break;
    }
  }
  return out;
}

}  // namespace zuviz
