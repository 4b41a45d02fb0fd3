// The two PowerPlayer Music Compressor versions: single-version operations
// whose depack shims are the family's own depack entries.
#pragma once

#include "packers/single/single_version.hpp"
#include "vq/pack/packers/pmc.hpp"

namespace vq::pack {

extern const SingleVersionOps kPmcV10Ops;
extern const SingleVersionOps kPmcV20Ops;

class PmcVersion : public SingleVersion {
 public:
  using Entry = PackResult<ByteVec> (*)(ByteSpan input, const UnpackSettings& settings);
  constexpr PmcVersion(std::string_view family_id, const VersionRow& row, const SingleVersionOps& ops, Entry entry)
      : SingleVersion(family_id, row, ops), entry_(entry) {}

  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override {
    return entry_(input, settings);
  }
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override {
    return entry_(input, settings);
  }

 private:
  Entry entry_;
};

}  // namespace vq::pack
