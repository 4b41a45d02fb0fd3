/*
 * Sorts the relocations of an object by whether a listing has bytes to show them beside. One
 * function walks the relocations and words a reason for each that has no listed bytes; the other
 * gathers those that do and tells how many fields still hold placeholders. Both place a relocation
 * with the same position call and test it against the size of the section's contents. They share
 * no state and can be called in either order.
 */
#include "objects/object_unlisted.hpp"

#include <fmt/format.h>

#include "vq/link/object_rows.hpp"

namespace zuviz {

namespace lk = vq::link;

// An empty reason means that the relocation is listed, so the chain of tests below both filters
// and explains. With a limit of 16 and 20 unlisted relocations the result has 17 lines, the last
// counting 4; a limit of 0 leaves just the count.
std::vector<std::string> unlisted_relocation_warnings(const lk::ObjectFile& object, std::size_t limit) {
  std::vector<std::string> out;
  std::size_t more = 0;
  for (const lk::ObjectReloc& r : object.relocs) {
    std::string why;
    const std::uint32_t position = lk::relocation_position(object, r);
    std::string where;
    // This test must come before the section is indexed. The position is worked out above it
    // because the text for a bad section prints it too.
    if (r.section >= object.sections.size()) {
      where = fmt::format("<bad section {}>+0x{:X}", r.section, position);
      why = "its section does not exist";
    } else {
      const lk::ObjectSection& s = object.sections[r.section];
      where = fmt::format("{}+0x{:X}", s.name, position);
      if (s.kind == lk::SectionKind::Other) {
        why = "its section is not listed";
      } else if (s.kind == lk::SectionKind::Bss) {
        // Tested before the size, so that a bss section gets its own reason and not one about
        // bytes of contents.
        why = "a bss section holds no contents";
      } else if (position >= s.data.size()) {
        // Positions count from 0: with 12 bytes of contents, 11 is listed and 12 is not.
        why = fmt::format("it lies beyond the section's {} bytes of contents", s.data.size());
      }
    }
    if (why.empty()) continue;
    if (out.size() >= limit) {
      ++more;
      continue;
    }
    out.push_back(fmt::format("relocation {} {} at {} is not listed: {}", lk::reloc_type_name(r.rtype),
                              lk::symbol_with_addend(object, r), where, why));
  }
  if (more != 0) out.push_back(fmt::format("{} more relocations are not listed", more));
  return out;
}

std::vector<std::string> placeholder_relocation_diagnostics(const lk::ObjectFile& object, bool noted_on_lines,
                                                            std::size_t limit) {
  // The pointers refer into the caller's object, which stays unchanged for the length of the call.
  std::vector<const lk::ObjectReloc*> listed;
  for (const lk::ObjectReloc& r : object.relocs) {
    if (r.section >= object.sections.size()) continue;
    const lk::ObjectSection& s = object.sections[r.section];
    const bool shown = s.kind == lk::SectionKind::Text || s.kind == lk::SectionKind::Data;
    // For the kinds Text, Data, Bss and Other this is the reverse of the tests for the warnings,
    // so a relocation is either counted here or warned about there. A change to one function needs
    // the same change in the other.
    if (shown && lk::relocation_position(object, r) < s.data.size()) listed.push_back(&r);
  }
  std::vector<std::string> out;
  if (listed.empty()) {
    out.emplace_back("no relocated fields: every operand holds its final value");
    return out;
  }
  const std::string_view fields = listed.size() == 1 ? "relocated field holds a placeholder" : "relocated fields hold placeholders";
  if (noted_on_lines) {
    out.push_back(fmt::format("{} {} until the object is linked; each relocation is noted on its line",
                              listed.size(), fields));
    return out;
  }
  out.push_back(fmt::format("{} {} until the object is linked; relocation comments are off, so they are told here",
                            listed.size(), fields));
  for (std::size_t i = 0; i < listed.size() && i < limit; ++i) {
    const lk::ObjectReloc& r = *listed[i];
    out.push_back(fmt::format("relocation {} {} at {}+0x{:X}", lk::reloc_type_name(r.rtype),
                              lk::symbol_with_addend(object, r), object.sections[r.section].name,
                              lk::relocation_position(object, r)));
  }
  // The first line has already told the full number: 20 listed fields and a limit of 16 give that
  // line, 16 relocations and a count of 4.
  if (listed.size() > limit) out.push_back(fmt::format("{} more relocations", listed.size() - limit));
  return out;
}

}  // namespace zuviz
