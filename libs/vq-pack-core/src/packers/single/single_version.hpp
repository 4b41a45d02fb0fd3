// The versions of the single-version families: a header or trailer format,
// often with a packed-program form, whose operations differ only in the few
// functions that read the frame, decode and pack. Each family's folder fills
// one `SingleVersionOps` record; the family table points its version at it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "catalogue.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

struct SingleVersionOps {
  PackResult<PackMetadata> (*identify)(ByteSpan input) = nullptr;
  // No limit for the plain depack; the caller's limit for the limited one.
  // Versions whose codec takes no limit ignore it (both slots are the same).
  PackResult<ByteVec> (*depack)(ByteSpan input, std::optional<std::uint64_t> limit) = nullptr;
  PackResult<ByteVec> (*pack)(ByteSpan input, const PackSettings& settings) = nullptr;
  PackSettingsCheck check = PackSettingsCheck::RefuseOptimal;
  // Notes about a finished depack; none when null.
  std::vector<PostDepackNote> (*notes)(ByteSpan input, ByteSpan output) = nullptr;
  // The decoder of the detection path's depack entry, where it is stricter
  // than the named format's; the limited depack when null.
  PackResult<ByteVec> (*detected_depack)(ByteSpan input) = nullptr;
};

class SingleVersion : public CatalogueVersion {
 public:
  constexpr SingleVersion(std::string_view family_id, const VersionRow& row, const SingleVersionOps& ops)
      : CatalogueVersion(family_id, row), ops_(ops) {}

  std::vector<PostDepackNote> post_depack_notes(ByteSpan input, ByteSpan output) const override;
  PackResult<PackMetadata> identify(ByteSpan input) const override { return ops_.identify(input); }
  PackResult<ByteVec> depack(ByteSpan input) const override { return ops_.depack(input, std::nullopt); }
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override {
    return ops_.depack(input, limit);
  }
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override {
    return ops_.pack(input, settings);
  }
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override;
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override;

 private:
  const SingleVersionOps& ops_;
};

// The operations of each family, in the family's folder.
extern const SingleVersionOps kAbspackOps;
extern const SingleVersionOps kBbcOps;
extern const SingleVersionOps kCompressOps;
extern const SingleVersionOps kDcsquishOps;
extern const SingleVersionOps kFastcrunchOps;
extern const SingleVersionOps kFreezeOps;
extern const SingleVersionOps kFourpakOps;
extern const SingleVersionOps kImploderOps;
extern const SingleVersionOps kAplibOps;
extern const SingleVersionOps kBapackOps;
extern const SingleVersionOps kBrieflzOps;
extern const SingleVersionOps kDeltaOps;
extern const SingleVersionOps kDekOps;
extern const SingleVersionOps kDoynamiteOps;
extern const SingleVersionOps kEscapeOps;
extern const SingleVersionOps kCrankerOps;
extern const SingleVersionOps kHappyOps;
extern const SingleVersionOps kExomizerOps;
extern const SingleVersionOps kFtlpOps;
extern const SingleVersionOps kGodpackOps;
extern const SingleVersionOps kPack2Ops;
extern const SingleVersionOps kQpacOps;
extern const SingleVersionOps kAcrunchyOps;
extern const SingleVersionOps kCopylockOps;
extern const SingleVersionOps kBlaxOps;
extern const SingleVersionOps kCrackArtOps;

// The short-header families and the loader families.
extern const SingleVersionOps kLha10Ops;
extern const SingleVersionOps kLha50Ops;
extern const SingleVersionOps kLz4Ops;
extern const SingleVersionOps kLpackerOps;
extern const SingleVersionOps kSt1Ops;
extern const SingleVersionOps kSqshOps;
extern const SingleVersionOps kShrinkOps;
extern const SingleVersionOps kPucrunchOps;
extern const SingleVersionOps kPampukOps;
extern const SingleVersionOps kQuartetOps;
extern const SingleVersionOps kShrinklerOps;
extern const SingleVersionOps kMcapackOps;
extern const SingleVersionOps kMbpackOps;
extern const SingleVersionOps kMultipakOps;
extern const SingleVersionOps kStcrunchOps;
extern const SingleVersionOps kPovOps;
extern const SingleVersionOps kTerminatorsOps;
extern const SingleVersionOps kPropackEsdOps;

// The metadata of a packed program whose data segment starts at
// `segment` (28 + text): the shared part of the program identifies.
PackMetadata program_metadata(ByteSpan input, std::string_view family, std::string_view version,
                              std::uint64_t packed, std::uint64_t unpacked, std::uint64_t header);

}  // namespace vq::pack
