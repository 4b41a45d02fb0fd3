#include "annotate/hw_inspect.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <set>

#include "classify/credible_insn.hpp"
#include "input/collections.hpp"
#include "core/relocated_text.hpp"
#include "core/tos_program.hpp"
#include "input/decode_front.hpp"
#include "vq/annotate/io_tracking.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
namespace hw = vq::hw;
using m::MnemonicClass;

constexpr std::array<std::string_view, 32> kMachineTexts = {
    "all machines", "ST",           "STE",            "ST/STE",         "TT",          "ST/TT",
    "STE/TT",       "ST/STE/TT",    "Falcon",         "ST/Falcon",      "STE/Falcon",  "ST/STE/Falcon",
    "TT/Falcon",    "ST/TT/Falcon", "STE+",           "none",           "MSTe",        "ST/MSTe",
    "STE/MSTe",     "ST/STE/MSTe",  "TT/MSTe",        "ST/TT/MSTe",     "STE/TT/MSTe", "ST/STE/TT/MSTe",
    "Falcon/MSTe",  "ST/Falcon/MSTe", "STE/Falcon/MSTe", "ST/STE/Falcon/MSTe", "TT/Falcon/MSTe",
    "ST/TT/Falcon/MSTe", "STE+", "all machines"};

struct Area {
  std::uint32_t first, last;
  std::string_view name;
};

// I/O areas by address; the I/O addresses outside them are "other_mmio".
constexpr Area kIoAreas[] = {
    {0xFFFF8000, 0xFFFF80FF, "mmu"},           {0xFFFF8200, 0xFFFF827F, "shifter"},
    {0xFFFF8280, 0xFFFF82FF, "videl"},         {0xFFFF8400, 0xFFFF84FF, "tt_shifter"},
    {0xFFFF8600, 0xFFFF86FF, "fdc_dma"},       {0xFFFF8700, 0xFFFF87FF, "scsi"},
    {0xFFFF8800, 0xFFFF88FF, "psg"},           {0xFFFF8900, 0xFFFF892F, "ste_dma_sound"},
    {0xFFFF8930, 0xFFFF8943, "crossbar_codec"}, {0xFFFF8960, 0xFFFF897F, "rtc_nvram"},
    {0xFFFF8A00, 0xFFFF8A3F, "blitter"},       {0xFFFF8C00, 0xFFFF8EFF, "scc_vme_scu"},
    {0xFFFF9000, 0xFFFF92FF, "ste_joypads"},   {0xFFFF9800, 0xFFFF9BFF, "videl"},
    {0xFFFFA200, 0xFFFFA207, "dsp_host"},      {0xFFFFFA00, 0xFFFFFA3F, "mfp"},
    {0xFFFFFA40, 0xFFFFFAFF, "fpu_tt_mfp"},    {0xFFFFFC00, 0xFFFFFC07, "acia"},
    {0xFFFFFC20, 0xFFFFFC3F, "rtc_nvram"},
};

bool is_one_of(MnemonicClass c, std::initializer_list<MnemonicClass> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// Classes that read and write back their single operand.
bool modifies_single_operand(MnemonicClass c) {
  return is_one_of(c, {MnemonicClass::Not, MnemonicClass::Neg, MnemonicClass::Negx, MnemonicClass::Asl,
                       MnemonicClass::Asr, MnemonicClass::Lsl, MnemonicClass::Lsr, MnemonicClass::Rol,
                       MnemonicClass::Ror, MnemonicClass::Roxl, MnemonicClass::Roxr, MnemonicClass::Nbcd,
                       MnemonicClass::Tas});
}

bool compares(MnemonicClass c) {
  return is_one_of(c, {MnemonicClass::Cmp, MnemonicClass::Cmpa, MnemonicClass::Cmpi, MnemonicClass::Cmpm,
                       MnemonicClass::Tst, MnemonicClass::Btst});
}

HwAccessDirection destination_direction(MnemonicClass c) {
  if (compares(c)) return HwAccessDirection::Read;
  if (modifies_single_operand(c) ||
      is_one_of(c, {MnemonicClass::Add, MnemonicClass::Addi, MnemonicClass::Addq, MnemonicClass::Addx,
                    MnemonicClass::Sub, MnemonicClass::Subi, MnemonicClass::Subq, MnemonicClass::Subx,
                    MnemonicClass::And, MnemonicClass::Andi, MnemonicClass::Or, MnemonicClass::Ori,
                    MnemonicClass::Eor, MnemonicClass::Eori, MnemonicClass::Bset, MnemonicClass::Bclr,
                    MnemonicClass::Bchg})) {
    return HwAccessDirection::ReadWrite;
  }
  return HwAccessDirection::Write;
}

HwAccessDirection source_direction(MnemonicClass c, bool second_resolved) {
  if (c == MnemonicClass::Lea) return HwAccessDirection::Address;
  if (second_resolved) return HwAccessDirection::Read;
  if (c == MnemonicClass::Clr || c == MnemonicClass::Scc) return HwAccessDirection::Write;
  if (modifies_single_operand(c)) return HwAccessDirection::ReadWrite;
  return HwAccessDirection::Read;
}

HwAddressing addressing_of(const m::Operand& op) {
  return op.is<m::AddrInd>() || op.is<m::AddrPostInc>() || op.is<m::AddrPreDec>() || op.is<m::AddrDisp>()
             ? HwAddressing::Indirect
             : HwAddressing::Direct;
}

bool is_sized(m::InstructionSize size) { return size.kind == m::SizeKind::Integer && size.code <= 2; }

// Bytes of the access for the operand resolver, and for the register look-up.
std::uint32_t operand_width(m::InstructionSize size) {
  if (!is_sized(size)) return 2;
  return size.code == m::InstructionSize::kByte ? 1 : size.code == m::InstructionSize::kLong ? 4 : 2;
}
std::uint32_t lookup_width(m::InstructionSize size) {
  if (!is_sized(size)) return 1;
  return size.code == m::InstructionSize::kWord ? 2 : size.code == m::InstructionSize::kLong ? 4 : 1;
}

std::string_view size_text(m::InstructionSize size) {
  if (!is_sized(size)) return "-";
  constexpr std::array<std::string_view, 3> kTexts = {".B", ".W", ".L"};
  return kTexts[size.code];
}

std::string instruction_text(const m::DecodedInstruction& insn) {
  std::string out(insn.mnemonic);
  if (out.find('.') == std::string::npos && is_sized(insn.size)) out += size_text(insn.size);
  bool first = true;
  for (const m::Operand& op : insn.operands) {
    if (op.empty()) continue;
    out += first ? " " : ",";
    first = false;
    out += operand_access_text(op, insn.size);
  }
  return out;
}

std::optional<std::uint8_t> data_register_of(const m::Operand& op) {
  if (const auto* d = op.get<m::DataReg>()) return d->reg;
  return std::nullopt;
}

// Whether the value read by `insn` goes on to decide a branch: directly, or
// through the data register it was read into. `next` and `after` are the
// two scanned instructions that follow it, when there are any.
HwReadUsage read_usage_of(const m::DecodedInstruction& insn, const m::DecodedInstruction* next,
                          const m::DecodedInstruction* after) {
  if (compares(insn.mnemonic_class)) return HwReadUsage::Steer;
  if (next == nullptr) return HwReadUsage::Stored;
  if (is_conditional_branch(*next)) return HwReadUsage::Steer;
  const auto dn = data_register_of(insn.operands[1]);
  if (!dn) return HwReadUsage::Stored;
  if (data_register_of(next->operands[0]) != dn && data_register_of(next->operands[1]) != dn) {
    return HwReadUsage::Stored;
  }
  const MnemonicClass c = next->mnemonic_class;
  if (is_one_of(c, {MnemonicClass::Cmp, MnemonicClass::Cmpi, MnemonicClass::Tst, MnemonicClass::Btst})) {
    return HwReadUsage::Steer;
  }
  if (is_one_of(c, {MnemonicClass::And, MnemonicClass::Andi, MnemonicClass::Or, MnemonicClass::Ori,
                    MnemonicClass::Eor, MnemonicClass::Eori}) &&
      after != nullptr && is_conditional_branch(*after)) {
    return HwReadUsage::Steer;
  }
  return HwReadUsage::Stored;
}

// The address an instruction passes control or reference to, when it
// starts a block: any branch target, and for BSR, JMP and JSR also an
// absolute or PC-relative operand.
std::optional<std::uint32_t> block_start_of(const m::DecodedInstruction& insn) {
  const bool call_or_jump =
      is_one_of(insn.mnemonic_class, {MnemonicClass::Bsr, MnemonicClass::Jmp, MnemonicClass::Jsr});
  for (const m::Operand& op : insn.operands) {
    if (const auto* t = op.get<m::BranchTarget>()) return t->addr;
    if (!call_or_jump) continue;
    if (const auto* a = op.get<m::AbsShort>()) return a->addr;
    if (const auto* a = op.get<m::AbsLong>()) return a->addr;
    if (const auto* p = op.get<m::PcDisp>()) return p->addr;
  }
  return std::nullopt;
}

void summarise(HwAccessReport& report) {
  struct Counts {
    HwSubsystemSummary summary;
    std::set<std::string> registers;
  };
  std::map<std::string, Counts, std::less<>> areas;
  for (const HwAccess& site : report.sites) {
    Counts& c = areas[site.subsystem];
    switch (site.direction) {
      case HwAccessDirection::Read: ++c.summary.reads; break;
      case HwAccessDirection::Write: ++c.summary.writes; break;
      case HwAccessDirection::ReadWrite: ++c.summary.read_writes; break;
      case HwAccessDirection::Address: ++c.summary.addresses; break;
    }
    c.registers.insert(site.register_name);
    if (site.addressing == HwAddressing::Direct) {
      ++report.direct_accesses;
    } else {
      ++report.indirect_accesses;
    }
    if (site.machines != "all machines") ++report.machine_specific_accesses;
  }
  report.total_accesses = report.sites.size();
  for (auto& [name, c] : areas) {
    HwSubsystemSummary s = std::move(c.summary);
    s.subsystem = name;
    s.total = s.reads + s.writes + s.read_writes + s.addresses;
    s.registers.assign(c.registers.begin(), c.registers.end());
    report.subsystems.push_back(std::move(s));
  }
  // The map gave ascending names, which the stable sort keeps among ties.
  std::stable_sort(report.subsystems.begin(), report.subsystems.end(),
                   [](const HwSubsystemSummary& a, const HwSubsystemSummary& b) { return a.total > b.total; });
}

std::string_view direction_text(HwAccessDirection d) {
  switch (d) {
    case HwAccessDirection::Read: return "READ";
    case HwAccessDirection::Write: return "WRITE";
    case HwAccessDirection::ReadWrite: return "READ_WRITE";
    case HwAccessDirection::Address: return "ADDRESS";
  }
  return "READ";
}

}  // namespace

std::string_view hw_access_machines_text(std::uint8_t machines) {
  return machines < kMachineTexts.size() ? kMachineTexts[machines] : "none";
}

std::string_view subsystem_for_address(std::uint32_t address, const hw::HwRegister& record) {
  if (record.kind == hw::HwKind::Vector) return "vectors";
  if (record.kind == hw::HwKind::SystemVariable) return "os_vars";
  if (address < 0x400) return "vectors";
  if (address < 0x800) return "os_vars";
  for (const Area& a : kIoAreas) {
    if (address >= a.first && address <= a.last) return a.name;
  }
  return "other_mmio";
}

std::vector<const hw::HwRegister*> find_access_registers(std::uint32_t address, std::uint32_t width) {
  std::vector<const hw::HwRegister*> found = hw::collect_hw_registers_at(address);
  if (!found.empty() || (width != 2 && width != 4)) return found;
  for (std::uint32_t k = 1; k < width && address + k > address; ++k) {
    const auto more = hw::collect_hw_registers_at(address + k);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

bool is_conditional_branch(const m::DecodedInstruction& insn) {
  return m::flow_of(insn.mnemonic_class) == m::FlowKind::Branch;
}

std::string operand_access_text(const m::Operand& op, m::InstructionSize size) {
  auto areg = [](std::uint8_t n) { return n == 7 ? std::string("SP") : fmt::format("A{}", n); };
  if (const auto* r = op.get<m::DataReg>()) return fmt::format("D{}", r->reg);
  if (const auto* r = op.get<m::AddrReg>()) return areg(r->reg);
  if (const auto* r = op.get<m::AddrInd>()) return fmt::format("({})", areg(r->reg));
  if (const auto* r = op.get<m::AddrPostInc>()) return fmt::format("({})+", areg(r->reg));
  if (const auto* r = op.get<m::AddrPreDec>()) return fmt::format("-({})", areg(r->reg));
  if (const auto* r = op.get<m::AddrDisp>()) return fmt::format("{}({})", r->disp, areg(r->an));
  if (const auto* a = op.get<m::AbsShort>()) return fmt::format("${:08X}.W", hw::fold_io_address(a->addr));
  if (const auto* a = op.get<m::AbsLong>()) return fmt::format("${:08X}.L", a->addr);
  if (const auto* p = op.get<m::PcDisp>()) return fmt::format("${:08X}(PC)", p->addr);
  if (const auto* t = op.get<m::BranchTarget>()) return fmt::format("${:08X}", t->addr);
  if (const auto* i = op.get<m::Immediate>()) {
    if (is_sized(size) && size.code == m::InstructionSize::kByte) return fmt::format("#${:02X}", i->value & 0xFFu);
    if (is_sized(size) && size.code == m::InstructionSize::kWord) {
      return fmt::format("#${:04X}", i->value & 0xFFFFu);
    }
    return fmt::format("#${:X}", i->value);
  }
  if (op.is<m::Sr>()) return "SR";
  if (op.is<m::Ccr>()) return "CCR";
  if (op.is<m::Usp>()) return "USP";
  return m::debug_string(op);
}

HwAccess describe_hw_access(const m::DecodedInstruction& insn, std::uint32_t target,
                            std::span<const hw::HwRegister* const> records, HwAccessDirection direction,
                            HwAddressing addressing) {
  HwAccess site;
  const hw::HwRegister& first = *records.front();
  site.address = insn.address;
  site.mnemonic = instruction_text(insn);
  site.target = target;
  site.register_name = std::string(first.name);
  if (first.stride != 0 && first.count >= 2 && target >= first.address) {
    site.register_name += fmt::format("[{}]", (target - first.address) / first.stride);
  }
  site.subsystem = std::string(subsystem_for_address(target, first));
  hw::MachineSet machines = 0;
  for (const hw::HwRegister* r : records) machines |= r->machines;
  site.machines = std::string(hw_access_machines_text(machines));
  site.direction = direction;
  site.size = std::string(size_text(insn.size));
  site.addressing = addressing;
  return site;
}

namespace {

// The credible instructions of a text in address order, decoded as they are
// asked for. Pairs of zero bytes are passed over.
class CredibleInstructions {
 public:
  CredibleInstructions(std::span<const std::uint8_t> text, std::uint32_t load_address, m::CpuModel cpu,
                       m::FpuKind fpu)
      : text_(text), load_address_(load_address), cpu_(cpu), fpu_(fpu) {}

  // The next one; `skipped` is called with the address after each
  // instruction that is not credible.
  template <typename Skipped>
  std::optional<m::DecodedInstruction> next(const Skipped& skipped) {
    // A cut last instruction steps past the end; the test is written so that
    // it cannot wrap.
    while (offset_ + 2 <= text_.size()) {
      if (text_[offset_] == 0 && text_[offset_ + 1] == 0) {
        offset_ += 2;
        continue;
      }
      const auto address = static_cast<std::uint32_t>(load_address_ + offset_);
      m::DecodedInstruction insn = decode_insn_at(text_.subspan(offset_), address, cpu_, fpu_);
      const std::size_t step = std::max<std::size_t>(insn.length, 2);
      offset_ += step;
      if (is_credible_insn(insn)) return insn;
      skipped(static_cast<std::uint32_t>(address + step));
    }
    return std::nullopt;
  }
  std::optional<m::DecodedInstruction> next() {
    return next([](std::uint32_t) {});
  }

 private:
  std::span<const std::uint8_t> text_;
  std::uint32_t load_address_;
  m::CpuModel cpu_;
  m::FpuKind fpu_;
  std::size_t offset_ = 0;
};

// The addresses of the text at which a block of code starts, one bit for
// each even offset (every scanned instruction lies at one); addresses
// outside the text start nothing the scan reads.
class BlockStarts {
 public:
  BlockStarts(std::uint32_t load_address, std::size_t size) : load_address_(load_address), bits_(size / 2 + 1) {}
  void insert(std::uint32_t address) {
    const std::uint32_t offset = address - load_address_;
    if (offset % 2 == 0 && offset / 2 < bits_.size()) bits_[offset / 2] = true;
  }
  bool contains(std::uint32_t address) const {
    const std::uint32_t offset = address - load_address_;
    return offset % 2 == 0 && offset / 2 < bits_.size() && bits_[offset / 2];
  }

 private:
  std::uint32_t load_address_;
  std::vector<bool> bits_;
};

}  // namespace

HwAccessReport collect_hw_accesses(std::span<const std::uint8_t> text, std::uint32_t load_address,
                                   std::span<const ProgramSymbol> symbols, m::CpuModel cpu, m::FpuKind fpu) {
  HwAccessReport report;
  if (text.size() < 2) return report;

  // Two walks: block starts are known only once every branch has been seen
  // (a branch may start a block further on), and an access is read with the
  // instruction before it and the two after it.
  BlockStarts block_starts(load_address, text.size());
  for (const std::uint32_t a : collect_text_symbol_addresses(symbols)) block_starts.insert(a);
  block_starts.insert(load_address);
  {
    CredibleInstructions scan(text, load_address, cpu, fpu);
    const auto skipped = [&](std::uint32_t after) { block_starts.insert(after); };
    while (const auto insn = scan.next(skipped)) {
      if (const auto start = block_start_of(*insn)) block_starts.insert(*start);
    }
  }

  CredibleInstructions scan(text, load_address, cpu, fpu);
  // The instruction before the one read, the one read and the two after it.
  std::optional<m::DecodedInstruction> prev;
  std::optional<m::DecodedInstruction> insn = scan.next();
  std::optional<m::DecodedInstruction> next = insn ? scan.next() : std::nullopt;
  std::optional<m::DecodedInstruction> after = next ? scan.next() : std::nullopt;
  vq::annotate::AddressRegisterState state;
  for (; insn; prev = std::move(insn), insn = std::move(next), next = std::move(after),
               after = next ? scan.next() : std::nullopt) {
    if (prev) {
      if (insn->address != static_cast<std::uint32_t>(prev->address + std::max<std::uint32_t>(prev->length, 2)) ||
          block_starts.contains(insn->address)) {
        state.reset();
      }
    }
    const MnemonicClass c = insn->mnemonic_class;
    if (c != MnemonicClass::Pea && c != MnemonicClass::Jmp && c != MnemonicClass::Jsr) {
      const std::uint32_t width = operand_width(insn->size);
      const std::uint32_t look = lookup_width(insn->size);
      const auto first = vq::annotate::operand_io_address(&insn->operands[0], state, width);
      const auto second = vq::annotate::operand_io_address(&insn->operands[1], state, width);
      const m::DecodedInstruction* following = next ? &*next : nullptr;
      const m::DecodedInstruction* then = after ? &*after : nullptr;
      if (first) {
        const auto records = find_access_registers(*first, look);
        if (!records.empty()) {
          HwAccess site = describe_hw_access(*insn, *first, records, source_direction(c, second.has_value()),
                                             addressing_of(insn->operands[0]));
          if (site.direction == HwAccessDirection::Read) site.read_usage = read_usage_of(*insn, following, then);
          report.sites.push_back(std::move(site));
        }
      }
      if (second) {
        const auto records = find_access_registers(*second, look);
        if (!records.empty()) {
          HwAccess site = describe_hw_access(*insn, *second, records, destination_direction(c),
                                             addressing_of(insn->operands[1]));
          if (site.direction == HwAccessDirection::Read) site.read_usage = read_usage_of(*insn, following, then);
          report.sites.push_back(std::move(site));
        }
      }
    }
    vq::annotate::update_address_registers(*insn, state);
  }
  summarise(report);
  return report;
}

HwAccessReport scan_hw_register_accesses(std::span<const std::uint8_t> image, const TosProgram& program,
                                         std::uint8_t cpu, std::uint8_t fpu) {
  const std::uint32_t size = program.text_size;
  const std::uint32_t base = program.text_start;
  // Relocation writes into the text, so a program's text is copied first.
  std::vector<std::uint8_t> relocated;
  std::span<const std::uint8_t> text;
  if (program.kind == InputKind::Tos || program.kind == InputKind::Cpx) {
    if (image.size() >= kTosHeaderSize && image.size() - kTosHeaderSize >= size) {
      relocated = relocated_text_copy(image, size, program.relocs, base);
      text = relocated;
    } else {
      // A cut image: its relocations could point past what is there.
      const std::size_t from = std::min(kTosHeaderSize, image.size());
      const std::size_t to = std::min<std::size_t>(image.size(), kTosHeaderSize + std::size_t{size});
      if (to > from) text = image.subspan(from, to - from);
    }
  } else {
    std::size_t from = 0;
    if (image.size() >= std::size_t{size} + kTosHeaderSize &&
        std::all_of(image.begin(), image.begin() + kTosHeaderSize, [](std::uint8_t b) { return b == 0; })) {
      from = kTosHeaderSize;
    }
    const std::size_t n = std::min<std::size_t>(size, image.size() - from);
    text = image.subspan(from, n);
  }
  // Codes beyond the known models would name no decoder; they are read as
  // the plain 68000 without FPU, like the $FF of "not given".
  const auto model = cpu < m::kCpuModelCount ? static_cast<m::CpuModel>(cpu) : m::CpuModel::M68000;
  const auto unit = fpu <= static_cast<std::uint8_t>(m::FpuKind::ColdFire) ? static_cast<m::FpuKind>(fpu)
                                                                             : m::FpuKind::None;
  return collect_hw_accesses(text, base, program.symbols, model, unit);
}

std::string render_hw_access_report(const HwAccessReport& report) {
  std::string out;
  auto it = std::back_inserter(out);
  fmt::format_to(it, "=== Hardware Register Accesses  ({} total: {} direct, {} indirect, {} machine-specific) ===\n",
                 report.total_accesses, report.direct_accesses, report.indirect_accesses,
                 report.machine_specific_accesses);
  if (report.sites.empty()) {
    out += "no hardware register accesses detected\n";
    return out;
  }
  out += "subsystem         total   reads  writes     rmw    addr  registers\n";
  for (const HwSubsystemSummary& s : report.subsystems) {
    fmt::format_to(it, "{:<16} {:>6}  {:>6}  {:>6}  {:>6}  {:>6}  {}\n", s.subsystem, s.total, s.reads, s.writes,
                   s.read_writes, s.addresses, fmt::join(s.registers, ", "));
  }
  fmt::format_to(it, "\n=== Hardware Access Sites  ({} entries) ===\n", report.sites.size());
  out +=
      "pc          target      subsystem         register              dir         size  mode      usage   "
      "machines        instruction\n";
  for (const HwAccess& a : report.sites) {
    const std::string_view usage =
        !a.read_usage ? "-" : *a.read_usage == HwReadUsage::Steer ? "STEER" : "STORED";
    fmt::format_to(it, "0x{:08X}  0x{:08X}  {:<16}  {:<20}  {:<10}  {:<4}  {:<8}  {:<6}  {:<14}  {}\n", a.address,
                   a.target, a.subsystem, a.register_name, direction_text(a.direction), a.size,
                   a.addressing == HwAddressing::Direct ? "direct" : "indirect", usage, a.machines, a.mnemonic);
  }
  return out;
}

}  // namespace zuviz
