#include "classify/boundary_scans.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "classify/shapes.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

std::atomic<std::uint64_t> g_next_memo_id{1};

std::size_t scan_step(const m::DecodedInstruction& insn) {
  return insn.length < 3 ? 2 : insn.length;
}

m::DecodedInstruction decode_at_offset(std::span<const std::uint8_t> bytes, std::size_t offset,
                                       std::uint32_t address, m::CpuModel cpu, m::FpuKind fpu) {
  return decode_insn_at(bytes.subspan(offset), address + static_cast<std::uint32_t>(offset), cpu,
                        fpu);
}

std::uint16_t word_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

bool is_filler_word(std::uint16_t w) { return w == 0x4E71 || w == 0x0000; }

bool is_stack_slot(const m::Operand& op) {
  if (const auto* p = op.get<m::AddrInd>()) return p->reg == 7;
  if (const auto* p = op.get<m::AddrPreDec>()) return p->reg == 7;
  if (const auto* p = op.get<m::AddrDisp>()) return p->an == 7 && p->disp == 0;
  return false;
}


}  // namespace

std::size_t end_before_filler(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size() & ~std::size_t{1};
  while (end >= 2 && is_filler_word(word_at(bytes, end - 2))) end -= 2;
  return end;
}

namespace {

// The one-entry cache in front of the memo's lock, one per thread. It is
// keyed by the memo's own id, never by a buffer address that could be
// reused, so it can spare a lookup but never change an answer; the memo
// itself comes in with the caller's view.
struct ThreadMapCache {
  std::uint64_t memo_id = 0;
  std::uint64_t generation = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t base = 0;
  std::uint32_t address = 0;
  m::CpuModel cpu = m::CpuModel::M68000;
  m::FpuKind fpu = m::FpuKind::None;
  std::shared_ptr<const InsnStartMap> map;
  // Which of a memo's scan counters this thread adds to.
  std::size_t counter_slot = 0;
};

// The caches live in one table by thread id, and each thread keeps only a
// plain pointer to its own: a thread-local object with a destructor must
// register it when a worker thread first touches it, and glibc aborts the
// process when that registration finds no memory. A thread that starts
// after one that ended may get its id, and with it its cache.
std::mutex g_map_caches_mutex;
std::unordered_map<std::thread::id, std::unique_ptr<ThreadMapCache>> g_map_caches;
thread_local ThreadMapCache* t_map_cache = nullptr;

ThreadMapCache& thread_map_cache() {
  if (t_map_cache == nullptr) {
    const std::lock_guard lock(g_map_caches_mutex);
    auto& slot = g_map_caches[std::this_thread::get_id()];
    if (!slot) {
      slot = std::make_unique<ThreadMapCache>();
      slot->counter_slot = g_map_caches.size();
    }
    t_map_cache = slot.get();
  }
  return *t_map_cache;
}

}  // namespace

InsnStartMemo::InsnStartMemo(std::uint64_t limit)
    : byte_limit(limit), id(g_next_memo_id.fetch_add(1, std::memory_order_relaxed)) {}

namespace {

std::size_t round_up_to_power_of_two(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

}  // namespace

InsnStartMemo::MapTable::MapTable(const std::uint8_t* data, std::size_t size, std::uint32_t base,
                                  m::CpuModel cpu, m::FpuKind fpu, std::size_t capacity,
                                  std::shared_ptr<ScanFactsTable> facts,
                                  std::shared_ptr<const TextStartsTable> text)
    : data_(data), size_(size), base_(base), cpu_(cpu), fpu_(fpu),
      mask_(round_up_to_power_of_two(std::max<std::size_t>(capacity, kProbes)) - 1),
      // Value-initialised: every slot starts free.
      slots_(std::make_unique<Slot[]>(mask_ + 1)), facts_(std::move(facts)), text_(std::move(text)) {}

InsnStartMemo::MapTable::~MapTable() { clear(); }

void InsnStartMemo::MapTable::clear() {
  for (std::size_t i = 0; i <= mask_; ++i) delete slots_[i].exchange(nullptr, std::memory_order_acq_rel);
  count_.store(0, std::memory_order_relaxed);
}

const InsnStartMap* InsnStartMemo::MapTable::find(std::uint32_t address) const {
  const std::size_t first = slot_of(address);
  for (std::size_t i = 0; i < kProbes; ++i) {
    const Kept* kept = slots_[(first + i) & mask_].load(std::memory_order_acquire);
    // Slots fill in probe order and are never emptied: a free one ends the search.
    if (kept == nullptr) return nullptr;
    if (kept->address == address) return &kept->map;
  }
  return nullptr;
}

const InsnStartMap* InsnStartMemo::MapTable::keep(std::uint32_t address, InsnStartMap& map,
                                                  bool& taken) {
  taken = false;
  const std::size_t first = slot_of(address);
  // The record is made only once a free slot is seen, and handed back to
  // the caller when another thread takes that slot first.
  std::unique_ptr<Kept> record;
  for (std::size_t i = 0; i < kProbes; ++i) {
    Slot& slot = slots_[(first + i) & mask_];
    const Kept* seen = slot.load(std::memory_order_acquire);
    while (seen == nullptr) {
      if (!record) record.reset(new Kept{address, std::move(map)});
      if (slot.compare_exchange_weak(seen, record.get(), std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        count_.fetch_add(1, std::memory_order_relaxed);
        taken = true;
        return &record.release()->map;
      }
    }
    if (seen->address == address) {
      if (record) map = std::move(record->map);
      return &seen->map;
    }
  }
  if (record) map = std::move(record->map);
  return nullptr;
}

InsnStartMemo::MapTable* InsnStartMemo::MapTables::table_for(const std::uint8_t* data,
                                                             std::size_t size, std::uint32_t base,
                                                             m::CpuModel cpu, m::FpuKind fpu,
                                                             std::size_t capacity,
                                                             std::shared_ptr<ScanFactsTable> facts,
                                                             std::shared_ptr<const TextStartsTable> text,
                                                             bool& made) {
  made = false;
  if (MapTable* table = find(data, size, base, cpu, fpu)) return table;
  const std::lock_guard lock(making_);
  for (auto& entry : tables_) {
    MapTable* table = entry.load(std::memory_order_acquire);
    if (table == nullptr) {
      // Made whole before it is published: a failed allocation leaves the
      // entry free.
      auto fresh = std::make_unique<MapTable>(data, size, base, cpu, fpu, capacity, std::move(facts),
                                              std::move(text));
      entry.store(fresh.get(), std::memory_order_release);
      made = true;
      return fresh.release();
    }
    if (table->made_of(data, size, base, cpu, fpu)) return table;
  }
  return nullptr;
}

InsnStartMemo::MapTable* InsnStartMemo::MapTables::find(const std::uint8_t* data, std::size_t size,
                                                        std::uint32_t base, m::CpuModel cpu,
                                                        m::FpuKind fpu) const {
  return first_table([&](const MapTable& table) { return table.made_of(data, size, base, cpu, fpu); });
}

std::size_t InsnStartMemo::MapTables::footprint() const {
  std::size_t bytes = 0;
  first_table([&](const MapTable& table) {
    bytes += table.footprint();
    return false;
  });
  return bytes;
}

void InsnStartMemo::MapTables::clear() {
  const std::lock_guard lock(making_);
  for (auto& entry : tables_) {
    if (MapTable* table = entry.load(std::memory_order_acquire)) table->clear();
  }
}

bool InsnStartMemo::MapTables::contains(std::uint32_t address) const {
  return first_table([&](const MapTable& table) { return table.find(address) != nullptr; }) != nullptr;
}

InsnStartMemo::ScanFactsTable* InsnStartMemo::MapTables::facts_holding(const std::uint8_t* at,
                                                                       std::size_t count,
                                                                       m::CpuModel cpu,
                                                                       m::FpuKind fpu) const {
  ScanFactsTable* found = nullptr;
  const auto p = reinterpret_cast<std::uintptr_t>(at);
  first_table([&](const MapTable& table) {
    ScanFactsTable* facts = table.facts();
    if (facts == nullptr || facts->cpu != cpu || facts->fpu != fpu) return false;
    const auto first = reinterpret_cast<std::uintptr_t>(facts->data);
    if (p < first || p - first > facts->size || facts->size - (p - first) < count) return false;
    found = facts;
    return true;
  });
  return found;
}

std::size_t InsnStartMemo::MapTables::size() const {
  std::size_t count = 0;
  first_table([&](const MapTable& table) {
    count += table.size();
    return false;
  });
  return count;
}

void InsnStartMemo::MapTables::drop() {
  const std::lock_guard lock(making_);
  for (auto& entry : tables_) delete entry.exchange(nullptr, std::memory_order_acq_rel);
}

void InsnStartMemo::trim_maps() {
  if (charged_bytes.load() <= byte_limit) return;
  map_generation.fetch_add(1);
  maps.clear();
  // The tables stay, and with them the room they were charged for.
  charged_bytes.store(maps.footprint());
}

void InsnStartMemo::release_tables() {
  map_generation.fetch_add(1);
  maps.drop();
  charged_bytes.store(0);
  {
    const std::lock_guard lock(mutex);
    // The text starts stay: the listing walk's data items ask for them
    // again, and they take a seventh of a byte an input byte where making
    // them anew reads the whole section once more.
    scan_facts.reset();
  }
  const std::lock_guard lock(chain_mutex);
  chains.clear();
}

namespace {

// What one instruction does to a forward scan, packed into one word so that
// a scan can keep it per offset instead of the decoded record. Bits 0-4: the
// scan step (0: not known yet); 5: junk; 6: ends the flow; 7: TRAP #1;
// 8-9: the GEMDOS number effect; 10-12: the class effect; 13-15: the data
// register of a logical immediate; 16-31: the pushed number. An instruction
// that ends the flow pushes no number, and its bit 16 tells a return (RTS,
// RTE, RTR) from a BRA, JMP or RTD.
enum GemdosEffect : std::uint32_t { kGemdosForget = 0, kGemdosSet = 1, kGemdosKeep = 2 };
enum ClassEffect : std::uint32_t {
  kClassPlain = 0,      // forgets the last logical immediate
  kClassTest = 1,       // a branch, set or status read: resets both checks
  kClassLogicOther = 2, // a logical immediate to anything but a data register
  kClassBtst = 3,
  kClassAndi = 4,       // kClassAndi + 0..2: ANDI, ORI, EORI to a data register
};
constexpr std::uint32_t kFactJunk = 1u << 5;
constexpr std::uint32_t kFactEndsFlow = 1u << 6;
constexpr std::uint32_t kFactTrap1 = 1u << 7;
constexpr std::uint32_t kFactReturn = 1u << 16;
constexpr m::MnemonicClass kLogicClasses[3] = {m::MnemonicClass::Andi, m::MnemonicClass::Ori,
                                                m::MnemonicClass::Eori};

std::uint32_t scan_effects(const m::DecodedInstruction& insn) {
  const std::string_view text = insn.mnemonic;
  const auto& op0 = insn.operands[0];
  const auto& op1 = insn.operands[1];
  std::uint32_t gemdos = kGemdosForget;
  std::uint32_t value = 0;
  if (text.size() < 3) {
    gemdos = kGemdosForget;
  } else if (m::clears_operand(m::class_facts(insn)) && (is_stack_slot(op0) || is_stack_slot(op1))) {
    gemdos = kGemdosSet;
  } else if (text.size() == 3) {
    gemdos = kGemdosForget;
  } else if (mnemonic_begins(text, "MOVE") && is_stack_slot(op1)) {
    if (const auto* imm = op0.get<m::Immediate>()) {
      gemdos = kGemdosSet;
      value = imm->value & 0xFFFFu;
    }
  } else if (m::raises_trap(insn.mnemonic_class)) {
    // The TRAP reads the pushed number; it does not replace it.
    gemdos = kGemdosKeep;
  }

  using C = m::MnemonicClass;
  std::uint32_t effect = kClassPlain;
  std::uint32_t reg = 0;
  if (m::class_facts(insn.mnemonic_class).condition != m::ConditionUse::None) effect = kClassTest;
  switch (insn.mnemonic_class) {
    case C::Andi:
    case C::Ori:
    case C::Eori:
      if (const auto* r = op1.get<m::DataReg>()) {
        effect = kClassAndi + (insn.mnemonic_class == C::Andi  ? 0u
                               : insn.mnemonic_class == C::Ori ? 1u
                                                               : 2u);
        reg = r->reg & 7u;
      } else {
        effect = kClassLogicOther;
      }
      break;
    case C::Btst:
      effect = kClassBtst;
      break;
    default:
      break;
  }
  std::uint32_t facts = (gemdos << 8) | (effect << 10) | (reg << 13) | (value << 16);
  if (ends_flow(insn)) {
    facts |= kFactEndsFlow;
    if (m::returns_plainly(insn)) facts |= kFactReturn;
  }
  if (m::raises_trap(insn.mnemonic_class)) {
    const auto* imm = op0.get<m::Immediate>();
    if (imm != nullptr && imm->value == 1) facts |= kFactTrap1;
  }
  return facts;
}

// The scan's step over the instruction, updating the state; false for the
// instruction at which the scan must stop. A forgotten number or register is
// cleared, so that two states that scan alike are equal. Kept out of line:
// inlined into a scan, GCC 12 takes the reset optional's payload for an
// uninitialised read.
[[gnu::noinline]] bool apply_scan_effects(InsnScanState& state, std::uint32_t facts) {
  switch ((facts >> 8) & 3u) {
    case kGemdosSet:
      state.gemdos_fn_known = true;
      state.gemdos_fn = static_cast<std::uint16_t>(facts >> 16);
      break;
    case kGemdosKeep:
      break;
    default:
      state.gemdos_fn_known = false;
      state.gemdos_fn = 0;
      break;
  }
  const std::uint32_t effect = (facts >> 10) & 7u;
  switch (effect) {
    case kClassTest:
      state.btst_pending = false;
      state.last_imm_class.reset();
      state.last_imm_reg = 0;
      return true;
    case kClassLogicOther:
      state.last_imm_class.reset();
      state.last_imm_reg = 0;
      state.btst_pending = false;
      return true;
    case kClassBtst:
      if (state.btst_pending) return false;
      state.btst_pending = true;
      state.last_imm_class.reset();
      state.last_imm_reg = 0;
      return true;
    case kClassAndi:
    case kClassAndi + 1:
    case kClassAndi + 2: {
      const m::MnemonicClass cls = kLogicClasses[effect - kClassAndi];
      const auto reg = static_cast<std::uint8_t>((facts >> 13) & 7u);
      // Code never repeats the same logical immediate on one register;
      // a run of equal data words decodes exactly so.
      if (state.last_imm_class == cls && state.last_imm_reg == reg) return false;
      state.last_imm_class = cls;
      state.last_imm_reg = reg;
      state.btst_pending = false;
      return true;
    }
    default:
      state.last_imm_class.reset();
      state.last_imm_reg = 0;
      return true;
  }
}

// Whether the flow ends at the instruction: a return, BRA or JMP, or a
// TRAP #1 that terminates the program (the pushed GEMDOS function number is
// Pterm0, Ptermres or Pterm).
bool ends_scan_flow(const InsnScanState& state, std::uint32_t facts) {
  if ((facts & kFactEndsFlow) != 0) return true;
  if ((facts & kFactTrap1) == 0 || !state.gemdos_fn_known) return false;
  return state.gemdos_fn == 0 || state.gemdos_fn == 49 || state.gemdos_fn == 76;
}

// The instruction's word of the scan-facts table: its step, whether it is
// junk, and its effects.
static_assert(m::kMaxInstructionBytes < 32, "the step must fit five bits");

std::uint32_t full_scan_facts(const m::DecodedInstruction& insn) {
  // Never 0: a step is at least 2.
  std::uint32_t facts = static_cast<std::uint32_t>(scan_step(insn));
  if (is_junk_insn(insn)) return facts | kFactJunk;
  return facts | scan_effects(insn);
}

// The facts of the instruction at `offset` of the table's section, decoded
// on first use.
std::uint32_t cached_scan_facts(InsnStartMemo::ScanFactsTable& table, std::size_t offset) {
  const std::span<const std::uint8_t> bytes(table.data, table.size);
  std::atomic<std::uint32_t>& slot = table.words[offset / 2];
  std::uint32_t facts = slot.load(std::memory_order_relaxed);
  if (facts == 0) {
    facts = full_scan_facts(decode_insn_at(bytes.subspan(offset),
                                           table.base + static_cast<std::uint32_t>(offset),
                                           table.cpu, table.fpu));
    slot.store(facts, std::memory_order_relaxed);
  }
  return facts;
}

}  // namespace

InsnScanFacts::InsnScanFacts(std::span<const std::uint8_t> bytes, std::uint32_t address,
                             m::CpuModel cpu, m::FpuKind fpu, InsnStartMemo* memo)
    : bytes_(bytes), address_(address), cpu_(cpu), fpu_(fpu) {
  if (memo == nullptr || bytes.empty()) return;
  std::shared_ptr<InsnStartMemo::ScanFactsTable> table;
  // The facts of a section with kept maps are read without the memo's lock
  // or a count: the thousands of readers a walk makes per start queue on
  // neither, and those facts stay while their table does.
  if (InsnStartMemo::ScanFactsTable* held =
          memo->maps.facts_holding(bytes.data(), bytes.size(), cpu, fpu)) {
    table = std::shared_ptr<InsnStartMemo::ScanFactsTable>(std::shared_ptr<void>(), held);
  } else {
    const std::shared_lock lock(memo->mutex);
    table = memo->scan_facts;
  }
  if (!table || table->cpu != cpu || table->fpu != fpu) return;
  const auto first = reinterpret_cast<std::uintptr_t>(table->data);
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  if (at < first || at - first > table->size || table->size - (at - first) < bytes.size()) return;
  const std::size_t offset = at - first;
  // The table keeps even offsets only, each decoded at its own address.
  if (offset % 2 != 0 || static_cast<std::uint32_t>(table->base + offset) != address) return;
  table_offset_ = offset;
  to_section_end_ = offset + bytes.size() == table->size;
  table_ = std::move(table);
}

std::uint32_t InsnScanFacts::at(std::size_t offset) const {
  if (table_ != nullptr && (to_section_end_ || bytes_.size() - offset >= m::kMaxInstructionBytes) &&
      offset % 2 == 0) {
    return cached_scan_facts(*table_, table_offset_ + offset);
  }
  return full_scan_facts(decode_at_offset(bytes_, offset, address_, cpu_, fpu_));
}

bool InsnScanFacts::junk_at(std::size_t offset) const { return (at(offset) & kFactJunk) != 0; }

bool InsnScanFacts::step_at(InsnScanState& state, std::size_t offset, std::size_t& step) const {
  const std::uint32_t facts = at(offset);
  if ((facts & kFactJunk) != 0 || !apply_scan_effects(state, facts)) return false;
  step = facts & 31u;
  return true;
}

bool accept_scanned_insn(InsnScanState& state, const m::DecodedInstruction& insn) {
  return apply_scan_effects(state, scan_effects(insn));
}

namespace {

bool is_fresh(const InsnScanState& state) {
  return !state.gemdos_fn_known && state.gemdos_fn == 0 && !state.last_imm_class &&
         state.last_imm_reg == 0 && !state.btst_pending;
}

// The boundary of `map` just before `offset` (a boundary other than 0).
std::size_t boundary_before(const InsnStartMap& map, std::size_t offset) {
  std::size_t bit = offset / 2;
  while (true) {
    --bit;
    const std::uint64_t word = map.starts[bit / 64] & (~std::uint64_t{0} >> (63 - bit % 64));
    if (word != 0) return 2 * (bit / 64 * 64 + 63 - static_cast<std::size_t>(std::countl_zero(word)));
    bit -= bit % 64;
  }
}

// Whether the scan of `map` (from offset `map_offset` of the table's
// section) stood at its boundary `at` in the fresh state: the instruction
// before it forgot the pushed number and the logical immediate, and no bit
// test was pending there. A TRAP before it keeps the number of further back,
// which is not looked for.
bool fresh_at(const InsnStartMap& map, InsnStartMemo::ScanFactsTable& table, std::size_t map_offset,
              std::size_t at) {
  if (at == 0) return true;
  if (map.test_pending_at(at)) return false;
  const std::uint32_t facts = cached_scan_facts(table, map_offset + boundary_before(map, at));
  return ((facts >> 8) & 3u) == kGemdosForget && ((facts >> 10) & 7u) < kClassAndi;
}

// The scan of `bytes` at `address`; with a table, `bytes` start at offset
// `table_offset` of the table's section and run to its end, and the
// instructions are read from the table. `prior`, when given, is the map of
// the same section's bytes from `prior_offset`, below `table_offset`: once
// the scan stands fresh on a boundary where the prior scan stood fresh too,
// the two go on alike, and the rest of the prior scan is taken as it is
// instead of walked again (the prior scan's limit lies no further on).
InsnStartMap scan_insn_starts_with(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                   m::CpuModel cpu, m::FpuKind fpu, bool starts_text,
                                   InsnStartMemo::ScanFactsTable* table,
                                   std::size_t table_offset, const InsnStartMap* prior = nullptr,
                                   std::size_t prior_offset = 0, bool* took_prior = nullptr) {
  const std::size_t len = bytes.size();
  const std::size_t cap = std::min(len, kInsnScanLimit);
  InsnStartMap map;
  // A little past the limit, so that the boundary the last instruction
  // reaches is still marked.
  map.extent = static_cast<std::uint32_t>((cap / 64 + 2) * 64);
  // The bits are gathered here and kept only up to the last boundary.
  std::array<std::uint64_t, kInsnScanLimit / 128 + 2> bits{};
  bits[0] = 1;
  map.starts_text = starts_text;
  InsnScanState state;
  std::size_t offset = 0;
  // The table keeps even offsets only; a scan from an odd one decodes.
  if (table != nullptr && table_offset % 2 != 0) table = nullptr;
  if (table == nullptr || prior == nullptr || prior_offset >= table_offset ||
      (table_offset - prior_offset) % 2 != 0) {
    prior = nullptr;
  }
  // The prior map's offsets lie `lead` bytes ahead of this scan's.
  const std::size_t lead = prior != nullptr ? table_offset - prior_offset : 0;
  while (offset < cap && len - offset >= 2) {
    if (prior != nullptr && offset + lead <= prior->last_start && prior->is_start(offset + lead) &&
        is_fresh(state) &&
        (map.has_terminator != 0 || prior->has_terminator == 0 ||
         prior->terminator_start >= offset + lead) &&
        fresh_at(*prior, *table, prior_offset, offset + lead)) {
      const InsnStartMap& from = *prior;
      prior = nullptr;
      if (took_prior != nullptr) *took_prior = true;
      const std::size_t at = offset + lead;
      map.last_start = static_cast<std::uint32_t>(from.last_start - lead);
      // The prior boundaries past `at`, moved down by `lead` bytes, a word
      // of bits at a time.
      const std::size_t shift = lead / 2;
      const std::size_t first_bit = offset / 2 + 1;
      const std::size_t last_bit = map.last_start / 2;
      const auto prior_word = [&](std::size_t w) {
        return w < from.starts.size() ? from.starts[w] : std::uint64_t{0};
      };
      for (std::size_t w = first_bit / 64; w <= last_bit / 64; ++w) {
        const std::size_t from_bit = w * 64 + shift;
        std::uint64_t word = prior_word(from_bit / 64) >> (from_bit % 64);
        if (from_bit % 64 != 0) word |= prior_word(from_bit / 64 + 1) << (64 - from_bit % 64);
        if (w == first_bit / 64) word &= ~std::uint64_t{0} << (first_bit % 64);
        bits[w] |= word;
      }
      for (const std::uint16_t t : from.pending_tests) {
        if (t > at) map.pending_tests.push_back(static_cast<std::uint16_t>(t - lead));
      }
      if (map.has_terminator == 0 && from.has_terminator != 0) {
        map.has_terminator = 1;
        map.terminator_start = static_cast<std::uint32_t>(from.terminator_start - lead);
        map.terminator_end = static_cast<std::uint32_t>(from.terminator_end - lead);
      }
      state = from.final_state;
      offset = map.last_start;
      const std::size_t prior_cap = std::min<std::size_t>(len + lead, kInsnScanLimit);
      const bool stepped_last = from.last_start < prior_cap && len + lead - from.last_start >= 2;
      // Where the prior scan stepped on its last boundary (refused it, or
      // took an odd step there) this one does the same; where its limit or
      // the bytes' end stopped it first, this one walks on from there.
      if (stepped_last) {
        map.refused_at_last = from.refused_at_last;
        break;
      }
      continue;
    }
    std::uint32_t facts = 0;
    if (table != nullptr) facts = cached_scan_facts(*table, table_offset + offset);
    if (facts == 0) facts = full_scan_facts(decode_at_offset(bytes, offset, address, cpu, fpu));
    if ((facts & kFactJunk) != 0 || !apply_scan_effects(state, facts)) {
      map.refused_at_last = true;
      break;
    }
    const std::size_t step = facts & 31u;
    // Accepted instructions are whole words; an odd length would put every
    // later boundary where the bits cannot say it.
    if (step % 2 != 0) break;
    if (map.has_terminator == 0 && !state.btst_pending && ends_scan_flow(state, facts)) {
      map.has_terminator = 1;
      map.terminator_start = static_cast<std::uint32_t>(offset);
      map.terminator_end = static_cast<std::uint32_t>(offset + step);
    }
    offset += step;
    if (offset < map.extent) {
      bits[offset / 128] |= std::uint64_t{1} << (offset / 2 % 64);
      map.last_start = static_cast<std::uint32_t>(offset);
      if (state.btst_pending) map.pending_tests.push_back(static_cast<std::uint16_t>(offset));
    }
  }
  map.starts.assign(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(map.last_start / 128 + 1));
  map.final_state = state;
  return map;
}

}  // namespace

InsnStartMap scan_insn_starts(std::span<const std::uint8_t> bytes, std::uint32_t address,
                              m::CpuModel cpu, m::FpuKind fpu, bool starts_text) {
  return scan_insn_starts_with(bytes, address, cpu, fpu, starts_text, nullptr, 0);
}

std::uint8_t range_code_verdict(const InsnStartMap& map, std::span<const std::uint8_t> bytes,
                                std::uint32_t address, m::CpuModel cpu, m::FpuKind fpu,
                                InsnStartMemo* memo) {
  const std::size_t len = bytes.size();
  if (len < 2) return 0;
  const std::size_t limit = std::min(len, kInsnScanLimit);
  if (map.has_terminator != 0 && map.terminator_start < limit) {
    return map.terminator_end <= len ? 1 : 2;
  }
  if (limit - 1 >= map.extent) return 2;
  // Consecutive boundaries lie at most one instruction apart, so past the
  // last mark the walk back is a few bytes long.
  std::size_t last = std::min<std::size_t>(limit - 1, map.last_start);
  while (last > 0 && !map.is_start(last)) --last;
  for (std::size_t d = last + 2; d <= last + 10; d += 2) {
    if (map.is_start(d)) return len < d ? 2 : 0;
  }
  if (len - last < 2) return 0;
  InsnScanState state = map.final_state;
  if (memo != nullptr) {
    // The ranges of one start ask about the same last instruction again and
    // again; its facts are kept once per run.
    const InsnScanFacts reader(bytes, address, cpu, fpu, memo);
    std::size_t step = 0;
    return reader.step_at(state, last, step) ? 2 : 0;
  }
  const auto insn = decode_at_offset(bytes, last, address, cpu, fpu);
  return !is_junk_insn(insn) && accept_scanned_insn(state, insn) ? 2 : 0;
}

bool is_text_at(std::uint32_t base, std::span<const std::uint8_t> bytes, std::uint32_t address) {
  return is_probable_string_at(base, bytes, address) ||
         match_vt52_at(base, bytes, address).has_value();
}

std::shared_ptr<const InsnStartMemo::TextStartsTable> make_text_starts_table(
    std::uint32_t base, std::span<const std::uint8_t> bytes) {
  InsnStartMemo::TextStartsTable table{bytes.data(), bytes.size(), base,
                                       probable_string_starts(base, bytes), {}};
  // Only an ESC starts VT-52 text; one scan walks each escape run once for
  // all the ESCs in it.
  table.vt52.assign(bytes.size() / 64 + 1, 0);
  Vt52TextScan scan(bytes);
  const std::uint8_t* const end = bytes.data() + bytes.size();
  for (const std::uint8_t* p = bytes.data(); p != end; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, 0x1B, static_cast<std::size_t>(end - p)));
    if (p == nullptr) break;
    const auto at = static_cast<std::size_t>(p - bytes.data());
    if (scan.parses_at(at)) table.vt52[at / 64] |= std::uint64_t{1} << (at % 64);
  }
  return std::make_shared<const InsnStartMemo::TextStartsTable>(std::move(table));
}

std::shared_ptr<const InsnStartMemo::TextStartsTable> shared_text_starts(
    InsnStartMemo& memo, std::uint32_t base, std::span<const std::uint8_t> bytes) {
  const auto fits = [&](const std::shared_ptr<const InsnStartMemo::TextStartsTable>& kept) {
    return kept && kept->made_of(base, bytes);
  };
  {
    const std::shared_lock lock(memo.mutex);
    if (fits(memo.text_starts)) return memo.text_starts;
  }
  auto made = make_text_starts_table(base, bytes);
  const std::lock_guard lock(memo.mutex);
  if (!memo.text_starts) memo.text_starts = made;
  return fits(memo.text_starts) ? memo.text_starts : made;
}

std::shared_ptr<const std::vector<std::uint64_t>> shared_probable_starts(
    InsnStartMemo& memo, std::uint32_t base, std::span<const std::uint8_t> bytes) {
  auto table = shared_text_starts(memo, base, bytes);
  const std::vector<std::uint64_t>* bits = &table->probable;
  return {std::move(table), bits};
}

namespace {

// A kept map is handed out without a count of its users: it stays where it
// is until the memo drops its maps, which happens only while nobody holds one.
std::shared_ptr<const InsnStartMap> lent(const InsnStartMap* kept) {
  return std::shared_ptr<const InsnStartMap>(std::shared_ptr<const void>(), kept);
}

// Each kept map takes its record and the words of its vectors, and an
// allocation header for each of the three.
std::uint64_t kept_bytes(const InsnStartMap& map) {
  return sizeof(std::uint32_t) + sizeof(InsnStartMap) + map.starts.capacity() * sizeof(std::uint64_t) +
         map.pending_tests.capacity() * sizeof(std::uint16_t) + 3 * 16;
}

// The slots a section's table gets: two for each map the limit lets the
// memo keep at the least room a map takes, and no more than one for every
// eight bytes of the section (a program's walks ask for a fraction of its
// starts; random bytes, whose walks ask for all, fill the limit first).
std::size_t table_capacity(const InsnStartMemo& memo, std::size_t section_size) {
  const std::uint64_t by_limit = memo.byte_limit / (sizeof(InsnStartMap) + 64) * 2;
  return static_cast<std::size_t>(std::min<std::uint64_t>(by_limit, section_size / 8 + 1));
}

struct SectionTables {
  std::shared_ptr<InsnStartMemo::ScanFactsTable> facts;
  std::shared_ptr<const InsnStartMemo::TextStartsTable> text;
};

// The scan facts and text starts of the section, made once per section: the
// memo keeps the ones made last.
SectionTables section_tables(InsnStartMemo& memo, SectionBytes section, m::CpuModel cpu,
                             m::FpuKind fpu) {
  const auto facts_fit = [&](const std::shared_ptr<InsnStartMemo::ScanFactsTable>& kept) {
    return kept && kept->data == section.bytes.data() && kept->size == section.bytes.size() &&
           kept->base == section.base && kept->cpu == cpu && kept->fpu == fpu;
  };
  const auto starts_fit = [&](const std::shared_ptr<const InsnStartMemo::TextStartsTable>& kept) {
    return kept && kept->made_of(section.base, section.bytes);
  };
  {
    const std::shared_lock lock(memo.mutex);
    if (facts_fit(memo.scan_facts) && starts_fit(memo.text_starts)) {
      return {memo.scan_facts, memo.text_starts};
    }
  }
  const std::lock_guard lock(memo.mutex);
  if (!facts_fit(memo.scan_facts)) memo.scan_facts = make_scan_facts_table(section, cpu, fpu);
  if (!starts_fit(memo.text_starts)) {
    memo.text_starts = make_text_starts_table(section.base, section.bytes);
  }
  return {memo.scan_facts, memo.text_starts};
}

}  // namespace

std::shared_ptr<InsnStartMemo::ScanFactsTable> make_scan_facts_table(SectionBytes section, m::CpuModel cpu,
                                                                    m::FpuKind fpu) {
  return std::make_shared<InsnStartMemo::ScanFactsTable>(InsnStartMemo::ScanFactsTable{
      section.bytes.data(), section.bytes.size(), section.base, cpu, fpu,
      std::make_unique<std::atomic<std::uint32_t>[]>(section.bytes.size() / 2 + 1)});
}

void note_scan_facts(InsnStartMemo::ScanFactsTable& table, const m::DecodedInstruction& insn) {
  const std::uint64_t offset = std::uint64_t{insn.address} - table.base;
  if (insn.address < table.base || offset % 2 != 0 || offset >= table.size) return;
  table.words[offset / 2].store(full_scan_facts(insn), std::memory_order_relaxed);
}

void adopt_scan_facts(InsnStartMemo& memo, std::shared_ptr<InsnStartMemo::ScanFactsTable> table) {
  if (!table) return;
  const std::lock_guard lock(memo.mutex);
  const InsnStartMemo::ScanFactsTable* kept = memo.scan_facts.get();
  if (kept != nullptr && kept->data == table->data && kept->size == table->size && kept->base == table->base &&
      kept->cpu == table->cpu && kept->fpu == table->fpu) {
    return;
  }
  memo.scan_facts = std::move(table);
}

std::shared_ptr<const InsnStartMap> cached_insn_start_map(InsnStartMemo& memo,
                                                          SectionBytes section,
                                                          std::uint32_t address,
                                                          m::CpuModel cpu, m::FpuKind fpu) {
  ThreadMapCache& cache = thread_map_cache();
  const std::uint64_t generation = memo.map_generation.load(std::memory_order_acquire);
  const bool same_section = cache.map && cache.memo_id == memo.id && cache.generation == generation &&
                            cache.data == section.bytes.data() && cache.size == section.bytes.size() &&
                            cache.base == section.base && cache.cpu == cpu && cache.fpu == fpu;
  if (same_section && cache.address == address) return cache.map;
  const std::uint64_t offset = std::uint64_t{address} - section.base;
  if (address < section.base || offset > section.bytes.size()) {
    // Outside the section there is nothing to scan and nothing worth keeping.
    return std::make_shared<const InsnStartMap>(scan_insn_starts({}, address, cpu, fpu, false));
  }
  const auto* data = section.bytes.data();
  const std::size_t size = section.bytes.size();
  InsnStartMemo::MapTable* kept_maps = memo.maps.find(data, size, section.base, cpu, fpu);
  // Held only while no table reads them for this section (past the last table).
  SectionTables held;
  if (kept_maps == nullptr) {
    held = section_tables(memo, section, cpu, fpu);
    bool made = false;
    kept_maps = memo.maps.table_for(data, size, section.base, cpu, fpu, table_capacity(memo, size),
                                    held.facts, held.text, made);
    if (made) memo.charged_bytes.fetch_add(kept_maps->footprint(), std::memory_order_relaxed);
  }
  std::shared_ptr<const InsnStartMap> map;
  if (kept_maps != nullptr) {
    if (const InsnStartMap* found = kept_maps->find(address)) map = lent(found);
  }
  if (!map) {
    InsnStartMemo::ScanFactsTable* facts = kept_maps != nullptr ? kept_maps->facts() : held.facts.get();
    const InsnStartMemo::TextStartsTable* text_starts =
        kept_maps != nullptr ? kept_maps->text() : held.text.get();
    // The scan runs without a lock, so that the workers of the data-run
    // pass do not queue behind it; two of them may scan one start at once,
    // and both make the same map.
    const auto at = static_cast<std::size_t>(offset);
    const bool text = at < size &&
                      (((text_starts->probable[at / 64] | text_starts->vt52[at / 64]) >> (at % 64)) & 1u) != 0;
    // The walks ask for neighbouring starts one after another, and their
    // scans soon meet: the scan takes the rest of the thread's last map
    // where it meets that map's path.
    const bool prior = same_section && cache.address < address;
    bool took_prior = false;
    InsnStartMap scanned = scan_insn_starts_with(section.bytes.subspan(at), address, cpu, fpu, text,
                                                 facts, at, prior ? cache.map.get() : nullptr,
                                                 prior ? cache.address - section.base : 0, &took_prior);
    if (took_prior) memo.count_shared_scan(cache.counter_slot);
    const std::uint64_t charge = kept_bytes(scanned);
    const InsnStartMap* kept = nullptr;
    if (kept_maps != nullptr &&
        memo.charged_bytes.load(std::memory_order_relaxed) + charge <= memo.byte_limit) {
      bool taken = false;
      kept = kept_maps->keep(address, scanned, taken);
      // Only the map that went in is charged; one found there was charged by its keeper.
      if (taken) memo.charged_bytes.fetch_add(charge, std::memory_order_relaxed);
    }
    map = kept != nullptr ? lent(kept) : std::make_shared<const InsnStartMap>(std::move(scanned));
  }
  cache.memo_id = memo.id;
  cache.generation = generation;
  cache.data = section.bytes.data();
  cache.size = section.bytes.size();
  cache.base = section.base;
  cache.address = address;
  cache.cpu = cpu;
  cache.fpu = fpu;
  cache.map = map;
  return map;
}

CodeRun scan_code_run(const InsnScanFacts& reader) {
  const std::size_t len = reader.bytes().size();
  if (len < 2) return {0, CodeRunEnd::Stopped};
  const std::size_t limit = std::min(len, kInsnScanLimit);
  InsnScanState state;
  std::size_t offset = 0;
  while (offset < limit) {
    if (len - offset < 2) return {offset, CodeRunEnd::Stopped};
    const std::uint32_t facts = reader.at(offset);
    if ((facts & kFactJunk) != 0) return {offset, CodeRunEnd::Stopped};
    if (!apply_scan_effects(state, facts)) return {offset, CodeRunEnd::Stopped};
    offset += facts & 31u;
    // A return right after an unread BTST is a data pattern, not a routine end.
    if (ends_scan_flow(state, facts) && !state.btst_pending) {
      const bool ret = (facts & (kFactEndsFlow | kFactReturn)) == (kFactEndsFlow | kFactReturn);
      return {offset, ret ? CodeRunEnd::Return : CodeRunEnd::FlowEnd};
    }
  }
  return {offset, CodeRunEnd::Stopped};
}

CodeRun scan_code_run(std::span<const std::uint8_t> bytes, std::uint32_t address,
                      m::CpuModel cpu, m::FpuKind fpu) {
  return scan_code_run(InsnScanFacts(bytes, address, cpu, fpu));
}

bool ends_with_flow_terminator(std::span<const std::uint8_t> bytes, std::size_t end) {
  if (end < 2 || end % 2 != 0 || end > bytes.size()) return false;
  const std::uint16_t w1 = word_at(bytes, end - 2);
  if (w1 == 0x4E73 || w1 == 0x4E75 || w1 == 0x4E77) return true;
  if (w1 >= 0x4ED0 && w1 <= 0x4ED7) return true;
  if ((w1 & 0xFF00) == 0x6000 && (w1 & 0xFF) != 0x00 && (w1 & 0xFF) != 0xFF) return true;
  if (end < 4) return false;
  const std::uint16_t w2 = word_at(bytes, end - 4);
  if ((w2 == 0x4257 || w2 == 0x4267 || w2 == 0x4297 || w2 == 0x42A7) && w1 == 0x4E41) return true;
  if (w2 == 0x6000) return true;
  if (w2 >= 0x4EE8 && w2 <= 0x4EF7) return true;
  if (w2 == 0x4EF8 || w2 == 0x4EFA || w2 == 0x4EFB) return true;
  if (w2 == 0x4E74) return true;
  if (end < 6) return false;
  const std::uint16_t w3 = word_at(bytes, end - 6);
  if ((w3 == 0x3EBC || w3 == 0x3F3C) && (w2 == 0x0000 || w2 == 0x004C) && w1 == 0x4E41) {
    return true;
  }
  if (w3 == 0x4EF9 && (w2 != 0 || w1 != 0)) return true;
  return w3 == 0x60FF;
}

namespace {

std::uint64_t packed_chain_state(const InsnScanState& state, m::CpuModel cpu, m::FpuKind fpu) {
  std::uint64_t v = state.gemdos_fn_known ? 1u : 0u;
  v |= std::uint64_t{state.gemdos_fn} << 1;
  if (state.last_imm_class) v |= (std::uint64_t{1} << 17) | (std::uint64_t{static_cast<std::uint8_t>(*state.last_imm_class)} << 18);
  v |= std::uint64_t{state.last_imm_reg} << 26;
  v |= std::uint64_t{state.btst_pending ? 1u : 0u} << 34;
  v |= std::uint64_t{static_cast<std::uint8_t>(cpu)} << 35;
  v |= std::uint64_t{static_cast<std::uint8_t>(fpu)} << 43;
  return v;
}

// A bound on the kept chain answers, so that a hostile image cannot grow the
// table past what the instruction maps may hold.
constexpr std::size_t kChainAnswersLimit = std::size_t{1} << 20;

// The clean decode from the start to `end` as the map of the same start
// records it, where the map's scan reached that far or stopped short of it on
// an instruction it refused; none where the map cannot say. An instruction
// decodes from the bytes it covers alone, and one that the range cuts short
// is no instruction, so the map's path is the decode's path up to `end`.
std::optional<bool> decodes_to_by_map(const InsnStartMap& map, std::size_t end) {
  if (end <= map.last_start) return map.is_start(end) && !map.test_pending_at(end);
  if (map.refused_at_last) return false;
  return std::nullopt;
}

}  // namespace

bool decodes_to_terminator(std::span<const std::uint8_t> bytes, std::uint32_t address,
                           m::CpuModel cpu, m::FpuKind fpu, InsnStartMemo* memo,
                           const InsnStartMap* map) {
  const std::size_t end = end_before_filler(bytes);
  if (end == 0 || !ends_with_flow_terminator(bytes, end)) return false;
  if (map != nullptr) {
    if (const auto known = decodes_to_by_map(*map, end)) return *known;
  }
  // Addresses of the chain wrap nowhere inside a real image; an image that
  // would is answered without the memo.
  if (std::uint64_t{address} + end > 0xFFFFFFFFu) memo = nullptr;
  const InsnScanFacts reader(bytes, address, cpu, fpu, memo);
  InsnScanState state;
  std::size_t offset = 0;
  // The points met, kept for the one store at the end. Most chains reach a
  // kept answer within a few instructions, so the first points need no
  // allocation (nor a thread-local list, whose first use in a worker thread
  // must allocate and cannot fail softly).
  std::array<InsnStartMemo::ChainKey, 32> near_met;
  std::size_t near_count = 0;
  std::vector<InsnStartMemo::ChainKey> far_met;
  std::optional<bool> answer;
  while (offset < end) {
    // Answers are kept and asked at one even address in four: a chain that
    // meets another one's path reaches a kept point a few instructions
    // later, and those steps, read off the scan facts, cost less than a
    // look-up and a store at every point.
    if (memo != nullptr && ((address + offset) & 6u) == 0) {
      const InsnStartMemo::ChainKey key{static_cast<std::uint32_t>(address + offset),
                                        static_cast<std::uint32_t>(address + end),
                                        packed_chain_state(state, cpu, fpu)};
      {
        const std::shared_lock lock(memo->chain_mutex);
        if (const auto known = memo->chains.find(key)) {
          answer = *known;
          break;
        }
      }
      if (near_count < near_met.size()) {
        near_met[near_count++] = key;
      } else {
        far_met.push_back(key);
      }
    }
    std::size_t step = 0;
    if (!reader.step_at(state, offset, step)) {
      answer = false;
      break;
    }
    offset += step;
  }
  if (!answer) answer = offset == end && !state.btst_pending;
  if (memo != nullptr && near_count != 0) {
    // Every point met leads to the same end the same way.
    const std::lock_guard lock(memo->chain_mutex);
    if (memo->chains.size() + near_count + far_met.size() > kChainAnswersLimit) {
      memo->chains.clear();
    }
    for (std::size_t i = 0; i < near_count; ++i) memo->chains.insert(near_met[i], *answer);
    for (const auto& key : far_met) memo->chains.insert(key, *answer);
  }
  return *answer;
}

bool looks_like_routine(std::span<const std::uint8_t> bytes, std::uint32_t address,
                        m::CpuModel cpu, m::FpuKind fpu, InsnStartMemo* memo,
                        const InsnStartMap* map) {
  if (bytes.size() < 2) return false;
  const InsnScanFacts reader(bytes, address, cpu, fpu, memo);
  if (reader.junk_at(0)) return false;
  const std::size_t end = end_before_filler(bytes);
  if (end != 0 && ends_with_flow_terminator(bytes, end)) {
    return decodes_to_terminator(bytes, address, cpu, fpu, memo, map);
  }
  return scan_code_run(reader).end != CodeRunEnd::Stopped;
}

std::optional<std::size_t> scan_code_then_padding(std::span<const std::uint8_t> bytes,
                                                  std::uint32_t address, m::CpuModel cpu,
                                                  m::FpuKind fpu) {
  const CodeRun run = scan_code_run(bytes, address, cpu, fpu);
  if (run.end == CodeRunEnd::Stopped) return std::nullopt;
  auto offset = static_cast<std::size_t>(run.scanned);
  while (bytes.size() - offset >= 2 && is_filler_word(word_at(bytes, offset))) offset += 2;
  return offset;
}

bool is_short_insn_run(std::span<const std::uint8_t> bytes, std::uint32_t address,
                       m::CpuModel cpu, m::FpuKind fpu) {
  const std::size_t len = bytes.size();
  if (len >= 4 && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
    return true;
  }
  if (len == 0) return false;
  std::size_t count = 0;
  bool all_one_word = true;
  bool any_flow = false;
  std::size_t offset = 0;
  while (offset < len) {
    const auto insn = decode_at_offset(bytes, offset, address, cpu, fpu);
    const std::size_t step = scan_step(insn);
    if (is_junk_insn(insn) || offset + step > len) return count >= 1;
    ++count;
    all_one_word = all_one_word && insn.length < 3;
    const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
    any_flow = any_flow || flow == m::FlowKind::Branch || flow == m::FlowKind::Jump || flow == m::FlowKind::Call;
    offset += step;
  }
  return count >= 2 && all_one_word && !any_flow;
}

bool is_gfa_call_stub(std::span<const std::uint8_t> bytes, std::uint32_t address,
                     m::CpuModel cpu, m::FpuKind fpu) {
  const std::size_t len = bytes.size();
  if (len % 2 != 0 || len < 4 || len > 256) return false;
  InsnScanState state;
  std::size_t offset = 0;
  std::size_t count = 0;
  while (true) {
    const auto insn = decode_at_offset(bytes, offset, address, cpu, fpu);
    if (insn.length < 2 || offset + insn.length > len) return false;
    if (is_junk_insn(insn) || !accept_scanned_insn(state, insn)) return false;
    ++count;
    offset += insn.length;
    if (len - offset < 2) {
      const auto* disp = insn.operands[0].get<m::AddrDisp>();
      const bool jsr = m::flow_of(insn.mnemonic_class) == m::FlowKind::Call && m::jumps_by_address(insn.mnemonic_class);
      return count >= 2 && offset == len && jsr && disp != nullptr &&
             disp->an == 6 && disp->disp < 0;
    }
  }
}

bool ends_in_flow_end_after_padding(std::span<const std::uint8_t> code) {
  const std::size_t end = end_before_filler(code);
  return end != 0 && ends_with_flow_terminator(code, end);
}

}  // namespace zuviz
