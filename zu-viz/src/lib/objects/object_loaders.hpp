// Turning the bytes of one relocatable object into the object model, or into
// the one error the user sees. A failure names the format the bytes were
// read as ("ELF: ...", "DRI: ...", "a.out: ...", "GST: ...").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_error.hpp"
#include "core/input_kind.hpp"
#include "vq/link/object.hpp"

namespace zuviz {

// The object formats; the values are those of their input kinds.
enum class MemberObjectKind : std::uint8_t { Elf = 1, Dri = 2, Aout = 3, Gst = 4 };

// The object kind of an input kind; none for programs, archives and the rest.
std::optional<MemberObjectKind> member_object_kind(InputKind kind);

// "ELF32-BE m68k", "DRI m68k", "a.out OMAGIC m68k", "GST m68k": the heading
// of listings and reports.
std::string_view object_format_name(MemberObjectKind kind);

// "Elf", "Dri", "Aout", "Gst": the label of the JSON container record.
std::string_view object_kind_name(MemberObjectKind kind);

// Read under the name "<input>". Any error refuses the whole object, with
// every diagnostic, warnings included, in the message. The warnings of a
// usable object ("ELF: " and the message) go to `warnings` when it is given:
// some tell of relocations that the model could not keep.
std::expected<vq::link::ObjectFile, DisError> load_elf_object(std::span<const std::uint8_t> input,
                                                              std::vector<std::string>* warnings = nullptr);
std::expected<vq::link::ObjectFile, DisError> load_dri_object(std::span<const std::uint8_t> input,
                                                              std::vector<std::string>* warnings = nullptr);
std::expected<vq::link::ObjectFile, DisError> load_aout_object(std::span<const std::uint8_t> input,
                                                               std::vector<std::string>* warnings = nullptr);
// A parse error becomes "GST: " and its own text. The format has no warnings.
std::expected<vq::link::ObjectFile, DisError> load_gst_object(std::span<const std::uint8_t> input);

std::expected<vq::link::ObjectFile, DisError> load_object(MemberObjectKind kind, std::span<const std::uint8_t> input,
                                                          std::vector<std::string>* warnings = nullptr);

}  // namespace zuviz
