#include "classify/min_cpu.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "classify/cpu_detect.hpp"
#include "classify/credible_insn.hpp"
#include "classify/dispatch_tables.hpp"
#include "core/address_set.hpp"
#include "core/hw_registers.hpp"
#include "core/relocated_text.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::string_view kFpuName = "68881/2";
constexpr std::string_view kFpuReason = "FPU instruction (requires 68881/2 coprocessor)";

// Where the walk may start, where other items begin, and where sized items
// end.
struct WalkInputs {
  std::set<std::uint32_t> entries;
  std::set<std::uint32_t> boundaries;
  std::unordered_map<std::uint32_t, std::uint32_t> end_limits;
};

enum class PathKind : std::uint8_t { Entry, Target, FallThrough };

// What the kept walks found, as the report needs it: the instructions that
// need more than a 68000 or an FPU, and counts for the rest. A section of
// plain 68000 code costs a bit per byte here, not a decoded instruction
// per word.
struct FoundCode {
  std::uint64_t count = 0;
  std::uint64_t covered = 0;  // two bytes for an instruction shorter than that
  CpuLevel highest = CpuLevel::M68000;
  bool fpu = false;
  std::vector<CpuRequirement> needs;  // ascending by address
};

// The instructions a walk has been to, and the one that led to each: one
// slot per even address of the section, stamped with the walk that wrote
// it, so that each walk starts with none visited and nothing is cleared
// between walks. The slots come in blocks made when a walk first goes into
// one, so that walks that end soon (most of them, on data) cost little in a
// large section. An odd address (only an entry can be one, and a walk ends
// there) goes to a side map that each walk empties.
class WalkTrail {
 public:
  WalkTrail(std::uint32_t base, std::size_t size)
      : first_(base & ~std::uint32_t{1}),
        words_((size + (base & 1u)) / 2 + 1),
        blocks_((words_ + kBlockSlots - 1) / kBlockSlots) {}

  void start_walk() {
    side_.clear();
    if (++walk_ != 0) return;
    // The stamps wrapped: a slot could look visited by this walk.
    for (auto& block : blocks_) {
      if (block) std::fill_n(block.get(), kBlockSlots, Slot{});
    }
    walk_ = 1;
  }
  // Records that the walk came to `a` from `from`; false when it had been
  // there already (the first way in is kept).
  bool visit(std::uint32_t a, std::uint32_t from) {
    if (Slot* slot = slot_of(a)) {
      if (slot->walk == walk_) return false;
      *slot = {walk_, from};
      return true;
    }
    return side_.emplace(a, from).second;
  }
  bool visited(std::uint32_t a) const { return came_from(a).has_value(); }
  std::optional<std::uint32_t> came_from(std::uint32_t a) const {
    if (const Slot* slot = slot_of(a)) {
      if (slot->walk == walk_) return slot->from;
      return std::nullopt;
    }
    const auto it = side_.find(a);
    if (it == side_.end()) return std::nullopt;
    return it->second;
  }

 private:
  struct Slot {
    std::uint32_t walk = 0;
    std::uint32_t from = 0;
  };
  static constexpr std::size_t kBlockSlots = 4096;

  // The word index of `a`, or none when `a` is odd or outside the section.
  std::optional<std::size_t> word_of(std::uint32_t a) const {
    const std::uint32_t offset = a - first_;
    if (offset % 2 != 0 || offset / 2 >= words_) return std::nullopt;
    return offset / 2;
  }
  Slot* slot_of(std::uint32_t a) {
    const auto word = word_of(a);
    if (!word) return nullptr;
    auto& block = blocks_[*word / kBlockSlots];
    if (!block) block = std::make_unique<Slot[]>(kBlockSlots);
    return &block[*word % kBlockSlots];
  }
  // A slot of a block not made yet is one no walk has been to.
  const Slot* slot_of(std::uint32_t a) const {
    static const Slot kNever;
    const auto word = word_of(a);
    if (!word) return nullptr;
    const auto& block = blocks_[*word / kBlockSlots];
    return block ? &block[*word % kBlockSlots] : &kNever;
  }

  std::uint32_t first_;  // the even address at or just below the base
  std::uint32_t walk_ = 0;
  std::size_t words_;
  std::vector<std::unique_ptr<Slot[]>> blocks_;
  std::unordered_map<std::uint32_t, std::uint32_t> side_;
};

class CodeWalk {
 public:
  CodeWalk(std::span<const std::uint8_t> bytes, std::uint32_t base, m::CpuModel cpu,
           m::FpuKind fpu)
      : bytes_(bytes),
        base_(base),
        end_(std::uint64_t{base} + bytes.size()),
        // The walk must recognise later processors' instructions, not refuse
        // them: it decodes as a 68040 (or as ColdFire when the run is for one)
        // with an FPU even when the run has none.
        cpu_(cpu == m::CpuModel::ColdFire ? m::CpuModel::ColdFire : m::CpuModel::M68040),
        fpu_(fpu == m::FpuKind::None ? m::FpuKind::M68882 : fpu),
        budget_(kVisitsPerByte * bytes.size() + kVisitsBase),
        trail_(base, bytes.size()),
        found_(base, bytes.size()),
        doomed_(base, bytes.size()),
        endless_(base, bytes.size()) {}

  FoundCode run(const WalkInputs& in) {
    for (const std::uint32_t entry : in.entries) {
      if (budget_ == 0) break;
      if (!found_.contains(entry)) walk_from(entry, in);
    }
    // Each kept walk adds its own instructions, which no earlier one had;
    // a later walk may find code below an earlier one's.
    std::ranges::sort(code_.needs, {}, &CpuRequirement::address);
    return std::move(code_);
  }

 private:
  // Each entry walks on its own and a dropped walk keeps nothing, so entries
  // inside code that is dropped again and again (a symbol on every word of a
  // run that ends in a bad branch) would walk the same bytes once per entry.
  // Facts learnt from dropped walks, and the targets that the section's
  // instructions can have at all, cut such walks short without changing any
  // answer (see `doomed_`, `endless_` and `may_be_target`). What they do not
  // cover (a run that falls from each symbol into the next, with a branch to
  // each of them in code that none of these walks reaches) is held by the
  // budget: real code visits each word about once over all
  // entries and the budget is far above that. The walk from the section start
  // comes first and never spends it (it visits each word at most once); once
  // it is spent, the walk under way is dropped and no later entry is walked,
  // so such a section reports less code rather than taking quadratic time.
  static constexpr std::uint64_t kVisitsPerByte = 16;
  static constexpr std::uint64_t kVisitsBase = 65536;

  struct Pending {
    PathKind kind;
    std::uint32_t address;
    std::uint32_t from;  // the instruction that leads here (the entry for the entry)
  };

  // One walk's instructions, kept as the found code keeps them, and what
  // decides whether the walk is kept. The visited instructions are in
  // `trail_`.
  struct State {
    std::deque<Pending> work;
    // The walk from the section start comes first, when no code is found
    // yet, and writes its instructions straight into the found code (and
    // takes them out again if it is dropped); the others keep them here, as
    // blocks that a long walk fills without copying them as it grows.
    std::deque<std::uint32_t> recorded;
    std::uint64_t count = 0;
    std::uint64_t covered = 0;
    CpuLevel highest = CpuLevel::M68000;
    bool fpu = false;
    std::vector<CpuRequirement> needs;
    std::vector<std::uint32_t> reached_boundaries;
    std::unordered_set<std::uint32_t> targets;  // those that are boundaries, the only ones asked about
    bool clean = true;
    bool ended = false;
    bool overrun = false;
    bool stopped = false;
  };

  bool inside(std::uint64_t a) const { return a >= base_ && a < end_; }

  // A further place the walk must look at, when it is one the section has.
  void queue_target(State& st, const WalkInputs& in, std::uint32_t from, std::uint32_t t) const {
    if (in.boundaries.contains(t)) st.targets.insert(t);
    if (!trail_.visited(t)) st.work.push_back({PathKind::Target, t, from});
  }

  // Keeps what the report needs of an instruction the walk went through.
  void record(State& st, bool from_base, const m::DecodedInstruction& insn, std::uint32_t n) {
    if (from_base) {
      found_.add(insn.address);
    } else {
      st.recorded.push_back(insn.address);
    }
    ++st.count;
    st.covered += n;
    const CpuLevel level = cpu_level_of(insn);
    st.highest = std::max(st.highest, level);
    const bool fpu = is_fpu_instruction(insn);
    if (!fpu && level == CpuLevel::M68000) return;
    CpuLevelReason need = cpu_requirement_of(insn);
    if (fpu) {
      st.fpu = true;
      st.needs.push_back({insn.address, std::string(insn.mnemonic),
                          std::string(need.level == CpuLevel::M68000 ? kFpuName : cpu_level_name(need.level)),
                          need.reason.empty() ? std::string(kFpuReason) : std::move(need.reason)});
    } else {
      st.needs.push_back({insn.address, std::string(insn.mnemonic), std::string(cpu_level_name(need.level)),
                          std::move(need.reason)});
    }
  }

  // The walk reached `a`, from where no walk other than the one from the
  // section start can be kept: every later walk that reaches any instruction
  // on the way here (by whatever path) follows the same way, as long as none
  // of it is found code, and no kept walk can make it found, for that walk
  // would have come here too. So the way stays open and all of it is doomed.
  // `a` itself may be doomed already (the walk stopped there because it is);
  // the instructions on the way to it were not, or the walk would have
  // stopped earlier, so the marking stops at the first one that was.
  void doom_way_to(std::uint32_t a) {
    doomed_.add(a);
    for (auto from = trail_.came_from(a); from && *from != a; from = trail_.came_from(a)) {
      a = *from;
      if (!doomed_.add(a)) return;
    }
  }

  // Two bytes before the TRAP #1 at `a` push a GEMDOS function number that
  // ends the program (Pterm0 as CLR.W -(SP); Pterm0, Pterm and Ptermres as
  // MOVE.W #n,-(SP)).
  bool ends_program(std::uint32_t a) const {
    const std::size_t at = a - base_;
    if (at >= 2 && bytes_[at - 2] == 0x42 && bytes_[at - 1] == 0x67) return true;
    if (at < 4 || bytes_[at - 4] != 0x3F || bytes_[at - 3] != 0x3C || bytes_[at - 2] != 0x00) {
      return false;
    }
    const std::uint8_t function = bytes_[at - 1];
    return function == 0x00 || function == 0x4C || function == 0x31;
  }

  bool ends_path(const m::DecodedInstruction& insn) const {
    // The returns, jumps, STOP, RESET and ILLEGAL; a data word is none.
    if (insn.is_data()) return false;
    const m::ClassFacts& facts = m::class_facts(insn);
    if (facts.flow == m::FlowKind::Return || facts.flow == m::FlowKind::Jump || facts.flow == m::FlowKind::Stop) {
      return true;
    }
    // TRAP #1 (not TRAPV or TRAPcc) at a call that ends the program.
    const auto* number = insn.operands[0].get<m::Immediate>();
    return facts.flow == m::FlowKind::Trap && facts.condition == m::ConditionUse::None && number != nullptr &&
           number->value == 1 && ends_program(insn.address);
  }

  // Steps through one decoded instruction: its dispatch table, a vector it
  // installs, and its branch and call targets, handing each one inside the
  // section to `take`. False when the walk must stop.
  template <typename Take>
  bool for_each_target(const m::DecodedInstruction& insn, std::uint32_t n, Take&& take) const {
    const std::uint32_t a = insn.address;
    if (const auto table = match_bra_jump_table(insn, base_, static_cast<std::uint32_t>(end_),
                                                bytes_, {}, a - base_, n, m::CpuModel::M68000,
                                                m::FpuKind::None)) {
      for (const std::uint32_t t : table->entries) {
        if (!inside(t) || (t & 1u) != 0) return false;
        take(t);
      }
    }
    const std::string_view mn = insn.mnemonic;
    const m::Operand& op0 = insn.operands[0];
    const m::Operand& op1 = insn.operands[1];
    if (mnemonic_begins(mn, "MOVE")) {
      const auto* to_short = op1.get<m::AbsShort>();
      const auto* to_long = op1.get<m::AbsLong>();
      const bool to_vector = (to_short != nullptr && is_vector_address(to_short->addr)) ||
                             (to_long != nullptr && is_vector_address(to_long->addr));
      std::optional<std::uint32_t> handler;
      if (const auto* v = op0.get<m::AbsShort>()) handler = v->addr;
      if (const auto* v = op0.get<m::AbsLong>()) handler = v->addr;
      if (const auto* v = op0.get<m::Immediate>()) handler = v->value;
      if (to_vector && handler && inside(*handler) && (*handler & 1u) == 0) {
        take(*handler);
      }
    }
    const bool is_jump = m::flow_of(insn.mnemonic_class) == m::FlowKind::Call || m::jumps_by_address(insn.mnemonic_class);
    for (const m::Operand* op : {&op0, &op1}) {
      std::optional<std::uint32_t> target;
      bool branch = false;
      if (const auto* b = op->get<m::BranchTarget>()) {
        target = b->addr;
        branch = true;
      } else if (is_jump) {
        if (const auto* v = op->get<m::AbsShort>()) target = v->addr;
        if (const auto* v = op->get<m::AbsLong>()) target = v->addr;
        if (const auto* v = op->get<m::PcDisp>()) target = v->addr;
      }
      if (!target) continue;
      if (inside(*target) && (*target & 1u) == 0) {
        take(*target);
      } else if (branch) {
        return false;
      }
    }
    return true;
  }

  bool follow_targets(State& st, const WalkInputs& in, const m::DecodedInstruction& insn, std::uint32_t n) {
    return for_each_target(insn, n, [&](std::uint32_t t) { queue_target(st, in, insn.address, t); });
  }

  // Whether any instruction of the section, read from any even address, has
  // `b` as a target: when none has, a walk that falls into the item at `b`
  // will be dropped however far it goes on. Worked out once, and only for a
  // section whose walks have already gone over more words than it has.
  bool may_be_target(std::uint32_t b) {
    if (!possible_targets_) {
      if ((kVisitsPerByte * bytes_.size() + kVisitsBase - budget_) * 2 <= bytes_.size()) return true;
      possible_targets_.emplace(base_, bytes_.size());
      for (std::uint64_t a = base_; a + 2 <= end_; a += 2) {
        const auto at = static_cast<std::uint32_t>(a);
        const m::DecodedInstruction insn = decode_insn_at(bytes_.subspan(at - base_), at, cpu_, fpu_);
        if (!is_credible_insn(insn)) continue;
        const std::uint32_t n = std::max<std::uint32_t>(insn.length, 2);
        if (a + n > end_) continue;
        for_each_target(insn, n, [&](std::uint32_t t) { possible_targets_->add(t); });
      }
    }
    return possible_targets_->contains(b);
  }

  void walk_from(std::uint32_t e, const WalkInputs& in) {
    const bool from_base = e == base_;
    if (!from_base && (doomed_.contains(e) || endless_.contains(e))) return;
    State st;
    trail_.start_walk();
    st.work.push_back({PathKind::Entry, e, e});
    const auto next_boundary = in.boundaries.upper_bound(e);
    std::uint64_t stop = next_boundary == in.boundaries.end() ? end_ : *next_boundary;
    const auto limit = in.end_limits.find(e);
    if (limit != in.end_limits.end() && limit->second <= stop) stop = limit->second;

    // Stops the walk where it can never be kept from any entry.
    const auto dead_end = [&](std::uint32_t a) {
      doom_way_to(a);
      st.stopped = true;
    };
    while (!st.work.empty() && !st.stopped) {
      const auto [kind, a, from] = st.work.front();
      st.work.pop_front();
      if (!trail_.visit(a, from)) continue;
      if (budget_ == 0) {
        st.stopped = true;
        break;
      }
      --budget_;
      if (found_.contains(a)) {
        if (from_base || kind != PathKind::FallThrough) continue;
        // Falling into code found from another entry: this entry is not the
        // start of a routine of its own.
        st.clean = false;
        st.stopped = true;
        break;
      }
      if (doomed_.contains(a) || !inside(a) || (a & 1u) != 0 || end_ - a < 2) {
        dead_end(a);
        break;
      }
      const m::DecodedInstruction insn = decode_insn_at(bytes_.subspan(a - base_), a, cpu_, fpu_);
      if (!is_credible_insn(insn)) continue;
      const std::uint32_t n = std::max<std::uint32_t>(insn.length, 2);
      if (std::uint64_t{a} + n > end_) {
        dead_end(a);
        break;
      }
      record(st, from_base, insn, n);
      if (!follow_targets(st, in, insn, n)) {
        st.clean = false;
        dead_end(a);
        break;
      }
      if (ends_path(insn)) {
        st.ended = true;
        continue;
      }
      const std::uint64_t next = std::uint64_t{a} + n;
      if (next >= end_) {
        if (from_base) continue;
        st.clean = false;
        dead_end(a);
        break;
      }
      const auto next32 = static_cast<std::uint32_t>(next);
      if (in.boundaries.contains(next32) && next32 > e && a >= e && a < stop) {
        st.reached_boundaries.push_back(next32);
        // Falling into an item that nothing branches to drops the walk.
        if (!from_base && !may_be_target(next32)) {
          st.stopped = true;
          break;
        }
      }
      if (limit != in.end_limits.end() && a >= e && a < limit->second && next >= limit->second) {
        // Running past the item's end drops the walk whatever else it finds.
        st.overrun = true;
        if (!from_base) {
          st.stopped = true;
          break;
        }
      }
      if (!trail_.visited(next32)) st.work.push_back({PathKind::FallThrough, next32, a});
    }

    if (!from_base && st.work.empty() && !st.stopped && !st.ended) {
      // Nothing the walk could reach ends a path, and found code only takes
      // ways away: no walk from any of these instructions can end either.
      for (const std::uint32_t address : st.recorded) endless_.add(address);
    }
    if (!accepted(st, from_base)) {
      if (from_base) found_.clear();
      return;
    }
    // No instruction of the walk was found code before (the walk stops or
    // steps over found code), so each one counts once.
    for (const std::uint32_t address : st.recorded) found_.add(address);
    code_.count += st.count;
    code_.covered += st.covered;
    code_.highest = std::max(code_.highest, st.highest);
    code_.fpu = code_.fpu || st.fpu;
    std::ranges::move(st.needs, std::back_inserter(code_.needs));
  }

  static bool accepted(const State& st, bool from_base) {
    if (st.stopped || !st.clean) return false;
    if (from_base) return true;
    const bool boundaries_are_targets = std::ranges::all_of(
        st.reached_boundaries, [&](std::uint32_t b) { return st.targets.contains(b); });
    return boundaries_are_targets && !st.overrun && st.ended;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint32_t base_;
  std::uint64_t end_;
  m::CpuModel cpu_;
  m::FpuKind fpu_;
  std::uint64_t budget_;
  WalkTrail trail_;
  // The addresses of the kept walks' instructions, and what they need.
  AddressSet found_;
  FoundCode code_;
  // Instructions from which every walk reaches a place that drops it (a
  // branch out of the section, code running off its end).
  AddressSet doomed_;
  // Instructions from which no walk reaches an instruction that ends a path.
  AddressSet endless_;
  // Every target of every instruction of the section (see `may_be_target`).
  std::optional<AddressSet> possible_targets_;
};

CpuReport report_of(FoundCode found, std::uint64_t length) {
  CpuReport report;
  report.min_cpu = cpu_level_name(found.highest);
  report.requires_fpu = found.fpu;
  report.total_insns = found.count;
  report.non_68000_count = found.needs.size();
  report.non_68000_insns = std::move(found.needs);
  report.covered_bytes = std::min(found.covered, length);
  report.section_bytes = length;
  return report;
}

// The code at `base` keeps to the 32-bit address space, its end included.
std::span<const std::uint8_t> addressable(std::span<const std::uint8_t> bytes,
                                          std::uint32_t base) {
  const std::uint64_t room = std::uint64_t{0xFFFFFFFF} - base;
  return bytes.first(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), room)));
}

CpuReport detect(std::span<const std::uint8_t> bytes, std::uint32_t base, const WalkInputs& in,
                 m::CpuModel cpu, m::FpuKind fpu) {
  const auto code = addressable(bytes, base);
  if (code.empty()) return {};
  CodeWalk walk(code, base, cpu, fpu);
  return report_of(walk.run(in), code.size());
}

}  // namespace

CpuReport detect_min_cpu_section(std::span<const std::uint8_t> bytes, std::uint32_t length,
                                 std::uint32_t base, std::span<const CpuSeed> seeds,
                                 m::CpuModel cpu, m::FpuKind fpu) {
  const auto code = addressable(bytes.first(std::min<std::size_t>(length, bytes.size())), base);
  const std::uint64_t end = std::uint64_t{base} + code.size();
  WalkInputs in;
  in.entries.insert(base);
  for (const CpuSeed& seed : seeds) {
    const std::uint32_t a = seed.address;
    if (a < base || a >= end || (a & 1u) != 0) continue;
    if ((seed.entry & 1u) != 0) in.entries.insert(a);
    if ((seed.boundary & 1u) != 0 && a != base) in.boundaries.insert(a);
    if ((seed.has_end & 1u) != 0) in.end_limits[a] = seed.end;
  }
  return detect(code, base, in, cpu, fpu);
}

CpuReport detect_min_cpu_program(std::span<const std::uint8_t> file, const TosProgram& program,
                                 m::CpuModel cpu, m::FpuKind fpu) {
  const std::uint32_t base = program.load_base;
  std::vector<std::uint8_t> relocated;
  std::span<const std::uint8_t> text;
  switch (program.kind) {
    case InputKind::Tos:
    case InputKind::Cpx:
      relocated = relocated_text_copy(file, program.text_size, program.relocs, base);
      text = relocated;
      break;
    case InputKind::Raw: {
      const bool has_header = file.size() >= kTosHeaderSize + std::size_t{program.text_size};
      const auto from = file.subspan(has_header ? kTosHeaderSize : 0);
      text = from.first(std::min<std::size_t>(from.size(), program.text_size));
      break;
    }
    default:
      return {};
  }
  text = addressable(text, base);
  if (text.empty()) return {};

  WalkInputs in;
  in.entries.insert(base);
  for (std::size_t at = 0; at + kTosHeaderSize <= text.size();) {
    if (probe_embedded_tos_header(text, at).valid) {
      const std::uint64_t entry = std::uint64_t{base} + kTosHeaderSize + at;
      if (entry < std::uint64_t{base} + text.size()) {
        in.entries.insert(static_cast<std::uint32_t>(entry));
      }
      at += kTosHeaderSize;
    } else {
      at += 2;
    }
  }
  return detect(text, base, in, cpu, fpu);
}

CpuReport detect_min_cpu_from_base(std::span<const std::uint8_t> bytes, std::uint32_t base,
                                   m::CpuModel cpu, m::FpuKind fpu) {
  WalkInputs in;
  in.entries.insert(base);
  return detect(bytes, base, in, cpu, fpu);
}

void merge_cpu_reports(CpuReport& report, const CpuReport& other) {
  if (cpu_level(other.min_cpu) > cpu_level(report.min_cpu)) report.min_cpu = other.min_cpu;
  report.requires_fpu = report.requires_fpu || other.requires_fpu;
  report.total_insns += other.total_insns;
  report.non_68000_count += other.non_68000_count;
  report.covered_bytes += other.covered_bytes;
  report.section_bytes += other.section_bytes;
  report.non_68000_insns.insert(report.non_68000_insns.end(), other.non_68000_insns.begin(),
                                other.non_68000_insns.end());
}

std::string fmt_cpu_coverage(const CpuReport& report) {
  if (report.covered_bytes < report.section_bytes) {
    return fmt::format("reachable code only ({} of {} section bytes)", report.covered_bytes,
                       report.section_bytes);
  }
  return fmt::format("whole section ({} bytes)", report.section_bytes);
}

bool is_local_label_name(std::string_view name) {
  if (name.empty()) return true;
  for (const std::string_view prefix : {".L", ".l", "lbl@", "$L", ".", "@"}) {
    if (name.starts_with(prefix)) return true;
  }
  const auto digits_and_underscores = [](std::string_view rest) {
    return std::ranges::all_of(rest, [](char c) { return (c >= '0' && c <= '9') || c == '_'; });
  };
  if ((name[0] == 'L' || name[0] == 'l') && digits_and_underscores(name.substr(1))) return true;
  return name.starts_with("__l") && digits_and_underscores(name.substr(3));
}

}  // namespace zuviz
