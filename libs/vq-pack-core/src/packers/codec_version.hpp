// A version whose data operations are three functions of its family: the
// shape of most single-codec versions. Its depack operations all go
// through the limited depack, and packing checks the settings first.
#pragma once

#include "catalogue.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

struct VersionOps {
  PackResult<PackMetadata> (*identify)(const CatalogueVersion& version, ByteSpan input);
  PackResult<ByteVec> (*depack)(const CatalogueVersion& version, ByteSpan input, std::uint64_t limit);
  PackResult<ByteVec> (*pack)(const CatalogueVersion& version, ByteSpan input, const PackSettings& settings);
  PackSettingsCheck check = PackSettingsCheck::RefuseOptimal;
};

class CodecVersion final : public CatalogueVersion {
 public:
  constexpr CodecVersion(std::string_view family_id, const VersionRow& row, const VersionOps& ops)
      : CatalogueVersion(family_id, row), ops_(&ops) {}

  PackResult<PackMetadata> identify(ByteSpan input) const override { return ops_->identify(*this, input); }
  // Without a limit of the caller's, the default one: a declared length
  // alone never decides how much is reserved.
  PackResult<ByteVec> depack(ByteSpan input) const override { return ops_->depack(*this, input, kDefaultDepackLimit); }
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override {
    return ops_->depack(*this, input, limit);
  }
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override {
    return ops_->pack(*this, input, settings);
  }
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override {
    return depack_entry(input, settings, *this);
  }
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override {
    return depack_entry(input, settings, *this);
  }
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override {
    return pack_with_checked_settings(input, settings, version_id(), ops_->check,
                                      [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
  }

 private:
  const VersionOps* ops_;
};

// The operations of the families built on this shape.
extern const VersionOps kJekOps;
extern const VersionOps kLsdOps;
extern const VersionOps kSuperpackerOps;
extern const VersionOps kZuulOps;
extern const VersionOps kUpackOps;
extern const VersionOps kNrvOps;
extern const VersionOps kUpxOps;
extern const VersionOps kStonecrackerOps;
extern const VersionOps kMpackOps;
extern const VersionOps kGollumOps;

}  // namespace vq::pack
