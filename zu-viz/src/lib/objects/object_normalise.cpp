#include "objects/object_normalise.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/core.h>

#include "input/decode_front.hpp"
#include "objects/object_code.hpp"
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

// "+4", "-4", or nothing for 0.
std::string signed_offset_text(std::int64_t offset) {
  if (offset == 0) return {};
  return fmt::format("{:+}", offset);
}

// "D2.W", "A3.L*4"; nothing for a suppressed index.
std::string index_text(const m::IndexReg& idx) {
  if (idx.suppressed) return {};
  std::string out = fmt::format("{}{}.{}", idx.kind == 0 ? 'D' : 'A', idx.reg, idx.size == 0 ? 'W' : 'L');
  if (idx.scale != 1) out += fmt::format("*{}", idx.scale);
  return out;
}

// The non-empty texts joined by ",".
std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

// The text of one operand variant; a visitor so that a variant added to the
// decoder without a text here fails to compile.
struct OperandText {
  NormalisedOperandContext& c;

  std::string take(std::vector<const lk::ObjectReloc*>::iterator at) {
    const lk::ObjectReloc* r = *at;
    c.relocations.erase(at);
    return c.targets.text(*r);
  }
  std::string take_first_relocation() { return take(c.relocations.begin()); }
  // The first PC-relative relocation of the queue, when the object is
  // relocatable: in a linked file PC-relative fields are resolved already.
  std::optional<std::string> take_pc_relative() {
    if (c.object.e_type != 1) return std::nullopt;
    const auto it = std::find_if(c.relocations.begin(), c.relocations.end(),
                                 [](const lk::ObjectReloc* r) { return is_pc_relative_reloc(*r); });
    if (it == c.relocations.end()) return std::nullopt;
    return take(it);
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
    // The index's size and scale are part of the address: D0.W and D0.L
    // index differently.
    const std::string base = o.an != m::kSuppressedBase ? fmt::format("A{}", o.an) : std::string();
    const std::string index = index_text(o.idx);
    if (o.indirect || o.outer) {
      const std::string inner = joined({o.disp == 0 ? std::string() : fmt::format("{}", o.disp), base});
      return fmt::format("([{}],{})", inner, joined({index, fmt::format("{}", o.outer.value_or(0))}));
    }
    const std::string inside = joined({base, index});
    return o.disp == 0 ? fmt::format("({})", inside) : fmt::format("{}({})", o.disp, inside);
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
    if (auto relocated = take_pc_relative()) return fmt::format("{}(PC)", *relocated);
    return target_name(o.addr) + "(PC)";
  }
  std::string operator()(const m::PcIdx& o) const {
    return fmt::format("{}(PC,{})", target_name(o.addr), index_text(o.idx));
  }
  std::string operator()(const m::PcIdxEnc& o) const {
    return fmt::format("{}(PC,{})", o.disp, index_text(o.idx));
  }
  std::string operator()(const m::BranchTarget& o) {
    // A branch to another module or section holds a placeholder
    // displacement that its relocation fills.
    if (auto relocated = take_pc_relative()) return *relocated;
    return target_name(o.addr);
  }
  std::string operator()(const m::Immediate& o) {
    // Only a long immediate is wide enough to hold an address; a relocation
    // under a narrower one is noted behind the line. A relocated immediate
    // keeps its "#": "#msg" loads the address, "msg" reads memory there.
    if (c.size == m::InstructionSize::longword() && !c.relocations.empty()) {
      return fmt::format("#{}", take_first_relocation());
    }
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

// ".B", ".W", ".L"; a floating-point format is as much part of the
// instruction: ".S", ".D", ".X", ".P".
std::string_view size_suffix(m::InstructionSize size) {
  if (size.kind == m::SizeKind::Integer) {
    switch (size.code) {
      case m::InstructionSize::kByte: return ".B";
      case m::InstructionSize::kWord: return ".W";
      case m::InstructionSize::kLong: return ".L";
      default: return {};
    }
  }
  if (size.kind == m::SizeKind::Float) {
    switch (size.code) {
      case m::InstructionSize::kSingle: return ".S";
      case m::InstructionSize::kDouble: return ".D";
      case m::InstructionSize::kExtended: return ".X";
      case m::InstructionSize::kPacked: return ".P";
      default: return {};
    }
  }
  return {};
}

// "  ; R_68K_32 msg+4, ..." for the relocations given; empty for none.
std::string relocation_note_text(const NormalisedTargets& targets, std::span<const lk::ObjectReloc* const> relocs) {
  std::string text;
  for (const lk::ObjectReloc* r : relocs) {
    text += text.empty() ? "  ; " : ", ";
    text += lk::reloc_type_name(r->rtype);
    text += ' ';
    text += targets.text(*r);
  }
  return text;
}

// A section's relocations by position, in table order within a position.
std::vector<std::pair<std::uint32_t, const lk::ObjectReloc*>> placed_relocations(const lk::ObjectFile& object,
                                                                                 std::size_t index) {
  std::vector<std::pair<std::uint32_t, const lk::ObjectReloc*>> out;
  for (const lk::ObjectReloc& r : object.relocs) {
    if (r.section == index) out.emplace_back(lk::relocation_position(object, r), &r);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// The relocations of [start, stop) in `placed`, in position order.
std::vector<const lk::ObjectReloc*> relocations_in(
    const std::vector<std::pair<std::uint32_t, const lk::ObjectReloc*>>& placed, std::uint64_t start,
    std::uint64_t stop) {
  std::vector<const lk::ObjectReloc*> out;
  auto it = std::lower_bound(placed.begin(), placed.end(), start,
                             [](const auto& x, std::uint64_t a) { return x.first < a; });
  for (; it != placed.end() && it->first < stop; ++it) out.push_back(it->second);
  return out;
}

void write_bss(const lk::ObjectFile& object, std::size_t index, std::string& out) {
  const lk::ObjectSection& section = object.sections[index];
  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, index);
  if (section.size == 0 && symbols.empty()) return;
  out += ".bss\n";
  for (const lk::ObjectSymbol* s : symbols) out += fmt::format("{}: {}\n", s->name, section.size);
}

// The bytes of a section as the form compares them: what the file stores,
// then the zeros it only reserved.
class SpelledBytes {
 public:
  explicit SpelledBytes(const lk::ObjectSection& section)
      : stored_(section.data), size_(section.data.size() + std::size_t{section.zero_tail}) {}

  std::size_t size() const { return size_; }
  std::uint8_t at(std::size_t i) const { return i < stored_.size() ? stored_[i] : 0; }

  // The zero bytes from `from`, counted up to `limit`.
  std::size_t zeros_from(std::size_t from, std::size_t limit) const {
    std::size_t i = from;
    while (i < limit && i < stored_.size() && stored_[i] == 0) ++i;
    if (i >= stored_.size()) i = std::max(i, std::min(limit, size_));
    return i - from;
  }

  // The bytes from `pos` for one decode: the stored ones in place, or a
  // copy into `room` where the instruction may reach into the reserve.
  std::span<const std::uint8_t> window(std::size_t pos,
                                       std::array<std::uint8_t, m::kMaxInstructionBytes>& room) const {
    if (pos + room.size() <= stored_.size()) return stored_.subspan(pos);
    const std::size_t n = std::min(room.size(), size_ - pos);
    for (std::size_t i = 0; i < n; ++i) room[i] = at(pos + i);
    return std::span<const std::uint8_t>(room).first(n);
  }

 private:
  std::span<const std::uint8_t> stored_;
  std::size_t size_;
};

// Zeros from this many on, stored or reserved alike, are one "ds.b" line:
// a reserve of up to 256 MiB in an object of a few bytes stays a line,
// and shorter runs keep the byte-for-byte form.
constexpr std::size_t kNormalisedZeroFill = 256;

std::string zero_fill_text(std::size_t count) { return fmt::format("ds.b {}", count); }

void write_data(const lk::ObjectFile& object, std::size_t index, const NormalisedTargets& targets, std::string& out) {
  const lk::ObjectSection& section = object.sections[index];
  out += ".data\n";
  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, index);
  const auto placed = placed_relocations(object, index);
  const SpelledBytes bytes(section);
  // A symbol the walk never meets (one at the section's end) stays unwritten:
  // it labels no bytes. A reserve reads as the zeros it stands for.
  std::size_t next = 0;
  for (std::size_t p = 0; p < bytes.size();) {
    const std::uint32_t address = saturating_add(section.addr, p);
    while (next < symbols.size() && symbols[next]->value == address) out += fmt::format("{}:\n", symbols[next++]->name);
    std::size_t cut = bytes.size();
    if (next < symbols.size()) {
      const std::uint32_t v = symbols[next]->value;
      cut = std::min<std::size_t>(cut, v < section.addr ? 0 : v - section.addr);
    }
    cut = std::max(cut, p + 1);
    std::size_t end = p + bytes.zeros_from(p, cut);
    if (end - p >= kNormalisedZeroFill) {
      out += zero_fill_text(end - p);
    } else {
      end = std::min({cut, p + 16, bytes.size()});
      for (std::size_t i = p; i < end; ++i) out += fmt::format("{:02X}", bytes.at(i));
    }
    out += relocation_note_text(targets, relocations_in(placed, p, end));
    out += '\n';
    p = end;
  }
}

// One line of the code walk: an instruction, bytes that end where a symbol
// begins inside what would have been one, or a run of zeros.
struct CodeLine {
  std::size_t pos = 0;
  std::size_t step = 0;
  bool cut = false;
  bool fill = false;
};

// The lines of a code section in order. A symbol whose position falls inside
// an instruction cuts it: the bytes before the symbol become a line of their
// own and decoding starts again at the symbol, so every symbol is met (data
// in the text would otherwise hide every later label). Zeros from
// `kNormalisedZeroFill` on, up to the next symbol, are one fill line.
template <typename OnLine>
void walk_code(const SpelledBytes& bytes, std::uint32_t base, std::span<const lk::ObjectSymbol* const> symbols,
               const DisOptions& options, OnLine&& on_line) {
  std::size_t next_symbol = 0;
  std::array<std::uint8_t, m::kMaxInstructionBytes> room{};
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::uint64_t address = std::uint64_t{base} + pos;
    while (next_symbol < symbols.size() && symbols[next_symbol]->value <= address) ++next_symbol;
    std::size_t symbol_at = bytes.size();
    if (next_symbol < symbols.size()) {
      const std::uint64_t at = symbols[next_symbol]->value - std::uint64_t{base};
      if (at < bytes.size()) symbol_at = static_cast<std::size_t>(at);
    }
    if (const std::size_t zeros = bytes.zeros_from(pos, symbol_at); zeros >= kNormalisedZeroFill) {
      on_line(CodeLine{pos, zeros, false, true}, m::DecodedInstruction{});
      pos += zeros;
      continue;
    }
    const m::DecodedInstruction insn =
        decode_insn_at(bytes.window(pos, room), saturating_add(base, pos), options.cpu, options.fpu);
    std::size_t step = step_of(insn);
    bool cut = false;
    if (symbol_at < bytes.size() && pos + step > symbol_at) {
      step = symbol_at - pos;
      cut = true;
    }
    on_line(CodeLine{pos, step, cut, false}, insn);
    pos += step;
  }
}

void write_code(const lk::ObjectFile& object, std::size_t index, const DisOptions& options,
                const NormalisedTargets& targets, std::string& out) {
  const lk::ObjectSection& section = object.sections[index];
  // Reserved zeros read as the zeros they stand for, as in any other object
  // that holds them (see write_data).
  const SpelledBytes data(section);
  const std::uint32_t base = section.addr;
  const std::uint32_t end = saturating_add(base, section.size);
  out += ".text\n";
  const std::vector<const lk::ObjectSymbol*> symbols = lk::section_symbols(object, index);
  const auto placed = placed_relocations(object, index);

  std::map<std::uint32_t, std::uint64_t> branch_labels;
  walk_code(data, base, symbols, options, [&](const CodeLine& line, const m::DecodedInstruction& insn) {
    if (line.cut || line.fill) return;
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const auto* target = insn.operands[slot].get<m::BranchTarget>();
      if (target != nullptr && target->addr >= base && target->addr < end) {
        branch_labels.try_emplace(target->addr, branch_labels.size());
      }
    }
  });

  std::unordered_map<std::uint32_t, std::string_view> symbol_names;
  for (const lk::ObjectSymbol* s : symbols) symbol_names.try_emplace(s->value, s->name);

  std::size_t next_symbol = 0;
  walk_code(data, base, symbols, options, [&](const CodeLine& line, const m::DecodedInstruction& insn) {
    const std::uint32_t address = saturating_add(base, line.pos);
    while (next_symbol < symbols.size() && symbols[next_symbol]->value == address) {
      out += fmt::format("{}:\n", symbols[next_symbol++]->name);
    }
    if (const auto it = branch_labels.find(address); it != branch_labels.end() && !symbol_names.contains(address)) {
      out += fmt::format("L{}:\n", it->second);
    }
    // A field past the section's contents is no part of this line (the
    // run warns of it).
    if (line.fill) {
      // Branch targets inside the zeros keep their labels between the
      // pieces of the fill.
      std::size_t from = line.pos;
      const std::size_t to = line.pos + line.step;
      for (auto it = branch_labels.upper_bound(address);; ++it) {
        std::size_t piece_end = to;
        if (it != branch_labels.end() && it->first - std::uint64_t{base} < to) {
          piece_end = static_cast<std::size_t>(it->first - std::uint64_t{base});
        }
        out += zero_fill_text(piece_end - from);
        out += relocation_note_text(targets, relocations_in(placed, from, piece_end));
        out += '\n';
        if (piece_end == to) break;
        if (!symbol_names.contains(it->first)) out += fmt::format("L{}:\n", it->second);
        from = piece_end;
      }
      return;
    }
    std::vector<const lk::ObjectReloc*> queue =
        relocations_in(placed, line.pos, std::min<std::uint64_t>(line.pos + line.step, data.size()));
    if (line.cut) {
      // The bytes as words, and a last odd byte alone.
      for (std::size_t i = 0; i < line.step;) {
        if (i + 2 <= line.step) {
          out += fmt::format("dc.w ${:04X}", (data.at(line.pos + i) << 8) | data.at(line.pos + i + 1));
          i += 2;
        } else {
          out += fmt::format("dc.b ${:02X}", data.at(line.pos + i));
          i += 1;
        }
        if (i < line.step) out += '\n';
      }
      out += relocation_note_text(targets, queue);
      out += '\n';
      return;
    }
    NormalisedOperandContext context{object, targets, insn.size, symbol_names, branch_labels, queue};
    // Every operand, the third and fourth of the MMU's tests too: each one
    // tells the instruction from another.
    std::string operands;
    for (const m::Operand& operand : insn.operands) {
      const std::string text = format_normalised_operand(context, operand);
      if (text.empty()) continue;
      if (!operands.empty()) operands += ',';
      operands += text;
    }
    out += insn.mnemonic;
    out += size_suffix(insn.size);
    if (!operands.empty()) {
      out += ' ';
      out += operands;
    }
    // What no operand showed is still part of the code.
    out += relocation_note_text(targets, queue);
    out += '\n';
  });
  // Symbols past the last line (at the section's end) label nothing.
}

}  // namespace

std::string format_normalised_operand(NormalisedOperandContext& context, const m::Operand& operand) {
  return std::visit(OperandText{context}, operand.value());
}

NormalisedTargets::NormalisedTargets(const lk::ObjectFile& object) : object_(object) {
  symbols_.reserve(object.sections.size());
  for (std::size_t i = 0; i < object.sections.size(); ++i) symbols_.push_back(lk::section_symbols(object, i));
}

std::string NormalisedTargets::text(const lk::ObjectReloc& reloc) const {
  ++made_;
  const std::int64_t correction = reloc.rtype.code == lk::RelocKind::kPc8 ? 1 : 0;
  const std::int64_t addend = std::int64_t{reloc.addend} + correction;
  if (reloc.symbol < object_.symbols.size()) {
    const lk::ObjectSymbol& sym = object_.symbols[reloc.symbol];
    if (sym.name.empty() && sym.section.tag == lk::SectionIndex::Tag::Idx && sym.section.index < symbols_.size()) {
      const std::int64_t target = std::int64_t{sym.value} + addend;
      const auto& named = symbols_[sym.section.index];
      // The last symbol at or below the target, then the first of its value.
      auto it = std::upper_bound(named.begin(), named.end(), target,
                                 [](std::int64_t t, const lk::ObjectSymbol* s) { return t < std::int64_t{s->value}; });
      if (it != named.begin()) {
        const std::uint32_t value = (*--it)->value;
        while (it != named.begin() && (*(it - 1))->value == value) --it;
        return std::string((*it)->name) + signed_offset_text(target - value);
      }
    }
  }
  return lk::symbol_reference_name(object_, reloc.symbol) + signed_offset_text(addend);
}

std::string render_normalised_object(const lk::ObjectFile& file, const DisOptions& options,
                                     std::size_t* relocations_shown) {
  const std::optional<lk::ObjectFile> placed =
      symbols_need_placing(file) ? std::optional<lk::ObjectFile>(placed_symbols(file)) : std::nullopt;
  const lk::ObjectFile& object = placed ? *placed : file;
  const NormalisedTargets targets(object);
  std::string out;
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    switch (object.sections[i].kind) {
      case lk::SectionKind::Text:
        write_code(object, i, options, targets, out);
        break;
      case lk::SectionKind::Data:
        write_data(object, i, targets, out);
        break;
      case lk::SectionKind::Bss:
        write_bss(object, i, out);
        break;
      case lk::SectionKind::Other:
        break;
    }
  }
  if (relocations_shown != nullptr) *relocations_shown = targets.made();
  return out;
}

}  // namespace zuviz
