#include "packers/atomik/loader_texts.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {

namespace {

// The TEXT of each 3.3 startup loader the packer writes now or wrote before.
constexpr char kCorrectedPlain[] =
#include "packers/atomik/loaders/v33_corrected_plain.hex.inc"
    ;
constexpr char kPrecedingPlain[] =
#include "packers/atomik/loaders/v33_preceding_plain.hex.inc"
    ;
constexpr char kCorrectedPicture[] =
#include "packers/atomik/loaders/v33_corrected_picture.hex.inc"
    ;
constexpr char kPrecedingPicture[] =
#include "packers/atomik/loaders/v33_preceding_picture.hex.inc"
    ;

PackResult<AtomikLoaderTexts> decode_texts() {
  AtomikLoaderTexts texts;
  const struct {
    ByteVec* to;
    std::string_view hex;
  } rows[] = {{&texts.corrected_plain, {kCorrectedPlain, sizeof kCorrectedPlain - 1}},
              {&texts.preceding_plain, {kPrecedingPlain, sizeof kPrecedingPlain - 1}},
              {&texts.corrected_picture, {kCorrectedPicture, sizeof kCorrectedPicture - 1}},
              {&texts.preceding_picture, {kPrecedingPicture, sizeof kPrecedingPicture - 1}}};
  for (const auto& row : rows) {
    auto bytes = decode_prg_stub_hex("Atomik 3.3", row.hex);
    if (!bytes) return std::unexpected(bytes.error());
    *row.to = std::move(*bytes);
  }
  return texts;
}

}  // namespace

PackResult<AtomikLoaderTexts> atomik_v33_loader_texts() {
  // Decoded once, read-only afterwards.
  static const PackResult<AtomikLoaderTexts> texts = decode_texts();
  return texts;
}

}  // namespace vq::pack
