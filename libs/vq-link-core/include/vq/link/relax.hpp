// Link-time relaxation: PC-relative references whose instruction has a
// longer form are measured against the real layout and lengthened when they
// do not reach. A short branch becomes its word form, BRA.W and BSR.W become
// JMP and JSR with an absolute long address, a (d16,PC) operand becomes an
// absolute long one. Nothing is ever shortened.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

struct LinkRelaxStats {
  std::uint64_t pcrel_candidates = 0;
  std::uint64_t pcrel_made_absolute = 0;
  std::uint64_t branch_candidates = 0;
  std::uint64_t branches_widened = 0;

  friend bool operator==(const LinkRelaxStats&, const LinkRelaxStats&) = default;
};

// Sections whose bytes relaxation changed: owned copies, by (object, section).
using RelaxedContents = std::map<SectionKey, std::vector<std::uint8_t>>;

struct RelaxCandidate {
  enum class Form : std::uint8_t { PcOperand = 0, ShortBranch = 1, WordBranch = 2 };
  std::uint32_t reloc = 0;   // index in its object's relocations
  std::uint32_t object = 0;
  std::uint16_t section = 0;  // the patched section
  Form form = Form::PcOperand;
  bool done = false;

  friend bool operator==(const RelaxCandidate&, const RelaxCandidate&) = default;
};

struct RelaxState {
  RelaxedContents contents;
  SectionSizes sizes;
  LinkRelaxStats stats;
};

struct DidNotConverge {
  std::uint64_t bound = 0;

  friend bool operator==(const DidNotConverge&, const DidNotConverge&) = default;
};

using LinkRelaxResult = std::expected<RelaxState, DidNotConverge>;

// The relocations relaxation may lengthen, judged by the input bytes
// around them, in object and relocation order.
std::vector<RelaxCandidate> collect_relax_candidates(std::span<const ObjectFile> objects);

// Lengthens `candidate` in its working copy and moves everything behind the
// inserted bytes: relocations, symbols, table definitions and addends
// through the section's unnamed symbols. Marks it done either way; true
// when the bytes were as the form needs and changed.
bool lengthen_candidate(RelaxCandidate& candidate, std::vector<ObjectFile>& objects, GlobalSymbolTable& table,
                        RelaxState& state);

// Sweeps over all candidates until one lengthens nothing, measuring each
// against a layout that sees every lengthening before it.
LinkRelaxResult relax_link_references(std::vector<ObjectFile>& objects, GlobalSymbolTable& table,
                                      const RemovedSections* removed, const LayoutOptions& options);

// "DidNotConverge { bound: N }".
std::string debug_string(const DidNotConverge& error);

}  // namespace vq::link
