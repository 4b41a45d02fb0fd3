// Stand-ins for the object writers that are not built yet: each answers
// with the error the output stage wraps into "<format> object: {}".
#include "encoder/pending_services.hpp"

namespace vq::assembler {

namespace {

ObjectWriterResult not_available() { return std::unexpected(std::string("writer not available yet")); }

}  // namespace

// PENDING: the l.out object writer replaces this stand-in.
ObjectWriterResult write_lout_object(const Assembler&) { return not_available(); }

// PENDING: the Seka object writer replaces this stand-in.
ObjectWriterResult write_seka_object(const Assembler&, const AsmSymbolTable&) { return not_available(); }

// PENDING: the Amiga hunk object writer replaces this stand-in.
ObjectWriterResult write_hunk_object(const Assembler&, const AsmSymbolTable&, std::string_view) {
  return not_available();
}

}  // namespace vq::assembler
