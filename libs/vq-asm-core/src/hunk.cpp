/*
 * Turns an assembled unit into the bytes of an Amiga hunk object: a unit header, then named code,
 * data and bss hunks. write_hunk_object first gathers the common symbols and rejects relocations
 * the format cannot carry, and only then appends to one byte vector that the helpers share by
 * reference. A common is written in the section that refers to it, together with the offsets of
 * those references. Failures come back as strings, and the partly filled vector is dropped with
 * them. Sizes and counts are 32-bit longs in the output, not bytes.
 */
#include "vq/assembler/hunk.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/text.hpp"
#include "vq/objfmt/hunk.hpp"

namespace vq::assembler {
namespace {

using Failure = std::unexpected<std::string>;
using objfmt::append_hunk_long;

// Four times 0xFFFFFFFF: a body of this many bytes has the largest long count that still fits the
// 32-bit size field.
constexpr std::uint64_t kMostSectionBytes = 0x3FFFFFFFCull;
constexpr std::string_view kTextName = "TEXT";
constexpr std::string_view kDataName = "DATA";
constexpr std::string_view kBssName = "UDATA";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An external symbol without a common size is a plain import, so both tests are needed.
bool is_common(const AsmSymbol& s) { return s.section.tag == SymbolSection::kExternal && s.common_size; }

// The common a 32-bit relocation names, by name.
using CommonNames = std::unordered_set<std::string_view>;

// The set holds views, not copies, so the storage behind the names must outlive it.
CommonNames names_of(std::span<const HunkCommon> commons) {
  CommonNames names;
  for (const HunkCommon& c : commons) names.insert(c.name);
  return names;
}

// Empty when the relocation is not 32-bit, targets a section instead of a symbol, or names
// something that is not a common. The view returned points into the relocation's own string.
std::optional<std::string_view> common_named(const AsmReloc& r, const CommonNames& commons) {
  if (r.kind != AsmRelocKind::Abs32 || !r.symbol || !commons.contains(*r.symbol)) return std::nullopt;
  return std::string_view(*r.symbol);
}

CommonNames commons_named_in(std::span<const AsmReloc> relocations, const CommonNames& commons) {
  CommonNames named;
  for (const AsmReloc& r : relocations) {
    if (const auto name = common_named(r, commons)) named.insert(*name);
  }
  return named;
}

// First-seen order, then the commons the order list does not hold, by name.
std::vector<HunkCommon> common_list(const AsmSymbolTable& table) {
  std::vector<HunkCommon> out;
  std::unordered_set<std::string_view> added;
  for (const std::string& name : table.order) {
    const auto it = table.symbols.find(name);
    // The insert comes last in the test, so only commons enter the set, and a name that the order
    // list repeats is written once.
    if (it == table.symbols.end() || !is_common(it->second) || !added.insert(name).second) continue;
    out.push_back({name, *it->second.common_size});
  }
  std::vector<HunkCommon> rest;
  for (const auto& [name, s] : table.symbols) {
    if (is_common(s) && !added.contains(name)) rest.push_back({name, *s.common_size});
  }
  // Sorting keeps the output independent of the order in which the symbol table is iterated.
  std::sort(rest.begin(), rest.end(), [](const HunkCommon& x, const HunkCommon& y) { return x.name < y.name; });
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Only a 32-bit reference to a common has a place in the unit.
std::expected<void, std::string> check_relocations(std::span<const AsmReloc> relocations,
                                                   const CommonNames& commons, std::string_view section) {
  // The first relocation without an encoding ends the check, so one message comes back even when
  // several would fail.
  for (const AsmReloc& r : relocations) {
    if (common_named(r, commons)) continue;
    if (r.symbol) {
      return Failure(fmt::format("{} relocation at {} offset {} to {} has no hunk object encoding "
                                 "(only 32-bit references to common symbols have one)",
                                 reloc_kind_name(r.kind), section, r.offset, debug_quote(*r.symbol)));
    }
    return Failure(fmt::format("{} relocation at {} offset {} to a section has no hunk object encoding "
                               "(only 32-bit references to common symbols have one)",
                               reloc_kind_name(r.kind), section, r.offset));
  }
  return {};
}

// The length field counts longs: TEXT, 4 bytes, gives 1, while UDATA, 5 bytes, gives 2 and is
// padded by three bytes.
void append_hunk_name(std::vector<std::uint8_t>& out, std::string_view name) {
  append_hunk_long(out, objfmt::kHunkName);
  append_hunk_long(out, static_cast<std::uint32_t>(objfmt::hunk_longs(name.size())));
  objfmt::append_hunk_padded(out, bytes_of(name));
}

std::expected<void, std::string> append_section_hunk(std::vector<std::uint8_t>& out, std::string_view name,
                                                    std::uint32_t id, std::span<const std::uint8_t> image,
                                                    std::span<const HunkCommon> commons,
                                                    std::span<const AsmReloc> relocations);

}  // namespace

std::expected<void, std::string> emit_hunk_section_body(std::vector<std::uint8_t>& out,
                                                        std::span<const std::uint8_t> image) {
  // Checked before anything is appended, so a refused image leaves the vector unchanged.
  if (image.size() > kMostSectionBytes) return Failure("hunk section too large");
  append_hunk_long(out, static_cast<std::uint32_t>(objfmt::hunk_longs(image.size())));
  objfmt::append_hunk_padded(out, image);
  return {};
}

// Writes one external block for one section, so the relocations must be those of the same section
// as the commons. A failure on a later common leaves the earlier entries in the vector; the caller
// has to discard it.
std::expected<void, std::string> emit_hunk_common_refs(std::vector<std::uint8_t>& out,
                                                       std::span<const HunkCommon> commons,
                                                       std::span<const AsmReloc> relocations) {
  const CommonNames names = names_of(commons);
  // One pass groups the offsets by name and keeps the relocation order within each group.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> offsets_of;
  for (const AsmReloc& r : relocations) {
    if (const auto name = common_named(r, names)) offsets_of[*name].push_back(r.offset);
  }
  static const std::vector<std::uint32_t> kNone;
  append_hunk_long(out, objfmt::kHunkExt);
  for (const HunkCommon& c : commons) {
    const std::uint64_t name_longs = objfmt::hunk_longs(c.name.size());
    // The name length shares a long with the entry type, which sits in the upper bits, so a longer
    // name would run into the type.
    if (name_longs > objfmt::kHunkMostNameLongs) return Failure("hunk common symbol name too long");
    append_hunk_long(out, (objfmt::kHunkExtCommon << objfmt::kHunkExtTypeShift) |
                              static_cast<std::uint32_t>(name_longs));
    objfmt::append_hunk_padded(out, bytes_of(c.name));
    append_hunk_long(out, static_cast<std::uint32_t>(objfmt::hunk_longs(c.size)));
    const auto found = offsets_of.find(c.name);
    // A common without references here still gets its entry, with a count of 0. That is how an
    // unreferenced common reaches the object.
    const std::vector<std::uint32_t>& offsets = found == offsets_of.end() ? kNone : found->second;
    if (offsets.size() > std::numeric_limits<std::uint32_t>::max()) return Failure("too many hunk common references");
    append_hunk_long(out, static_cast<std::uint32_t>(offsets.size()));
    for (const std::uint32_t offset : offsets) append_hunk_long(out, offset);
  }
  // A zero long, standing where the next type and name length would be, ends the list.
  append_hunk_long(out, 0);
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> write_hunk_object(const Assembler& a,
                                                                       const AsmSymbolTable& symbols,
                                                                       std::string_view unit_name) {
  const std::vector<HunkCommon> commons = common_list(symbols);
  const CommonNames names = names_of(commons);
  // Both sections are checked before any output, because emit_hunk_common_refs silently passes
  // over relocations that name no common.
  if (auto ok = check_relocations(a.text.relocations, names, "text"); !ok) return Failure(ok.error());
  if (auto ok = check_relocations(a.data.relocations, names, "data"); !ok) return Failure(ok.error());

  const CommonNames in_text = commons_named_in(a.text.relocations, names);
  const CommonNames in_data = commons_named_in(a.data.relocations, names);
  std::vector<HunkCommon> text_commons;
  std::vector<HunkCommon> data_commons;
  for (const HunkCommon& c : commons) {
    const bool data_named = in_data.contains(c.name);
    // A common used only by data goes to data, one used by both goes to both, and one used by
    // neither goes to text so that it is not lost.
    if (in_text.contains(c.name) || !data_named) text_commons.push_back(c);
    if (data_named) data_commons.push_back(c);
  }

  const SectionImage text = section_image_bytes(a.text);
  const SectionImage data = section_image_bytes(a.data);
  const std::uint32_t bss_size = section_size(a.bss);

  std::vector<std::uint8_t> out;
  append_hunk_long(out, objfmt::kHunkUnit);
  append_hunk_long(out, static_cast<std::uint32_t>(objfmt::hunk_longs(unit_name.size())));
  objfmt::append_hunk_padded(out, bytes_of(unit_name));

  // The last condition gives a unit with no data bytes and no bss an empty code hunk, so the
  // object holds at least one hunk.
  if (!text.bytes.empty() || !text_commons.empty() || (data.bytes.empty() && bss_size == 0)) {
    if (auto ok = append_section_hunk(out, kTextName, objfmt::kHunkCode, text.bytes, text_commons, a.text.relocations);
        !ok) {
      return Failure(ok.error());
    }
  }
  if (!data.bytes.empty() || !data_commons.empty()) {
    if (auto ok = append_section_hunk(out, kDataName, objfmt::kHunkData, data.bytes, data_commons, a.data.relocations);
        !ok) {
      return Failure(ok.error());
    }
  }
  // A bss hunk carries its size and no body: 5 bytes are written as 2 longs.
  if (bss_size != 0) {
    append_hunk_name(out, kBssName);
    append_hunk_long(out, objfmt::kHunkBss);
    append_hunk_long(out, static_cast<std::uint32_t>(objfmt::hunk_longs(bss_size)));
    append_hunk_long(out, objfmt::kHunkEnd);
  }
  return out;
}

namespace {

// A code or data hunk: its name, its body, the commons it refers to, its end.
std::expected<void, std::string> append_section_hunk(std::vector<std::uint8_t>& out, std::string_view name,
                                                    std::uint32_t id, std::span<const std::uint8_t> image,
                                                    std::span<const HunkCommon> commons,
                                                    std::span<const AsmReloc> relocations) {
  append_hunk_name(out, name);
  append_hunk_long(out, id);
  if (auto ok = emit_hunk_section_body(out, image); !ok) return ok;
  // Without commons the external block is left out, rather than written with nothing but its
  // terminator.
  if (!commons.empty()) {
    if (auto ok = emit_hunk_common_refs(out, commons, relocations); !ok) return ok;
  }
  append_hunk_long(out, objfmt::kHunkEnd);
  return {};
}

}  // namespace

// An empty symbol table means no commons, so a single relocation in text or data makes this fail.
std::expected<std::vector<std::uint8_t>, std::string> write_hunk_object_default(const Assembler& a,
                                                                               std::string_view unit_name) {
  return write_hunk_object(a, AsmSymbolTable{}, unit_name);
}

}  // namespace vq::assembler
