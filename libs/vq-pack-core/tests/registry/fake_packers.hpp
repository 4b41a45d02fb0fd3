// Made-up packer families and versions for the tests of the registry and
// the unpack chain: every answer is set by the test, and every operation
// counts its calls.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/registry.hpp"

namespace vq::pack::testing {

// The public fields are the script and can be changed between calls, since each operation reads
// them when called. The logs are mutable because the interface is const throughout.
class FakeVersion : public PackerVersion {
 public:
  // Only views of the id and alias texts are kept, so those texts must outlive the object; string
  // literals do.
  FakeVersion(std::string_view id, std::vector<std::string_view> aliases = {}) : id_(id), aliases_(std::move(aliases)) {}

  // What the test sets.
  VersionCapabilities caps{true, true, true, false};
  ProvenanceClass prov = ProvenanceClass::verified;
  bool artifact = true;
  bool shape_only = false;
  std::vector<PackMode> modes{PackMode::data};
  std::optional<ModeSupport> mode_flags;  // none: {can pack, true}
  ClaimedModes claims{true, false};
  std::vector<std::string_view> notes;
  std::function<PackResult<PackMetadata>(ByteSpan)> on_identify;
  std::function<PackResult<ByteVec>(ByteSpan, const UnpackSettings&)> on_depack;
  std::function<PackResult<ByteVec>(ByteSpan, const PackSettings&)> on_pack;

  // Calls per operation name; `calls_other` counts every operation that is
  // neither version_id nor capabilities.
  mutable std::map<std::string, int> calls;
  // Forwarding operations count twice: one depack() adds "depack" and "depack_detected", so this
  // returns 2. With three version_id calls and one identify it returns 1.
  int calls_other() const {
    int n = 0;
    for (const auto& [name, count] : calls) {
      if (name != "version_id" && name != "capabilities") n += count;
    }
    return n;
  }
  // The settings of every trial depack, in order.
  mutable std::vector<UnpackSettings> depack_settings;

  // The comma operator runs count first, drops its result and returns the right-hand value; the
  // getters below use the same form.
  std::string_view version_id() const override { return count("version_id"), id_; }
  std::span<const std::string_view> aliases() const override { return count("aliases"), aliases_; }
  VersionCapabilities capabilities() const override { return count("capabilities"), caps; }
  ProvenanceClass provenance() const override { return count("provenance"), prov; }
  std::span<const OptionSpec> option_specs() const override { return count("option_specs"), std::span<const OptionSpec>{}; }
  std::span<const PackMode> supported_modes() const override { return count("supported_modes"), modes; }
  // The fallback is worked out at each call, so a later change to caps.b1 shows here unless
  // mode_flags is set. The mode asked for makes no difference.
  ModeSupport mode_support(PackMode) const override {
    return count("mode_support"), mode_flags.value_or(ModeSupport{caps.b1, true});
  }
  ClaimedModes claimed_modes() const override { return count("claimed_modes"), claims; }
  std::vector<PostDepackNote> post_depack_notes(ByteSpan, ByteSpan) const override {
    count("post_depack_notes");
    return {};
  }
  // Answers with the notes field, whatever the mode.
  std::span<const std::string_view> mode_labels(PackMode) const override { return count("mode_labels"), notes; }
  bool has_artifact() const override { return count("has_artifact"), artifact; }
  std::span<const std::string_view> mode_remarks(PackMode) const override { return count("mode_remarks"), std::span<const std::string_view>{}; }
  bool optimal_in_mode(PackMode) const override { return count("optimal_in_mode"), false; }
  // Without on_identify this succeeds on any input, even an empty one, reporting the fake's own id
  // and the input's size.
  PackResult<PackMetadata> identify(ByteSpan input) const override {
    count("identify");
    if (on_identify) return on_identify(input);
    return PackMetadata{.version = std::string(id_), .input_len = input.size()};
  }
  // Goes through depack_detected, so it also leaves an entry of default settings in
  // depack_settings.
  PackResult<ByteVec> depack(ByteSpan input) const override {
    count("depack");
    return depack_detected(input, UnpackSettings{});
  }
  // The limit travels as max_output, where on_depack and depack_settings can see it.
  PackResult<ByteVec> depack_limited(ByteSpan input, std::uint64_t limit) const override {
    count("depack_limited");
    return depack_detected(input, UnpackSettings{.max_output = limit});
  }
  bool aux_flag() const override { return count("aux_flag"), false; }
  std::uint64_t aux_value() const override { return count("aux_value"), 0; }
  bool shape_match_only() const override { return count("shape_match_only"), shape_only; }
  // Without on_pack the output is a plain copy of the input. It does not forward to
  // pack_with_settings, so each keeps its own count.
  PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) const override {
    count("pack");
    return on_pack ? on_pack(input, settings) : ByteVec(input.begin(), input.end());
  }
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& settings) const override {
    count("depack_detected");
    // Logged before on_depack runs, so failed trials are recorded too.
    depack_settings.push_back(settings);
    if (on_depack) return on_depack(input, settings);
    // Decoding fails by default; a test that needs a successful unpack must set on_depack.
    return std::unexpected(pack_errors::CorruptInput{0, "fake: no depack set"});
  }
  // Shares on_depack with the detected path but leaves depack_settings alone, so explicit unpacks
  // show only in calls.
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& settings) const override {
    count("depack_explicit");
    if (on_depack) return on_depack(input, settings);
    return std::unexpected(pack_errors::CorruptInput{0, "fake: no depack set"});
  }
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& settings) const override {
    count("pack_with_settings");
    return on_pack ? on_pack(input, settings) : ByteVec(input.begin(), input.end());
  }

 private:
  // The first call inserts a zero and raises it to 1, so an operation that was never called has no
  // entry in the map.
  int count(const char* name) const { return ++calls[name]; }

  std::string_view id_;
  std::vector<std::string_view> aliases_;
};

// Unlike FakeVersion it counts nothing. The versions are borrowed pointers, which the test must
// keep alive as long as the family is in use.
class FakeFamily : public PackerFamily {
 public:
  // The order of versions is kept, and default_version is not checked against them.
  FakeFamily(std::string_view id, std::string_view name, std::vector<const PackerVersion*> versions,
             std::string_view default_version)
      : id_(id), name_(name), versions_(std::move(versions)), default_(default_version) {}

  std::function<std::vector<DetectHit>(ByteSpan)> on_detect;
  // Independent of each version's artifact flag; a test that needs the two to agree sets both.
  std::vector<std::string_view> artifacts;

  std::string_view family_id() const override { return id_; }
  std::string_view display_name() const override { return name_; }
  std::span<const PackerVersion* const> versions() const override { return versions_; }
  std::string_view default_version() const override { return default_; }
  std::span<const std::string_view> artifact_version_ids() const override { return artifacts; }
  // The check matters because calling an empty std::function throws; an unset on_detect means no
  // hits.
  std::vector<DetectHit> detect(ByteSpan input) const override { return on_detect ? on_detect(input) : std::vector<DetectHit>{}; }

 private:
  std::string_view id_;
  std::string_view name_;
  std::vector<const PackerVersion*> versions_;
  std::string_view default_;
};

}  // namespace vq::pack::testing
