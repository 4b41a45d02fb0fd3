/*
 * Filters, merges and searches sets and lists of 32-bit addresses, decoding instructions at some
 * of them to tell code from data. The plain helpers keep no state between calls. The resumable
 * searches do: the caller holds an AddressCursor or an UnbackedLabelSweep and calls again until
 * nothing comes back, and the position stored there moves only forward. Lists searched by
 * bisection or through a cursor must be ascending, since the early stops rely on that order. Sums
 * that could pass the top of the address space are mostly done in 64 bits.
 */
#include "core/address_set.hpp"
#include "classify/address_sets.hpp"

#include <algorithm>

#include "classify/data_items.hpp"
#include "classify/strings.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace {

// One past the highest address. As a value of the 64-bit sweep position it means finished, and no
// 32-bit label can equal it.
constexpr std::uint64_t kAddressCount = std::uint64_t{0xFFFFFFFFu} + 1;

// The bytes of the section from `a` on; empty outside it.
std::span<const std::uint8_t> bytes_from(const CodeImage& section, std::uint32_t a) {
  // Tested before the subtraction, which is unsigned and would turn an address below the base into
  // a huge offset.
  if (a < section.base) return {};
  const std::uint64_t offset = a - section.base;
  if (offset >= section.bytes.size()) return {};
  return section.bytes.subspan(static_cast<std::size_t>(offset));
}

}  // namespace

// With base 0x10000 and v 0x20, both 0x20 and 0x10020 must be absent; a v at or above the base is
// looked up only as it stands.
bool not_in_set_abs_or_rel(std::uint32_t base, const AddressSet& set, std::uint32_t v) {
  if (set.contains(v)) return false;
  return v >= base || !set.contains(base + v);
}

bool in_member_span(std::span<const std::uint32_t> boundaries, const AddressSet& members,
                    std::uint32_t end, std::uint32_t a) {
  // The first boundary above a, so the one before it starts the piece that holds a. With
  // boundaries 100 and 200, a = 200 belongs to the piece at 200, and a = 99 has no piece at all.
  const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), a);
  if (after == boundaries.begin()) return false;
  if (!members.contains(*(after - 1))) return false;
  return a < (after == boundaries.end() ? end : *after);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> address_value_pairs(
    const std::unordered_map<std::uint32_t, std::uint32_t>& map) {
  return {map.begin(), map.end()};
}

std::vector<AddressSpan> collect_data_item_extents(const AddressSet& starts,
                                                   const DataItemContext& context) {
  std::vector<AddressSpan> spans;
  spans.reserve(starts.size());
  for (const std::uint32_t a : starts) {
    // Every item covers at least one word; at the very top of the address
    // space the span stops at the last address instead of wrapping.
    const std::uint32_t least = a >= 0xFFFFFFFEu ? 0xFFFFFFFFu : a + 2;
    spans.emplace_back(a, std::max(data_item_end(a, context), least));
  }
  std::sort(spans.begin(), spans.end());
  std::vector<AddressSpan> merged;
  for (const auto& span : spans) {
    // Sorted starts make it enough to compare with the last merged span. The strict test joins
    // touching spans, so (10, 14) and (14, 16) become (10, 16); the maximum below keeps the longer
    // end when one span lies inside another.
    if (merged.empty() || merged.back().second < span.first) {
      merged.push_back(span);
    } else {
      merged.back().second = std::max(merged.back().second, span.second);
    }
  }
  return merged;
}

std::unordered_map<std::uint32_t, std::uint32_t> bra_successor_map(
    const std::unordered_map<std::uint32_t, std::uint32_t>& entries, const CodeImage& section,
    vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  auto sorted = address_value_pairs(entries);
  // The hash map's order is unspecified. Sorting makes the result repeatable when two branches
  // share a successor: a 4-byte BRA at 100 and a 2-byte one at 102 both lead to 104, and the value
  // of 102 wins.
  std::sort(sorted.begin(), sorted.end());
  std::unordered_map<std::uint32_t, std::uint32_t> successors;
  for (const auto& [address, value] : sorted) {
    const auto bytes = bytes_from(section, address);
    if (bytes.size() < 2) continue;
    const auto insn = decode_insn_at(bytes, address, cpu, fpu);
    // BRA: a jump by displacement.
    const auto cls = insn.mnemonic_class;
    if (vq::m68k::flow_of(cls) != vq::m68k::FlowKind::Jump || vq::m68k::jumps_by_address(cls)) continue;
    const std::uint32_t step = std::max<std::uint32_t>(insn.length, 2);
    successors.insert_or_assign(address + step, value);
  }
  return successors;
}

std::vector<LabelRecord> stos_line_labels(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> lines, std::uint32_t base) {
  std::vector<LabelRecord> labels;
  labels.reserve(lines.size());
  for (const auto& [offset, line] : lines) {
    labels.push_back(LabelRecord{"LINE_" + std::to_string(line), base + offset + 2,
                                 kStosLineLabelKind, false});
  }
  return labels;
}

std::vector<std::uint16_t> collect_be_words(std::span<const std::uint8_t> bytes,
                                            std::size_t step, std::size_t count) {
  // A step below 2 would read overlapping (or, at 0, endless) chunks.
  if (step < 2) return {};
  // Only whole chunks count: 7 bytes at step 4 give one word, although bytes 4 and 5 could form
  // another. Each whole chunk has at least two bytes, so the read below always finds its word.
  const std::size_t n = std::min(count, bytes.size() / step);
  std::vector<std::uint16_t> words;
  words.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = i * step;
    words.push_back(*vq::read_be16(bytes, at));
  }
  return words;
}

void collect_c_string_starts(std::span<const std::uint32_t> addresses, std::uint32_t lo,
                             std::uint32_t hi, const CodeImage& section,
                             const CodeImage& string_test, AddressSet& starts,
                             std::shared_ptr<const std::vector<std::uint64_t>> shared) {
  // Many addresses may lie in one long printable run: each run is read once.
  PrintableRunCursor runs;
  ProbableStringIndex probable(string_test.base, string_test.bytes, std::move(shared));
  for (const std::uint32_t a : addresses) {
    if (a < lo || a >= hi) continue;
    // The probable-string index is asked only when no terminated run starts at the address in the
    // section; the two tests may look at different images.
    if (terminated_run4_at(section.base, section.bytes, a, runs) || probable.at(a)) {
      starts.insert(a);
    }
  }
}

// For an instruction at 100 of length 6, boundary 104 is passed over when an item starts at 102
// and returned when none starts at 101 to 104. Each boundary looked at is used up, including the
// one that stops the search, so a stopped cursor answers nothing for later instructions either.
std::optional<std::uint32_t> first_boundary_inside_insn(AddressCursor& cursor,
                                                        std::uint32_t start, std::uint32_t length,
                                                        const AddressSet& item_starts) {
  const std::uint64_t end = std::uint64_t{start} + length;
  while (!cursor.stopped && cursor.next < cursor.addresses.size()) {
    const std::uint32_t c = cursor.addresses[cursor.next++];
    if (c >= end) {
      cursor.stopped = true;
      break;
    }
    if (c <= start) return c;
    // c > start here, so c - 1 never wraps; c - 2 and c - 3 are looked up
    // only where they exist.
    const bool near_item = item_starts.contains(c) || item_starts.contains(c - 1) ||
                           (c >= 2 && item_starts.contains(c - 2)) ||
                           (c >= 3 && item_starts.contains(c - 3));
    if (!near_item) return c;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> find_a6_jump_target(AddressCursor& cursor,
                                                 const A6JumpSearch& search) {
  // Capped at the last address, so the cursor always has a stopping value that a 32-bit address
  // can reach.
  const std::uint64_t stop_at = std::min<std::uint64_t>(std::uint64_t{search.limit} + 512,
                                                        0xFFFFFFFFu);
  while (!cursor.stopped && cursor.next < cursor.addresses.size()) {
    const std::uint32_t a = cursor.addresses[cursor.next++];
    if (a >= stop_at) {
      cursor.stopped = true;
      break;
    }
    // Without A6 mode or targets the loop still moves the cursor up to the stopping address before
    // it answers none.
    if (!search.a6_mode || search.targets == nullptr) continue;
    if (search.lower_bound && a < *search.lower_bound) continue;
    const auto insn = decode_at_with_models(search.section, a, search.cpu, search.fpu);
    if (!insn || insn->status != vq::m68k::kStatusComplete || insn->mnemonic_class != vq::m68k::MnemonicClass::Jmp) continue;
    const auto* operand = insn->operands[0].get<vq::m68k::AddrDisp>();
    if (operand == nullptr || operand->an != 6 || operand->disp < 1) continue;
    // Unsigned arithmetic modulo 2^32. Displacement 0x122, A6 base 0, text start 0x10000 and
    // adjustment 256 give 0x10022.
    const std::uint32_t target = static_cast<std::uint32_t>(operand->disp) + search.a6_base +
                                 search.text_start - search.basepage_adjustment;
    if (search.targets->contains(target)) return target;
  }
  return std::nullopt;
}

// Doubt counts in favour of a branch: a site outside the section, a first byte other than $6x or a
// missing displacement word all answer true. A nonzero second byte is itself the short
// displacement; with zero, the next word is, and one unprintable byte in it is enough to pass as a
// branch.
bool reads_as_real_branch(const CodeImage& section, std::uint32_t site) {
  const auto bytes = bytes_from(section, site);
  if (bytes.size() < 2 || (bytes[0] >> 4) != 6) return true;
  if (bytes[1] != 0) return !is_printable_byte(bytes[1]);
  if (bytes.size() < 4) return true;
  const std::uint16_t displacement = *vq::read_be16(bytes, 2);
  if (displacement == 0x4E71 || displacement == 0x4E73 || displacement == 0x4E75) return false;
  return !(is_printable_byte(bytes[2]) && is_printable_byte(bytes[3]));
}

UnbackedLabelSweep::UnbackedLabelSweep(
    const AddressSet& keep1, const AddressSet& keep2, const AddressSet& keep3,
    const std::unordered_map<std::uint32_t, std::uint32_t>& keep_map, const AddressSet& walked,
    const std::unordered_set<ReferencePair, ReferencePairHash>& references,
    const CodeImage& section)
    : keep1_(keep1), keep2_(keep2), keep3_(keep3), walked_(walked), section_(section) {
  map_values_.reserve(keep_map.size());
  for (const auto& entry : keep_map) map_values_.insert(entry.second);
  // Turns the (source, target) pairs round, so that the sources of one label are found by lookup
  // instead of a scan of all references.
  sources_by_target_.reserve(references.size());
  for (const auto& [source, target] : references) sources_by_target_.emplace(target, source);
}

bool UnbackedLabelSweep::is_backed(std::uint32_t label) const {
  if (keep1_.contains(label) || keep2_.contains(label) || keep3_.contains(label) ||
      map_values_.contains(label)) {
    return true;
  }
  // A walked label still needs a branch to it: one reached only by running on from the instruction
  // before is not backed.
  if (!walked_.contains(label)) return false;
  const auto [first, last] = sources_by_target_.equal_range(label);
  for (auto it = first; it != last; ++it) {
    const std::uint32_t source = it->second;
    if (source != 0 && walked_.contains(source) && reads_as_real_branch(section_, source)) {
      return true;
    }
  }
  return false;
}

std::optional<std::uint32_t> extract_unbacked_label(OrderedAddressSet& labels,
                                                    UnbackedLabelSweep& sweep) {
  // Must come before the cast below, which would turn the finished position into address 0 and
  // start the sweep again.
  if (sweep.next_ >= kAddressCount) return std::nullopt;
  for (auto it = labels.lower_bound(static_cast<std::uint32_t>(sweep.next_));
       it != labels.end(); ++it) {
    const std::uint32_t label = *it;
    if (!sweep.is_backed(label)) {
      // The label was copied out because erasing ends the iterator's life. The position is widened
      // first, so removing label 0xFFFFFFFF finishes the sweep instead of wrapping to 0. Labels
      // added later below the position are not looked at.
      sweep.next_ = std::uint64_t{label} + 1;
      labels.erase(it);
      return label;
    }
  }
  sweep.next_ = kAddressCount;
  return std::nullopt;
}

std::optional<std::uint32_t> first_label_inside_item(const OrderedAddressSet& labels,
                                                     std::span<const std::uint32_t> item_starts) {
  for (const std::uint32_t label : labels) {
    // The lowest start that could hold the label inside it, held at 0 for labels below 3. With an
    // item at 100, label 103 searches from 100 and matches, while label 104 searches from 101 and
    // misses it.
    const std::uint32_t from = label >= 3 ? label - 3 : 0;
    const auto it = std::lower_bound(item_starts.begin(), item_starts.end(), from);
    if (it != item_starts.end() && *it < label) return label;
  }
  return std::nullopt;
}

bool has_value_just_before(std::span<const std::uint32_t> sorted, std::uint32_t a) {
  // A value equal to a does not count: for a = 100 only 97, 98 and 99 do.
  const std::uint32_t from = a >= 3 ? a - 3 : 0;
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
  return it != sorted.end() && *it < a;
}

std::vector<std::uint32_t> values_plus_base(std::span<const std::uint32_t> values,
                                            std::uint32_t base) {
  std::vector<std::uint32_t> out;
  out.reserve(values.size());
  // The sum wraps modulo 2^32, which lets a negative displacement point backwards: 0xFFFFFFFC with
  // base 0x1000 gives 0xFFE.
  for (const std::uint32_t v : values) out.push_back(v + base + 2);
  return out;
}

bool any_in_set(std::span<const std::uint32_t> values, const std::set<std::uint32_t>& set) {
  return std::any_of(values.begin(), values.end(),
                     [&](std::uint32_t v) { return set.contains(v); });
}

std::vector<std::uint32_t> sorted_members(const AddressSet& set) {
  // The set hands its members out in ascending order already; one pass fills
  // the list (a range constructor would walk the set twice, once to count).
  std::vector<std::uint32_t> out;
  out.reserve(set.size());
  set.for_each([&out](std::uint32_t a) { out.push_back(a); });
  return out;
}

void set_image_window(AddressSet& set, std::uint32_t start, std::uint32_t end) {
  if (end < start) return;
  // The end is inclusive, hence the added one. In 64 bits a window from 0 to 0xFFFFFFFF has size
  // 2^32 rather than 0.
  set.set_window(start, std::uint64_t{end} - start + 1);
}

void insert_all(std::span<const std::uint32_t> values, AddressSet& set) {
  set.insert(values.begin(), values.end());
}

}  // namespace zuviz
