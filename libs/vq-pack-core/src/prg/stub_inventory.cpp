// The inventory of stored loader stubs: every family descriptor's rows, in
// the order of the family list, and the stores whose texts they decode. A
// written loader's row gets its size from its stored text (the source's
// bytes, as scripts/build-loaders stores them) and every row its parameter
// longwords from its use: the last one or two of the stub as built.
#include <vector>

#include "prg/stub_inventory.hpp"
#include "prg/stub_rows.hpp"

namespace vq::pack {
namespace {

std::uint8_t parameter_longwords(PrgStubUse use) {
  switch (use) {
    case PrgStubUse::footprint_word:
    case PrgStubUse::length_word:
    case PrgStubUse::slack:
      return 1;
    case PrgStubUse::bss_and_length_words:
      return 2;
    case PrgStubUse::own_file:
    case PrgStubUse::recognition:
      break;
  }
  return 0;
}

PrgStubRow completed(PrgStubRow r) {
  if (r.text != nullptr) r.size = static_cast<std::uint32_t>(r.text().size() / 2);
  const std::uint32_t built = r.size + (r.form == PrgStubForm::code_only ? 28u : 0u);
  r.patch_count = parameter_longwords(r.use);
  for (std::uint8_t i = 0; i < r.patch_count; ++i) r.patches[i] = built - 4u * (r.patch_count - i);
  return r;
}

}  // namespace

std::span<const PrgStubRow> prg_stub_inventory() {
  static const std::vector<PrgStubRow> rows = [] {
    std::vector<PrgStubRow> all;
    for (const PrgStubFamily& f : prg_stub_families()) {
      for (const PrgStubRow& r : f.rows) all.push_back(completed(r));
    }
    return all;
  }();
  return rows;
}

std::span<const PrgStubDecoderRow> prg_stub_decoders() {
  static const std::vector<PrgStubDecoderRow> stores = [] {
    std::vector<PrgStubDecoderRow> all;
    for (const PrgStubFamily& f : prg_stub_families()) all.insert(all.end(), f.stores.begin(), f.stores.end());
    return all;
  }();
  return stores;
}

}  // namespace vq::pack
