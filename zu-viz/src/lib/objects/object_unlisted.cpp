#include "objects/object_unlisted.hpp"

#include <fmt/format.h>

#include "vq/link/object_rows.hpp"

namespace zuviz {

namespace lk = vq::link;

std::vector<std::string> unlisted_relocation_warnings(const lk::ObjectFile& object, std::size_t limit) {
  std::vector<std::string> out;
  std::size_t more = 0;
  for (const lk::ObjectReloc& r : object.relocs) {
    std::string why;
    const std::uint32_t position = lk::relocation_position(object, r);
    std::string where;
    if (r.section >= object.sections.size()) {
      where = fmt::format("<bad section {}>+0x{:X}", r.section, position);
      why = "its section does not exist";
    } else {
      const lk::ObjectSection& s = object.sections[r.section];
      where = fmt::format("{}+0x{:X}", s.name, position);
      if (s.kind == lk::SectionKind::Other) {
        why = "its section is not listed";
      } else if (s.kind == lk::SectionKind::Bss) {
        why = "a bss section holds no contents";
      } else if (position >= s.data.size()) {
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

}  // namespace zuviz
