#include "packers/atomik/loader_texts.hpp"
#include "vq/pack/error.hpp"

namespace vq::pack {

// PENDING: the corrected and preceding 3.5 startup loaders, plain and picture,
// assembled from their sources, replace this answer.
PackResult<AtomikLoaderTexts> atomik_v35_loader_texts() {
  return std::unexpected(not_available_yet("atomik_v35_loader_texts"));
}

}  // namespace vq::pack
