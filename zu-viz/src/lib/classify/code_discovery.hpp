// The record of code discovery: what one look at the whole TEXT, before any
// region is rendered, tells about items, code seeds, references, tables and
// embedded programs. `discover_code` fills it once per pipeline run.
//
// The pipeline stages speak of the same facts under their own names. They do
// not read the record directly but `DiscoveryViews`, which
// `discovery_views` derives from it as follows:
// - `flow_insn_starts`  = `item_starts` (every item start of either sweep);
// - `code_ref_targets`  = `code_seeds` (addresses that begin code);
// - `code_refs`         = the `edges` with a real site (site 0 marks a seed
//                         without one), site -> target; a site with several
//                         targets keeps the lowest;
// - `walk_starts`       = the `flow_stops` that are not code seeds: there
//                         fall-through ends and nothing leads in, so an
//                         unreached stretch begins;
// - `walked_pointer_targets` = `reloc_data_refs` (relocated long operands
//                         that point at data, i.e. reached through pointers);
// - `island_hint_starts` = `data_refs` (operand addresses taken as data);
// - `auto_labels`       = `split_points` (ordered);
// - `routine_starts`    = the code seeds, ascending;
// - the two data range lists = `offset_tables` and `walked_tables`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/referrer_table.hpp"
#include "core/analysis_context.hpp"
#include "core/insn_start_map.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct StosRecognisers;

struct TrapSite {
  std::uint32_t address = 0;
  std::uint8_t trap = 0;  // 1, 13 or 14
  friend bool operator==(const TrapSite&, const TrapSite&) = default;
};

// Trap sites in the order they were added, a run of back-to-back TRAP words
// of one number (two bytes apart) held as one record: a fill of TRAP words
// costs a record per run, not per word. A record packs the run's length with
// the trap number, which a TRAP word holds in 4 bits.
class TrapSiteList {
 public:
  struct Run {
    std::uint32_t first = 0;
    std::uint32_t count_and_trap = 0;  // count << 4 | trap
    std::uint32_t count() const { return count_and_trap >> 4; }
    std::uint8_t trap() const { return static_cast<std::uint8_t>(count_and_trap & 0xF); }
    friend bool operator==(const Run&, const Run&) = default;
  };
  static constexpr std::uint32_t kMaxRun = (std::uint32_t{1} << 28) - 1;

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = TrapSite;
    using difference_type = std::ptrdiff_t;
    using reference = TrapSite;
    using pointer = void;
    const_iterator() = default;
    const_iterator(const Run* run, std::uint32_t index) : run_(run), index_(index) {}
    TrapSite operator*() const {
      return {run_->first + 2 * index_, run_->trap()};
    }
    const_iterator& operator++() {
      if (++index_ == run_->count()) {
        ++run_;
        index_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator&, const const_iterator&) = default;

   private:
    const Run* run_ = nullptr;
    std::uint32_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = TrapSite;
  using size_type = std::size_t;

  TrapSiteList() = default;
  TrapSiteList(std::initializer_list<TrapSite> sites) {
    for (const TrapSite& s : sites) push_back(s);
  }

  // A site two bytes after the last one, with its number, lengthens the last
  // run; any other starts a run. Only the low 4 bits of `trap` are kept.
  void push_back(TrapSite site) {
    const std::uint8_t trap = site.trap & 0xF;
    if (!runs_.empty()) {
      Run& last = runs_.back();
      const std::uint64_t next = std::uint64_t{last.first} + 2 * std::uint64_t{last.count()};
      if (last.trap() == trap && last.count() < kMaxRun && next == site.address) {
        last.count_and_trap += 1u << 4;
        ++size_;
        return;
      }
    }
    runs_.push_back({site.address, (1u << 4) | trap});
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() {
    runs_.clear();
    size_ = 0;
  }
  const_iterator begin() const { return {runs_.data(), 0}; }
  const_iterator end() const { return {runs_.data() + runs_.size(), 0}; }
  std::span<const Run> runs() const { return runs_; }

  friend bool operator==(const TrapSiteList&, const TrapSiteList&) = default;
  friend bool operator==(const TrapSiteList& list, const std::vector<TrapSite>& sites) {
    return list.size() == sites.size() && std::equal(sites.begin(), sites.end(), list.begin());
  }

 private:
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

enum class SystemCallKind : std::uint8_t { Trap2, LineA, LineF };

struct SystemCallSite {
  std::uint32_t address = 0;
  std::uint16_t opcode = 0;  // the Line-A or Line-F word; 0 for TRAP #2
  SystemCallKind kind = SystemCallKind::Trap2;
  friend bool operator==(const SystemCallSite&, const SystemCallSite&) = default;
};

// (start, end) with the end exclusive.
using AddressSpan = std::pair<std::uint32_t, std::uint32_t>;

struct CodeDiscovery {
  TrapSiteList trap_sites;
  std::vector<SystemCallSite> system_call_sites;
  std::vector<ReferencePair> call_sites;  // (site, target)
  std::vector<std::uint32_t> swept_instructions;
  std::vector<AddressSpan> offset_tables;
  // Offset table start -> the address all its offsets count from.
  std::map<std::uint32_t, std::uint32_t> offset_table_bases;
  AddressSet item_starts;
  AddressSet code_seeds;
  AddressSet data_refs;
  AddressSet table_bases;
  AddressSet flow_stops;
  ReferencePairList edges;  // (site, target); site 0: no site; sealed when returned
  AddressSet forced_splits;
  std::unordered_map<std::uint32_t, std::uint32_t> interior_refs;
  AddressSet outside_refs;
  AddressSet reloc_data_refs;
  // Referenced address -> the referring instructions' addresses plus 2.
  ReferrerTable referrers;
  std::unordered_map<std::uint32_t, EmbeddedPrgHeader> embedded_programs;
  AddressSet split_points;
  std::vector<AddressSpan> walked_tables;
  // The addresses that PC-relative operands read as data (not code-like,
  // inside the text).
  AddressSet pc_data_refs;
  // The item starts that the reachability walk reached.
  AddressSet reached;
  // The quiet instructions of the second sweep, for the later sweeps over the
  // same bytes; kept only where the sweeps read bytes that outlive the run's
  // stages: the input in place (no relocations to apply) or the caller's
  // loaded TEXT.
  QuietSteps quiet_steps;
  // The scan facts of the second sweep's items, on the same terms, for the
  // boundary scans of the TEXT read with the same models (none otherwise).
  std::shared_ptr<InsnStartMemo::ScanFactsTable> scan_facts;
};

// The discovery facts under the names the pipeline stages use (see above).
struct DiscoveryViews {
  AddressSet flow_insn_starts;
  AddressSet code_ref_targets;
  std::map<std::uint32_t, std::uint32_t> code_refs;
  AddressSet walk_starts;
  AddressSet walked_pointer_targets;
  AddressSet island_hint_starts;
  std::set<std::uint32_t> auto_labels;
  std::vector<std::uint32_t> routine_starts;  // ascending
  std::vector<AddressSpan> offset_tables;
  std::vector<AddressSpan> walked_tables;
};

DiscoveryViews discovery_views(const CodeDiscovery& discovery);
// The same, moving the members the views copy out of `discovery` (which then
// keeps only the others).
DiscoveryViews take_discovery_views(CodeDiscovery& discovery);

// The model code discovery reads the flow of code with for a listing of
// processor `cpu`. A 68000, 68010 or 68020 program still holds instructions
// of later models where it tests the processor behind a trap handler it
// installed first (MOVEC to VBR or CACR, PMOVE to the MMU): read as the
// 68030 reads them they keep their length and the code after them is
// reached, where the model's own reading ends the flow at a word it calls
// invalid. Later models and ColdFire read with their own model.
vq::m68k::CpuModel code_reading_model(vq::m68k::CpuModel cpu);

// Two linear sweeps over the text of `program` (whose header, or 28 zero
// bytes for a raw image, begins `bytes`), pointers in relocated longs and a
// reachability walk from the entry, the named text symbols and the seeds.
// `extra_seeds` are addresses known to begin code; items are cut there.
// Reads with `code_reading_model(cpu)`. Never fails.
//
// `loaded_text` is the caller's TEXT with the relocations applied, as
// `relocate_text` makes it (or the input in place where there are none),
// kept by the caller for the rest of the run: the sweeps read it rather than
// a copy of their own, and their facts are kept for the later readers of
// those very bytes. Empty, or not of the TEXT's length: discovery relocates
// a copy of its own, whose facts die with it.
CodeDiscovery discover_code(std::span<const std::uint8_t> bytes, const TosProgram& program,
                            bool collect_sites, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                            bool probe_embedded, std::span<const std::uint32_t> extra_seeds,
                            std::span<const std::uint8_t> loaded_text = {});

// The same with the STOS detectors given (tests put their own answers in).
CodeDiscovery discover_code(std::span<const std::uint8_t> bytes, const TosProgram& program,
                            bool collect_sites, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                            bool probe_embedded, std::span<const std::uint32_t> extra_seeds,
                            const StosRecognisers& stos, std::span<const std::uint8_t> loaded_text = {});

// Adds to `seeds` the value of every Text symbol with a usable, not
// generated name that lies in `reached`, is the entry address, or where a
// plausible instruction starts in `section`.
void collect_symbol_code_seeds(std::span<const ProgramSymbol> symbols,
                               const AddressSet& reached,
                               std::uint32_t entry, const CodeImage& section,
                               vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                               AddressSet& seeds);

// Adds to `out` the first sequence, then the value of every Abs or Unknown
// symbol with a usable name (for Unknown also value - bias, wrapping), then
// the second sequence. An empty sequence adds nothing.
void collect_label_addresses(std::span<const std::uint32_t> first,
                             std::span<const ProgramSymbol> symbols, std::uint32_t bias,
                             std::span<const std::uint32_t> second,
                             AddressSet& out);

}  // namespace zuviz
