// The ELF object reader on arbitrary bytes: it refuses with one error or
// returns a model whose indexes and views stay inside what it read, and it
// never reserves what a header merely declares; the normalised listing of
// every model it returns ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "objects/object_normalise.hpp"
#include "vq/link/elf_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::vector<vq::link::LinkDiagnostic> diags;
  const auto obj = vq::link::read_elf_object(bytes, "f.o", diags);
  for (const auto& d : diags) FUZZ_CHECK(d.file == "f.o" && !d.message.empty());
  if (!obj) {
    FUZZ_CHECK(!diags.empty() && diags.back().severity == vq::link::DiagnosticSeverity::Error);
    FUZZ_CHECK(std::ranges::count(diags, vq::link::DiagnosticSeverity::Error, &vq::link::LinkDiagnostic::severity) ==
               1);
    return 0;
  }
  FUZZ_CHECK(obj->storage && obj->storage->size() == size);
  const std::uint8_t* begin = obj->storage->data();
  const std::uint8_t* end = begin + obj->storage->size();
  auto inside = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return n == 0 || (b >= begin && b <= end && static_cast<std::size_t>(end - b) >= n);
  };
  for (const auto& s : obj->sections) {
    FUZZ_CHECK(s.align != 0 && (s.align & (s.align - 1)) == 0);
    FUZZ_CHECK(s.data.empty() || s.data.size() == s.size);
    FUZZ_CHECK(inside(s.data.data(), s.data.size()));
    FUZZ_CHECK(inside(s.name.data(), s.name.size()));
  }
  for (const auto& s : obj->symbols) {
    FUZZ_CHECK(inside(s.name.data(), s.name.size()));
    if (s.section.tag == vq::link::SectionIndex::Tag::Idx) {
      FUZZ_CHECK(s.section.index < obj->sections.size() || s.section.index == vq::link::SectionIndex::kNoSection);
    }
  }
  for (const auto& r : obj->relocs) FUZZ_CHECK(r.section < obj->sections.size());
  FUZZ_CHECK(obj->symbols.capacity() <= std::max<std::size_t>(4096, 2 * obj->symbols.size()));
  FUZZ_CHECK(obj->relocs.capacity() <= std::max<std::size_t>(65536, 2 * obj->relocs.size()));
  // The normalised listing reads every part of the model, the unchecked
  // relocation symbols included, and lists every code and data section.
  const std::string normalised = zuviz::render_normalised_object(*obj, zuviz::default_dis_options());
  FUZZ_CHECK(normalised.empty() || normalised.back() == '\n');
  return 0;
}
