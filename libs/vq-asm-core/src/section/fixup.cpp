/*
 * Collects the fixups of operands, with their names held in one text pool and referred to by
 * offset and length. The add functions store the names and pass the fixup to capture, which keeps
 * at most two pending, counted by pair_state. set_pending_fixup bypasses that step and starts
 * again with one.
 */
#include <limits>

#include "vq/assembler/section.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

namespace {

// Offsets stay good when the pool grows and moves, which a view would not. A name added twice is
// stored twice.
NameRef pool_append(Assembler& a, std::string_view name) {
  const std::size_t before = a.fixup_names.size();
  if (before + name.size() > std::numeric_limits<std::uint32_t>::max()) {
    assembler_internal_stop("the fixup-name pool outgrew its 32-bit offsets");
  }
  a.fixup_names.append(name);
  return NameRef{1, static_cast<std::uint32_t>(before), static_cast<std::uint32_t>(name.size())};
}

// The site index counts only for site code 3; for other codes, equal codes are enough.
bool same_site(const Fixup& x, const Fixup& y) {
  return x.site_code == y.site_code && (x.site_code != 3 || x.site_index == y.site_index);
}

// A second fixup joins the first only if it comes from the same site. Otherwise the first stays
// pending alone, and once two are held the pair stays as it is.
void capture(Assembler& a, Fixup fixup) {
  const std::uint32_t s = a.pair_state;
  a.pair_state = kPairIdle;
  switch (s) {
    case kPairIdle:
      a.pending_fixups[0] = fixup;
      a.pair_state = kPairOne;
      return;
    case kPairOne:
      if (same_site(fixup, a.pending_fixups[0])) {
        // The second reference starts a tape item of its own, at the bytes
        // not yet emitted.
        fixup.pc_bias = 0;
        a.pair_offset = section_offset(a);
        a.pending_fixups[1] = fixup;
        a.pair_state = kPairTwo;
      } else {
        a.pair_state = kPairOne;
      }
      return;
    default: a.pair_state = kPairTwo; return;
  }
}

}  // namespace

void add_named_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> name) {
  if (name) fixup.name1 = pool_append(a, *name);
  capture(a, fixup);
}

void add_local_named_fixup(Assembler& a, Fixup fixup, std::string_view scope, std::string_view name, bool dotted_l) {
  const auto [start, end] = append_local_name_to_pool(a, scope, name, dotted_l);
  fixup.name1 = NameRef{1, start, end - start};
  capture(a, fixup);
}

// The slot gives the second name's role: name2 is subtracted, while name3 in add_global_sum_fixup
// is added.
void add_difference_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> minuend,
                          std::string_view subtrahend) {
  if (minuend) fixup.name1 = pool_append(a, *minuend);
  fixup.name2 = pool_append(a, subtrahend);
  capture(a, fixup);
}

void add_global_sum_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> first, std::string_view second) {
  if (first) fixup.name1 = pool_append(a, *first);
  fixup.name3 = pool_append(a, second);
  capture(a, fixup);
}

void set_pending_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> name) {
  if (name) fixup.name1 = pool_append(a, *name);
  a.pending_fixups[0] = fixup;
  a.pair_state = kPairOne;
}

// Returns a half-open range: five characters added at offset 10 give {10, 15}.
std::pair<std::uint32_t, std::uint32_t> append_local_name_to_pool(Assembler& a, std::string_view scope,
                                                                  std::string_view name, bool dotted_l) {
  a.qualify_scratch.clear();
  append_qualified_local_name(scope, name, dotted_l, a.qualify_scratch);
  const NameRef ref = pool_append(a, a.qualify_scratch);
  return {ref.start, ref.start + ref.length};
}

// The view lasts only until the pool next grows.
std::string_view fixup_name(const Assembler& a, const NameRef& ref) {
  if (ref.present == 0) return {};
  if (std::uint64_t{ref.start} + ref.length > a.fixup_names.size()) {
    assembler_internal_stop("a fixup name lies outside the pool of this pass");
  }
  return std::string_view(a.fixup_names).substr(ref.start, ref.length);
}

}  // namespace vq::assembler
