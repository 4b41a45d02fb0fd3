/*
 * Finds the code that a GFA-BASIC program reaches through JSR and JMP d(A6), and the inline data
 * that some called routines skip. The pass entry turns its inputs into sorted lists and address
 * sets and lends them to both searches through one context. The code search first gathers targets
 * from the user code, then accepts them one at a time against a list of known boundaries that
 * grows with each acceptance. The data search follows the first instructions of each called
 * routine that has no run-time name. What is found goes back as code starts, labels and spans.
 */
#include "pipeline/gfa_dispatch.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "classify/shapes.hpp"
#include "classify/boundary_scans.hpp"
#include "labels/label_interning.hpp"
#include "render/text_walk.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

// How far the short scan of a target looks for the code it runs into, and
// how far on from there a JSR-only target must meet a return.
constexpr std::uint64_t kShortScanBytes = 16;
constexpr std::uint64_t kReturnSearchBytes = 512;
// The most inline data a routine may skip, and the instructions the
// simulation of a called routine follows.
constexpr std::uint64_t kMaxInlineData = 256;
constexpr int kSimulatedInstructions = 8;

bool inside(const CodeImage& image, std::uint64_t address) {
  // The lower bound is tested first, so the unsigned difference cannot wrap for an address below
  // the base.
  return address >= image.base && address - image.base < image.bytes.size();
}

// The image bytes from `address` to `end` (clipped to the image); empty when
// the address lies outside.
std::span<const std::uint8_t> bytes_between(const CodeImage& image, std::uint32_t address,
                                            std::uint64_t end) {
  if (!inside(image, address)) return {};
  const std::uint64_t offset = address - image.base;
  const std::uint64_t stop = std::min<std::uint64_t>(image.bytes.size(), end - image.base);
  if (stop <= offset) return {};
  return image.bytes.subspan(offset, stop - offset);
}

std::optional<m::DecodedInstruction> decode_at(const GfaDispatchContext& c, std::uint64_t address) {
  if (!inside(c.image, address)) return std::nullopt;
  return decode_at_with_models(c.image, static_cast<std::uint32_t>(address), c.cpu, c.fpu);
}

// The minimum of one word also guarantees progress: the scans that add the length of a valid
// instruction move on with every step.
bool valid(const m::DecodedInstruction& insn) { return !insn.is_data() && insn.length >= 2; }

// The displacement of a d(A6) first operand.
std::optional<std::int16_t> a6_displacement(const m::DecodedInstruction& insn) {
  const auto* disp = insn.operands[0].get<m::AddrDisp>();
  if (disp == nullptr || disp->an != 6) return std::nullopt;
  return disp->disp;
}

std::optional<std::uint32_t> target_of(const GfaDispatchContext& c, std::int16_t d) {
  return gfa_a6_target(d, c.a6_base, c.text_start, c.basepage_offset);
}

bool in_text(const GfaDispatchContext& c, std::uint32_t a) {
  return a >= c.text_start && a < c.text_end;
}

// The greatest member below `a`, or `fallback` when there is none.
std::uint32_t greatest_below(std::span<const std::uint32_t> sorted, std::uint32_t a,
                             std::uint32_t fallback) {
  // The lower bound is the first member not below `a`, so the one before it is strictly less, even
  // when `a` itself is in the list.
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), a);
  return it == sorted.begin() ? fallback : *(it - 1);
}

// Keeps the list ascending and free of duplicates, as the binary searches over the boundaries need
// while starts are being added.
void insert_sorted(std::vector<std::uint32_t>& sorted, std::uint32_t a) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), a);
  if (it == sorted.end() || *it != a) sorted.insert(it, a);
}

bool contains_sorted(std::span<const std::uint32_t> sorted, std::uint32_t a) {
  return std::binary_search(sorted.begin(), sorted.end(), a);
}

// A MOVE.L or MOVEA.L of four bytes over which a relocation lies: the bytes
// are a relocated pointer that happens to decode, not an instruction.
bool is_relocated_move(const GfaDispatchContext& c, const m::DecodedInstruction& insn,
                       std::uint32_t p) {
  if (insn.length != 4 || (insn.mnemonic_class != m::MnemonicClass::Move && insn.mnemonic_class != m::MnemonicClass::Movea) ||
      insn.size != m::InstructionSize::longword()) {
    return false;
  }
  // A relocation r with p - 2 < r < p + 6.
  const std::uint32_t low = p >= 1 ? p - 1 : 0;
  const auto it = std::lower_bound(c.relocations.begin(), c.relocations.end(), low);
  // With p = 0x1000, a relocation from 0x0FFF to 0x1005 counts, while 0x0FFE and 0x1006 do not.
  // The sums are 64 bits wide so that they cannot wrap at the top of the address space.
  return it != c.relocations.end() && std::uint64_t{*it} + 2 > p &&
         std::uint64_t{*it} < std::uint64_t{p} + 6;
}

// Besides the jumps and returns, calls, conditional branches, loops and
// traps end the short scan of a target: they leave the straight line.
bool ends_short_scan(const m::DecodedInstruction& insn) {
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Call || flow == m::FlowKind::Branch || m::raises_trap(insn.mnemonic_class);
}

bool is_return(const m::DecodedInstruction& insn) { return m::returns_plainly(insn); }

// Whether decoding on from `from` meets a return before from + 512 bytes; an
// invalid instruction or the text end ends the search.
bool return_follows(const GfaDispatchContext& c, std::uint32_t from) {
  // The limit applies to where an instruction begins: a return starting at from + 510 still
  // counts, one at from + 512 does not.
  const std::uint64_t limit = std::uint64_t{from} + kReturnSearchBytes;
  std::uint64_t h = from;
  while (h < limit && h < c.text_end) {
    const auto insn = decode_at(c, h);
    if (!insn || !valid(*insn)) return false;
    if (is_return(*insn)) return true;
    h += insn->length;
  }
  return false;
}

// The outcome of the short scan of a target: where it stopped, and whether
// it ran into known code on the way.
struct ShortScan {
  std::uint64_t stop = 0;
  bool reaches_code = false;
};

ShortScan short_scan(const GfaDispatchContext& c, std::span<const std::uint32_t> labels,
                     std::uint32_t f) {
  ShortScan scan{f, false};
  const std::uint64_t limit = std::uint64_t{f} + kShortScanBytes;
  while (scan.stop < limit) {
    // On each of these ends `stop` stays at the instruction that ended the scan, so a search that
    // goes on from there sees that instruction first.
    const auto insn = decode_at(c, scan.stop);
    if (!insn || !valid(*insn) || ends_flow(*insn) || ends_short_scan(*insn)) {
      break;
    }
    scan.stop += insn->length;
    if (scan.stop > 0xFFFFFFFFu) break;
    const auto h = static_cast<std::uint32_t>(scan.stop);
    // Tested after the step, so the target itself never counts as code it runs into. The address
    // must be a known boundary and a code target, and lie outside blobs and data items.
    if (contains_sorted(labels, h) && c.code_targets.contains(h) && !c.blob_starts.contains(h) &&
        !in_sorted_ranges(c.gfa_item_extents, h) && !in_sorted_ranges(c.pre_walk_item_extents, h)) {
      scan.reaches_code = true;
      break;
    }
  }
  return scan;
}

// What one sweep over the calls collects. An address may stand in both target sets, and
// `candidates` may repeat one that several calls reach; inserting it again later changes nothing.
struct FirstPass {
  std::set<std::uint32_t> jsr_targets;
  std::set<std::uint32_t> jmp_targets;
  std::vector<std::uint32_t> candidates;
  AddressSet after_jmp_starts;
};

// The JSR/JMP d(A6) instructions of the user code that the pass considers.
template <typename Visit>
void for_each_a6_call(const GfaDispatchContext& c, Visit&& visit) {
  // Goes through the flow list in its own order and decodes each instruction afresh; calls below
  // the user code and those not addressed through A6 are passed over.
  for (const std::uint32_t t : c.flow_insn_list) {
    if (t < c.user_code_start || !inside(c.image, t)) continue;
    const auto insn = decode_at(c, t);
    if (!insn || (insn->mnemonic_class != m::MnemonicClass::Jsr && insn->mnemonic_class != m::MnemonicClass::Jmp)) continue;
    const auto d = a6_displacement(*insn);
    if (!d) continue;
    visit(t, *insn, *d);
  }
}

FirstPass first_pass(const GfaDispatchContext& c) {
  FirstPass pass;
  for_each_a6_call(c, [&](std::uint32_t t, const m::DecodedInstruction& insn, std::int16_t d) {
    if (c.blob_starts.contains(t) || in_sorted_ranges(c.pre_walk_item_extents, t) ||
        in_sorted_ranges(c.gfa_item_extents, t)) {
      return;
    }
    const bool jmp = insn.mnemonic_class == m::MnemonicClass::Jmp;
    if (jmp) {
      // The instruction after a JMP d(A6) is reached only from elsewhere;
      // the annotation phase starts a routine there.
      const std::uint64_t a = std::uint64_t{t} + insn.length;
      if (a % 2 == 0 && a > t && a >= c.text_start && a < c.text_end) {
        const auto after = static_cast<std::uint32_t>(a);
        // The address must already be an instruction start of the flow list; bytes after the jump
        // that were not decoded there are left alone.
        if (c.flow_insn_starts.contains(after) && !c.blob_starts.contains(after) &&
            !in_sorted_ranges(c.gfa_item_extents, after)) {
          pass.after_jmp_starts.insert(after);
        }
      }
    }
    // Leaves only after the address behind a JMP was noted, since that address matters whatever
    // the jump reaches. Routines of the run-time library are known by name and need no search.
    if (resolve_gfa_a6_routine(c, d)) return;
    const auto e = target_of(c, d);
    if (!e || !in_text(c, *e)) return;
    (jmp ? pass.jmp_targets : pass.jsr_targets).insert(*e);
    // The target is already recorded at this point, so one that fails here or in the padding test
    // below still gets the slower checks of the second stage.
    if (c.blob_starts.contains(*e) || in_sorted_ranges(c.gfa_item_extents, *e) ||
        !inside(c.image, *e)) {
      return;
    }
    // Accepted at once: a clean routine that only padding follows up to the
    // end of the TEXT, or (for a forward jump) a short stub that ends in a
    // library call.
    const auto rest = bytes_between(c.image, *e, c.text_end);
    // The scan reports how many bytes the code and its padding cover; only when that is everything
    // up to the text end is the routine accepted as the last thing in TEXT.
    const auto padded = scan_code_then_padding(rest, *e, c.cpu, c.fpu);
    if ((padded && *padded == rest.size()) ||
        (jmp && d >= 1 && is_gfa_call_stub(rest, *e, c.cpu, c.fpu))) {
      pass.candidates.push_back(*e);
    }
  });
  return pass;
}

}  // namespace

// The base page of a TOS program takes the 256 bytes before its TEXT. For these kinds A6 offsets
// count from there, so the target sum takes that size off again.
std::uint32_t gfa_basepage_offset(InputKind kind) {
  switch (kind) {
    case InputKind::Tos:
    case InputKind::Raw:
      return 256;
    default:
      return 0;
  }
}

std::optional<std::uint32_t> gfa_a6_target(std::int16_t displacement, std::uint32_t a6_base,
                                           std::uint32_t text_start,
                                           std::uint32_t basepage_offset) {
  // The displacement is sign-extended and the sum taken modulo 2^32. With a6_base 0x8100, text
  // start 0x10000 and a base page of 0x100, displacement -0x10 gives 0x17FF0. An odd result is no
  // target, because 68000 instructions lie at even addresses.
  const std::uint32_t target = static_cast<std::uint32_t>(static_cast<std::int32_t>(displacement)) +
                               a6_base + text_start - basepage_offset;
  if ((target & 1u) != 0) return std::nullopt;
  return target;
}

// The ranges must be ascending and must not overlap, because only the last one starting at or
// before the address is looked at. The end is exclusive: 0x100 to 0x110 holds 0x10F but not 0x110.
bool in_sorted_ranges(std::span<const AddressSpan> ranges, std::uint32_t address) {
  const auto after = std::upper_bound(
      ranges.begin(), ranges.end(), address,
      [](std::uint32_t value, const AddressSpan& range) { return value < range.first; });
  return after != ranges.begin() && address < (after - 1)->second;
}

// Finds the first boundary strictly inside the instruction at `p` that a relocated longword
// covers, so that a walk can resume there. With p = 0x100, length 6, a boundary at 0x102 and a
// relocation at 0x100, the result is 0x102. A boundary without such a relocation is stepped over.
std::optional<std::uint32_t> advance_over_boundaries(std::span<const std::uint32_t> boundaries,
                                                     std::uint32_t p, std::uint32_t length,
                                                     const AddressSet& relocations) {
  const std::uint64_t end = std::uint64_t{p} + length;
  for (auto it = std::upper_bound(boundaries.begin(), boundaries.end(), p);
       it != boundaries.end() && *it < end; ++it) {
    const std::uint32_t b = *it;
    // A longword relocated at b, b - 1, b - 2 or b - 3 includes the byte at b; the second test
    // keeps the subtraction from going below address 0.
    for (std::uint32_t back = 0; back < 4 && back <= b; ++back) {
      if (relocations.contains(b - back)) return b;
    }
  }
  return std::nullopt;
}

std::optional<GfaRoutineInfo> resolve_gfa_a6_routine(const GfaDispatchContext& c,
                                                     std::int16_t displacement) {
  const std::uint32_t target = static_cast<std::uint32_t>(static_cast<std::int32_t>(displacement)) +
                               c.a6_base + c.text_start - c.basepage_offset;
  const auto opening = bytes_between(c.image, target, std::uint64_t{c.image.base} +
                                                          c.image.bytes.size());
  // The bytes at the target decide before the offset table does, so a routine recognised by its
  // opening gets its name wherever it lies.
  if (const auto* sample = match_gfa_routine_prefix(opening)) {
    return GfaRoutineInfo{sample->label, sample->description};
  }
  const auto routine = gfa_routine_at_a6_offset(displacement);
  if (!routine) return std::nullopt;
  const GfaCallTargetContext target_context{.a6_base = c.a6_base,
                                            .text_start = c.text_start,
                                            .basepage_offset = c.basepage_offset,
                                            .text_end = c.text_end,
                                            .instruction_starts = &c.flow_insn_starts,
                                            .symbols = &c.named_addresses,
                                            .text = c.image.bytes};
  // The offset alone is not enough for a name: the target must also pass this check against the
  // instruction starts, the symbols and the text.
  if (gfa_call_target_is_named(routine->label, target, target_context)) return routine;
  return std::nullopt;
}

// Decodes forward from a known boundary and asks whether an instruction begins exactly at the
// candidate. Lengths 4, 2 and 4 from 0x200 reach 0x204, 0x206 and 0x20A, so 0x206 lands and 0x208
// does not. Each early stop leaves `p` short of the candidate and so answers no.
bool gfa_alignment_walk_lands(const GfaDispatchContext& c,
                              std::span<const std::uint32_t> boundaries, std::uint32_t from,
                              std::uint32_t candidate) {
  std::uint32_t p = from;
  while (p < candidate && inside(c.image, p)) {
    const auto insn = decode_at(c, p);
    if (!insn || is_relocated_move(c, *insn, p)) break;
    // Undecodable words do not end this walk: a record shorter than three bytes counts as one
    // word, which also keeps the walk moving.
    const std::uint32_t length = insn->length < 3 ? 2 : insn->length;
    const std::uint64_t next =
        advance_over_boundaries(boundaries, p, length, c.relocation_set)
            .value_or(std::uint64_t{p} + length);
    if (next <= p || next > 0xFFFFFFFFu || c.blob_starts.contains(static_cast<std::uint32_t>(next))) {
      break;
    }
    p = static_cast<std::uint32_t>(next);
  }
  return p == candidate;
}

// Works in three rounds: the routine hits are taken as they are, then the candidates, then the
// remaining targets. The order matters, because every accepted start becomes a boundary from which
// a later alignment walk may begin.
GfaDispatchCode find_gfa_dispatch_code(const GfaDispatchContext& c) {
  FirstPass pass = first_pass(c);
  GfaDispatchCode found;
  found.after_jmp_starts = std::move(pass.after_jmp_starts);

  std::vector<std::uint32_t> boundaries(c.label_addresses.begin(), c.label_addresses.end());
  for (const std::uint32_t hit : c.routine_hits) {
    found.code_starts.insert(hit);
    insert_sorted(boundaries, hit);
  }

  for (const std::uint32_t candidate : pass.candidates) {
    const std::uint32_t g = greatest_below(boundaries, candidate, c.text_start);
    // A candidate at the text start gets itself back as the fallback and is refused here, since
    // nothing before it could confirm it; the target round below can still accept it.
    if (g < candidate && g % 2 == 0 && g >= c.text_start && !c.blob_starts.contains(g) &&
        !in_sorted_ranges(c.gfa_item_extents, g) &&
        gfa_alignment_walk_lands(c, boundaries, g, candidate)) {
      found.code_starts.insert(candidate);
      insert_sorted(boundaries, candidate);
    }
  }

  // The merged set drops targets that both kinds of call reach and runs in ascending order, so an
  // accepted lower target can serve as the boundary for the next higher one.
  std::set<std::uint32_t> targets = pass.jsr_targets;
  targets.insert(pass.jmp_targets.begin(), pass.jmp_targets.end());
  for (const std::uint32_t f : targets) {
    if (found.code_starts.contains(f) || in_sorted_ranges(c.gfa_item_extents, f) ||
        !inside(c.image, f)) {
      continue;
    }
    const auto run = scan_code_run(bytes_between(c.image, f, std::uint64_t{c.image.base} +
                                                                 c.image.bytes.size()),
                                   f, c.cpu, c.fpu);
    if (run.end == CodeRunEnd::Stopped) continue;
    const bool jmp_target = pass.jmp_targets.contains(f);
    // A JSR target whose run ends in something other than a return gets no alignment walk. It can
    // still be accepted through the code that its short scan runs into.
    const bool trusted = jmp_target || run.end == CodeRunEnd::Return;
    bool landed = false;
    if (trusted) {
      const std::uint32_t g = greatest_below(boundaries, f, c.text_start);
      landed = g % 2 == 0 && g >= c.text_start && !c.blob_starts.contains(g) &&
               !in_sorted_ranges(c.pre_walk_item_extents, g) &&
               gfa_alignment_walk_lands(c, boundaries, g, f);
    }
    const ShortScan scan = short_scan(c, boundaries, f);
    bool accept = landed;
    if (scan.reaches_code) {
      // Running into known code is enough for a JMP target. A JSR target must have landed as well,
      // or meet a return further on, since the call expects to come back.
      accept = jmp_target || landed || return_follows(c, static_cast<std::uint32_t>(scan.stop));
    }
    if (accept) {
      found.code_starts.insert(f);
      insert_sorted(boundaries, f);
    }
  }
  return found;
}

// Follows up to eight instructions of each called routine and understands three forms: popping the
// return address into An, reading a word through it into Dn, and a PEA indexed by both. For a
// four-byte call at 0x1000 followed by the word 6, the pointer moves to 0x1006 and PEA 0(A0,D0.W)
// gives 0x100C, so the data runs from 0x1004 to 0x100C. Anything else ends the attempt without a
// result.
std::vector<GfaInlineData> find_gfa_inline_data(const GfaDispatchContext& c) {
  std::vector<GfaInlineData> found;
  for_each_a6_call(c, [&](std::uint32_t t, const m::DecodedInstruction& call, std::int16_t d) {
    if (call.mnemonic_class != m::MnemonicClass::Jsr || resolve_gfa_a6_routine(c, d)) return;
    const auto e = target_of(c, d);
    if (!e || !in_text(c, *e)) return;
    const std::uint64_t a = std::uint64_t{t} + call.length;
    if (a >= c.text_end || a % 2 != t % 2) return;
    const auto ret = static_cast<std::uint32_t>(a);

    // An empty entry means that the register's value is unknown; a later step that needs it gives
    // up.
    std::array<std::optional<std::uint32_t>, 8> an{};
    std::array<std::optional<std::uint32_t>, 8> dn{};
    bool popped = false;
    std::uint64_t pos = *e;
    for (int step = 0; step < kSimulatedInstructions; ++step) {
      const auto insn = decode_at(c, pos);
      if (!insn || !valid(*insn)) return;
      const m::Operand& src = insn->operands[0];
      const m::Operand& dst = insn->operands[1];
      if (insn->mnemonic_class == m::MnemonicClass::Movea && insn->size == m::InstructionSize::longword() &&
          src.is<m::AddrPostInc>() && src.get<m::AddrPostInc>()->reg == 7 &&
          dst.is<m::AddrReg>()) {
        // Only the first longword popped is the return address. Further ones belong to the
        // caller's stack, so their registers become unknown.
        an[dst.get<m::AddrReg>()->reg & 7] = popped ? std::nullopt : std::optional(ret);
        popped = true;
      } else if (insn->mnemonic_class == m::MnemonicClass::Move && insn->size == m::InstructionSize::word() &&
                 src.is<m::AddrPostInc>() && dst.is<m::DataReg>() &&
                 an[src.get<m::AddrPostInc>()->reg & 7]) {
        // Taken by reference, because the post-increment must be seen by later steps: a second
        // read gets the next word, and the PEA counts from behind the words read.
        auto& pointer = an[src.get<m::AddrPostInc>()->reg & 7];
        const auto word = vq::read_be16(
            bytes_between(c.image, *pointer, std::uint64_t{*pointer} + 2), 0);
        if (!word) return;
        dn[dst.get<m::DataReg>()->reg & 7] = *word;
        pointer = *pointer + 2;
      } else if (insn->mnemonic_class == m::MnemonicClass::Pea && src.is<m::AddrIdx>()) {
        const auto& idx = *src.get<m::AddrIdx>();
        if (idx.an > 7 || idx.idx.suppressed || idx.idx.kind != 0 || idx.idx.size != 0 ||
            idx.idx.scale != 1 || idx.outer || idx.indirect || !an[idx.an] || !dn[idx.idx.reg & 7]) {
          return;
        }
        // The index is the low word taken as signed, so a stored 0xFFFE moves the result two bytes
        // back.
        const auto index = static_cast<std::int16_t>(*dn[idx.idx.reg & 7]);
        const std::int64_t x = std::int64_t{*an[idx.an]} + index + idx.disp;
        // The new return address must lie past the old one, by at most 256 bytes, and inside TEXT.
        // An equal address means that nothing was skipped and is not recorded.
        if (x > std::int64_t{ret} && x - std::int64_t{ret} <= std::int64_t{kMaxInlineData} &&
            x < std::int64_t{c.text_end}) {
          found.push_back({t, ret, static_cast<std::uint32_t>(x)});
        }
        return;
      } else {
        return;
      }
      pos += insn->length;
    }
  });
  return found;
}

GfaDispatchProduct run_gfa_dispatch_pass(const GfaDispatchInputs& in) {
  GfaDispatchProduct made;
  // Outside dispatch mode, or without an image, the product stays empty and none of the input
  // pointers are read.
  if (!in.dispatch_mode || !in.image_loaded) return made;

  // One bit per TEXT byte: a node per instruction start would cost more
  // than the pass itself on a large TEXT.
  AddressSet flow_insn_starts(in.text_start, in.text_end > in.text_start ? in.text_end - in.text_start : 0);
  flow_insn_starts.insert(in.flow_insn_list.begin(), in.flow_insn_list.end());
  const auto named_addresses = collect_named_addresses(in.labelling_symbols, false);
  std::vector<std::uint32_t> relocations(in.relocations.begin(), in.relocations.end());
  std::sort(relocations.begin(), relocations.end());
  relocations.erase(std::unique(relocations.begin(), relocations.end()), relocations.end());
  // The relocations are kept in two shapes: the sorted list answers whether one lies within a
  // range, the set whether one lies at a given address.
  const AddressSet relocation_set(relocations.begin(), relocations.end());
  std::vector<std::uint32_t> label_addresses(in.auto_labels->begin(), in.auto_labels->end());
  for (const auto& s : in.label_symbols) label_addresses.push_back(s.value);
  std::sort(label_addresses.begin(), label_addresses.end());
  label_addresses.erase(std::unique(label_addresses.begin(), label_addresses.end()),
                        label_addresses.end());
  std::vector<std::uint32_t> routine_hits;
  for (const auto& hit : in.routine_hits) routine_hits.push_back(hit.first);

  // The context borrows the local lists and sets built above, so it must not outlive this
  // function.
  const GfaDispatchContext context{
      .flow_insn_list = in.flow_insn_list,
      .flow_insn_starts = flow_insn_starts,
      .image = CodeImage{in.text_start, in.image},
      .text_start = in.text_start,
      .text_end = in.text_end,
      .basepage_offset = gfa_basepage_offset(in.kind),
      .a6_base = in.a6_base,
      .user_code_start = in.user_code_start,
      .cpu = in.cpu,
      .fpu = in.fpu,
      .blob_starts = *in.blob_starts,
      .code_targets = *in.code_targets,
      .pre_walk_item_extents = in.item_extents,
      // The data item extents depend only on the blob starts, the walked
      // runs, the candidates, the boundaries, the code targets and the data
      // ranges, none of which changed since the pre-walk set-up computed
      // them: computing them again would give the same list.
      .gfa_item_extents = in.item_extents,
      .relocations = relocations,
      .relocation_set = relocation_set,
      .label_addresses = label_addresses,
      .routine_hits = routine_hits,
      .named_addresses = named_addresses,
  };
  made.code = find_gfa_dispatch_code(context);
  made.inline_data = find_gfa_inline_data(context);

  // The data behind each call becomes a data item with a label at both ends,
  // so the walk lists it as data and resumes decoding after it.
  std::vector<std::uint32_t> ends;
  for (const auto& data : made.inline_data) {
    made.inline_data_labels.push_back(data.start);
    ends.push_back(data.end);
    // The span begins at the call, not at the data, so it takes in the JSR together with the bytes
    // that its routine skips.
    made.inline_data_spans.emplace_back(data.call, data.end);
  }
  std::sort(ends.begin(), ends.end());
  // The labels are two groups: the data starts in the order of the calls, then the ends in
  // ascending order.
  made.inline_data_labels.insert(made.inline_data_labels.end(), ends.begin(), ends.end());
  return made;
}

}  // namespace zuviz
