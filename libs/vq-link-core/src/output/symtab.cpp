/*
 * Turns the resolved symbol tables and the final layout into three outputs: a DRI symbol table, an
 * nm-style listing and a label script. Each asks symbol_address for a symbol's address and class,
 * then encodes the class as type bits or as a letter. In the first two, passes filters the strong
 * and weak definitions, while locals come from collect_local_symbols. The variant symbol table
 * instead walks all_defs and puts global text into address order. Names are carried as views, so
 * the table must outlive the intermediate rows.
 */
#include "vq/link/output/symtab.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "vq/link/lib.hpp"
#include "vq/objfmt/dri_symbol.hpp"

namespace vq::link {
namespace {

namespace of = vq::objfmt;

struct Entry {
  std::string_view name;
  SymbolDef def;
};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The bare name ".L" counts as temporary too, since two characters pass the size test.
bool is_temp_label(std::string_view name) { return name.size() > 1 && name.starts_with(".L"); }

// Whether a definition of the strong or weak maps is written.
bool passes(std::string_view name, const SymbolDef& def, bool globals_only, bool discard_temp_labels, bool strip_all,
            std::span<const std::string> keep) {
  // The keep list is tested first, so a listed name survives strip_all, globals_only and the
  // temporary-label rule alike.
  if (std::ranges::find(keep, name) != keep.end()) return true;
  if (strip_all) return false;
  if (globals_only && def.binding != SymbolBinding::Global) return false;
  return !(discard_temp_labels && is_temp_label(name));
}

// Strong definitions come first, so a stable sort by name leaves a strong one ahead of a weak one
// with the same name.
std::vector<Entry> globals_and_weaks(const GlobalSymbolTable& table) {
  std::vector<Entry> out;
  out.reserve(table.globals.size() + table.weaks.size());
  for (const auto& [name, def] : table.globals) out.push_back({name, def});
  for (const auto& [name, def] : table.weaks) out.push_back({name, def});
  return out;
}

void dri_record(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type, std::uint32_t value) {
  of::append_dri_symbol(out, of::DriSymbolRecord{of::dri_name_field(bytes_of(name)), type, value});
}

}  // namespace

std::vector<ProgramSymbolRow> collect_local_symbols(const GlobalSymbolTable& table, const LinkLayout& layout,
                                             const PlacementIndex& index) {
  std::vector<ProgramSymbolRow> out;
  std::set<std::pair<std::string_view, std::uint32_t>> seen;
  for (const auto& [name, def] : table.locals) {
    // A local in a section that was not placed has no address in the image and is left out. Locals
    // with another tag, such as absolute ones, need no placement and pass.
    if (def.section.tag == SectionIndex::Tag::Idx && index.find(def.object, def.section.index) == nullptr) continue;
    const auto [address, cls] = symbol_address(def, layout, index);
    // The key is name plus address: two locals called .L1 at 0x10 and 0x20 give two rows, while a
    // second .L1 at 0x10 adds none and the first one's class stays.
    if (seen.insert({name, address}).second) out.push_back({name, address, cls});
  }
  return out;
}

// Keeps the part from the first dot that follows a space: in "foo .L3" the match is at 3, so
// substr(4) gives ".L3". A name without such a pair comes back whole.
std::string_view shorten_local_name(std::string_view name) {
  const auto at = name.find(" .");
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

void write_gst_symbol_record(std::vector<std::uint8_t>& out, std::string_view name, std::uint16_t type,
                             std::uint32_t value, std::optional<std::uint64_t> limit) {
  std::size_t n = name.size();
  if (limit && n >= *limit) n = static_cast<std::size_t>(*limit);
  // The length after the cut picks the form. With limit 3 and a four-byte name ending in a
  // two-byte UTF-8 character, n is 3 and name[3] has the form 10xxxxxx, so splits is true and
  // dri_record gets the whole name.
  if (n <= of::kDriNameSize) {
    // A cut inside a character keeps the whole name's first bytes instead.
    const bool splits = n < name.size() && (static_cast<std::uint8_t>(name[n]) & 0xC0) == 0x80;
    dri_record(out, splits ? name : name.substr(0, n), type, value);
    return;
  }
  of::append_dri_long_name_symbol(out, bytes_of(name.substr(0, n)), type, value, !limit.has_value());
}

char symbol_class_letter(SymbolClass cls, bool global) {
  char letter = 'a';
  switch (cls) {
    case SymbolClass::Text:
      letter = 't';
      break;
    case SymbolClass::Data:
      letter = 'd';
      break;
    case SymbolClass::Bss:
      letter = 'b';
      break;
    default:
      break;
  }
  // Moves the letter to upper case by its distance from 'a': 't' is 19 further on, which gives
  // 'T'.
  return global ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// Adds bits to kDriDefined. equate_absolutes matters only to the two absolute classes: Abs then
// takes the equated bit in place of the text bit, and AbsStorage takes no class bit at all.
std::uint16_t dri_symbol_type(SymbolClass cls, bool global, bool equate_absolutes) {
  std::uint16_t type = of::kDriDefined;
  switch (cls) {
    case SymbolClass::Text:
      type |= of::kDriText;
      break;
    case SymbolClass::Data:
      type |= of::kDriData;
      break;
    case SymbolClass::Bss:
      type |= of::kDriBss;
      break;
    case SymbolClass::Abs:
      // With the text bit set, a global absolute also counts as global text when write_link_symtab
      // reorders the variant table.
      type |= equate_absolutes ? of::kDriEquated : of::kDriText;
      break;
    case SymbolClass::AbsStorage:
      if (!equate_absolutes) type |= of::kDriText;
      break;
  }
  if (global) type |= of::kDriGlobal;
  return type;
}

std::vector<std::uint8_t> write_link_symtab(const GlobalSymbolTable& table, const LinkLayout& layout,
                                            const PlacementIndex& index, const LinkOptions& o) {
  std::vector<std::uint8_t> out;
  // The value 0 gives fixed-size name records, 1 allows long names, and anything higher gives an
  // empty table.
  if (o.symbol_table > 1) return out;
  const bool strip_all = o.strip_mode == 2;
  const bool long_names = o.symbol_table == 1;
  // Shortening touches non-global names in the fixed-size form only, and weak symbols count as
  // non-global here. The long form obeys symbol_name_limit instead.
  auto write = [&](std::string_view name, std::uint16_t type, std::uint32_t value, bool global) {
    if (long_names) {
      write_gst_symbol_record(out, name, type, value, o.symbol_name_limit);
    } else {
      dri_record(out, !global && o.strip_local_prefix ? shorten_local_name(name) : name, type, value);
    }
  };
  if (!o.symtab_variant) {
    std::vector<Entry> entries = globals_and_weaks(table);
    std::ranges::stable_sort(entries, {}, &Entry::name);
    for (const Entry& e : entries) {
      if (!passes(e.name, e.def, o.globals_only, o.discard_temp_labels, strip_all, o.keep_symbols)) continue;
      const auto [address, cls] = symbol_address(e.def, layout, index);
      const bool global = e.def.binding == SymbolBinding::Global;
      // Names of the strong and weak maps are never shortened.
      if (long_names) {
        write_gst_symbol_record(out, e.name, dri_symbol_type(cls, global, o.equate_absolutes), address,
                                o.symbol_name_limit);
      } else {
        dri_record(out, e.name, dri_symbol_type(cls, global, o.equate_absolutes), address);
      }
    }
    // Locals follow the sorted entries in collection order. The keep list plays no part for them,
    // so strip_all removes them all.
    if (!o.globals_only && o.include_locals && !strip_all) {
      for (const ProgramSymbolRow& row : collect_local_symbols(table, layout, index)) {
        if (o.discard_temp_labels && is_temp_label(row.name)) continue;
        write(row.name, dri_symbol_type(row.cls, false, o.equate_absolutes), row.address, false);
      }
    }
    return out;
  }

  struct Written {
    std::string_view name;
    std::uint16_t type;
    std::uint32_t address;
    bool global;
  };
  std::vector<Written> order;
  for (const auto& [name, def] : table.all_defs) {
    const bool global = def.binding == SymbolBinding::Global;
    // This test comes before passes, so without include_locals the keep list cannot bring back a
    // weak or local definition.
    if (!o.include_locals && !global) continue;
    if (!passes(name, def, o.globals_only, o.discard_temp_labels, strip_all, o.keep_symbols)) continue;
    const auto [address, cls] = symbol_address(def, layout, index);
    order.push_back({name, dri_symbol_type(cls, global, o.equate_absolutes), address, global});
  }
  if (o.include_locals) {
    // Global text symbols go into address order among the text symbols,
    // ahead of data and bss.
    auto global_text = [](const Written& w) {
      return (w.type & of::kDriGlobal) != 0 && (w.type & of::kDriText) != 0;
    };
    std::vector<Written> taken;
    std::vector<Written> rest;
    for (const Written& w : order) (global_text(w) ? taken : rest).push_back(w);
    std::ranges::stable_sort(taken, {}, &Written::address);
    for (const Written& w : taken) {
      // Finds the first text row with a higher address. With text at 0x10 and 0x30 and data at
      // 0x40 in rest, a global at 0x20 lands before 0x30, and one at 0x50 finds no higher text and
      // lands before the data. Rows inserted earlier take part in the search, so globals with
      // equal addresses keep their order.
      auto at = std::ranges::find_if(rest, [&](const Written& r) { return (r.type & of::kDriText) != 0 && r.address > w.address; });
      if (at == rest.end()) {
        at = std::ranges::find_if(rest, [](const Written& r) { return (r.type & (of::kDriBss | of::kDriData)) != 0; });
      }
      // When both searches fail, at is end() and the row is appended. The insertion invalidates
      // iterators, hence a new search in each round.
      rest.insert(at, w);
    }
    order = std::move(rest);
  }
  for (const Written& w : order) write(w.name, w.type, w.address, w.global);
  return out;
}

std::string write_nm_listing(const GlobalSymbolTable& table, const LinkLayout& layout, const PlacementIndex& index,
                             bool globals_only, bool discard_temp_labels, bool strip_all,
                             std::span<const std::string> keep_symbols, bool include_locals) {
  std::vector<std::string> lines;
  for (const auto* store : {&table.globals, &table.weaks}) {
    for (const auto& [name, def] : *store) {
      if (!passes(name, def, globals_only, discard_temp_labels, strip_all, keep_symbols)) continue;
      const auto [address, cls] = symbol_address(def, layout, index);
      lines.push_back(
          fmt::format("{:08X} {} {}", address, symbol_class_letter(cls, def.binding == SymbolBinding::Global), name));
    }
  }
  if (!globals_only && include_locals && !strip_all) {
    for (const ProgramSymbolRow& row : collect_local_symbols(table, layout, index)) {
      if (discard_temp_labels && is_temp_label(row.name)) continue;
      lines.push_back(fmt::format("{:08X} {} {}", row.address, symbol_class_letter(row.cls, false), row.name));
    }
  }
  // Sorting the text also sorts by address, because the address is fixed at eight upper-case hex
  // digits. At one address the upper-case letters of globals come before lower-case ones, and then
  // the names decide.
  std::ranges::stable_sort(lines);
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// Applies no filter, so weak symbols and temporary labels are written too. Strong and weak symbols
// form one sorted block, and the locals, if asked for, a second one after it.
std::string write_label_script(const GlobalSymbolTable& table, const LinkLayout& layout, const PlacementIndex& index,
                               bool include_locals) {
  // The text is "C" (code) here.
  auto letter = [](SymbolClass cls) { return cls == SymbolClass::Text ? 'C' : symbol_class_letter(cls, true); };
  auto lines_of = [&](std::vector<ProgramSymbolRow> rows, std::string& out) {
    std::ranges::stable_sort(rows, [](const ProgramSymbolRow& a, const ProgramSymbolRow& b) {
      return a.address != b.address ? a.address < b.address : a.name < b.name;
    });
    // A text symbol _main at 0x1c gives "al C:00001c ._main". Six digits are a minimum, so a
    // larger address widens the field and is not cut.
    for (const ProgramSymbolRow& r : rows) out += fmt::format("al {}:{:06x} .{}\n", letter(r.cls), r.address, r.name);
  };
  std::vector<ProgramSymbolRow> globals;
  for (const Entry& e : globals_and_weaks(table)) {
    const auto [address, cls] = symbol_address(e.def, layout, index);
    globals.push_back({e.name, address, cls});
  }
  std::string out;
  lines_of(std::move(globals), out);
  if (include_locals) lines_of(collect_local_symbols(table, layout, index), out);
  return out;
}

}  // namespace vq::link
