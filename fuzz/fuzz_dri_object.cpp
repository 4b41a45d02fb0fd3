// The DRI and a.out object readers on arbitrary bytes: each refuses with one
// error or returns three sections whose contents lie inside the input, the
// three section symbols first, and relocations that name a model section
// and a model symbol.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check.hpp"
#include "vq/link/dri_reader.hpp"

namespace {

void check(const std::optional<vq::link::ObjectFile>& obj, const std::vector<vq::link::LinkDiagnostic>& diags,
           std::size_t size) {
  for (const auto& d : diags) FUZZ_CHECK(d.file == "f.o" && !d.message.empty());
  if (!obj) {
    FUZZ_CHECK(!diags.empty() && diags.back().severity == vq::link::DiagnosticSeverity::Error);
    return;
  }
  FUZZ_CHECK(!vq::link::has_error_diagnostic(diags));
  FUZZ_CHECK(obj->storage && obj->storage->size() == size);
  const std::uint8_t* begin = obj->storage->data();
  const std::uint8_t* end = begin + size;
  FUZZ_CHECK(obj->sections.size() == 3 && obj->symbols.size() >= 3);
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto& s = obj->sections[i];
    FUZZ_CHECK(s.data.empty() || (s.data.data() >= begin && s.data.data() + s.data.size() <= end));
    FUZZ_CHECK(obj->symbols[i].section == vq::link::SectionIndex::idx(i));
  }
  for (const auto& s : obj->symbols) {
    FUZZ_CHECK(s.name.empty() || (reinterpret_cast<const std::uint8_t*>(s.name.data()) >= begin &&
                                  reinterpret_cast<const std::uint8_t*>(s.name.data()) + s.name.size() <= end));
  }
  for (const auto& r : obj->relocs) {
    FUZZ_CHECK(r.section < 2);
    FUZZ_CHECK(r.symbol < obj->symbols.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  {
    std::vector<vq::link::LinkDiagnostic> diags;
    check(vq::link::read_dri_object(bytes, "f.o", diags), diags, size);
  }
  {
    std::vector<vq::link::LinkDiagnostic> diags;
    const auto obj = vq::link::read_aout_object(bytes, "f.o", diags);
    // An out-of-range external index is a warning, not a failure.
    std::erase_if(diags, [](const auto& d) { return d.severity == vq::link::DiagnosticSeverity::Warning; });
    check(obj, diags, size);
  }
  return 0;
}
