/*
 * Turns the bytes of one object file into the shared object model by handing them to the reader of
 * the chosen format. ELF, DRI and a.out go through one helper that sorts the reader's diagnostics
 * into warnings or a single error, while GST has its own parse and convert steps. The switches
 * over the kind choose the reader and the display names. Nothing is kept between calls.
 */
#include "objects/object_loaders.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/link/diagnostic.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/link/gst_reader.hpp"

namespace zuviz {

namespace {

using vq::link::LinkDiagnostic;
using vq::link::ObjectFile;
using LoadResult = std::expected<ObjectFile, DisError>;
using Reader = std::optional<ObjectFile> (*)(std::span<const std::uint8_t>, std::string_view,
                                             std::vector<LinkDiagnostic>&);

// The loaders get bytes without a path, so the readers are given this fixed name.
constexpr std::string_view kInputName = "<input>";

LoadResult load_with(Reader reader, std::string_view format, std::span<const std::uint8_t> input,
                     std::vector<std::string>* warnings) {
  std::vector<LinkDiagnostic> diagnostics;
  std::optional<ObjectFile> object = reader(input, kInputName, diagnostics);
  // Both tests are needed: an object that comes with an error diagnostic is refused just like a
  // missing one.
  if (object && !vq::link::has_error_diagnostic(diagnostics)) {
    if (warnings != nullptr) {
      // Warnings are appended and the vector is never cleared, so one vector can collect over
      // several loads; a refused load leaves it untouched.
      for (const LinkDiagnostic& d : diagnostics) warnings->push_back(fmt::format("{}: {}", format, d.message));
    }
    return std::move(*object);
  }
  std::string message;
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    // Two diagnostics read "first; second". A reader that returns no object and no diagnostic
    // gives an empty message.
    if (i != 0) message += "; ";
    message += vq::link::format_link_diagnostic(diagnostics[i]);
  }
  return std::unexpected(DisError::object_load(std::string(format), std::move(message)));
}

}  // namespace

std::optional<MemberObjectKind> member_object_kind(InputKind kind) {
  switch (kind) {
    case InputKind::Elf: return MemberObjectKind::Elf;
    case InputKind::Dri: return MemberObjectKind::Dri;
    case InputKind::Aout: return MemberObjectKind::Aout;
    case InputKind::Gst: return MemberObjectKind::Gst;
    // An input kind added later ends up here without a compile error until it gets its own case.
    default: return std::nullopt;
  }
}

std::string_view object_format_name(MemberObjectKind kind) {
  switch (kind) {
    case MemberObjectKind::Elf: return "ELF32-BE m68k";
    case MemberObjectKind::Dri: return "DRI m68k";
    case MemberObjectKind::Aout: return "a.out OMAGIC m68k";
    // Leaves the switch for the return below, which also catches a value outside the enum.
    case MemberObjectKind::Gst: break;
  }
  return "GST m68k";
}

std::string_view object_kind_name(MemberObjectKind kind) {
  switch (kind) {
    case MemberObjectKind::Elf: return "Elf";
    case MemberObjectKind::Dri: return "Dri";
    case MemberObjectKind::Aout: return "Aout";
    case MemberObjectKind::Gst: break;
  }
  return "Gst";
}

LoadResult load_elf_object(std::span<const std::uint8_t> input, std::vector<std::string>* warnings) {
  return load_with(&vq::link::read_elf_object, "ELF", input, warnings);
}

LoadResult load_dri_object(std::span<const std::uint8_t> input, std::vector<std::string>* warnings) {
  return load_with(&vq::link::read_dri_object, "DRI", input, warnings);
}

LoadResult load_aout_object(std::span<const std::uint8_t> input, std::vector<std::string>* warnings) {
  return load_with(&vq::link::read_aout_object, "a.out", input, warnings);
}

LoadResult load_gst_object(std::span<const std::uint8_t> input) {
  auto parsed = vq::link::parse_gst_object(input);
  if (!parsed) return std::unexpected(DisError::object_load("GST", vq::link::fmt_gst_error(parsed.error())));
  return vq::link::gst_to_object_file(*parsed);
}

LoadResult load_object(MemberObjectKind kind, std::span<const std::uint8_t> input,
                       std::vector<std::string>* warnings) {
  switch (kind) {
    case MemberObjectKind::Elf: return load_elf_object(input, warnings);
    case MemberObjectKind::Dri: return load_dri_object(input, warnings);
    case MemberObjectKind::Aout: return load_aout_object(input, warnings);
    // GST takes no warning list, so `warnings` stays as the caller passed it.
    case MemberObjectKind::Gst: break;
  }
  return load_gst_object(input);
}

}  // namespace zuviz
