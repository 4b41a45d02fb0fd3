// Field names of the operating-system records that programs reach through
// an address register: the GEMDOS basepage, the disk transfer area, GEM
// object trees and memory form definition blocks. MOVE.L 12(A5),D0 with A5
// at the basepage gets the comment "BASEPAGE.p_tlen". Which register points
// to which record is learnt per short straight run of instructions: from
// the name of the address it was loaded from, from the start-up convention
// (4(SP) at program entry), from register copies, and from the pattern of
// offsets used through it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/comment_table.hpp"
#include "classify/reg_effects.hpp"
#include "labels/label_refs.hpp"
#include "vq/annotate/records.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

enum class StructKind : std::uint8_t { Basepage, Dta, Object, Mfdb };

// "BASEPAGE", "DTA", "OBJECT", "MFDB".
std::string_view struct_kind_name(StructKind kind);

// The record each of A0 to A5 points to, where known.
using StructKinds = std::array<std::optional<StructKind>, 6>;

// The address-name tables consulted for a register's load address, in
// order.
struct StructNameTables {
  const AddressNameMap& first;
  const AddressNameMap& symbols;
  const AddressNameMap& second;
};

// Whether an existing comment already tells of the basepage field: it
// holds "basepage." in any case, or the field name itself.
bool mentions_basepage_field(std::string_view field, std::string_view comment);

// The field comment ("DTA.d_length") for one d16(An) operand of `insn`;
// none when An has no kind, no field of the kind fits the offset and the
// access width, or a basepage comment at the address already tells it.
std::optional<std::string> struct_field_comment(const StructKinds& kinds,
                                                const vq::m68k::DecodedInstruction& insn,
                                                const vq::m68k::Operand& operand,
                                                const CommentTable& comments);

// Adds a field comment to every instruction of the section that accesses a
// record field. `starts` is the ascending list of instruction addresses;
// nothing happens when `skip` is set.
void annotate_struct_offsets(std::span<const std::uint32_t> starts, const CodeSection& section,
                             const StructNameTables& names, bool skip,
                             CommentTable& comments);

}  // namespace zuviz
