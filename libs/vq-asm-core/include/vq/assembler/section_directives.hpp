// The section directives of every dialect (TEXT, DATA and BSS, SECTION with
// a name and a type word, and the GNU form with ELF flag letters and a
// nobits or progbits marker), turned into one of two selections: a fixed
// section (text, data, bss) or a named section with ELF-style attributes.
// The registry of the names the fixed sections were selected under lives
// here too; the driver's flat-image check reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

// ELF section flag bits a section can carry.
inline constexpr std::uint32_t kSectionFlagWrite = 0x1;
inline constexpr std::uint32_t kSectionFlagAlloc = 0x2;
inline constexpr std::uint32_t kSectionFlagExec = 0x4;
inline constexpr std::uint32_t kSectionFlagMerge = 0x10;
inline constexpr std::uint32_t kSectionFlagStrings = 0x20;
inline constexpr std::uint32_t kSectionFlagTls = 0x400;

// `gnu_form`: the gas dialect's directive; `named_allowed`: the output
// format can hold named sections; `type`: the flags string of the GNU form
// or the type word of SECTION; `entry_size`: the evaluated entry-size
// operand or 0. A returned text is an error for the caller to report
// (directive-dropped, at the statement); the selection is then unchanged.
std::optional<std::string> execute_section_directive(Assembler& a, bool gnu_form, bool named_allowed,
                                                     std::string_view name, std::string_view type,
                                                     bool nobits_requested, bool progbits_requested,
                                                     std::uint32_t entry_size);

// (true, index) for a new entry or an existing one of equal attributes
// (entry sizes equal or either 0); (false, index) for a conflict and
// (false, 252) once the table is full.
std::pair<bool, std::size_t> find_or_add_named_section(Assembler& a, std::string_view name, std::uint8_t kind,
                                                       std::uint8_t marker, std::uint8_t nobits, std::uint32_t flags,
                                                       std::uint32_t entry_size);

// `k` 0 text, 1 data, 2 bss; `name` is the name the directive gave.
void select_fixed_section(Assembler& a, std::uint8_t k, std::string_view name);

// 0 for "text" or "code", 1 "data", 2 "bss", 255 anything else, after
// normalisation.
std::uint8_t classify_section_name(std::string_view name);
// White space trimmed, surrounding double quotes and leading dots removed,
// ASCII letters lower-cased.
std::string normalize_section_name(std::string_view name);
bool bytes_contain(char byte, std::string_view text);

// A layout-tape marker for the run the section switch opened, unless
// `skip`.
void tape_mark_section(Assembler& a, bool skip);

}  // namespace vq::assembler
