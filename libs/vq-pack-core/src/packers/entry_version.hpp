// A version whose depack operations all go through its limited depack, and
// which has no optimal parser: the shape most single-codec versions share.
#pragma once

#include "catalogue.hpp"
#include "vq/pack/version_blocks.hpp"

namespace vq::pack {

class EntryVersion : public CatalogueVersion {
 public:
  using CatalogueVersion::CatalogueVersion;

  // Without a limit of the caller's, the default one: a declared length
  // alone never decides how much is reserved.
  PackResult<ByteVec> depack(ByteSpan input) const override { return depack_limited(input, kDefaultDepackLimit); }
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override {
    return depack_entry(input, settings, *this);
  }
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override {
    return depack_entry(input, settings, *this);
  }
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override {
    return pack_with_checked_settings(input, settings, version_id(), PackSettingsCheck::RefuseOptimal,
                                      [this](ByteSpan in, const PackSettings& s) { return pack(in, s); });
  }
};

}  // namespace vq::pack
