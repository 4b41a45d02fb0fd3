// The instruction-boundary picture of a stretch of bytes and the memo that
// one or two pipeline runs share for it. Kept apart from the scans so that
// the run cache can hold the memo without pulling in the decoder.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "vq/m68k/model.hpp"

namespace zuviz {

// What one forward scan remembers from one instruction to the next; data
// decodes to sequences (a repeated logical immediate, two bit tests in a row)
// that code does not, and a GEMDOS terminate call is recognised by the
// function number pushed just before the TRAP.
struct InsnScanState {
  bool gemdos_fn_known = false;
  std::uint16_t gemdos_fn = 0;
  std::optional<vq::m68k::MnemonicClass> last_imm_class;
  std::uint8_t last_imm_reg = 0;
  bool btst_pending = false;
};

inline constexpr std::size_t kInsnScanLimit = 4096;

// The instruction boundaries of a scanned range. Every step of a scan is a
// whole number of words, so only even offsets can be boundaries: bit k of
// `starts` stands for offset 2k, and the words past the last boundary are not
// kept (a run cache holds tens of thousands of these maps). Offsets from
// `extent` on lie beyond what the scan could mark. Immutable once built.
struct InsnStartMap {
  std::vector<std::uint64_t> starts;
  std::uint32_t extent = 0;
  InsnScanState final_state;
  std::uint32_t has_terminator = 0;
  std::uint32_t terminator_end = 0;
  std::uint32_t terminator_start = 0;
  // The greatest offset marked in `starts`: the range tests ask for the last
  // boundary below a limit thousands of times per map, and a scan that
  // stopped early leaves nothing but zero bits to walk back over.
  std::uint32_t last_start = 0;
  bool starts_text = false;
  // The scan ended on an instruction it refused at `last_start` (not at the
  // end of the bytes or at the limit).
  bool refused_at_last = false;
  // The boundaries, ascending, at which a bit test's result was still unread.
  std::vector<std::uint16_t> pending_tests;

  bool test_pending_at(std::size_t offset) const {
    return std::binary_search(pending_tests.begin(), pending_tests.end(), offset);
  }

  bool is_start(std::size_t offset) const {
    if (offset % 2 != 0) return false;
    const std::size_t word = offset / 128;
    return word < starts.size() && ((starts[word] >> (offset / 2 % 64)) & 1u) != 0;
  }
};

inline constexpr std::uint64_t kInsnStartMemoDefaultLimit = 4u * 1024u * 1024u;

// The span of memory that two cores writing it take from each other.
inline constexpr std::size_t kCacheLine = 64;

// Shared by every thread of one or two runs over the same image. Each memo
// has a process-unique id so that a per-thread cache entry made for an older
// memo (an earlier run, whose buffers may since have been freed and their
// addresses reused) can never answer for this one.
struct InsnStartMemo {
  explicit InsnStartMemo(std::uint64_t byte_limit = kInsnStartMemoDefaultLimit);
  InsnStartMemo(const InsnStartMemo&) = delete;
  InsnStartMemo& operator=(const InsnStartMemo&) = delete;

  // Drops the kept maps when they hold more than the limit, so that the ones
  // asked next can be kept. Maps are handed out without a count of their
  // users, so this is called only where no thread holds one or asks for one
  // (the data-run pass calls it before its walks start).
  void trim_maps();

  // Drops the kept maps, chain answers and scan facts, so that the stages
  // after classification (the listing walk above all, the run's peak) do not
  // carry them; whatever asks again later has its answers worked out anew,
  // the same ones.
  void release_tables();

  // The kept maps of one section, by start address. The workers of the
  // data-run pass ask for maps all the time and store one on most misses;
  // behind locks (and with a reference count bumped on every ask) they spent
  // more time waking one another than scanning. The table is a fixed array
  // of slots that only ever fill until the memo drops them all at once: a
  // slot is read and claimed with atomic operations and no lock, and a map
  // once kept stays where it is, so an ask hands out the map itself. An
  // address whose few slots are taken is not kept; its asker scans it.
  struct ScanFactsTable;
  struct TextStartsTable;
  class MapTable {
   public:
    // The slots for the `size` bytes at `base`, `capacity` of them (rounded
    // up to a power of two) at most. Throws std::bad_alloc before any slot
    // exists. The scans of the section read `facts` and `text` (either may
    // be none), which the table keeps alive: its askers read them with no
    // count of their own.
    MapTable(const std::uint8_t* data, std::size_t size, std::uint32_t base,
             vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu, std::size_t capacity,
             std::shared_ptr<ScanFactsTable> facts = nullptr,
             std::shared_ptr<const TextStartsTable> text = nullptr);
    ~MapTable();
    MapTable(const MapTable&) = delete;
    MapTable& operator=(const MapTable&) = delete;

    bool made_of(const std::uint8_t* at, std::size_t count, std::uint32_t origin,
                 vq::m68k::CpuModel model, vq::m68k::FpuKind unit) const {
      return data_ == at && size_ == count && base_ == origin && cpu_ == model && fpu_ == unit;
    }
    // The kept map of `address`, or none.
    const InsnStartMap* find(std::uint32_t address) const;
    // Keeps `map` for `address` unless a map is kept there already (a worker
    // that scanned the same start first): gives back the one kept, or none
    // when the address's slots are all taken by other addresses. `taken`
    // tells whether `map` itself went in (and was moved from); otherwise it
    // stays with the caller as it was. A failed allocation throws with the
    // table and the map as they were.
    const InsnStartMap* keep(std::uint32_t address, InsnStartMap& map, bool& taken);
    std::size_t size() const { return count_.load(std::memory_order_relaxed); }
    std::size_t capacity() const { return mask_ + 1; }
    ScanFactsTable* facts() const { return facts_.get(); }
    const TextStartsTable* text() const { return text_.get(); }
    // Frees the kept maps; the slots stay for the ones kept next. Only while
    // no thread holds or asks for a map.
    void clear();
    // The table's own room, not counting the maps.
    std::size_t footprint() const { return capacity() * sizeof(Slot); }

   private:
    struct Kept {
      std::uint32_t address;
      InsnStartMap map;
    };
    using Slot = std::atomic<const Kept*>;
    // Neighbouring starts go to neighbouring slots, and one address looks
    // at no more than this many.
    static constexpr std::size_t kProbes = 8;
    std::size_t slot_of(std::uint32_t address) const { return (address >> 1) & mask_; }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t base_;
    vq::m68k::CpuModel cpu_;
    vq::m68k::FpuKind fpu_;
    std::size_t mask_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<std::size_t> count_{0};
    std::shared_ptr<ScanFactsTable> facts_;
    std::shared_ptr<const TextStartsTable> text_;
  };

  // The tables of the sections asked so far, each made on its first ask and
  // published once; a section past the last of them is not kept.
  class MapTables {
   public:
    MapTables() = default;
    MapTables(const MapTables&) = delete;
    MapTables& operator=(const MapTables&) = delete;
    ~MapTables() { drop(); }

    // The table made of these bytes, if there is one.
    MapTable* find(const std::uint8_t* data, std::size_t size, std::uint32_t base,
                   vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) const;
    // The table made of these bytes, made now (of at most `capacity`
    // slots, reading `facts` and `text`, and `made` set) when there is room
    // for it; none when there is not.
    MapTable* table_for(const std::uint8_t* data, std::size_t size, std::uint32_t base,
                        vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu, std::size_t capacity,
                        std::shared_ptr<ScanFactsTable> facts,
                        std::shared_ptr<const TextStartsTable> text, bool& made);
    bool contains(std::uint32_t address) const;
    // The scan facts a table reads whose section holds the `count` bytes at
    // `at`, decoded for these models; none when no table's do. Lock-free:
    // the facts live as long as their table.
    ScanFactsTable* facts_holding(const std::uint8_t* at, std::size_t count,
                                  vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) const;
    std::size_t size() const;
    // The room the tables themselves take, not counting their maps.
    std::size_t footprint() const;
    // Frees every map; the tables stay. Only while no thread holds or asks for a map.
    void clear();
    // Frees every table and map. Only while no thread holds or asks for a map.
    void drop();

   private:
    // The first table `fn` says yes to, over the tables made so far.
    template <class Fn>
    MapTable* first_table(Fn&& fn) const {
      for (const auto& entry : tables_) {
        MapTable* table = entry.load(std::memory_order_acquire);
        if (table == nullptr) break;
        if (fn(*table)) return table;
      }
      return nullptr;
    }

    static constexpr std::size_t kTables = 4;
    std::array<std::atomic<MapTable*>, kTables> tables_{};
    std::mutex making_;
  };
  // Read by every ask, written never: kept away from the counters the
  // workers write and the lock the chain readers take.
  const std::uint64_t byte_limit;
  const std::uint64_t id;
  MapTables maps;
  // Guards the two tables below, which are made once per section.
  std::shared_mutex mutex;

  // What the forward scans read of the instruction at each even offset of
  // the section the maps are made of, one packed word per offset (0: not
  // decoded yet). Scans from thousands of starts run over the same
  // instructions; with these, each instruction is decoded once per run.
  // Made again, under `mutex`, when a scan comes with other bytes or other
  // models. The scans read and fill the words without the lock, side by
  // side: a word is the same whichever scan decodes it first, and a scan
  // keeps the table it started with alive until it ends.
  struct ScanFactsTable {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t base = 0;
    vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
    vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
    std::unique_ptr<std::atomic<std::uint32_t>[]> words;
  };
  std::shared_ptr<ScanFactsTable> scan_facts;
  // Which offsets of the section begin a probable string, and which begin
  // VT-52 text that parses, one bit each: every printable run scored and
  // every escape run walked once for all its starts, not once per map.
  // Made, under `mutex`, with the first map of a section; read without it.
  struct TextStartsTable {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::uint32_t base = 0;
    std::vector<std::uint64_t> probable;
    std::vector<std::uint64_t> vt52;
    bool made_of(std::uint32_t at, std::span<const std::uint8_t> bytes) const {
      return data == bytes.data() && size == bytes.size() && base == at;
    }
  };
  std::shared_ptr<const TextStartsTable> text_starts;
  // The room the kept maps and their tables take, as counted when they were
  // kept. Past `byte_limit` no map is kept until the maps are dropped.
  std::atomic<std::uint64_t> charged_bytes{0};
  // Moves on each time the kept maps are dropped, so that a thread's cached
  // map of an earlier generation is never handed out again. Every ask reads
  // it, and the workers keep maps and count their scans all the time: on a
  // cache line of its own, fenced by padding rather than by an alignment
  // (an over-aligned memo would need every allocation path it takes to
  // honour that alignment), it is not taken from the readers by each store
  // next to it.
  std::array<char, kCacheLine> generation_gap_before_{};
  std::atomic<std::uint64_t> map_generation{0};
  std::array<char, kCacheLine> generation_gap_after_{};

  // The scans that met the path of the thread's map before and took the
  // rest of it, for the tests and the profile: summed over the counters,
  // which the asking threads share out so that they do not write one line.
  std::uint64_t shared_scans() const {
    std::uint64_t total = 0;
    for (const auto& c : shared_scan_counts_) total += c.value.load(std::memory_order_relaxed);
    return total;
  }
  void count_shared_scan(std::size_t slot) {
    shared_scan_counts_[slot % kScanCounters].value.fetch_add(1, std::memory_order_relaxed);
  }

  // Whether the decode chain that reaches `at` in a scan state (packed with
  // the models into `state`) goes on cleanly to `end`. Chains from many
  // starts towards one region end meet after a few instructions; without the
  // answers kept here, each start would decode the whole rest of the region
  // again.
  struct ChainKey {
    std::uint32_t at = 0;
    std::uint32_t end = 0;
    std::uint64_t state = 0;  // below 2^62: the top bits are the table's
    bool operator==(const ChainKey&) const = default;
  };
  // Hundreds of thousands of answers on a large image, each asked for once
  // per instruction of every chain: kept in one open-addressed array of
  // 16-byte slots (the answer rides in the state's top bit) instead of a
  // node per answer.
  class ChainAnswers {
   public:
    std::optional<bool> find(const ChainKey& key) const {
      if (slots_.empty()) return std::nullopt;
      for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& s = slots_[i];
        if (s.state == kFree) return std::nullopt;
        if (s.at == key.at && s.end == key.end && (s.state & ~kAnswerBit) == key.state) {
          return (s.state & kAnswerBit) != 0;
        }
      }
    }
    // A key already kept keeps its answer.
    void insert(const ChainKey& key, bool answer) {
      if ((size_ + 1) * 4 > slots_.size() * 3) grow();
      const std::uint64_t value = key.state | (answer ? kAnswerBit : 0);
      for (std::size_t i = slot_of(key);; i = (i + 1) & (slots_.size() - 1)) {
        Slot& s = slots_[i];
        if (s.state == kFree) {
          s = Slot{key.at, key.end, value};
          ++size_;
          return;
        }
        if (s.at == key.at && s.end == key.end && (s.state & ~kAnswerBit) == key.state) return;
      }
    }
    std::size_t size() const { return size_; }
    void clear() {
      slots_.clear();
      slots_.shrink_to_fit();
      size_ = 0;
    }

   private:
    static constexpr std::uint64_t kAnswerBit = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    struct Slot {
      std::uint32_t at = 0;
      std::uint32_t end = 0;
      std::uint64_t state = kFree;
    };
    std::size_t slot_of(const ChainKey& k) const {
      std::uint64_t h = (std::uint64_t{k.at} << 32 | k.end) * 0x9E3779B97F4A7C15u;
      h ^= k.state + 0x632BE59BD9B4E019u + (h << 6) + (h >> 2);
      h *= 0xBF58476D1CE4E5B9u;
      return static_cast<std::size_t>(h >> 32) & (slots_.size() - 1);
    }
    void grow() {
      std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
      old.swap(slots_);
      size_ = 0;
      for (const Slot& s : old) {
        if (s.state != kFree) {
          insert(ChainKey{s.at, s.end, s.state & ~kAnswerBit}, (s.state & kAnswerBit) != 0);
        }
      }
    }
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
  };
  // Finds outnumber stores by far, and the workers of the data-run pass
  // look up every instruction of their chains: they read side by side.
  std::shared_mutex chain_mutex;
  ChainAnswers chains;

 private:
  // One line per counter: a counter fills its line with padding.
  struct ScanCounter {
    std::atomic<std::uint64_t> value{0};
    std::array<char, kCacheLine - sizeof(std::atomic<std::uint64_t>)> gap{};
  };
  static constexpr std::size_t kScanCounters = 16;
  std::array<ScanCounter, kScanCounters> shared_scan_counts_{};
};

}  // namespace zuviz
