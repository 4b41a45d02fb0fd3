/*
 * Builds a relocatable object with two zero-terminated tables of addresses, one for constructors
 * and one for destructors. The names are strong global definitions, sorted by the priority written
 * in each, and every slot becomes a 32-bit relocation against an undefined symbol. The link fills
 * in the addresses later, so the symbol table must hold the definitions before the object is made.
 */
#include "vq/link/constructor.hpp"

#include <algorithm>
#include <vector>

namespace vq::link {
namespace {

std::vector<std::string_view> sorted_names(const GlobalSymbolTable& table, std::string_view prefix,
                                           bool (*filter)(std::string_view)) {
  std::vector<std::string_view> names;
  for (const auto& [name, def] : table.globals) {
    if (filter(name)) names.push_back(name);
  }
  // The map has no order of its own, so this sort alone fixes the slots. Equal priorities fall
  // back to the name, which is unique as a map key, so no tie remains.
  std::ranges::sort(names, [&](std::string_view a, std::string_view b) {
    const std::uint32_t pa = ctor_priority(a, prefix), pb = ctor_priority(b, prefix);
    return pa != pb ? pa < pb : a < b;
  });
  return names;
}

}  // namespace

// Reads the digits between the prefix and the next underscore, after an optional plus sign: a
// remainder of "+12_init" gives 12. No digits, another character or a number above 32 bits gives
// 0xFFFFFFFF, which sorts last.
std::uint32_t ctor_priority(std::string_view name, std::string_view prefix) {
  constexpr std::uint32_t kNone = 0xFFFFFFFF;
  if (!name.starts_with(prefix)) return kNone;
  std::string_view text = name.substr(prefix.size());
  text = text.substr(0, text.find('_'));
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kNone;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kNone;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return kNone;
  }
  return static_cast<std::uint32_t>(value);
}

bool is_constructor_name(std::string_view name) { return name.size() > 6 && name.starts_with(kConstructorPrefix); }
bool is_destructor_name(std::string_view name) { return name.size() > 6 && name.starts_with(kDestructorPrefix); }

ObjectFile synthesize_ctor_lists(const GlobalSymbolTable& table) {
  const auto ctors = sorted_names(table, kConstructorPrefix, is_constructor_name);
  const auto dtors = sorted_names(table, kDestructorPrefix, is_destructor_name);
  // With two constructors and one destructor the first list takes 12 bytes, the section 20, and
  // the relocations sit at 0, 4 and 12.
  const auto ctor_bytes = static_cast<std::uint32_t>(4 * (ctors.size() + 1));
  const auto size = static_cast<std::uint32_t>(ctor_bytes + 4 * (dtors.size() + 1));

  ObjectFile out;
  out.name = std::string(kCtorObjectName);
  out.entry = 0;
  out.e_type = 1;
  // The zeros the relocations fill in, owned by the object like any
  // reader's bytes.
  out.storage = share_bytes(std::vector<std::uint8_t>(size, 0));
  out.sections.push_back(ObjectSection{.name = ".data",
                                       .data = std::span(*out.storage),
                                       .size = size,
                                       .align = 4,
                                       .kind = SectionKind::Data});
  out.symbols.push_back({.name = "___CTOR_LIST__", .value = 0, .section = SectionIndex::idx(0), .bind = SymbolBinding::Global});
  out.symbols.push_back(
      {.name = "___DTOR_LIST__", .value = ctor_bytes, .section = SectionIndex::idx(0), .bind = SymbolBinding::Global});
  std::uint32_t offset = 0;
  auto list = [&](const std::vector<std::string_view>& names) {
    for (const std::string_view name : names) {
      // The index is the symbol count before the push below, so this order must stay.
      out.relocs.push_back({.offset = offset,
                            .symbol = static_cast<std::uint32_t>(out.symbols.size()),
                            .addend = 0,
                            .section = 0,
                            .rtype = {RelocKind::k32}});
      out.symbols.push_back({.name = name, .section = SectionIndex::undef(), .bind = SymbolBinding::Global});
      offset += 4;
    }
    offset += 4;  // the terminator
  };
  list(ctors);
  list(dtors);
  return out;
}

}  // namespace vq::link
