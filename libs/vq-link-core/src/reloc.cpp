/*
 * Resolves relocations against the final layout, patches the text and data images in place and
 * returns the sorted image offsets that the loader must adjust. reloc_symbol_value gives a
 * symbol's value and tells whether it is absolute, which decides if a 32-bit field needs a fixup.
 * A Patcher then writes the bytes. Errors are collected as diagnostics and the loop goes on, so
 * one run can report several. Relocation order matters, since a SUB16 uses the value of the 16-bit
 * relocation before it.
 */
#include "vq/link/reloc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace vq::link {
namespace {

using Tag = SectionIndex::Tag;

// The last relocation handled in an object, kept so that a SUB16 can check its partner's kind and
// offset and take its value.
struct PairState {
  std::uint8_t kind = 0;
  std::uint32_t offset = 0;
  std::int64_t value = 0;
};

// The address a definition in `section` of `object` resolves to, when that
// section is placed.
std::optional<std::uint32_t> placed_address(const PlacementIndex& index, const LinkLayout& layout,
                                            std::uint32_t object, std::uint32_t section, std::uint32_t value) {
  const PlacedSection* p = index.find(object, section);
  if (p == nullptr) return std::nullopt;
  return region_address(layout, p->kind) + p->offset + value;
}

class Patcher {
 public:
  Patcher(const ObjectFile& object, std::vector<std::uint8_t>& buffer, std::vector<LinkDiagnostic>& diagnostics)
      : object_(object), buffer_(buffer), diagnostics_(diagnostics) {}

  // Big-endian, `width` bytes at `at`. A field outside the buffer means the
  // layout and the buffers disagree: an internal error, never a stray write.
  void write(std::uint64_t at, unsigned width, std::uint32_t value) {
    if (at + width > buffer_.size()) {
      push_link_error(diagnostics_, object_.name,
                      fmt::format("internal: a {}-byte field at image offset {:#x} lies outside its {}-byte region",
                                  width, at, buffer_.size()));
      return;
    }
    // The highest byte goes first: width 2 and value 0x1234 shift by 8, then by 0, and store 0x12,
    // 0x34.
    for (unsigned i = 0; i < width; ++i) {
      buffer_[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
  }

 private:
  const ObjectFile& object_;
  std::vector<std::uint8_t>& buffer_;
  std::vector<LinkDiagnostic>& diagnostics_;
};

std::string absolute_misfit(std::string_view name, std::uint32_t u, unsigned bits) {
  return fmt::format(
      "absolute reference to '{}' resolves to {:#x}, which does not fit the {}-bit field (it is neither zero- nor "
      "sign-extendable to 32 bits)",
      name, u, bits);
}

std::string pc_misfit(std::string_view name, std::int64_t d, unsigned bits) {
  return fmt::format(
      "PC-relative displacement to '{}' is {} bytes, which does not fit in the {}-bit field the instruction reserved "
      "for it",
      name, d, bits);
}

std::string odd_pointer(std::string_view name, std::uint64_t p) {
  const std::string what = name.empty() ? std::string("a pointer") : fmt::format("`{}`", name);
  return fmt::format(
      "cannot relocate {} at image offset {:#x}: a 32-bit relocation must land on an even address, and this one is "
      "odd. GEMDOS applies each fixup as a longword read-modify-write, which is an Address Error on 68000 at an odd "
      "address \u2014 the program would fault inside the loader, before its first instruction. A "
      "`__attribute__((packed))` struct holding a pointer is the usual cause; give the pointer member an even "
      "offset, or drop `packed` from that struct.",
      what, p);
}

}  // namespace

// The flag is true for a value that does not move with the load address. A symbol with a section
// is resolved within this object; one that is neither that nor absolute is looked up by name, and
// the definition's own object and section then give the address.
std::pair<std::uint32_t, bool> reloc_symbol_value(const ObjectSymbol& symbol, const GlobalSymbolTable& table,
                                                  const LinkLayout& layout, const PlacementIndex& index,
                                                  std::uint32_t object) {
  switch (symbol.section.tag) {
    case Tag::Abs:
    case Tag::AbsStorage:
      return {symbol.value, true};
    case Tag::Idx:
      // A section that was not placed has no address, so the bare symbol value is returned.
      return {placed_address(index, layout, object, symbol.section.index, symbol.value).value_or(symbol.value), false};
    default:
      break;
  }
  const auto def = lookup_symbol(table, symbol.name);
  // A name without a definition counts as 0 and not absolute, with no diagnostic from here.
  if (!def) return {0, false};
  if (def->section.tag == Tag::Abs || def->section.tag == Tag::AbsStorage) return {def->value, true};
  if (def->section.tag == Tag::Idx) {
    return {placed_address(index, layout, def->object, def->section.index, def->value).value_or(def->value), false};
  }
  return {def->value, false};
}

std::vector<std::uint32_t> apply_link_relocations(std::span<const ObjectFile> objects, const LinkLayout& layout,
                                                  const PlacementIndex& index, const GlobalSymbolTable& table,
                                                  std::vector<std::uint8_t>& text, std::vector<std::uint8_t>& data,
                                                  std::vector<LinkDiagnostic>& diagnostics) {
  std::vector<std::uint32_t> fixups;
  for (std::size_t i = 0; i < objects.size() && i + 1 < index.starts.size(); ++i) {
    const ObjectFile& object = objects[i];
    const auto object_index = static_cast<std::uint32_t>(i);
    auto error = [&](std::string message) { push_link_error(diagnostics, object.name, std::move(message)); };
    // Starts empty for each object, so a pair cannot span two of them.
    std::optional<PairState> previous;
    for (std::size_t k = 0; k < object.relocs.size(); ++k) {
      const ObjectReloc& r = object.relocs[k];
      const std::uint8_t kind = r.rtype.code;
      if (kind == RelocKind::kNone) continue;
      const PlacedSection* placed = index.find(object_index, r.section);
      // Relocations in a section that was not placed have no bytes to patch and are skipped
      // without a message.
      if (placed == nullptr) continue;
      const std::uint32_t region_start = region_address(layout, placed->kind);
      if (r.symbol >= object.symbols.size()) {
        error(fmt::format("relocation at offset {:#x} names symbol index {}, which is past the end of the symbol "
                          "table; the object is malformed",
                          r.offset, r.symbol));
        continue;
      }
      const ObjectSymbol& symbol = object.symbols[r.symbol];
      if (symbol.section.tag == Tag::Undef && symbol.name.empty()) {
        error(fmt::format("relocation at offset {:#x} is against the null symbol, which names nothing and cannot be "
                          "resolved; the object is malformed",
                          r.offset));
        continue;
      }
      const auto [s, absolute] = reloc_symbol_value(symbol, table, layout, index, object_index);
      const std::int64_t v = std::int64_t{s} + r.addend;
      // Keeps the low 32 bits: a sum of -16 becomes 0xFFFFFFF0, which the 16-bit and 8-bit cases
      // accept as sign-extendable.
      const auto u = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
      // The relocation offset is added in 64 bits, so a sum past 32 bits shows up in the test
      // below instead of wrapping.
      const std::uint64_t p = std::uint64_t{static_cast<std::uint32_t>(region_start + placed->offset)} + r.offset;
      const PairState state{kind, r.offset, v};
      if (p > 0xFFFFFFFFu) {
        error(fmt::format("relocation offset {:#x} overflows the image address space; the object is malformed",
                          r.offset));
        previous = state;
        continue;
      }
      // Bss has no bytes in the image, so nothing is patched and no fixup is made; only the pair
      // state is kept up.
      if (placed->kind == SectionKind::Bss) {
        previous = state;
        continue;
      }
      Patcher patch(object, placed->kind == SectionKind::Data ? data : text, diagnostics);
      // Here p counts from the start of the image and at from the start of the region's buffer. A
      // section at 0x40 in a data region that starts at 0x1000, with a relocation offset of 6,
      // gives p 0x1046 and at 0x46.
      const std::uint64_t at = std::uint64_t{placed->offset} + r.offset;
      const std::uint64_t size = placed->size;
      const std::string_view name = symbol.name;
      const std::int64_t d = v - static_cast<std::int64_t>(p);
      auto out_of_bounds = [&](std::string_view what) {
        error(fmt::format("{} offset {} out of section bounds", what, r.offset));
      };
      switch (kind) {
        case RelocKind::k32:
          // Tested against the section and not the buffer, because a field that runs past its
          // section could still lie inside the buffer and overwrite the next section's bytes.
          if (std::uint64_t{r.offset} + 4 > size) {
            out_of_bounds("R_68K_32");
            break;
          }
          patch.write(at, 4, u);
          // An absolute value is the same wherever the program is loaded, so only the others need
          // a fixup. An odd address gets an error and no fixup, though the field has been written.
          if (!absolute) {
            if (p % 2 != 0) {
              error(odd_pointer(name, p));
            } else {
              fixups.push_back(static_cast<std::uint32_t>(p));
            }
          }
          break;
        case RelocKind::k16: {
          if (std::uint64_t{r.offset} + 2 > size) {
            out_of_bounds("R_68K_16");
            break;
          }
          // Its partner writes the field: the difference of the two values.
          const bool paired = k + 1 < object.relocs.size() && object.relocs[k + 1].offset == r.offset &&
                              object.relocs[k + 1].rtype.code == RelocKind::kSub16;
          // No range is tested for the first half of a pair, as a value too large for 16 bits can
          // still give a small difference. The state stored after the switch hands the value to
          // the SUB16.
          if (paired) break;
          // Accepts 0 to 0xFFFF and 0xFFFF8000 upwards: 0xFFFFFFF0 is stored as 0xFFF0, while
          // 0x12345 is refused.
          if (u > 0xFFFF && u < 0xFFFF8000u) {
            error(absolute_misfit(name, u, 16));
          } else {
            patch.write(at, 2, u & 0xFFFF);
          }
          break;
        }
        case RelocKind::k8:
          if (r.offset >= size) {
            out_of_bounds("R_68K_8");
            break;
          }
          // The same rule for a byte: 0xFF and 0xFFFFFF80 pass, 0x100 does not.
          if (u > 0xFF && u < 0xFFFFFF80u) {
            error(absolute_misfit(name, u, 8));
          } else {
            patch.write(at, 1, u & 0xFF);
          }
          break;
        case RelocKind::kPc32:
          if (std::uint64_t{r.offset} + 4 > size) {
            out_of_bounds("R_68K_PC32");
            break;
          }
          patch.write(at, 4, static_cast<std::uint32_t>(static_cast<std::uint64_t>(d)));
          break;
        case RelocKind::kPc16:
          if (std::uint64_t{r.offset} + 2 > size) {
            out_of_bounds("R_68K_PC16");
            break;
          }
          // Only the signed range counts, unlike in the absolute fields: a distance of 40000 would
          // fit 16 bits unsigned but is refused here.
          if (d < -32768 || d > 32767) {
            error(pc_misfit(name, d, 16));
          } else {
            patch.write(at, 2, static_cast<std::uint32_t>(d) & 0xFFFF);
          }
          break;
        case RelocKind::kPc8:
          if (r.offset >= size) {
            out_of_bounds("R_68K_PC8");
            break;
          }
          if (d < -128 || d > 127) {
            error(pc_misfit(name, d, 8));
          } else {
            patch.write(at, 1, static_cast<std::uint32_t>(d) & 0xFF);
          }
          break;
        case RelocKind::kSub16: {
          if (!previous || previous->kind != RelocKind::k16 || previous->offset != r.offset) {
            error(fmt::format("R_68K_SUB16 at offset {:#x} against '{}' is not immediately preceded by an R_68K_16 at "
                              "the same offset. The pair encodes one symbol difference and is meaningless apart; the "
                              "object is malformed or its relocations were reordered.",
                              r.offset, name));
            break;
          }
          if (std::uint64_t{r.offset} + 2 > size) {
            out_of_bounds("R_68K_SUB16");
            break;
          }
          // The first symbol minus this one: 0x1200 and 0x1000 give 0x200. A shared load address
          // cancels out, so no fixup is made.
          const std::int64_t diff = previous->value - v;
          if (diff < -32768 || diff > 32767) {
            error(fmt::format("the displacement is {} bytes, which a 16-bit field cannot hold (-32768..=32767). '{}' "
                              "and the symbol it is measured from ended up too far apart; move them into the same "
                              "region or use absolute addressing.",
                              diff, name));
          } else {
            patch.write(at, 2, static_cast<std::uint32_t>(diff) & 0xFFFF);
          }
          break;
        }
        default:
          error(fmt::format("relocation type {} against '{}' is not supported by this linker; the field would be left "
                            "at its placeholder value",
                            r.rtype.raw, name));
          break;
      }
      // Runs after each case of the switch, errors included. Relocations skipped for their kind,
      // an unplaced section or a bad symbol leave the earlier state as it was.
      previous = state;
    }
  }
  // Fixups arrive object by object, with text and data mixed, while the encoder behind
  // write_gemdos_program wants them strictly ascending. Sorting does not remove duplicates, so two
  // 32-bit relocations at one address both stay in the list.
  std::ranges::sort(fixups);
  return fixups;
}

}  // namespace vq::link
