// How a packer version's implementation stands against the reference
// material of the packer it reproduces.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq::pack {

enum class ProvenanceClass : std::uint8_t {
  experimental = 0,
  reimplementation = 1,
  verified = 2,
  byte_exact = 3,
};

constexpr std::string_view provenance_text(ProvenanceClass c) {
  switch (c) {
    case ProvenanceClass::experimental: return "experimental";
    case ProvenanceClass::reimplementation: return "reimplementation";
    case ProvenanceClass::verified: return "verified";
    case ProvenanceClass::byte_exact: return "byte-exact";
  }
  return "unknown";
}

}  // namespace vq::pack
