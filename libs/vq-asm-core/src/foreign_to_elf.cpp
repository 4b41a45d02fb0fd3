/*
 * Converts Pure C and GST objects to ELF by filling a fresh Assembler and symbol table and handing
 * both to write_elf_object. The Pure C route moves whole sections across. The GST route parses to
 * a model first, then rebuilds text, data and bss piece by piece, translating section ids, fixups
 * and exported symbols. A read or translation error returns before the ELF writer is called.
 */
#include "vq/assembler/foreign_to_elf.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "vq/assembler/aout.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/purec.hpp"
#include "vq/objfmt/gst.hpp"

namespace vq::assembler {

namespace {

using link::GstError;

// Shared by pieces, fixup targets and exported symbols; the id alone tells them apart, since
// position stays 0.
std::unexpected<GstError> undeclared(std::int16_t id) {
  return std::unexpected(GstError{.kind = GstError::Kind::UndeclaredId, .position = 0, .id = id});
}

// The fixed section of a GST section id: 0 text, 1 data, 2 bss.
std::optional<std::uint16_t> fixed_code(std::int16_t id) {
  switch (id) {
    case objfmt::kGstTextId: return 0;
    case objfmt::kGstDataId: return 1;
    case objfmt::kGstBssId: return 2;
    default: return std::nullopt;
  }
}

// Kinds without a counterpart here, kSub16 among them, give nullopt, which the caller turns into
// UnknownSizeCode.
std::optional<AsmRelocKind> asm_kind(std::uint8_t code) {
  switch (code) {
    case link::RelocKind::k32: return AsmRelocKind::Abs32;
    case link::RelocKind::k16: return AsmRelocKind::Abs16;
    case link::RelocKind::k8: return AsmRelocKind::Abs8;
    case link::RelocKind::kPc32: return AsmRelocKind::Pc32;
    case link::RelocKind::kPc16: return AsmRelocKind::Pc16;
    case link::RelocKind::kPc8: return AsmRelocKind::Pc8;
    default: return std::nullopt;
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, PureCObjectError> purec_object_to_elf(std::span<const std::uint8_t> bytes) {
  auto object = read_purec_object(bytes);
  if (!object) return std::unexpected(object.error());
  Assembler a;
  reset_section_state(a);
  a.text.content = std::move(object->text);
  a.text.relocations = std::move(object->text_relocations);
  a.data.content = std::move(object->data);
  a.data.relocations = std::move(object->data_relocations);
  // Bss has no bytes to move, so its size is carried as pending fill.
  a.bss.pending_fill = object->bss_size;
  AsmSymbolTable table;
  for (const PureCSymbol& s : object->symbols) symtab_insert(table, s.name, s.value, s.section, true);
  return write_elf_object(a, table, false, false);
}

std::expected<std::vector<std::uint8_t>, GstError> gst_object_to_elf(std::span<const std::uint8_t> bytes) {
  const auto object = link::parse_gst_object(bytes);
  if (!object) return std::unexpected(object.error());
  return gst_model_to_elf(*object);
}

std::expected<std::vector<std::uint8_t>, GstError> gst_model_to_elf(const link::GstObject& object) {
  Assembler a;
  reset_section_state(a);
  std::array<AsmSection*, 2> images{&a.text, &a.data};
  for (const link::GstSection& s : object.sections) {
    const std::optional<std::uint16_t> code = fixed_code(s.id);
    if (!code) return undeclared(s.id);
    // The reader splits a section at a long reserve into pieces of the same
    // id, each knowing where it starts: they are put together again.
    const std::uint64_t end = std::uint64_t{s.start} + s.data.size() + s.zero_tail;
    // Bss keeps only the furthest end of its pieces, so their order does not matter: ends of
    // 0x8000 and 0x8010 give 0x8010.
    if (*code == 2) {
      a.bss.pending_fill = static_cast<std::uint32_t>(std::max<std::uint64_t>(a.bss.pending_fill, end));
      continue;
    }
    AsmSection& target = *images[*code];
    if (s.start < target.content.size()) {
      // A section given again from its start: the later one counts.
      target = AsmSection{};
    }
    // Content leaves out the zero tail of the piece before, so this resize writes it out: 4 bytes
    // with a tail of 0x100, then a piece at 0x104, adds 0x100 zeros. It never cuts bytes off,
    // because a start below the current size has just emptied the section.
    target.content.resize(s.start, 0);
    target.content.insert(target.content.end(), s.data.begin(), s.data.end());
    // Assigned, not added: an earlier tail is already part of the content, and only the last one
    // stays pending.
    target.pending_fill = s.zero_tail;
    for (const link::GstFixup& f : s.fixups) {
      AsmReloc r;
      if (const auto* ref = std::get_if<link::GstSectionRef>(&f.target)) {
        const std::optional<std::uint16_t> to = fixed_code(ref->id);
        if (!to) return undeclared(ref->id);
        r.section = RelocSection{*to, 0, 0};
      } else {
        r.symbol = std::get<std::string>(f.target);
      }
      const std::optional<AsmRelocKind> kind = asm_kind(f.kind.code);
      if (!kind) {
        // Reports the relocation code itself when it is 0 or kSub16, otherwise the size code read
        // with the fixup.
        const std::uint8_t shown =
            f.kind.code == 0 || f.kind.code == link::RelocKind::kSub16 ? f.kind.code : f.size_code;
        return std::unexpected(GstError{.kind = GstError::Kind::UnknownSizeCode, .position = 0, .code = shown});
      }
      r.kind = *kind;
      // Fixup offsets count from their piece, relocations from the joined section: offset 6 in a
      // piece at 0x104 becomes 0x10A.
      r.offset = s.start + f.offset;
      r.addend = static_cast<std::int32_t>(f.value);
      target.relocations.push_back(std::move(r));
    }
  }
  AsmSymbolTable table;
  // Exported values go in unchanged, without the rebasing that fixups get.
  for (const link::GstXdef& x : object.xdefs) {
    const std::optional<std::uint16_t> code = fixed_code(x.id);
    if (!code) return undeclared(x.id);
    symtab_insert(table, x.name, x.value, SymbolSection{*code, 0, 0}, true);
  }
  return write_elf_object(a, table, false, false);
}

}  // namespace vq::assembler
