// Stand-in for the reference collection of REPT bodies, which the
// definition replay builds. It has no channel to report through, so it
// stops rather than answer as if it had looked.
#include "vq/assembler/body_references.hpp"

namespace vq::assembler {

BodyReferences collect_body_references(const Assembler&, std::span<const AsmStatement>) {
  // PENDING: the definition replay's REPT-block selection replaces this
  // stand-in.
  assembler_internal_stop("collect_body_references is not available yet");
}

}  // namespace vq::assembler
