// The packer registry: every packer family behind `PackerFamily`, every
// version behind `PackerVersion`, the records that pass through them, and
// the lookups by format text ("ice", "ice@2_40"). Families and versions are
// stateless values that own nothing; the registry is one read-only list in
// the order of the family list (vq/pack/families/list.inc), which is also
// the order detection asks the families in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "vq/pack/error.hpp"
#include "vq/pack/options.hpp"
#include "vq/pack/provenance.hpp"

namespace vq::pack {

using ByteSpan = std::span<const std::uint8_t>;
using ByteVec = std::vector<std::uint8_t>;

// The largest output a depack entry produces when the settings give none.
inline constexpr std::uint64_t kDefaultDepackLimit = 0x4000000;

// b1 tells whether the version can pack; b0 and b2 are set on every version
// whose operations exist, b3 on some.
struct VersionCapabilities {
  bool b0 = false;
  bool b1 = false;
  bool b2 = false;
  bool b3 = false;
  friend bool operator==(const VersionCapabilities&, const VersionCapabilities&) = default;
};

struct ModeSupport {
  bool pack = false;
  bool depack = false;
  friend bool operator==(const ModeSupport&, const ModeSupport&) = default;
};

struct ClaimedModes {
  bool data = false;
  bool prg = false;
  friend bool operator==(const ClaimedModes&, const ClaimedModes&) = default;
};

// One hit of a family's detect. Strength 0 is firm, 1 weak, 2 tentative.
struct DetectHit {
  std::string_view family;
  std::optional<std::string_view> version;  // none: the family's default version
  std::uint64_t detail = 0;                 // offset of the packed data inside the input; 0 for a bare stream
  std::uint8_t strength = 0;
  friend bool operator==(const DetectHit&, const DetectHit&) = default;
};

// The packer-specific metadata of a family: each family's record is in its
// records header and joins the union at the alternative it names.
using PackerMetadata = families::all::metadata_union;

// What `identify` learns about an input.
struct PackMetadata {
  std::optional<std::uint64_t> packed_len{};
  std::optional<std::uint64_t> unpacked_len{};
  std::optional<std::uint64_t> header_len{};  // framing before the stream (header, or loader and header)
  std::string version{};
  std::optional<std::uint32_t> aux_offset{};
  PackerMetadata packer_metadata{};
  std::string_view family{};
  std::string_view codec{};
  std::uint64_t input_len = 0;
  bool is_program = false;
  friend bool operator==(const PackMetadata&, const PackMetadata&) = default;
};

// A note about a finished depack: the lengths the file may have had before
// it was packed.
struct PostDepackNote {
  std::vector<std::uint64_t> lengths;
  std::string_view family;
  std::string version;
  std::string_view text;
  friend bool operator==(const PostDepackNote&, const PostDepackNote&) = default;
};

struct UnlistedVersionRecord {
  std::string version;
  std::string_view family;
  std::string_view provenance;
  bool has_artifact = false;
  friend bool operator==(const UnlistedVersionRecord&, const UnlistedVersionRecord&) = default;
};

struct UnpackSettings {
  std::optional<std::uint64_t> max_output{};  // none: the depack entries use kDefaultDepackLimit
  PackOptions options{};
  bool discard_output = false;  // decode and check, then return nothing
};

struct PackSettings {
  std::optional<std::uint64_t> max_output{};
  PackOptions options{};
  bool optimal = false;
};

class PackerVersion {
 public:
  virtual ~PackerVersion() = default;

  virtual std::string_view version_id() const = 0;
  virtual std::span<const std::string_view> aliases() const = 0;
  virtual VersionCapabilities capabilities() const = 0;
  virtual ProvenanceClass provenance() const = 0;
  virtual std::span<const OptionSpec> option_specs() const = 0;
  virtual std::span<const PackMode> supported_modes() const = 0;
  virtual ModeSupport mode_support(PackMode mode) const = 0;
  virtual ClaimedModes claimed_modes() const = 0;
  virtual std::vector<PostDepackNote> post_depack_notes(ByteSpan input, ByteSpan output) const = 0;
  virtual std::span<const std::string_view> mode_labels(PackMode mode) const = 0;
  virtual bool has_artifact() const = 0;
  virtual std::span<const std::string_view> mode_remarks(PackMode mode) const = 0;
  virtual bool optimal_in_mode(PackMode mode) const = 0;
  virtual PackResult<PackMetadata> identify(ByteSpan input) const = 0;
  virtual PackResult<ByteVec> depack(ByteSpan input) const = 0;
  virtual PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const = 0;
  virtual bool aux_flag() const = 0;
  virtual std::uint64_t aux_value() const = 0;
  // The identification rests on the shape of the data alone, with no magic
  // or check that proves the format.
  virtual bool shape_match_only() const = 0;
  virtual PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const = 0;
  virtual PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const = 0;
  virtual PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const = 0;
  virtual PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const = 0;

 protected:
  PackerVersion() = default;
  PackerVersion(const PackerVersion&) = default;
  PackerVersion& operator=(const PackerVersion&) = default;
};

class PackerFamily {
 public:
  virtual ~PackerFamily() = default;

  virtual std::string_view family_id() const = 0;
  virtual std::string_view display_name() const = 0;
  // The family's own order, not sorted.
  virtual std::span<const PackerVersion* const> versions() const = 0;
  // The id or an alias of one of the family's versions.
  virtual std::string_view default_version() const = 0;
  // Underscore forms of the ids of the versions whose reference artifact is held.
  virtual std::span<const std::string_view> artifact_version_ids() const = 0;
  virtual std::vector<DetectHit> detect(ByteSpan input) const = 0;

 protected:
  PackerFamily() = default;
  PackerFamily(const PackerFamily&) = default;
  PackerFamily& operator=(const PackerFamily&) = default;
};

// An ordered list of families with the map from family id to family.
// The registry's own is built once, on the first lookup; tests build their
// own from small lists of made-up families.
class FamilySet {
 public:
  // `not_available`: how many of the families cannot detect yet.
  explicit FamilySet(std::span<const PackerFamily* const> families, std::size_t not_available = 0);

  std::span<const PackerFamily* const> families() const { return families_; }
  const PackerFamily* find(std::string_view family_id) const;
  std::size_t not_available() const { return not_available_; }

 private:
  std::span<const PackerFamily* const> families_;
  std::size_t not_available_ = 0;
  std::unordered_map<std::string_view, const PackerFamily*> by_id_;
};

// Every family, in the order of the family list.
std::span<const PackerFamily* const> packer_registry();
// The registry's id index, built on first use under a one-time guard and
// read-only from then on.
const FamilySet& family_index();

struct ResolvedVersion {
  const PackerFamily* family = nullptr;
  const PackerVersion* version = nullptr;
};

// Exact, case-sensitive lookup of a family id.
const PackerFamily* find_packer_family(std::string_view family_id);
// The first version, in the family's order, whose id or (failing that) one
// of whose aliases equals the text.
const PackerVersion* find_version(const PackerFamily& family, std::string_view version_text);
// "family" (its default version) or "family@version".
PackResult<ResolvedVersion> lookup_packer_version(std::string_view format);
PackResult<ByteVec> pack_with_format(std::string_view format, ByteSpan input, const PackSettings& settings);
PackResult<ByteVec> pack_with_version(const PackerVersion& version, ByteSpan input, const PackSettings& settings);
PackResult<PackMetadata> identify_with_format(std::string_view format, ByteSpan input);
// The family's versions that none of the texts names, in the family's order.
std::vector<UnlistedVersionRecord> unlisted_versions(const PackerFamily& family,
                                                     std::span<const std::string_view> texts);

// The same entries over a given set of families.
namespace detail {
PackResult<ResolvedVersion> lookup_packer_version(const FamilySet& families, std::string_view format);
PackResult<ByteVec> pack_with_format(const FamilySet& families, std::string_view format, ByteSpan input,
                                     const PackSettings& settings);
PackResult<PackMetadata> identify_with_format(const FamilySet& families, std::string_view format, ByteSpan input);
}  // namespace detail

}  // namespace vq::pack
