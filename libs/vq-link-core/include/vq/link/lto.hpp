// Removing what nothing refers to: sections split at their global symbols
// so that each global function or datum stands alone, jump stubs that hand
// their references to their targets, and the sections the entry (and the
// constructor lists) cannot reach through relocations.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

using LiveSections = std::set<SectionKey>;

// `object` with every section cut at the global symbols inside it. Pieces
// after the first get alignment 1, so that placed one after another they
// keep the section's own spacing. Symbols and relocations move to the
// piece holding their offset; a relocation that reaches a later piece
// through the section's unnamed symbol is pointed at an unnamed symbol of
// that piece instead, so that it keeps that piece alive and its address
// right. Sections past what a 16-bit section number can hold stay whole.
ObjectFile split_sections_at_globals(const ObjectFile& object);

// Lets each jump stub (a BRA.W or JMP to a global, named by a global at
// its start) stand for its target: the stub's name resolves to the target
// from now on, so the stub itself is no longer needed.
void alias_jump_stubs(std::span<const ObjectFile> objects, GlobalSymbolTable& table);

// The sections reachable through relocations from the entry symbol (or,
// without one, from the first object's first text section) and, with
// `constructor_lists`, from every constructor and destructor; breadth first.
LiveSections collect_live_sections(std::span<const ObjectFile> objects, const GlobalSymbolTable& table,
                                   const std::optional<std::string_view>& entry_name, bool constructor_lists);

// Every section not live; with `gc_sections` 2 only those of size 0.
RemovedSections collect_removed_sections(std::span<const ObjectFile> objects, const LiveSections& live,
                                         std::uint8_t gc_sections);

}  // namespace vq::link
