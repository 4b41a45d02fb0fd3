// Dispatch tables in DSP56001 code: a table base loaded into an address
// register, an entry fetched through it, a jump through the register the
// entry went to. The tables found give label targets and, on request, a
// listing of their entries in place of plain data words.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vq/dsp56k/instruction.hpp"
#include "vq/dsp_dis/analysis.hpp"
#include "vq/dsp_dis/layout.hpp"
#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

// Where a table starts: its space (P, X or Y) and address; ordered by
// space, then address.
struct JumpTableCandidate {
  DspMemorySpace space = DspMemorySpace::P;
  std::uint32_t start = 0;
  friend auto operator<=>(const JumpTableCandidate&, const JumpTableCandidate&) = default;
};

struct JumpTableEntry {
  std::string target_name;
  bool pair = false;      // a two-word entry: key, then target
  std::uint32_t key = 0;  // the first word of a two-word entry
  std::uint64_t index = 0;
  std::uint32_t target = 0;  // a P code address
  friend bool operator==(const JumpTableEntry&, const JumpTableEntry&) = default;
};

struct JumpTable {
  std::vector<JumpTableEntry> entries;  // at least two
  std::string name;
  bool terminated = false;
  std::uint32_t terminator = 0;  // 0 or $FFFFFF
  std::uint32_t start = 0;
  DspMemorySpace space = DspMemorySpace::P;
  friend bool operator==(const JumpTable&, const JumpTable&) = default;
};

using JumpTableListing = std::map<JumpTableCandidate, JumpTable>;

// How many words a table covers, its terminator included.
std::uint64_t jump_table_word_span(const JumpTable& table);

std::set<JumpTableCandidate> find_dispatch_candidates(const DspProgram& program);

// The P code addresses that table entries name; `instructions` is the set
// of P instruction addresses.
std::set<std::uint32_t> jump_table_targets(const DspProgram& program, const std::set<std::uint32_t>& instructions);

// The tables of two or more entries, named from the program's symbols and
// the analysis.
JumpTableListing build_jump_table_listing(const DspProgram& program, const DspProgramAnalysis& analysis);

// The table's label line and entry lines; `analysis` (given for P tables)
// supplies label lines inside the table.
void render_jump_table(DspListingBuilder& out, const JumpTable& table, const DspProgramAnalysis* analysis,
                       bool annotate, bool spacing);

// Whether the instruction leaves a new value in Rn.
bool writes_address_register(const dsp56k::DspInstruction& record, std::uint8_t n);

// The word as text of 1 to 3 printable characters, right-aligned in the
// word (leading zero bytes allowed); no quote or backslash.
std::optional<std::string> word_text_right(std::uint32_t word);

// The same, or left-aligned characters followed only by zero bytes.
std::optional<std::string> word_text_left(std::uint32_t word);

}  // namespace vq::dsp_dis
