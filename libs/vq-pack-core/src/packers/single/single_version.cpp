/*
 * Routes a version's calls to the function pointers of its SingleVersionOps record, which is held
 * by reference and so must outlive the version. Null is allowed for notes and detected_depack, and
 * each has its fallback here; identify and pack are called unchecked.
 */
#include "packers/single/single_version.hpp"

namespace vq::pack {

std::vector<PostDepackNote> SingleVersion::post_depack_notes(ByteSpan input, ByteSpan output) const {
  if (ops_.notes == nullptr) return {};
  return ops_.notes(input, output);
}

PackResult<ByteVec> SingleVersion::depack_detected(ByteSpan input, const UnpackSettings& settings) const {
  // Without a decoder of its own, detection takes the same path as depack_explicit.
  if (ops_.detected_depack == nullptr) return depack_entry(input, settings, *this);
  return run_depack_entry(
      input, settings, [this](ByteSpan in) { return ops_.identify(in); },
      [this](ByteSpan in, std::uint64_t) { return ops_.detected_depack(in); });
}

PackResult<ByteVec> SingleVersion::depack_explicit(ByteSpan input, const UnpackSettings& settings) const {
  return depack_entry(input, settings, *this);
}

PackResult<ByteVec> SingleVersion::pack_with_settings(ByteSpan input, const PackSettings& settings) const {
  return pack_with_checked_settings(input, settings, version_id(), ops_.check,
                                    [this](ByteSpan in, const PackSettings& s) { return ops_.pack(in, s); });
}

// The caller works out the three lengths; packer_metadata stays at its default, unlike in
// lengths_metadata, and is_program marks the result as a program.
PackMetadata program_metadata(ByteSpan input, std::string_view family, std::string_view version,
                              std::uint64_t packed, std::uint64_t unpacked, std::uint64_t header) {
  PackMetadata m;
  m.packed_len = packed;
  m.unpacked_len = unpacked;
  m.header_len = header;
  m.version = std::string(version);
  m.family = family;
  m.codec = family;
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

}  // namespace vq::pack
