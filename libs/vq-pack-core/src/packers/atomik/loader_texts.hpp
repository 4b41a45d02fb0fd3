#pragma once

#include "vq/pack/packers/atomik.hpp"

namespace vq::pack {

// The stored startup loader texts of one release (the bytes after the
// 28-byte program header), assembled from the sources in loaders/.
PackResult<AtomikLoaderTexts> atomik_v33_loader_texts();
PackResult<AtomikLoaderTexts> atomik_v35_loader_texts();

}  // namespace vq::pack
