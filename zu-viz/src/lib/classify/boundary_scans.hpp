// Where the instructions of a stretch would start if it were 680x0 code, and
// whether it would end the way a routine ends. Every classifier asks this of
// candidate stretches, so the scans decode forward at most 4096 bytes and the
// instruction-start maps are memoised per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/insn_start_map.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The per-instruction step of every forward scan: updates the state and
// answers false for the instruction at which the scan must stop.
bool accept_scanned_insn(InsnScanState& state, const vq::m68k::DecodedInstruction& insn);

InsnStartMap scan_insn_starts(std::span<const std::uint8_t> bytes, std::uint32_t address,
                              vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu, bool starts_text);

// 1: the range is code (a clean decode reaches a routine end inside it);
// 0: not code; 2: undecided (an instruction runs across the range end).
// With a memo of the same image, the instruction past the map's last
// boundary is read off its scan facts where the range holds all of it; the
// verdict is the same as without.
std::uint8_t range_code_verdict(const InsnStartMap& map, std::span<const std::uint8_t> bytes,
                                std::uint32_t address, vq::m68k::CpuModel cpu,
                                vq::m68k::FpuKind fpu, InsnStartMemo* memo = nullptr);

// A section as the memo sees it: `bytes[0]` lies at `base`.
struct SectionBytes {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
};

// The map of the bytes from `address` to the section end, memoised in `memo`
// and in a one-entry cache of the calling thread. Safe on any thread. A map
// the memo keeps is lent, not shared: it is valid until the memo's maps are
// trimmed or released, so it is not held across a data-run pass or past the
// classification stages.
std::shared_ptr<const InsnStartMap> cached_insn_start_map(InsnStartMemo& memo,
                                                          SectionBytes section,
                                                          std::uint32_t address,
                                                          vq::m68k::CpuModel cpu,
                                                          vq::m68k::FpuKind fpu);

// Whether the bytes at `address` of the section read as text (a probable
// string or VT-52 output), which disqualifies them as the start of code.
bool is_text_at(std::uint32_t base, std::span<const std::uint8_t> bytes, std::uint32_t address);

// The text starts of a section, for the memo and whoever shares its table.
std::shared_ptr<const InsnStartMemo::TextStartsTable> make_text_starts_table(
    std::uint32_t base, std::span<const std::uint8_t> bytes);

// The memo's table when it was made of these bytes; otherwise one made now,
// which the memo keeps when it has none. A table of other bytes (the TEXT
// with the DATA, say) stays: the maps made of those bytes would only make it
// again.
std::shared_ptr<const InsnStartMemo::TextStartsTable> shared_text_starts(
    InsnStartMemo& memo, std::uint32_t base, std::span<const std::uint8_t> bytes);

// The probable string starts of that table, for a `ProbableStringIndex`.
std::shared_ptr<const std::vector<std::uint64_t>> shared_probable_starts(
    InsnStartMemo& memo, std::uint32_t base, std::span<const std::uint8_t> bytes);

// The scan facts of a section, for a sweep that decodes its items anyway:
// each even item start it notes is one decode fewer for the scans after it.
// An empty table; throws std::bad_alloc when the room cannot be had.
std::shared_ptr<InsnStartMemo::ScanFactsTable> make_scan_facts_table(SectionBytes section,
                                                                    vq::m68k::CpuModel cpu,
                                                                    vq::m68k::FpuKind fpu);

// Keeps the facts of `insn`, the decode of the table's bytes from its
// address to the section's end with the table's models; an address off the
// table's even offsets is ignored.
void note_scan_facts(InsnStartMemo::ScanFactsTable& table, const vq::m68k::DecodedInstruction& insn);

// Hands a sweep's table to the memo for the scans of its section, unless the
// memo already keeps one of the same bytes and models (its facts are the
// same). Only while no scan runs.
void adopt_scan_facts(InsnStartMemo& memo, std::shared_ptr<InsnStartMemo::ScanFactsTable> table);

enum class CodeRunEnd : std::uint8_t {
  FlowEnd = 0,  // a BRA, JMP, RTD or GEMDOS terminate call
  Return = 1,   // RTS, RTE or RTR
  Stopped = 2,  // bad code, the end of the bytes or the scan limit
};

struct CodeRun {
  std::uint64_t scanned = 0;
  CodeRunEnd end = CodeRunEnd::Stopped;
  friend bool operator==(const CodeRun&, const CodeRun&) = default;
};

CodeRun scan_code_run(std::span<const std::uint8_t> bytes, std::uint32_t address,
                      vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// What the forward scans read of the instructions of `bytes` (at `address`):
// where the bytes lie in the section of the memo's scan-facts table, its
// words, so that the chains of thousands of starts over one stretch decode
// each instruction once a run; elsewhere a decode each time. An instruction
// is read off the table only where every byte a decode may read (the
// longest instruction's) lies inside `bytes`, or where `bytes` run to the
// section's end: there the decode of `bytes` and the section's decode see
// the same bytes. The answers are those of a decode of `bytes` either way.
class InsnScanFacts {
 public:
  InsnScanFacts(std::span<const std::uint8_t> bytes, std::uint32_t address, vq::m68k::CpuModel cpu,
                vq::m68k::FpuKind fpu, InsnStartMemo* memo = nullptr);

  // The packed word of the instruction at `offset` (bytes left there: at
  // least 2), as the scan-facts table holds it.
  std::uint32_t at(std::size_t offset) const;
  // Whether that instruction is junk.
  bool junk_at(std::size_t offset) const;
  // The scan's step over that instruction: false where the scan stops (junk,
  // or an instruction the state refuses); otherwise the state is moved on
  // and `step` holds the bytes the instruction covers (at least 2).
  bool step_at(InsnScanState& state, std::size_t offset, std::size_t& step) const;
  // Whether the instructions come from the table (for the tests).
  bool reads_table() const { return table_ != nullptr; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::uint32_t address() const { return address_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint32_t address_;
  vq::m68k::CpuModel cpu_;
  vq::m68k::FpuKind fpu_;
  std::shared_ptr<InsnStartMemo::ScanFactsTable> table_;
  std::size_t table_offset_ = 0;
  bool to_section_end_ = false;
};

// `scan_code_run` over the instructions the reader gives.
CodeRun scan_code_run(const InsnScanFacts& facts);

// The offset just past the last word that is not NOP or zero padding; 0 when
// there is none. An odd last byte is not a word and is left out.
std::size_t end_before_filler(std::span<const std::uint8_t> bytes);

// Whether the bytes just before `end` hold the encoding of an instruction
// after which execution cannot fall through.
bool ends_with_flow_terminator(std::span<const std::uint8_t> bytes, std::size_t end);

// With a memo of the same image, the answers of the chains met on the way
// are kept and reused; given `map`, the instruction-start map of `bytes`'
// first byte at `address` (scanned over at least `bytes`), the decode to the
// routine end is read off the map where it reaches that far. The answer is
// the same as without either.
bool decodes_to_terminator(std::span<const std::uint8_t> bytes, std::uint32_t address,
                           vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                           InsnStartMemo* memo = nullptr, const InsnStartMap* map = nullptr);

bool looks_like_routine(std::span<const std::uint8_t> bytes, std::uint32_t address,
                        vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                        InsnStartMemo* memo = nullptr, const InsnStartMap* map = nullptr);

// The offset just past the code run from the start and the NOP or zero
// padding after it; none when the run does not end cleanly.
std::optional<std::size_t> scan_code_then_padding(std::span<const std::uint8_t> bytes,
                                                  std::uint32_t address, vq::m68k::CpuModel cpu,
                                                  vq::m68k::FpuKind fpu);

bool is_short_insn_run(std::span<const std::uint8_t> bytes, std::uint32_t address,
                       vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// A short stub that ends in a library call through A6 (JSR -d(A6)).
bool is_gfa_call_stub(std::span<const std::uint8_t> bytes, std::uint32_t address,
                     vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// Whether a code block ends in an unconditional flow instruction once the
// NOP and zero words at its end are stepped over; false when nothing but
// such padding is there.
bool ends_in_flow_end_after_padding(std::span<const std::uint8_t> code);

}  // namespace zuviz
