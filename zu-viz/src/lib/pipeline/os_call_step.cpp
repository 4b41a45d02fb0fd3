#include "pipeline/os_call_step.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "classify/address_sets.hpp"
#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "render/fill_cover.hpp"
#include "labels/label_selection.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/walk_preparation.hpp"
#include "vq/annotate/os_call_pass.hpp"
#include "vq/annotate/records.hpp"
#include "vq/annotate/result_store.hpp"

namespace zuviz {
namespace {

namespace an = vq::annotate;

AnnotationRecord to_record(an::Annotation&& a) {
  AnnotationRecord r;
  r.address = a.address;
  r.kind = static_cast<AnnotationKind>(a.kind);
  if (a.trap) r.trap = std::string(*a.trap);
  if (a.call) r.call = std::string(*a.call);
  if (a.arg) r.arg = std::string(*a.arg);
  r.opcode = a.opcode;
  r.value = a.value;
  r.text = std::move(a.text);
  r.decoded = std::move(a.decoded);
  r.detail = std::move(a.detail);
  r.confidence = a.confidence ? static_cast<AnnotationConfidence>(*a.confidence) : AnnotationConfidence::None;
  r.name_evidence = a.name_evidence ? static_cast<NameEvidence>(*a.name_evidence) : NameEvidence::None;
  return r;
}

// How far from its site a call's records may lie, in instructions: its
// window and the argument loads reach back, the stores of its results
// forward.
constexpr std::size_t kRecordsBefore = an::kCallWindowLimit;
constexpr std::size_t kRecordsAfter = an::kResultStoreReach;

// Everything that ends a fill in the text walk: the label targets and the
// label symbols it writes, the program's symbols, relocations and the words
// the user asked for. More breaks than the walk has only cover less.
FillCover::BreakSource fill_breaks(const AnnotationInputs& in) {
  return [&in](const std::function<void(std::uint32_t)>& visit) {
    const TosProgram& program = *in.program;
    for (const std::uint32_t a : *in.auto_labels) visit(a);
    for (const ProgramSymbol& s : in.label_symbols) visit(s.value);
    for (const ProgramSymbol& s : program.symbols) visit(s.value);
    for (const std::uint32_t r : program.relocs) visit(r);
    for (const std::uint32_t w : in.settings.extra_words) visit(w);
  };
}

// The sites whose records would all fall inside fills, where the listing
// writes no instruction line, go: a fill of system-call words makes one site
// per word. `code` is the ascending code addresses the pass reads.
class UnlistedSites {
 public:
  UnlistedSites(const FillCover& cover, std::span<const std::uint32_t> code) : cover_(cover), code_(code) {}

  bool unlisted(std::uint32_t site) {
    if (cover_.empty()) return false;
    // The sites mostly ascend, one instruction apart in a fill: the search
    // starts where the last one ended.
    if (next_ > code_.size() || (next_ > 0 && code_[next_ - 1] >= site)) next_ = 0;
    std::size_t i = next_;
    if (i == code_.size() || code_[i] != site) {
      const auto it = std::lower_bound(code_.begin() + static_cast<std::ptrdiff_t>(next_), code_.end(), site);
      if (it == code_.end() || *it != site) return false;
      i = static_cast<std::size_t>(it - code_.begin());
    }
    next_ = i + 1;
    const std::size_t first = i >= kRecordsBefore ? i - kRecordsBefore : 0;
    const std::size_t last = std::min(code_.size() - 1, i + kRecordsAfter);
    return cover_.covers(code_[first], code_[last]);
  }

 private:
  const FillCover& cover_;
  std::span<const std::uint32_t> code_;
  std::size_t next_ = 0;
};

// The sites the pass reads, into `sites` beside its code addresses. With a
// cover, those whose records would all fall inside fills are never added: a
// fill of system-call words has one site per word, which the pass would only
// drop again.
void add_code_sites(const AnnotationInputs& in, const FillCover& cover, an::CodeSites& sites) {
  const CodeDiscovery& d = *in.discovery;
  // On the ColdFire the A-line words are MAC instructions, not calls.
  const bool line_a_calls = in.settings.cpu != vq::m68k::CpuModel::ColdFire;
  UnlistedSites traps(cover, sites.code_addresses);
  for (const TrapSite& t : d.trap_sites) {
    if (!traps.unlisted(t.address)) sites.trap_sites.push_back({t.address, t.trap});
  }
  UnlistedSites specials(cover, sites.code_addresses);
  for (const SystemCallSite& s : d.system_call_sites) {
    if (s.kind != SystemCallKind::Trap2 && s.kind != SystemCallKind::LineF && !line_a_calls) continue;
    if (specials.unlisted(s.address)) continue;
    if (s.kind == SystemCallKind::Trap2) {
      sites.special_sites.push_back({an::SpecialSiteKind::Trap2, 0, s.opcode, s.address});
    } else {
      sites.special_sites.push_back(
          {an::SpecialSiteKind::LineAOrF, static_cast<std::uint8_t>(s.kind == SystemCallKind::LineF), s.opcode, s.address});
    }
  }
  UnlistedSites calls(cover, sites.code_addresses);
  for (const auto& [site, target] : d.call_sites) {
    if (!calls.unlisted(site)) sites.call_sites.push_back({site, target});
  }
}

}  // namespace

// The image's first two longs as a reset vector pair: an initial
// supervisor stack and a reset address, both even, non-zero, past the pair
// and inside the 24-bit space where an ST's RAM and ROM lie. Code that a C
// compiler put at 0 starts with an opcode word above $00FF and fails.
namespace {

bool opens_with_reset_vectors(std::span<const std::uint8_t> image) {
  if (image.size() < 8) return false;
  const auto long_at = [&](std::size_t at) {
    return (std::uint32_t{image[at]} << 24) | (std::uint32_t{image[at + 1]} << 16) |
           (std::uint32_t{image[at + 2]} << 8) | image[at + 3];
  };
  const std::uint32_t ssp = long_at(0);
  const std::uint32_t pc = long_at(4);
  constexpr std::uint32_t kAddressSpace = 0x01000000;
  return ssp >= 8 && ssp % 2 == 0 && ssp < kAddressSpace && pc >= 8 && pc % 2 == 0 && pc < kAddressSpace;
}

}  // namespace

OsCallProduct run_os_call_annotations(const AnnotationInputs& in) {
  const AnnotationSettings& o = in.settings;
  const TosProgram& program = *in.program;
  OsCallProduct made;
  if (!o.annotate_traps && !o.annotate_hw) return made;

  // TEXT and DATA as loaded, offset 0 at the text start.
  const std::span<const std::uint8_t> image = in.image.bytes;
  const std::uint32_t base = program.text_start;
  auto inside = [&](std::uint32_t a, std::size_t n) { return a >= base && a - base <= image.size() && image.size() - (a - base) >= n; };
  // The text decodes up to its end; the data after it only tells whether two
  // bytes remain.
  const an::CodeBytes code{base, image, program.text_end, o.cpu, o.fpu};
  const an::DecodeAt decode_at = [&code](std::uint32_t a) { return an::decode_code_at(code, a); };
  const an::ReadWord read_word = [&](std::uint32_t a) -> std::optional<std::uint16_t> {
    if (!inside(a, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((image[a - base] << 8) | image[a - base + 1]);
  };
  // The three name tables of the walk preparation, in their order.
  const LabelTables names = walk_name_tables(in);
  const an::SymbolAt symbol_at = [names](std::uint32_t a) {
    return label_name_at(names.first, names.symbols, names.second, a);
  };

  an::OsCallScanOptions options;
  options.entry = program.text_start;
  options.code = code;
  // Straight-line code is known to begin at the code starts of the walk
  // preparation; control reaches the code-reference targets other than by
  // falling through.
  options.seeds = sorted_members(*in.os_code_starts);
  // Only the labels cut the straight-line reach of Line-A words: the pass
  // is handed no excluded ranges.
  options.string_at = [&](std::uint32_t a) { return string_comment_at(a, base, image); };
  const std::vector<std::uint32_t> labels = sorted_members(*in.code_ref_targets);
  const an::AnnotationSwitches switches = switches_of_option_word(o.os_call_switches);

  // Each record is made into its comment as it comes: a program of system
  // calls has one every two bytes, and the pass's own list would live
  // beside the records and the comments. The records are kept only where
  // the caller reads them.
  const bool keep_records = in.keep_records;
  auto& records = made.records;
  // The pass reads the instruction list of the pre-walk, lent to it for the
  // pass instead of copied (4 bytes an instruction), and given back however
  // the pass ends.
  an::CodeSites sites;
  sites.code_addresses = std::move(*in.flow_insn_list);
  struct GiveBack {
    std::vector<std::uint32_t>& owner;
    std::vector<std::uint32_t>& lent;
    ~GiveBack() { owner = std::move(lent); }
  } give_back{*in.flow_insn_list, sites.code_addresses};
  // Without records to keep, a site counts only through the comments the
  // listing prints; those inside a fill are never printed.
  FillCover cover;
  if (!keep_records && program.kind == InputKind::Raw) {
    const std::span<const std::uint8_t> bytes = in.file;
    const std::span<const std::uint8_t> text = bytes.size() > kTosHeaderSize ? bytes.subspan(kTosHeaderSize)
                                                                             : std::span<const std::uint8_t>{};
    cover = FillCover::of(text, program, o.dialect, fill_breaks(in));
  }
  add_code_sites(in, cover, sites);
  // Mostly one comment per site, in address order: room for them up front
  // spares the table its doublings.
  CommentTable& comments = made.comments;
  comments.reserve(sites.trap_sites.size() + sites.special_sites.size());
  // A raw image laid over the vector area holds its own code and data
  // there unless it opens as a vector table: an absolute operand inside it
  // is then the image's own byte, not a vector or a system variable.
  constexpr std::uint32_t kVectorAreaEnd = 0x400;
  const bool own_low_memory = program.kind == InputKind::Raw && base < kVectorAreaEnd &&
                              !opens_with_reset_vectors(image);
  const auto names_own_byte = [&](std::uint32_t site) {
    const auto insn = decode_at(site);
    if (!insn) return false;
    for (const auto& op : insn->operands) {
      std::optional<std::uint32_t> a;
      if (const auto* s = op.get<vq::m68k::AbsShort>()) a = s->addr;
      if (const auto* l = op.get<vq::m68k::AbsLong>()) a = l->addr;
      if (a && *a < kVectorAreaEnd && inside(*a, 1)) return true;
    }
    return false;
  };
  an::annotate_os_calls(sites, switches, labels, options, decode_at, read_word, symbol_at,
                        [&](an::Annotation&& a) {
                          if (own_low_memory && a.kind == an::AnnotationKind::HwReg && names_own_byte(a.address)) {
                            return;
                          }
                          if (!keep_records) {
                            add_address_comment(comments, a.address, std::move(a.text));
                            return;
                          }
                          add_address_comment(comments, a.address, a.text);
                          records.push_back(to_record(std::move(a)));
                        });
  return made;
}

}  // namespace zuviz
