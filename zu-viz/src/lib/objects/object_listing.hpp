// The annotated, re-assemblable listing of an object file: the header, every
// section in model order, and the body of each code section with its labels,
// instructions, relocation notes, system-call comments, cycle counts and the
// findings of the C-like view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/dis_error.hpp"
#include "core/dis_options.hpp"
#include "core/c_annotation.hpp"
#include "cview/c_view.hpp"
#include "vq/link/object.hpp"

namespace zuviz {

// The services of the C-like view that a code section's listing calls; the
// product uses `default_c_view_services`, tests hand in their own findings.
struct CViewServices {
  std::function<std::vector<CAnnotation>(const FunctionDiscovery&, const CStringReader&,
                                         std::span<const AnnotationRecord>)>
      render;
  std::function<std::pair<ListingWriter, std::vector<CAnnotation>>(ListingWriter, std::span<const CAnnotation>)>
      annotate;
};
CViewServices default_c_view_services();

// The label names of one listing that generated labels must not take, in
// ASCII lower case; shared by all sections of the listing.
using NamesInUse = std::set<std::string>;

// The index (0 to 40) of a mnemonic class id in the 68000 prefetch-pairing
// table; every id past the last family is 40, which pairs with nothing.
std::uint8_t pairing_class_index(std::uint8_t mnemonic_class_id);

// Appends the body of text section `section_index` (after its directive)
// to `listing` and returns the C-view findings it wrote. With a discovery
// that reached code, only the reached instruction starts are decoded and
// every other byte is data; without one the section is decoded linearly.
// The cycle comments time `cycle_model`, the object's (`object_cycle_model`);
// without it, the model that this section's discovery alone gives.
std::vector<CAnnotation> write_object_code_section(const vq::link::ObjectFile& object, std::size_t section_index,
                                                   const DisOptions& options, const FunctionDiscovery* discovery,
                                                   NamesInUse& names_in_use, std::string& listing,
                                                   const CViewServices& c_view = default_c_view_services(),
                                                   std::optional<vq::m68k::CpuModel> cycle_model = std::nullopt);

struct ObjectListing {
  std::string listing;
  std::vector<CAnnotation> c_annotations;
  std::vector<RoutineRecord> routines;  // every section's routines, section after section
};

// The whole listing of `object`; `format_name` names the reader in the
// header ("ELF", "DRI", ...).
std::expected<ObjectListing, DisError> render_object_listing(
    const vq::link::ObjectFile& object, const DisOptions& options, std::string_view format_name,
    const CViewServices& c_view = default_c_view_services());

}  // namespace zuviz
