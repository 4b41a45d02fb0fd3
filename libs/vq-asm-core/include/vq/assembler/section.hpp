// Every byte the assembler produces goes into the current section through
// these primitives: the emitters of bytes, words and longs, zero
// reservations, alignment and relocation records, with the bookkeeping the
// driver's checks read afterwards (the section limit, the non-zero bytes in
// BSS, the section name that held the first content, the ORG address check);
// and the pending-fixup pair with its name pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/fixup.hpp"

namespace vq::assembler {

// Emission into the current section. A value that would pass the section
// limit (or the content cap) is dropped and sets the section's `overflowed`.
void emit_byte(Assembler& a, std::uint8_t value);
void emit_word(Assembler& a, std::uint16_t value);
void emit_long(Assembler& a, std::uint32_t value);
// False when the section limit would be passed; nothing changes then. In an
// OFFSET block the counter advances and no section is touched.
bool reserve_space(Assembler& a, std::uint32_t n);
// Fill 0 reserves the gap; any other fill writes its two bytes in turn,
// high byte first, from the gap's first byte.
bool align_section(Assembler& a, std::uint32_t n, std::uint16_t fill);
bool align_section_reserve(Assembler& a, std::uint32_t n);
void push_section_reloc(Assembler& a, AsmReloc reloc);
void note_long_offset(Assembler& a);
void push_image_relocation(Assembler& a, std::uint32_t offset);
// `kind` 0 text, 1 data, 2 bss; another kind is a fault of the program.
void push_section_value(Assembler& a, std::uint8_t kind, std::uint32_t value);

// Emitted size plus the pending fill, as u32.
std::uint32_t section_size(const AsmSection& section);
std::uint32_t section_offset(const Assembler& a);
std::uint32_t section_address(const Assembler& a);
std::pair<std::uint8_t, std::uint32_t> current_kind_and_offset(const Assembler& a);
// The OFFSET counter inside an OFFSET block, else the section address.
std::uint32_t location_counter(const Assembler& a);

// "text", "data" or "bss" for the first fixed section that overflowed, else
// "extra" when a named one did.
std::optional<std::string_view> first_overflowing_section(const Assembler& a);
std::vector<std::string_view> sections_with_content(const Assembler& a);
bool bss_holds_relocations(const Assembler& a);
bool flat_image_sections_ok(const Assembler& a);
// The message of the content cap once an emission hit it.
std::optional<std::string> content_limit_report(const Assembler& a);
// The message of a reservation or alignment refused by the section limit.
std::string section_limit_message(std::uint64_t requested);

// Offsets of the image-relative longs: text and data relocations to a
// section (data counted after the text) and the recorded ones, sorted and
// unique.
std::vector<std::uint32_t> collect_image_relocations(const Assembler& a);
// Big-endian longs and an $FFFFFFFF terminator; nothing at all for no entry.
void write_image_relocation_table(const Assembler& a, std::vector<std::uint8_t>& out);

// The same rules on one section, without the assembler's bookkeeping.
void section_emit_word(AsmSection& s, std::uint16_t value);
void section_emit_long(AsmSection& s, std::uint32_t value);
// Past the emitted size is a fault of the program and stops it.
void section_patch_word(AsmSection& s, std::uint32_t offset, std::uint16_t value);
void section_patch_long(AsmSection& s, std::uint32_t offset, std::uint32_t value);
void section_note_offset(AsmSection& s);
void section_push_value(AsmSection& s, std::uint32_t value);
bool section_reserve(AsmSection& s, std::uint32_t n);

// Fixups. Each append to the pool records where the name starts and how
// long it is.
void add_named_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> name);
void add_local_named_fixup(Assembler& a, Fixup fixup, std::string_view scope, std::string_view name, bool dotted_l);
void add_difference_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> minuend,
                          std::string_view subtrahend);
void add_global_sum_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> first, std::string_view second);
// Slot A whatever the pair held.
void set_pending_fixup(Assembler& a, Fixup fixup, std::optional<std::string_view> name);
// The pool range (before, after) of the qualified local name just appended.
std::pair<std::uint32_t, std::uint32_t> append_local_name_to_pool(Assembler& a, std::string_view scope,
                                                                  std::string_view name, bool dotted_l);
// The pooled name a reference points at; empty when it is not set.
std::string_view fixup_name(const Assembler& a, const NameRef& ref);

}  // namespace vq::assembler
