#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <unordered_set>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/relax.hpp"

namespace vq::assembler {

namespace {

using namespace relax_rules;

[[noreturn]] void inconsistent(std::string_view what) { assembler_internal_stop(what); }

struct Place {
  std::uint32_t marker = 0;
  std::int32_t item = -1;  // -1: the end of the run
  std::uint32_t into = 0;  // bytes from the start of the item
};

struct ItemAt {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t marker = 0;
  std::int32_t index = 0;
};

// The tape's places by section and location, built once per call.
class Places {
 public:
  explicit Places(const LayoutTape& tape) {
    std::vector<std::uint64_t> run_size(tape.markers.size(), 0);
    for (std::size_t i = 0; i < tape.items.size(); ++i) {
      const TapeItem& it = tape.items[i];
      if (it.marker >= tape.markers.size()) inconsistent("layout tape: an item names a marker that does not exist");
      const std::uint8_t key = dest_key(it.dest);
      exact_[pack(key, it.offset)] = Place{it.marker, static_cast<std::int32_t>(i), 0};
      by_key_[key].push_back({it.offset, it.size, it.marker, static_cast<std::int32_t>(i)});
      run_size[it.marker] += it.size;
    }
    for (std::size_t m = 0; m < tape.markers.size(); ++m) {
      const TapeMarker& mk = tape.markers[m];
      const auto end = static_cast<std::uint32_t>(mk.start + run_size[m]);
      exact_[pack(dest_key(mk.dest), end)] = Place{static_cast<std::uint32_t>(m), -1, 0};
    }
    for (auto& [key, list] : by_key_) {
      std::stable_sort(list.begin(), list.end(), [](const ItemAt& a, const ItemAt& b) { return a.offset < b.offset; });
    }
  }

  std::optional<Place> place(std::uint8_t key, std::uint32_t location) const {
    if (const auto it = exact_.find(pack(key, location)); it != exact_.end()) return it->second;
    const auto list = by_key_.find(key);
    if (list == by_key_.end()) return std::nullopt;
    const std::vector<ItemAt>& items = list->second;
    auto at = std::upper_bound(items.begin(), items.end(), location,
                               [](std::uint32_t loc, const ItemAt& i) { return loc < i.offset; });
    while (at != items.begin()) {
      --at;
      if (at->size == 0) continue;
      if (location - at->offset < at->size) return Place{at->marker, at->index, location - at->offset};
      return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  static std::uint64_t pack(std::uint8_t key, std::uint32_t location) { return std::uint64_t{key} << 32 | location; }
  std::unordered_map<std::uint64_t, Place> exact_;
  std::unordered_map<std::uint8_t, std::vector<ItemAt>> by_key_;
};

// A definition on the tape: a label, or an equate record.
struct Definition {
  std::uint32_t stamp = 0;
  const TapeLabel* label = nullptr;
  const TapeEquate* equate = nullptr;
};

// The labels and equates of the tape by name, each name's list in stamp
// order.
class Definitions {
 public:
  explicit Definitions(const LayoutTape& tape) : tape_(tape) {
    for (const TapeLabel& l : tape_pass_labels(tape)) {
      by_name_[std::string(tape_name(tape, l.name_start, l.name_length))].push_back({l.name_start, &l, nullptr});
    }
    for (const TapeEquate& e : tape.equates) {
      by_name_[std::string(tape_name(tape, e.name_start, e.name_length))].push_back({e.stamp, nullptr, &e});
    }
    for (auto& [name, list] : by_name_) {
      std::stable_sort(list.begin(), list.end(), [](const Definition& a, const Definition& b) { return a.stamp < b.stamp; });
    }
  }

  // The newest definition of the name recorded before the stamp.
  std::optional<Definition> before(std::string_view name, std::uint32_t stamp) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    const auto& list = it->second;
    auto at = std::lower_bound(list.begin(), list.end(), stamp,
                               [](const Definition& d, std::uint32_t s) { return d.stamp < s; });
    if (at == list.begin()) return std::nullopt;
    return *(at - 1);
  }

  // The first label of the name recorded after the stamp: what a forward
  // reference to a label names.
  const TapeLabel* label_after(std::string_view name, std::uint32_t stamp) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return nullptr;
    const auto& list = it->second;
    for (auto at = std::lower_bound(list.begin(), list.end(), stamp,
                                    [](const Definition& d, std::uint32_t s) { return d.stamp < s; });
         at != list.end(); ++at) {
      if (at->label != nullptr) return at->label;
    }
    return nullptr;
  }

  std::string_view name_of(const EquateTerm& t) const {
    return tape_name(tape_, t.marker_or_name_start, t.location_or_name_length);
  }

 private:
  const LayoutTape& tape_;
  NameMap<std::vector<Definition>> by_name_;
};

// Where a name leads on the tape: a section location, or nowhere.
struct TapeTarget {
  SectionDest dest;
  std::uint32_t value = 0;
};

// What each equate leads to, once walked: every equate of a chain leads
// where the chain ends.
using FollowMemo = std::unordered_map<const TapeEquate*, std::optional<TapeTarget>>;

std::optional<TapeTarget> follow(const Definitions& defs, std::string_view name, std::uint32_t stamp,
                                 FollowMemo& memo) {
  // An equate that names another name is followed to that name's
  // definition before the equate; a cycle ends unresolved.
  std::vector<const TapeEquate*> chain;
  std::unordered_set<const TapeEquate*> visited;
  std::string current(name);
  const auto settle = [&](std::optional<TapeTarget> result) {
    for (const TapeEquate* e : chain) memo[e] = result;
    return result;
  };
  for (;;) {
    const auto d = defs.before(current, stamp);
    if (!d && chain.empty()) {
      // Nothing of the name before the reference: a label defined further
      // on is its target, so forward branches relax like backward ones.
      if (const TapeLabel* later = defs.label_after(current, stamp)) {
        return TapeTarget{later->dest, static_cast<std::uint32_t>(later->value)};
      }
    }
    if (!d) return settle(std::nullopt);
    if (d->label != nullptr) return settle(TapeTarget{d->label->dest, static_cast<std::uint32_t>(d->label->value)});
    const TapeEquate& e = *d->equate;
    if (const auto known = memo.find(&e); known != memo.end()) return settle(known->second);
    if (!visited.insert(&e).second) return settle(std::nullopt);
    chain.push_back(&e);
    const bool plain = e.c1 == 1 && e.term2.kind == kEquateTermNone && e.constant == 0;
    if (!plain) return settle(std::nullopt);
    if (e.term1.kind >= 0) {
      return settle(TapeTarget{SectionDest{static_cast<std::uint16_t>(e.term1.kind), e.term1.extra},
                               e.term1.location_or_name_length});
    }
    if (e.term1.kind != kEquateTermName) return settle(std::nullopt);
    current = std::string(defs.name_of(e.term1));
    stamp = e.stamp;
  }
}

const AsmSymbol* absolute_symbol(const AsmSymbolTable& symbols, std::string_view name) {
  const AsmSymbol* s = find_symbol(symbols, name);
  if (s == nullptr || s->section.tag != SymbolSection::kAbsolute || s->provisional) return nullptr;
  return s;
}

std::string_view pooled(std::string_view pool, const NameRef& r) {
  if (r.present == 0) return {};
  if (std::uint64_t{r.start} + r.length > pool.size()) inconsistent("a fixup name lies outside the pool");
  return pool.substr(r.start, r.length);
}

bool same_site(const Fixup& f, SectionDest d) {
  return f.site_code == d.kind && (d.kind != 3 || f.site_index == d.extra);
}

std::uint8_t site_key(const Fixup& f) { return dest_key(f.site_code, f.site_index); }

void become_place(Fixup& f, const Place& p) {
  f.target_kind = 1;
  f.target_marker = p.marker;
  f.target_item = p.item;
  f.addend += p.into;
}

std::int32_t as_i32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

void clamp_rung(Fixup& f) {
  if (f.floor > f.ceil) inconsistent(fmt::format("min > max. min = {}, max = {}", f.floor, f.ceil));
  f.rung = std::clamp(f.rung, f.floor, f.ceil);
}

void resolve_numeric_local(Fixup& f, const TapeItem& item, std::span<const NumericLocalDefinition> defs,
                           const LayoutTape& tape, const Places& places) {
  const NumericLocalDefinition* hit = nullptr;
  for (const NumericLocalDefinition& d : defs) {
    if (d.number != f.local_number || !same_site(f, d.dest)) continue;
    if (f.ref_kind == 1) {
      if (d.location > item.offset) {
        hit = &d;
        break;
      }
    } else if (d.location <= item.offset) {
      hit = &d;  // the last one wins
    }
  }
  if (hit == nullptr) return;
  f.target_value = hit->location;
  if (hit->item_count >= 0 && static_cast<std::uint64_t>(hit->item_count) < tape.items.size()) {
    const TapeItem& at = tape.items[static_cast<std::size_t>(hit->item_count)];
    if (at.offset == hit->location && same_dest(at.dest, hit->dest)) {
      f.target_kind = 1;
      f.target_marker = at.marker;
      f.target_item = static_cast<std::int32_t>(hit->item_count);
      return;
    }
  }
  if (const auto p = places.place(dest_key(hit->dest), hit->location)) {
    f.target_kind = 1;
    f.target_marker = p->marker;
    f.target_item = p->item;
    f.addend += p->into;
  }
}

void resolve_value_rule(Fixup& f, std::string_view pool, const AsmSymbolTable& symbols) {
  std::int64_t value = 0;
  for (const NameRef* r : {&f.name1, &f.name3}) {
    if (r->present == 0) continue;
    const AsmSymbol* s = absolute_symbol(symbols, pooled(pool, *r));
    if (s == nullptr) {
      f.rung = f.fallback_rung;
      return;
    }
    value += as_i32(s->value);
  }
  if (f.name2.present != 0) {
    const AsmSymbol* s = absolute_symbol(symbols, pooled(pool, f.name2));
    if (s == nullptr) {
      f.rung = f.fallback_rung;
      return;
    }
    value -= as_i32(s->value);
  }
  if (f.scale_enabled != 0) {
    if (f.scale.divisor == 0) inconsistent("a scaled relaxable value divides by 0");
    value = value * as_i32(f.scale.multiplier) + as_i32(f.scale.offset);
    if (f.scale.divisor != 1) value /= as_i32(f.scale.divisor);
  }
  const RelaxRule& rule = *f.relax_rule;
  if (f.last_rung_for_value != 0 && !rule.forms.empty()) {
    f.rung = static_cast<std::uint32_t>(rule.forms.size() - 1);
  } else {
    f.rung = first_fitting_rung(rule, value + as_i32(f.addend)).value_or(f.emitted_rung);
  }
}

void resolve_movem_split(Fixup& f, std::string_view pool, const AsmSymbolTable& symbols) {
  const AsmSymbol* s = absolute_symbol(symbols, pooled(pool, f.name1));
  f.rung = f.emitted_rung;
  if (s == nullptr) return;
  const auto mask = static_cast<std::uint16_t>(s->value + f.addend);
  const int bits = std::popcount(mask);
  if (mask != 0 && bits <= 2 && (mask & 0xFF) == 0) f.rung = bits == 1 ? 0 : 1;
}

// A distance reference to a name the tape does not place in the item's own
// section: the symbol table decides.
void resolve_from_symbols(Fixup& f, std::string_view name, const AsmSymbolTable& symbols) {
  const AsmSymbol* s = absolute_symbol(symbols, name);
  if (s == nullptr) {
    f.rung = f.fallback_rung;
    return;
  }
  const std::int64_t v = std::int64_t{as_i32(s->value)} + as_i32(f.addend);
  const RelaxRule* rule = f.relax_rule;
  if (rule == &kAbsToPcrel) {
    if (f.no_abs_form != 0 || f.abs_short_ok == 0) {
      f.rung = f.fallback_rung;
    } else {
      f.rung = first_fitting_rung(*rule, v).value_or(static_cast<std::uint32_t>(rule->forms.size() - 1));
    }
  } else if (rule == &kJsrToBsr || rule == &kJmpToBranch) {
    f.rung = f.abs_short_ok != 0 && v >= -32768 && v <= 32767 ? 1 : f.fallback_rung;
  } else {
    f.rung = f.fallback_rung;
  }
}

void resolve_distance(Fixup& f, const TapeItem& item, std::string_view pool, const AsmSymbolTable& symbols,
                      const Definitions& defs, FollowMemo& memo, const Places& places, bool gas, bool raw) {
  if (f.name2.present != 0) {
    const AsmSymbol* a = f.name1.present != 0 ? find_symbol(symbols, pooled(pool, f.name1)) : nullptr;
    const AsmSymbol* b = find_symbol(symbols, pooled(pool, f.name2));
    if (a != nullptr && b != nullptr && same_section(a->section, b->section) && !a->provisional && !b->provisional) {
      f.target_value = a->value - b->value + f.addend;
      f.addend = 0;
      f.name1 = {};
      f.name2 = {};
    } else {
      f.rung = f.fallback_rung;
    }
    return;
  }
  if (f.name3.present != 0) {
    if (const AsmSymbol* third = absolute_symbol(symbols, pooled(pool, f.name3))) {
      f.addend += third->value;
      f.name3 = {};
    } else if (const AsmSymbol* first =
                   f.name1.present != 0 ? absolute_symbol(symbols, pooled(pool, f.name1)) : nullptr) {
      f.addend += first->value;
      f.name1 = f.name3;
      f.name3 = {};
    }
  }
  if (f.name1.present == 0) {
    f.rung = f.fallback_rung;
    return;
  }
  const std::string_view name = pooled(pool, f.name1);
  const std::optional<TapeTarget> target = follow(defs, name, item.def_stamp, memo);
  if (target && same_site(f, target->dest)) {
    f.target_value = target->value;
    const AsmSymbol* s = find_symbol(symbols, name);
    const bool common = s != nullptr && s->common_size.has_value();
    const bool external = symbols.external_names.contains(std::string(name));
    // A branch to a name declared global is a relocation against that name
    // in an object (the linker may place the name elsewhere), which takes a
    // word at least, as one to an external does; a flat image places the
    // label itself, in the word form too.
    const bool exported = s != nullptr && s->global;
    const RelaxRule* rule = f.relax_rule;
    const bool branch = rule == &kJsrToBsr || rule == &kBranch68000 || rule == &kJmpToBranch;
    if (branch && f.floor < f.ceil &&
        ((gas && f.fallback_rung != 0 && f.pin_external == 0 && common) || external || exported)) {
      f.floor = std::max<std::uint32_t>(f.floor, 1);
    }
    if (f.floor < f.ceil && !raw && f.pin_external != 0 && ((gas && common) || external)) {
      f.rung = f.floor = f.ceil = f.fallback_rung = 0;
    }
    if (const auto p = places.place(site_key(f), target->value)) {
      become_place(f, *p);
    } else {
      f.rung = f.fallback_rung;
    }
    return;
  }
  resolve_from_symbols(f, name, symbols);
}

}  // namespace

void resolve_relax_targets(LayoutTape& tape, std::string_view pool, const AsmSymbolTable& symbols,
                           std::span<const NumericLocalDefinition> numeric_locals, bool gas_dialect, bool raw_image) {
  const Places places(tape);
  const Definitions defs(tape);
  FollowMemo memo;
  for (TapeItem& item : tape.items) {
    Fixup& f = item.fixup;
    if (f.target_kind == -1 || f.relax_rule == nullptr) continue;
    const bool named = f.name1.present != 0 || f.name2.present != 0 || f.name3.present != 0;
    if (!named) {
      if (f.ref_kind == 2) {
        if (f.absolute_target == 0) {
          if (const auto p = places.place(site_key(f), f.target_value)) become_place(f, *p);
        }
      } else if (f.ref_kind == 0 || f.ref_kind == 1) {
        resolve_numeric_local(f, item, numeric_locals, tape, places);
      }
    } else if (f.relax_rule == &kMovemPostincSplit && f.name1.present != 0) {
      resolve_movem_split(f, pool, symbols);
    } else if (f.value_rule != 0) {
      resolve_value_rule(f, pool, symbols);
    } else {
      resolve_distance(f, item, pool, symbols, defs, memo, places, gas_dialect, raw_image);
    }
    clamp_rung(f);
  }
}

}  // namespace vq::assembler
