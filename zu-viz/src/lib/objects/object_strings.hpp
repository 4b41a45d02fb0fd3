// The printable runs of an object's sections, for the strings report of an
// object: each section with contents is scanned on its own, under its own
// name, with its named symbols as labels and the targets of relocations
// against it as referenced addresses.
#pragma once

#include <vector>

#include "classify/string_candidates.hpp"
#include "classify/strings_options.hpp"
#include "vq/link/object.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {

// Sections in model order, rows of one section after another. A bss section
// and a section without contents are never scanned; only a text section has
// a text range, so runs of the other kinds are data.
std::vector<StringCandidate> scan_object_strings(const vq::link::ObjectRows& rows,
                                                 const vq::link::ObjectFile& object,
                                                 const StringsOptions& options);

}  // namespace zuviz
