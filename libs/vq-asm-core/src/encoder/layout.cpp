/*
 * Settles the sizes of branches and reservations on the tape that pass 1 recorded, then runs the
 * final pass and checks it against that layout. relax_layout solves the sizes, derives the
 * addresses of labels, numeric labels and equates from them, and goes round again while a deferred
 * reservation still changes size. Symbol values, numeric labels and tape items are updated in
 * place in the Assembler. When nothing changes any more, run_final_stage takes a snapshot of that
 * state, resets what the pass builds anew, runs it and compares the results. A mismatch ends with
 * false, so no object is emitted with labels that moved.
 */
#include "vq/assembler/layout.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <vector>

#include "vq/assembler/debug_line.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/passes.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/assembler/tape_checks.hpp"

namespace vq::assembler {

namespace {

// Appended to messages about broken internal agreement between the passes, not to errors in the
// source.
constexpr std::string_view kReportSuffix = " (if this was not triggered by a local change, please report the input)";

// The span is 0 to 0, because such a failure belongs to no single place in the source.
void internal(Assembler& a, DiagnosticSink& sink, std::string message) {
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::None, a.source_name, 0, 0, std::move(message)));
}

// The section goes above bit 32 and the offset below it, so equal offsets in different sections
// stay apart: section 1 at 0x10 gives 0x100000010.
std::uint64_t location_key(std::uint8_t section, std::uint32_t offset) {
  return (std::uint64_t{section} << 32) | offset;
}

// Every section key the tape and the records name must be formable; a
// source with more named sections than keys is refused, not stopped on.
bool keys_formable(const Assembler& a) {
  // Destinations of kind 3 carry the index of a named section in extra; other kinds need no limit.
  // This check has to pass before dest_key is used, as its result indexes tables of 3 +
  // kMaxNamedSections entries.
  const auto ok = [](SectionDest d) { return d.kind != 3 || d.extra < kMaxNamedSections; };
  const LayoutTape& t = a.tape;
  for (const TapeItem& i : t.items) {
    if (!ok(i.dest)) return false;
  }
  for (const TapeMarker& m : t.markers) {
    if (!ok(m.dest)) return false;
  }
  for (const TapeLabel& l : t.labels) {
    if (!ok(l.dest)) return false;
  }
  for (const NumericLabelRecord& r : a.exec.numeric_labels) {
    // A numeric label that was not placed is given no key later on, so its destination does not
    // matter here.
    if (r.placed && !ok(r.dest)) return false;
  }
  // The count may equal the limit, since the highest index is then one below it.
  return a.named_sections.size() <= kMaxNamedSections;
}

// A limit from the options wins over the bound computed from the tape. Since that bound depends on
// the tape, relax_layout asks again after a reservation has grown.
std::uint64_t iteration_limit(const Assembler& a) {
  return a.options.relax_pass_limit.value_or(relax_iteration_bound(a.tape));
}

// Keeps the order of the records. A label that was not placed gets item index -1, as it belongs to
// no point of the tape.
std::vector<NumericLocalDefinition> numeric_definitions(const Assembler& a) {
  std::vector<NumericLocalDefinition> out;
  out.reserve(a.exec.numeric_labels.size());
  for (const NumericLabelRecord& r : a.exec.numeric_labels) {
    out.push_back({r.dest, r.number, r.value, r.placed ? static_cast<std::int64_t>(r.item_index) : -1});
  }
  return out;
}

// One round's layout: the size, run-relative offset and address of every
// item, and the start and size of every run.
struct Layout {
  // sizes and offsets are indexed by tape item, starts and run_sizes by marker, that is, by run.
  // The two kinds of index must not be mixed.
  std::vector<std::int32_t> sizes;
  std::vector<std::uint32_t> offsets;
  std::vector<std::int32_t> starts;
  std::vector<std::uint32_t> run_sizes;
  std::unordered_map<std::uint64_t, std::size_t> items_at;  // (key, pass-1 location) -> last item there
  std::unordered_map<std::uint64_t, std::size_t> run_ends;  // (key, pass-1 end) -> run

  // Offsets count from the start of the item's own run, so the start of that run has to be added
  // to get an address.
  std::uint32_t address(const LayoutTape& t, std::size_t item) const {
    return static_cast<std::uint32_t>(starts[t.items[item].marker]) + offsets[item];
  }
  std::uint32_t run_end(std::size_t run) const { return static_cast<std::uint32_t>(starts[run]) + run_sizes[run]; }
};

// Turns the solver's choices into sizes, the sizes into run starts, and sums the offsets item by
// item. Items of 4, 2 and 6 bytes in a run that starts at 0x100 get offsets 0, 4 and 6, and the
// run ends at 0x10C.
Layout lay_out(const LayoutTape& t, std::span<const std::uint32_t> choices, std::span<const std::uint32_t> pass1) {
  Layout l;
  l.sizes = layout_tape(t, choices);
  std::vector<std::uint32_t> sizes(l.sizes.begin(), l.sizes.end());
  l.starts = segment_starts(t, sizes);
  l.run_sizes.assign(t.markers.size(), 0);
  l.offsets.resize(t.items.size());
  std::vector<std::uint32_t> pass1_run(t.markers.size(), 0);
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    const TapeItem& item = t.items[i];
    // The offset is the run's size so far, so it must be read before the item's own size is added.
    l.offsets[i] = l.run_sizes[item.marker];
    l.run_sizes[item.marker] += static_cast<std::uint32_t>(l.sizes[i]);
    // The old sizes are summed alongside the new ones, because run ends are looked up by their
    // pass-1 location and not by the relaxed one.
    pass1_run[item.marker] += pass1[i];
    // When several items share a pass-1 offset, as after an item of size zero, the last one
    // replaces the others in the map.
    l.items_at.insert_or_assign(location_key(dest_key(item.dest), item.offset), i);
  }
  for (std::size_t m = 0; m < t.markers.size(); ++m) {
    const TapeMarker& marker = t.markers[m];
    l.run_ends.insert_or_assign(location_key(dest_key(marker.dest), marker.start + pass1_run[m]), m);
  }
  return l;
}

// name is a view into the tape's names, and position is where the name starts. EquateResolver
// compares that position with an equate's stamp to tell which of the two came first.
struct RelaxedLabel {
  std::string_view name;
  std::uint32_t position = 0;
  std::uint32_t value = 0;
};

// Walks items and labels side by side, which needs the labels in order of rising item_count. A
// label with item_count 2 comes after items 0 and 1, so it is placed before item 2 adds its size.
std::vector<RelaxedLabel> relaxed_labels(const LayoutTape& t, const Layout& l) {
  const std::span<const TapeLabel> labels = tape_pass_labels(t);
  std::vector<RelaxedLabel> out;
  out.reserve(labels.size());
  std::vector<std::uint32_t> running(t.markers.size(), 0);
  std::size_t next = 0;
  const auto place = [&](const TapeLabel& label, std::uint32_t value) {
    out.push_back({tape_name(t, label.name_start, label.name_length), label.name_start, value});
  };
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    while (next < labels.size() && labels[next].item_count <= i) {
      const TapeLabel& label = labels[next++];
      place(label, static_cast<std::uint32_t>(l.starts[label.marker]) + running[label.marker]);
    }
    running[t.items[i].marker] += static_cast<std::uint32_t>(l.sizes[i]);
  }
  // Labels left over stand behind the last item, where the address is simply the end of their run.
  for (; next < labels.size(); ++next) place(labels[next], l.run_end(labels[next].marker));
  return out;
}

// The relaxed address of a pass-1 location: the item recorded for it, the
// last item that began there, or the end of the run that ended there.
// `item` past the tape: no item was recorded.
std::optional<std::uint32_t> relaxed_location(const LayoutTape& t, const Layout& l, SectionDest dest,
                                              std::uint32_t location, std::size_t item) {
  // Compares section keys rather than destinations, so that the same key serves the direct check
  // and both map lookups.
  const std::uint8_t key = dest_key(dest);
  // The recorded item is believed only if its section and pass-1 offset both match. Otherwise the
  // maps decide, items before run ends, since a run end may also be the location of an item that
  // follows.
  if (item < t.items.size() && dest_key(t.items[item].dest) == key && t.items[item].offset == location) {
    return l.address(t, item);
  }
  if (const auto it = l.items_at.find(location_key(key, location)); it != l.items_at.end()) {
    return l.address(t, it->second);
  }
  if (const auto it = l.run_ends.find(location_key(key, location)); it != l.run_ends.end()) {
    return l.run_end(it->second);
  }
  return std::nullopt;
}

// position is the stamp of the definition that gave the value, kept so that operand can tell
// whether a label of the same name came later.
struct EquateValue {
  std::uint32_t position = 0;
  std::uint32_t value = 0;
};

// Answers what a name or a location is worth at a given place in the source. Equates have to be
// entered in tape order, so that the table holds just those that came before the one being
// computed.
class EquateResolver {
 public:
  // Keeps pointers into labels and references to the assembler and the layout. All three must
  // outlive the resolver, and the label list must not be changed while it is in use.
  EquateResolver(const Assembler& a, const Layout& l, std::span<const RelaxedLabel> labels) : a_(a), l_(l) {
    for (const RelaxedLabel& label : labels) by_name_[std::string(label.name)].push_back(&label);
  }

  // The last label of the name below the position, and whether one comes
  // after it.
  const RelaxedLabel* label_before(std::string_view name, std::uint32_t position) const {
    // The loop keeps overwriting its find, so the result is the last match in tape order. With
    // labels of one name at 10 and 50, position 40 finds the first and position 60 the second.
    const auto it = by_name_.find(std::string(name));
    if (it == by_name_.end()) return nullptr;
    const RelaxedLabel* found = nullptr;
    for (const RelaxedLabel* label : it->second) {
      if (label->position < position) found = label;
    }
    return found;
  }
  // A label that comes later holds the symbol's final value, so an equate before it must not write
  // its own over it.
  bool shadowed(std::string_view name, std::uint32_t position) const {
    const auto it = by_name_.find(std::string(name));
    if (it == by_name_.end()) return false;
    for (const RelaxedLabel* label : it->second) {
      if (label->position > position) return true;
    }
    return false;
  }

  // Works out one operand of an equate. A name takes the label or the equate before the position,
  // whichever came later, then the symbol table, then 0. A location goes through relaxed_location
  // first.
  std::uint32_t operand(const EquateTerm& term, std::uint32_t position) const {
    const LayoutTape& t = a_.tape;
    if (term.kind == kEquateTermName) {
      const std::string_view name = tape_name(t, term.marker_or_name_start, term.location_or_name_length);
      const RelaxedLabel* label = label_before(name, position);
      if (const auto it = equates_.find(std::string(name)); it != equates_.end()) {
        // The label came after the last entered equate of this name, so it is the definition in
        // force at this position.
        if (label != nullptr && it->second.position < label->position) return label->value;
        return it->second.value;
      }
      if (label != nullptr) return label->value;
      const AsmSymbol* symbol = find_symbol(a_.symbols, name);
      return symbol != nullptr ? symbol->value : 0;
    }
    const SectionDest dest{static_cast<std::uint16_t>(term.kind), term.extra};
    if (const auto v = relaxed_location(t, l_, dest, term.location_or_name_length, term.item_count)) return *v;
    // The end of the operand's section.
    std::uint32_t end = term.location_or_name_length;
    // The last run of the section wins, since each match overwrites the one before. If the section
    // has no run, the pass-1 location is used unchanged.
    for (std::size_t m = 0; m < t.markers.size(); ++m) {
      if (same_dest(t.markers[m].dest, dest)) end = l_.run_end(m);
    }
    return end;
  }

  // Enter an equate after its operands are computed. An equate that builds on its own name then
  // reads the earlier value and not the one being defined.
  void enter(std::string_view name, EquateValue value) { equates_.insert_or_assign(std::string(name), value); }

 private:
  const Assembler& a_;
  const Layout& l_;
  std::unordered_map<std::string, std::vector<const RelaxedLabel*>> by_name_;
  std::unordered_map<std::string, EquateValue> equates_;
};

// Gives write access to a symbol, or null when the table has no such name. Callers treat a null as
// an internal error where they have a value to store.
AsmSymbol* symbol_named(Assembler& a, std::string_view name) {
  const auto it = a.symbols.symbols.find(std::string(name));
  return it == a.symbols.symbols.end() ? nullptr : &it->second;
}

// Gives the deferred encodings the addresses they have under the relaxed layout. One cursor moves
// along the tape and does not turn back, so the records must come in the order of their place on
// it.
void refresh_deferred_encodings(Assembler& a, const Layout& l) {
  const LayoutTape& t = a.tape;
  const std::span<const TapeLabel> labels = tape_pass_labels(t);
  std::vector<std::uint32_t> running(t.markers.size(), 0);
  // Both tables are indexed by dest_key, which keys_formable has bounded before any layout work
  // starts.
  std::vector<std::uint32_t> section_running(3 + kMaxNamedSections, 0);
  std::vector<std::int64_t> last_run(3 + kMaxNamedSections, -1);
  std::size_t cursor = 0;
  // Adds the passed items to their runs and remembers which run of each section received an item
  // last, as that is where the section currently grows.
  const auto advance = [&](std::size_t to) {
    for (; cursor < to && cursor < t.items.size(); ++cursor) {
      const TapeItem& item = t.items[cursor];
      running[item.marker] += static_cast<std::uint32_t>(l.sizes[cursor]);
      last_run[dest_key(item.dest)] = item.marker;
    }
  };
  const auto here = [&](SectionDest dest) -> std::uint32_t {
    const std::int64_t run = last_run[dest_key(dest)];
    // The section has no item yet, so its address is the start of its first run, or 0 when it has
    // no run at all.
    if (run < 0) {
      for (std::size_t m = 0; m < t.markers.size(); ++m) {
        if (same_dest(t.markers[m].dest, dest)) return static_cast<std::uint32_t>(l.starts[m]);
      }
      return 0;
    }
    return static_cast<std::uint32_t>(l.starts[static_cast<std::size_t>(run)]) +
           running[static_cast<std::size_t>(run)];
  };
  for (DeferredEncoding& d : a.exec.deferred_encodings) {
    switch (d.where) {
      case DeferredEncoding::Where::Section:
        advance(d.item_index);
        d.refreshed = here(d.dest);
        d.refreshed_known = true;
        break;
      case DeferredEncoding::Where::Fixed:
        d.refreshed = d.fixed;
        d.refreshed_known = true;
        break;
      case DeferredEncoding::Where::Label:
        // An index past the pass labels leaves the record as it is, with refreshed_known not set
        // here.
        if (d.item_index < labels.size()) {
          const TapeLabel& label = labels[d.item_index];
          advance(label.item_count);
          // advance has moved the cursor just up to the label, so running holds the bytes that
          // precede it in its run.
          d.refreshed = static_cast<std::uint32_t>(l.starts[label.marker]) + running[label.marker];
          d.refreshed_known = true;
        }
        break;
      case DeferredEncoding::Where::None: break;
    }
  }
}

}  // namespace

// Drives the whole search for a stable layout and hands over to run_final_stage. A result of false
// usually comes with a diagnostic, but it can also mean that run_final_stage has asked for a
// rerun.
bool relax_layout(Assembler& a, DiagnosticSink& sink, bool pass1_redef_error) {
  // This comes first because the code below forms section keys and uses them as indexes.
  if (!keys_formable(a)) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, 0, 0,
                                     kTooManyNamedSectionsMessage));
    return false;
  }
  if (const std::optional<std::string> detail = check_tape_against_sections(a.tape, a)) {
    internal(a, sink, fmt::format(fmt::runtime(kTapeInconsistentMessage), *detail));
    return false;
  }
  // Run here with the values of pass 1, and again in each round once the symbols hold relaxed
  // addresses.
  replay_definitions(a, sink);
  if (sink.has_errors) return false;
  a.symbols.final_pass = true;

  std::uint64_t limit = iteration_limit(a);
  const std::vector<NumericLocalDefinition> numeric = numeric_definitions(a);
  // The targets are tied to the tape once, before the rounds begin. Later rounds change item sizes
  // and solve again over the same targets.
  resolve_relax_targets(a.tape, a.fixup_names, a.symbols, numeric, a.options.dialect == AsmDialect::Gas,
                        a.options.output_kind == AsmOutputKind::Raw);
  RelaxOutcome outcome = relax_pc_index(a.tape, limit);
  if (!outcome.converged) {
    internal(a, sink,
             fmt::format("internal: branch relaxation did not converge within {} iterations; raise the limit with "
                         "`--opt-relax-passes=<N>` (if a large value is needed, please report the input)",
                         limit));
    return false;
  }
  // A copy of the sizes is needed, because the loop below overwrites size_pass1 when a reservation
  // grows. Pass-1 locations were recorded with the old sizes, and the lookups by location depend
  // on them.
  std::vector<std::uint32_t> pass1_sizes;
  pass1_sizes.reserve(a.tape.items.size());
  for (const TapeItem& item : a.tape.items) pass1_sizes.push_back(item.size_pass1);
  // Kept for the same purpose: a round stores relaxed addresses in the records, while the search
  // for an address starts from the pass-1 value.
  std::vector<std::uint32_t> pass1_numeric;
  pass1_numeric.reserve(a.exec.numeric_labels.size());
  for (const NumericLabelRecord& r : a.exec.numeric_labels) pass1_numeric.push_back(r.value);

  for (std::uint32_t round = 1;; ++round) {
    // Puts the pass-1 values back, so the second round does not take the addresses of the first
    // for pass-1 locations.
    for (std::size_t k = 0; k < a.exec.numeric_labels.size(); ++k) a.exec.numeric_labels[k].value = pass1_numeric[k];
    const LayoutTape& t = a.tape;
    const Layout l = lay_out(t, outcome.choices, pass1_sizes);
    const std::vector<RelaxedLabel> labels = relaxed_labels(t, l);

    // Gathered aside and stored further down. Until then r.value is still the lookup key, and it
    // also stands in when no relaxed address is found.
    std::vector<std::uint32_t> numeric_values;
    numeric_values.reserve(a.exec.numeric_labels.size());
    for (const NumericLabelRecord& r : a.exec.numeric_labels) {
      std::optional<std::uint32_t> v;
      if (r.placed) v = relaxed_location(t, l, r.dest, r.value, r.item_index);
      numeric_values.push_back(v.value_or(r.value));
    }
    // Values are written in tape order, so a name with several labels ends up with the last one.
    for (const RelaxedLabel& label : labels) {
      AsmSymbol* symbol = symbol_named(a, label.name);
      if (symbol == nullptr) {
        internal(a, sink,
                 fmt::format("internal: relaxed layout names label '{}', which pass 1 did not define{}", label.name,
                             kReportSuffix));
        return false;
      }
      symbol->value = label.value;
    }
    for (std::size_t k = 0; k < numeric_values.size(); ++k) a.exec.numeric_labels[k].value = numeric_values[k];

    EquateResolver resolver(a, l, labels);
    for (const TapeEquate& e : t.equates) {
      const std::string_view name = tape_name(t, e.name_start, e.name_length);
      // An equate is constant + c1 * term1 + c2 * term2 in wrapping 32-bit arithmetic. For the
      // distance between labels at 0x120 and 0x100, with c1 = 1 and c2 = -1, the cast of -1 wraps
      // and the sum is 0x20.
      std::uint32_t value = static_cast<std::uint32_t>(e.constant);
      if (e.term1.kind != kEquateTermNone) {
        value += static_cast<std::uint32_t>(e.c1) * resolver.operand(e.term1, e.stamp);
      }
      if (e.term2.kind != kEquateTermNone) {
        value += static_cast<std::uint32_t>(e.c2) * resolver.operand(e.term2, e.stamp);
      }
      const bool shadowed = resolver.shadowed(name, e.stamp);
      AsmSymbol* symbol = symbol_named(a, name);
      // One term with factor 1 is a name or location plus a constant. Such an equate updates its
      // symbol only if the symbol is not marked absolute; other forms need just to be free of a
      // later label.
      const bool alias = e.term1.kind != kEquateTermNone && e.term2.kind == kEquateTermNone && e.c1 == 1;
      bool update = !shadowed;
      if (alias && symbol != nullptr) update = !shadowed && symbol->section.tag != SymbolSection::kAbsolute;
      if (update) {
        if (symbol == nullptr) {
          internal(a, sink,
                   fmt::format("internal: relaxed layout re-derives equate '{}', which pass 1 did not define{}", name,
                               kReportSuffix));
          return false;
        }
        symbol->value = value;
      }
      // Entered even when the symbol was left alone, because equates further on may still read the
      // value that held at this point.
      resolver.enter(name, EquateValue{e.stamp, value});
    }

    // This order matters: first the symbols get relaxed values, then the deferred encodings get
    // theirs, and then the definitions are replayed, which may change the reserve counts read
    // below.
    refresh_deferred_encodings(a, l);
    replay_definitions(a, sink);
    if (sink.has_errors) return false;

    bool changed = false;
    for (const DeferredCount& d : a.exec.deferred_counts) {
      // A count with a status other than 0 reserves nothing. The product is formed in 64 bits: 10
      // elements of 4 bytes make 40.
      const std::uint64_t count = d.status == 0 ? d.count : 0;
      const std::uint64_t size = count * d.element_size;
      // A size over the limit, or an index outside the tape, leaves the tape item as it was. The
      // limit is tested before the size is narrowed to 32 bits.
      if (size > kMaxDeferredReservation || d.item_index >= a.tape.items.size()) continue;
      TapeItem& item = a.tape.items[d.item_index];
      if (item.size_pass1 != size) {
        // Both sizes are set, so the next solve starts from the grown item; the copy in
        // pass1_sizes keeps the old one for lookups.
        item.size_pass1 = static_cast<std::uint32_t>(size);
        item.size = item.size_pass1;
        changed = true;
      }
    }
    // No reservation changed, so the layout just computed agrees with the counts derived from it,
    // and the choices can be used for the final pass.
    if (!changed) return run_final_stage(a, sink, outcome.choices, pass1_redef_error);

    limit = iteration_limit(a);
    outcome = relax_pc_index(a.tape, limit);
    if (!outcome.converged) {
      push_diagnostic(sink, diag_error(DiagnosticCategory::LayoutError, a.source_name, 0, 0,
                                       "branch relaxation did not converge after reserve growth"));
      return false;
    }
    // Rounds count from 1. The last permitted round may still succeed by finding no change; one
    // that changes something again ends here.
    if (round >= kMaxRelaxRounds) {
      internal(a, sink,
               fmt::format("internal: reserve counts did not stabilize within {} relaxation rounds{}", kMaxRelaxRounds,
                           kReportSuffix));
      return false;
    }
  }
}

namespace {

// The order is text, data, bss, then the named sections. section_entry_name and the converged
// sizes rely on the same order when they are compared by index.
std::vector<std::int32_t> section_sizes_now(const Assembler& a) {
  std::vector<std::int32_t> out{static_cast<std::int32_t>(section_size(a.text)),
                                static_cast<std::int32_t>(section_size(a.data)),
                                static_cast<std::int32_t>(section_size(a.bss))};
  for (const NamedSection& n : a.named_sections) out.push_back(static_cast<std::int32_t>(section_size(n.section)));
  return out;
}

// Index 3 is the first named section. An index beyond the list gets a made-up entry name, so a
// message can still be written.
std::string section_entry_name(const Assembler& a, std::size_t index) {
  static constexpr std::string_view kFixed[] = {"text", "data", "bss"};
  if (index < 3) return std::string(kFixed[index]);
  if (index - 3 < a.named_sections.size()) return a.named_sections[index - 3].name;
  return fmt::format("extra {}", index);
}

// Two labels that were not placed are equal by number and value alone; their destinations are not
// compared.
bool numeric_equal(const NumericLabelRecord& x, const NumericLabelRecord& y) {
  if (x.placed != y.placed || x.number != y.number || x.value != y.value) return false;
  return !x.placed || same_dest(x.dest, y.dest);
}

// Strict means that the path goes on beyond the prefix, which lets callers read
// path[prefix.size()] without another length test. Equal paths do not qualify.
bool is_strict_prefix(const ExpansionPath& prefix, const ExpansionPath& path) {
  return prefix.size() < path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// A REPT record that ran where the final pass excluded, or whose
// conditions went another way, says nothing about its count.
bool rept_passed_over(const ExecutionState& e, const DeferredRept& r) {
  // These regions have both ends, with the upper one excluded: low 3 and high 6 cover the values
  // 3, 4 and 5.
  for (const ExcludedRegion& region : e.regions_a) {
    if (!is_strict_prefix(region.path, r.path)) continue;
    const ExpansionStep& next = r.path[region.path.size()];
    if (next.flag == 0 && region.low <= next.value && next.value < region.high) return true;
  }
  // These regions have no upper end: all values from low on are excluded.
  for (const ExcludedRegion& region : e.regions_b) {
    if (!is_strict_prefix(region.path, r.path)) continue;
    const ExpansionStep& next = r.path[region.path.size()];
    if (next.flag == 0 && next.value >= region.low) return true;
  }
  for (const auto& [path, outcome] : r.dependencies) {
    // A condition that the record depended on went another way in the final pass. A path without a
    // recorded outcome proves nothing, and the search goes on.
    if (const auto it = e.outcomes.find(path); it != e.outcomes.end() && it->second != outcome) return true;
    for (std::size_t k = 0; k < path.size(); ++k) {
      const ExpansionStep& step = path[k];
      // The search below looks at iterations before this one, so a step with value 0 has none to
      // look at, and steps with flag 0 are left out.
      if (step.value == 0 || step.flag == 0) continue;
      // The probe is the path up to this element, followed by iteration 0 of the same step. For a
      // step with value 5 the loop below looks at the outcomes of iterations 0 to 4, and one that
      // is not 1 means that the record was passed over.
      ExpansionPath probe(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(k));
      probe.push_back({});
      // The outcome map is ordered: the iterations below the element's
      // value lie in one range of it.
      const ExpansionStep low{0, step.first, step.second, 1};
      probe.back() = low;
      for (auto it = e.outcomes.lower_bound(probe); it != e.outcomes.end(); ++it) {
        const ExpansionPath& key = it->first;
        // Leaving the shared prefix, or meeting a longer or shorter path, ends the range.
        if (key.size() != k + 1 || !std::equal(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(k), path.begin())) {
          break;
        }
        const ExpansionStep& last = key.back();
        if (last.value >= step.value) break;
        if (last.first == step.first && last.second == step.second && last.flag == 1 && it->second != 1) return true;
      }
    }
  }
  return false;
}

// Judges the REPT counts that could not be settled during pass 1. It has to run after the final
// pass, because rept_passed_over reads the regions and outcomes of that pass.
void check_deferred_repts(Assembler& a, DiagnosticSink& sink) {
  const auto report = [&](const DeferredRept& r, DiagnosticCategory category, std::string message) {
    push_diagnostic(sink, diag_error_owned(category, a.source_name, r.start, r.end, std::move(message)));
  };
  for (const DeferredRept& r : a.exec.deferred_repts) {
    if (rept_passed_over(a.exec, r)) continue;
    // Statuses 1 to 3 share one message, and those from 4 up bring their own error text. With
    // status 0 or below the count itself is judged.
    if (r.status >= 1 && r.status <= 3) {
      report(r, DiagnosticCategory::MacroError, "forward REPT count must resolve to an absolute integer");
    } else if (r.status >= 4) {
      report(r, DiagnosticCategory::ExprError, r.error);
    } else if (r.pass1_known) {
      // Negative counts are treated as 0, so -2 against 0 is no change. A count that pass 1 did
      // not know passes only if it is 0 or less.
      if (std::max<std::int64_t>(r.count, 0) != std::max<std::int64_t>(r.pass1_count, 0)) {
        report(r, DiagnosticCategory::MacroError,
               "REPT count changes after deferred definitions; only scalar definitions and INCDIR support deferred "
               "execution");
      }
    } else if (r.count >= 1) {
      report(r, DiagnosticCategory::MacroError,
             "forward REPT count must be known before executing this body; only scalar definitions and INCDIR "
             "support deferred execution");
    }
  }
  // Emptied so that another run does not judge the same records twice.
  a.exec.deferred_repts.clear();
}

// Reported at the definition of the label that moved, when there is one: the
// statement a reader of the source looks at, not the first line of it.
void labels_moved(Assembler& a, DiagnosticSink& sink, std::string_view detail, const AsmSymbol* moved = nullptr) {
  push_diagnostic(
      sink, diag_error_owned(DiagnosticCategory::None, a.source_name, moved != nullptr ? moved->def_start : 0,
                             moved != nullptr ? moved->def_end : 0,
                             fmt::format("internal: pass 2 did not reproduce the converged pass-1 layout ({}); "
                                         "refusing to emit an object whose labels moved between the layout the "
                                         "branches were sized against and the one emitted{}",
                                         detail, kReportSuffix)));
}

// Takes back what running the source in the final pass builds anew. Symbol values stay, as they
// now hold the relaxed addresses. The numeric labels are dropped, so the snapshot of them has to
// be taken first.
void reset_for_final_pass(Assembler& a) {
  ExecutionState& e = a.exec;
  e.deferred_encodings.clear();
  reset_sections_for_pass(a);
  a.scope_label.clear();
  // Directives can change options along the way, so the pass has to start from those pass 1 began
  // with.
  a.options = a.initial_options;
  a.two_byte_stack.clear();
  a.macros.expansion_number = 0;
  a.macros.unique_stack.clear();
  clear_macros(a.macros);
  if (e.setstr) {
    // The guard holds the lock until the tables are cleared at the end of this block.
    SetstrGuard guard = lock_setstr_state(*e.setstr);
    clear_setstr_tables(guard.tables());
  }
  a.mnemonic_aliases.clear();
  a.symbols.setstr.reset();
  a.include_list = a.include_list_copy;
  e.numeric_labels.clear();
}

}  // namespace

// Runs the final pass with the chosen sizes and compares its outcome with the converged layout.
// choices must be those of the last solve, since the snapshot, the branch plan, the audit and the
// last verification all use them.
bool run_final_stage(Assembler& a, DiagnosticSink& sink, std::span<const std::uint32_t> choices,
                     bool pass1_redef_error) {
  ExecutionState& e = a.exec;
  const std::vector<std::int32_t> sizes = layout_tape(a.tape, choices);
  // One entry for each fixed section and one for each named section. The test in the loop keeps an
  // item of an unknown named section from indexing past the end.
  e.converged.section_sizes.assign(3 + a.named_sections.size(), 0);
  for (std::size_t i = 0; i < a.tape.items.size(); ++i) {
    const TapeItem& item = a.tape.items[i];
    if (item.dest.kind == 3 && item.dest.extra >= a.named_sections.size()) continue;
    e.converged.section_sizes[dest_key(item.dest)] += sizes[i];
  }
  // Snapshots are taken now, as the reset below clears the numeric labels and the pass writes the
  // symbols again.
  e.converged.numeric_labels = e.numeric_labels;
  fill_sorted_symbol_list(a.symbols, e.converged.symbols);

  reset_for_final_pass(a);
  e.relax_plan = collect_word_branches(a.tape, choices);

  run_pass(a, true, sink);

  // A sink of its own tells REPT errors apart from those the pass has already reported. Its
  // records are merged in either case, and then only REPT errors end the stage here.
  DiagnosticSink repts = new_diagnostic_sink(sink.levels);
  check_deferred_repts(a, repts);
  const bool rept_errors = repts.has_errors;
  absorb_diagnostics(sink, std::move(repts));
  if (rept_errors) return false;

  // The passes recorded different things, so this layout does not fit the source as it ran. That
  // is a request for another run and not an error, hence no diagnostic.
  if (e.first_pass_records.size() != e.final_pass_records.size() ||
      !pass_records_equal(e.first_pass_records, e.final_pass_records, e.first_pass_records.size())) {
    e.rerun_requested = true;
    return false;
  }
  // An error from pass 1 stops the work here and not earlier, so that the final pass can still
  // report its own errors.
  if (pass1_redef_error || sink.has_errors) return false;
  if (const std::optional<AuditFinding> finding = audit_relaxed_layout(a.tape, choices, sizes)) {
    push_diagnostic(sink, diag_error_owned(DiagnosticCategory::None, a.source_name, finding->start, finding->end,
                                           fmt::format(fmt::runtime(kSizingLawMessage), finding->message)));
    return false;
  }
  if (sink.has_errors) return false;

  std::vector<SortedSymbol> final_symbols;
  fill_sorted_symbol_list(a.symbols, final_symbols);
  const std::vector<SortedSymbol>& converged = e.converged.symbols;
  // The shared part is compared before the lengths, so the message can name the first symbol that
  // differs and point at its definition.
  const std::size_t common = std::min(final_symbols.size(), converged.size());
  for (std::size_t i = 0; i < common; ++i) {
    const SortedSymbol& x = final_symbols[i];
    const SortedSymbol& y = converged[i];
    if (x.name != y.name || x.value != y.value || x.section_code != y.section_code) {
      labels_moved(a, sink, fmt::format("'{}' at {} pass-2 vs {}.{} converged", x.name, x.value, y.name, y.value),
                   find_symbol(a.symbols, x.name));
      return false;
    }
  }
  // Reached when one list is a prefix of the other, so just the counts can be reported.
  if (final_symbols.size() != converged.size()) {
    labels_moved(a, sink, fmt::format("{} symbols after pass 2 vs {} in the converged layout", final_symbols.size(),
                                      converged.size()));
    return false;
  }

  const auto& now = e.numeric_labels;
  const auto& then = e.converged.numeric_labels;
  // The same two steps as for the symbols: first the pairs by index, then the number of entries.
  const std::size_t common_numeric = std::min(now.size(), then.size());
  for (std::size_t i = 0; i < common_numeric; ++i) {
    if (!numeric_equal(now[i], then[i])) {
      labels_moved(a, sink, fmt::format("numeric label '{}' at {} pass-2 vs {}.{} converged", now[i].number,
                                        now[i].value, then[i].number, then[i].value));
      return false;
    }
  }
  if (now.size() != then.size()) {
    labels_moved(a, sink, fmt::format("{} numeric labels after pass 2 vs {} in the converged layout", now.size(),
                                      then.size()));
    return false;
  }

  const std::vector<std::int32_t> current = section_sizes_now(a);
  const std::vector<std::int32_t>& expected = e.converged.section_sizes;
  std::optional<std::string> detail;
  // Stops at the first section that differs; its sizes go into the message.
  for (std::size_t i = 0; i < std::min(current.size(), expected.size()) && !detail; ++i) {
    if (current[i] != expected[i]) {
      detail = fmt::format("{} section holds {} bytes pass-2 vs {} converged", section_entry_name(a, i), current[i],
                           expected[i]);
    }
  }
  if (!detail && current.size() != expected.size()) {
    detail = fmt::format("{} destinations after pass 2 vs {} in the converged layout", current.size(),
                         expected.size());
  }
  if (detail) {
    internal(a, sink,
             fmt::format("internal: pass 2 did not reproduce the converged pass-1 layout ({}); refusing to emit an "
                         "object whose sections moved between the layout the branches were sized against and the one "
                         "emitted{}",
                         *detail, kReportSuffix));
    return false;
  }
  // The last check reads the encoded result. The debug line section is built after all the
  // comparisons, so whatever it adds is not measured against the converged sizes.
  if (!verify_relaxed_encoding(a, sink, choices)) return false;
  emit_debug_line_section(a);
  return true;
}

void emit_debug_line_section(Assembler& a) { build_debug_line_section(a); }

}  // namespace vq::assembler
