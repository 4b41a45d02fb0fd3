// The worst layer the unpack chain accepts: sixteen candidates whose headers
// declare one byte each (so the decode budget is charged almost nothing)
// while their streams run on to the per-trial limit of 64 MiB and then fail.
// That is 16 x 64 MiB of decoding per layer; only one trial's output is held
// at a time.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "vq/pack/decoder_output.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace {

using namespace vq::pack;

constexpr std::array<std::string_view, 16> kIds = {"l00", "l01", "l02", "l03", "l04", "l05", "l06", "l07",
                                                   "l08", "l09", "l10", "l11", "l12", "l13", "l14", "l15"};

// Holds no data, so one const object can serve all the families. The cost comes from identify and
// depack_limited; the other depack calls end in the latter.
class LyingVersion final : public PackerVersion {
 public:
  std::string_view version_id() const override { return "1"; }
  std::span<const std::string_view> aliases() const override { return {}; }
  VersionCapabilities capabilities() const override { return {true, false, true, false}; }
  ProvenanceClass provenance() const override { return ProvenanceClass::verified; }
  std::span<const OptionSpec> option_specs() const override { return {}; }
  std::span<const PackMode> supported_modes() const override { return {}; }
  ModeSupport mode_support(PackMode) const override { return {false, true}; }
  ClaimedModes claimed_modes() const override { return {true, false}; }
  std::vector<PostDepackNote> post_depack_notes(ByteSpan, ByteSpan) const override { return {}; }
  std::span<const std::string_view> mode_labels(PackMode) const override { return {}; }
  bool has_artifact() const override { return true; }
  std::span<const std::string_view> mode_remarks(PackMode) const override { return {}; }
  bool optimal_in_mode(PackMode) const override { return false; }
  // The length of 1 is returned whatever the input holds, and is unrelated to what depack_limited
  // writes.
  PackResult<PackMetadata> identify(ByteSpan input) const override {
    return PackMetadata{.unpacked_len = 1, .version = "1", .input_len = input.size()};
  }
  PackResult<ByteVec> depack(ByteSpan input) const override { return depack_limited(input, kTrialOutputLimit); }
  // Ignores its input and has no successful return. At 4096 bytes a step, a limit of 64 MiB takes
  // 16384 steps to fill.
  PackResult<ByteVec> depack_limited(ByteSpan, std::uint64_t limit) const override {
    auto out = decoder_output_new(0, limit);
    if (!out) return std::unexpected(out.error());
    std::array<std::uint8_t, 4096> run{};
    for (;;) {
      // This error is the loop's only exit, so the limit must be enforced by the extend call.
      if (auto r = decoder_output_extend(*out, run); !r) return std::unexpected(r.error());
    }
  }
  bool aux_flag() const override { return false; }
  std::uint64_t aux_value() const override { return 0; }
  bool shape_match_only() const override { return false; }
  PackResult<ByteVec> pack(ByteSpan, const PackSettings&) const override {
    return std::unexpected(pack_errors::PackNotSupported{"1"});
  }
  // A max_output set by the caller replaces the per-trial default.
  PackResult<ByteVec> depack_detected(ByteSpan input, const UnpackSettings& s) const override {
    return depack_limited(input, s.max_output.value_or(kTrialOutputLimit));
  }
  PackResult<ByteVec> depack_explicit(ByteSpan input, const UnpackSettings& s) const override {
    return depack_detected(input, s);
  }
  PackResult<ByteVec> pack_with_settings(ByteSpan input, const PackSettings& s) const override {
    return pack(input, s);
  }
};

// Keeps only a view of its id, so the characters must outlive the family; the literals in kIds do.
class LyingFamily final : public PackerFamily {
 public:
  explicit LyingFamily(std::string_view id) : id_(id) {}
  std::string_view family_id() const override { return id_; }
  std::string_view display_name() const override { return id_; }
  std::span<const PackerVersion* const> versions() const override { return versions_; }
  std::string_view default_version() const override { return "1"; }
  std::span<const std::string_view> artifact_version_ids() const override { return {}; }
  // The hit carries the family's own id, which keeps the sixteen candidates distinct.
  std::vector<DetectHit> detect(ByteSpan) const override { return {DetectHit{id_, std::nullopt, 0, 0}}; }

 private:
  static inline const LyingVersion version_{};
  static inline const PackerVersion* const versions_[] = {&version_};
  std::string_view id_;
};

void BM_LyingHeadersOneLayer(benchmark::State& state) {
  std::vector<LyingFamily> families;
  families.reserve(kIds.size());
  for (std::string_view id : kIds) families.emplace_back(id);
  std::vector<const PackerFamily*> list;
  // Pointers are taken only once the vector is full; adding a family later could move the elements
  // and leave the list dangling.
  for (const auto& f : families) list.push_back(&f);
  const FamilySet set(list);
  const std::vector<std::uint8_t> input(64, 0);
  for (auto _ : state) {
    auto r = detail::detect_and_unpack_layer(set, input, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
    benchmark::DoNotOptimize(r);
  }
  // Counts decoded output rather than the 64 input bytes: 16 x 64 MiB is 1 GiB per iteration. The
  // 16 must match the size of kIds.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16 * static_cast<std::int64_t>(kTrialOutputLimit));
}
BENCHMARK(BM_LyingHeadersOneLayer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
