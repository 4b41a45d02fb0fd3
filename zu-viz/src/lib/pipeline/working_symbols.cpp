#include "core/address_set.hpp"
#include "pipeline/working_symbols.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include <fmt/format.h>

#include "labels/label_selection.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

std::vector<ProgramSymbol> build_working_symbols(std::span<const ProgramSymbol> symbols,
                                                 std::span<const std::uint32_t> named_addrs,
                                                 const SectionBounds& bounds,
                                                 const AddressNameMap& named_labels) {
  std::vector<ProgramSymbol> working(symbols.begin(), symbols.end());
  for (const std::uint32_t a : named_addrs) {
    if (auto s = auto_label_for_address(bounds, named_labels, symbols, a)) {
      working.push_back(std::move(*s));
    }
  }
  const auto is_data_or_bss = [](const ProgramSymbol& s) {
    return s.segment == SymbolSegment::Data || s.segment == SymbolSegment::Bss;
  };
  // Two DATA or BSS entries of one name would define one label twice; TEXT
  // and other names are registered first, so those keep theirs. The views
  // point into `working`, which grows no more.
  if (std::ranges::none_of(working, is_data_or_bss)) return working;
  std::unordered_set<std::string_view> taken;
  taken.reserve(working.size());
  for (const auto& s : working) {
    if (!is_data_or_bss(s) && !is_reserved_label_name(s.name)) taken.insert(s.name);
  }
  for (auto& s : working) {
    if (!is_data_or_bss(s)) continue;
    if (taken.contains(s.name)) {
      const std::string base = fmt::format("{}{:04X}", s.segment == SymbolSegment::Data ? "_D" : "_B",
                                           s.value - bounds.text_start);
      std::string name = base;
      for (std::uint32_t n = 2; taken.contains(name); ++n) name = fmt::format("{}_{}", base, n);
      s.name = std::move(name);
    }
    taken.insert(s.name);
  }
  return working;
}

namespace {

bool is_table_name(std::string_view name) {
  if (name.size() < 6 || name.size() > 8 || !name.starts_with("_T")) return false;
  for (const char c : name.substr(2)) {
    if (!vq::is_ascii_hex(c)) return false;
  }
  return true;
}

bool in_own_section(const ProgramSymbol& s, const SectionBounds& b,
                    const AddressSet& flow_insn_starts) {
  switch (s.segment) {
    case SymbolSegment::Text:
      return flow_insn_starts.contains(s.value);
    case SymbolSegment::Data:
      return s.value >= b.data_start && s.value <= b.data_end;
    case SymbolSegment::Bss:
      return b.bss_size == 0 || (s.value >= b.bss_start && s.value <= b.bss_end);
    default:
      return false;
  }
}

}  // namespace

std::vector<ProgramSymbol> select_working_symbols(
    std::span<const ProgramSymbol> working, const SectionBounds& bounds,
    const AddressSet& flow_insn_starts) {
  std::vector<ProgramSymbol> selected;
  for (const auto& s : working) {
    if (!is_reserved_label_name(s.name) && !is_table_name(s.name) &&
        in_own_section(s, bounds, flow_insn_starts)) {
      selected.push_back(s);
    }
  }
  return selected;
}

WorkingSymbols prepare_working_symbols(std::span<const ProgramSymbol> symbols,
                                       std::span<const std::uint32_t> named_addrs, const SectionBounds& bounds,
                                       const AddressNameMap& named_labels, const AddressSet& flow_insn_starts) {
  WorkingSymbols made;
  made.working = build_working_symbols(symbols, named_addrs, bounds, named_labels);
  made.selected = select_working_symbols(made.working, bounds, flow_insn_starts);
  return made;
}

}  // namespace zuviz
