/*
 * Renders a host-DSP discovery report as text and picks the payloads that the 68k listing may show
 * as blocks. Rendering takes the findings, then the transfers, then the limits, in the order the
 * report holds them. Selection turns each finding into a guest range and drops it at the first
 * test it fails: segment, relocations, labels, existing blocks, other findings. CoveredRanges
 * carries the occupied addresses through that loop, and an accepted payload is added to it, so
 * later findings are tested against earlier choices.
 */
#include "dsp/host_dsp_report.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "core/tos_program.hpp"

namespace zuviz {

namespace {

// The union of the bytes the map's entries cover, as disjoint ranges
// [start, end). An entry of no bytes still holds its own address: nothing
// else may start there.
class CoveredRanges {
 public:
  // Absorbs the neighbours that overlap or just touch, so the stored ranges stay disjoint. With
  // [10, 20) and [30, 40) held, adding [20, 30) takes in the left range because 20 >= 20, then the
  // right one because 30 <= 30, and leaves [10, 40).
  void add(std::uint64_t start, std::uint64_t end) {
    end = std::max(end, start + 1);
    auto it = ranges_.upper_bound(start);
    if (it != ranges_.begin() && std::prev(it)->second >= start) {
      --it;
      start = it->first;
      end = std::max(end, it->second);
      it = ranges_.erase(it);
    }
    while (it != ranges_.end() && it->first <= end) {
      end = std::max(end, it->second);
      it = ranges_.erase(it);
    }
    ranges_.emplace(start, end);
  }
  // Whether [start, end) shares a byte with the union.
  bool overlaps(std::uint64_t start, std::uint64_t end) const {
    // As the ranges are disjoint, only two can matter: the first that begins at or after `start`
    // and the one before it. Touching is not overlap: with [10, 20) held, [20, 30) gives false,
    // since 20 > 20 fails.
    const auto next = ranges_.lower_bound(start);
    if (next != ranges_.end() && next->first < end) return true;
    return next != ranges_.begin() && std::prev(next)->second > start;
  }

 private:
  std::map<std::uint64_t, std::uint64_t> ranges_;
};

std::string_view purpose_text(UploadPurpose purpose) {
  switch (purpose) {
    case UploadPurpose::BootstrapCodeCandidate: return "bootstrap code candidate";
    case UploadPurpose::CodeCandidate: return "control-flow code candidate";
    case UploadPurpose::Unknown: break;
  }
  return "purpose unknown";
}

std::string_view evidence_text(HostDspEvidence evidence) {
  return evidence == HostDspEvidence::InitialisedTableCandidate ? "initialised table candidate" : "direct arguments";
}

std::string_view yes_no(bool b) { return b ? "true" : "false"; }

// [g, e) of a payload in 68k addresses; none when it wraps.
std::optional<std::pair<std::uint32_t, std::uint64_t>> guest_range(const HostDspFinding& f) {
  // Summed in 64 bits, so a payload near the top of the address space cannot wrap to a small end
  // that passes the segment test.
  const std::uint64_t end = std::uint64_t{f.address} + f.length;
  if (end > 0xFFFFFFFFu) return std::nullopt;
  return std::pair{f.address, end};
}

bool inside_segment(std::uint64_t g, std::uint64_t e, std::uint32_t start, std::uint32_t end) {
  return start <= g && e <= end;
}

}  // namespace

std::string render_host_dsp_report(const HostDspReport& report) {
  std::string out = fmt::format("\n=== DSP Host Transfers ({} calls, {} file payloads) ===\n", report.transfers.size(),
                                report.findings.size());
  for (const HostDspFinding& f : report.findings) {
    const PayloadClassification& c = f.classification;
    out += fmt::format("file 0x{:08X}..0x{:08X}  guest 0x{:08X}  {} bytes / {} words  {}  {}  {}\n", f.offset,
                       f.offset + f.length, f.address, f.length, f.words, f.encoding, purpose_text(f.purpose),
                       evidence_text(f.evidence));
    out += fmt::format(
        "  stride {} / lanes [{}, {}, {}]; skipped bytes zero: {}; decode {} instructions, {} illegal, truncated: {}; "
        "DSP origin/entry: unknown\n",
        f.source_stride, f.byte_lanes[0], f.byte_lanes[1], f.byte_lanes[2], yes_no(f.skipped_bytes_zero),
        f.decode.instructions, f.decode.illegal, yes_no(f.decode.truncated));
    out += fmt::format(
        "  flow: {} instructions / {} code words; {} internal targets, {} calls, {} returns, {} DO loops, {} "
        "peripheral accesses; {} invalid paths, {} boundary conflicts\n",
        c.instructions, c.code_word_count, c.internal_targets, c.calls, c.returns, c.do_loops, c.peripheral_accesses,
        c.invalid_paths, c.conflicting_boundaries);
    if (c.vector_table_candidate) {
      out += "  candidate interrupt vector table: local P:$0000..$003F; zero origin inferred from layout\n";
    }
  }
  for (const HostDspTransfer& t : report.transfers) {
    out += fmt::format("caller 0x{:08X}  uploader 0x{:08X}  {} host 0x{:08X}{}\n", t.caller, t.uploader, t.interface,
                       t.host_base, t.unresolved ? fmt::format("  unresolved: {}", *t.unresolved) : std::string());
  }
  for (const std::string& limit : report.limits) out += fmt::format("analysis incomplete: {}\n", limit);
  return out;
}

void select_host_dsp_blocks(EmbeddedDspProgramMap& blocks, const HostDspReport& report, const TosProgram& program,
                            const AddressSet& labels) {
  if (report.findings.empty()) return;
  // The program is const, so its relocations are copied before sorting; the binary searches below
  // need both lists in order.
  std::vector<std::uint32_t> relocs = program.relocs;
  std::ranges::sort(relocs);
  std::vector<std::uint32_t> label_list(labels.begin(), labels.end());
  std::ranges::sort(label_list);
  // Entries may overlap one another, so an earlier, larger one can cover a
  // payload past its nearest neighbour: the test asks the union of them all.
  CoveredRanges taken;
  for (const auto& [at, entry] : blocks) taken.add(at, std::uint64_t{at} + entry.finding.byte_size);
  for (const HostDspFinding& f : report.findings) {
    const auto range = guest_range(f);
    if (!range) continue;
    const auto [g, e] = *range;
    if (!inside_segment(g, e, program.text_start, program.text_end) &&
        !inside_segment(g, e, program.data_start, program.data_end)) {
      continue;
    }
    // A relocated long at r covers [r, r + 4): the first one that could
    // reach g starts at g - 3.
    const auto r = std::ranges::lower_bound(relocs, g >= 3 ? g - 3 : 0);
    // For g = 0x1000 and e = 0x1030 the search starts at 0xFFD: a long there ends on byte 0x1000
    // and rules the payload out, one at 0xFFC ends before it, and one at 0x1030 lies past it.
    if (r != relocs.end() && *r < e) continue;
    // A label on g itself is allowed; upper_bound passes over it to the first one inside.
    const auto l = std::ranges::upper_bound(label_list, g);
    if (l != label_list.end() && *l < e) continue;
    if (taken.overlaps(g, e)) continue;
    // Both payloads of an overlapping pair fail here, whatever their order and even if the other
    // was already dropped for another reason. An identical finding is no rival; its second copy is
    // refused by `taken` instead.
    const bool contested = std::ranges::any_of(report.findings, [&](const HostDspFinding& other) {
      if (other == f) return false;
      const auto o = guest_range(other);
      return o && o->first < e && g < o->second;
    });
    if (contested) continue;
    // Built in place: a moved-in copy trips GCC's -Wmaybe-uninitialized.
    EmbeddedDspProgram& entry = blocks[g];
    entry.finding.address = g;
    entry.finding.byte_size = static_cast<std::uint32_t>(f.length);
    entry.finding.format = f.encoding;
    entry.offset = f.offset;
    entry.p_words = f.words;
    entry.source_stride = f.source_stride;
    entry.host_transfer = f;
    taken.add(g, e);
  }
}

}  // namespace zuviz
