#include "packers/atomik/loader_texts.hpp"
#include "packers/codec_support.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {

namespace {

constexpr char kCorrectedPlain[] =
#include "packers/atomik/loaders/v35_corrected_plain.hex.inc"
    ;
constexpr char kPrecedingPlain[] =
#include "packers/atomik/loaders/v35_preceding_plain.hex.inc"
    ;
constexpr char kCorrectedPicture[] =
#include "packers/atomik/loaders/v35_corrected_picture.hex.inc"
    ;
constexpr char kPrecedingPicture[] =
#include "packers/atomik/loaders/v35_preceding_picture.hex.inc"
    ;

PackResult<ByteVec> text_of(std::string_view hex) { return decode_prg_stub_hex("Atomik 3.5", hex); }

}  // namespace

PackResult<AtomikLoaderTexts> atomik_v35_loader_texts() {
  VQ_PACK_TRY(corrected_plain, text_of({kCorrectedPlain, sizeof kCorrectedPlain - 1}));
  VQ_PACK_TRY(preceding_plain, text_of({kPrecedingPlain, sizeof kPrecedingPlain - 1}));
  VQ_PACK_TRY(corrected_picture, text_of({kCorrectedPicture, sizeof kCorrectedPicture - 1}));
  VQ_PACK_TRY(preceding_picture, text_of({kPrecedingPicture, sizeof kPrecedingPicture - 1}));
  return AtomikLoaderTexts{std::move(corrected_plain), std::move(preceding_plain), std::move(corrected_picture),
                           std::move(preceding_picture)};
}

}  // namespace vq::pack
