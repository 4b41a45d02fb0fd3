// Every packer family's decoder on arbitrary bytes, each family with the same
// share of the runs: the first input byte picks the family, the second its
// version, and the rest is the stream, handed to the version's own decoder
// (not through detection, which would let a few families take every input).
// A decode gives at most the limit or a refusal with a message; detection and
// identification of the same bytes never fail a promise either.
// With VQ_FUZZ_SHARES set, the runs and seconds of each family are printed at
// exit: the figures of a long run, and the decoders that need a profile.
// VQ_FUZZ_FAMILY=<family id> gives every run to that one family (the first
// byte is still read, so the same seeds serve), for a fixed time per family.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "check.hpp"
#include "vq/pack/registry.hpp"

namespace {

struct Share {
  std::string id;  // copied: the families are gone when the table is printed
  std::uint64_t runs = 0;
  double seconds = 0;
};

std::vector<Share>& shares() {
  static std::vector<Share> all = [] {
    std::vector<Share> out;
    for (const vq::pack::PackerFamily* family : vq::pack::packer_registry()) {
      out.push_back({std::string(family->family_id()), 0, 0});
    }
    return out;
  }();
  return all;
}

void print_shares() {
  for (const Share& s : shares()) {
    std::fprintf(stderr, "share %-14s %10llu runs %9.1f s %10.0f runs/s\n", s.id.c_str(),
                 static_cast<unsigned long long>(s.runs), s.seconds,
                 s.seconds > 0 ? static_cast<double>(s.runs) / s.seconds : 0.0);
  }
}

// Made on the first run, when the registry's families exist, and before the
// exit handler is registered, so that it is destroyed after the handler ran.
bool report_shares() {
  static const bool on = [] {
    if (std::getenv("VQ_FUZZ_SHARES") == nullptr) return false;
    shares();
    std::atexit(print_shares);
    return true;
  }();
  return on;
}

// The index of the family named by VQ_FUZZ_FAMILY, or the count of families
// when none is named; an unknown name stops the run before it starts.
std::size_t pinned_family() {
  static const std::size_t index = [] {
    const auto families = vq::pack::packer_registry();
    const char* name = std::getenv("VQ_FUZZ_FAMILY");
    if (name == nullptr) return families.size();
    for (std::size_t i = 0; i < families.size(); ++i) {
      if (families[i]->family_id() == name) return i;
    }
    std::fprintf(stderr, "VQ_FUZZ_FAMILY: no packer family %s\n", name);
    std::exit(2);
  }();
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto families = vq::pack::packer_registry();
  const std::size_t pinned = pinned_family();
  const std::size_t index = pinned < families.size() ? pinned : data[0] % families.size();
  const vq::pack::PackerFamily& family = *families[index];
  const auto versions = family.versions();
  if (versions.empty()) return 0;
  const vq::pack::PackerVersion& version = *versions[data[1] % versions.size()];
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const auto start = std::chrono::steady_clock::now();

  for (const vq::pack::DetectHit& hit : family.detect(stream)) FUZZ_CHECK(hit.detail <= stream.size());
  if (const auto id = version.identify(stream); !id) FUZZ_CHECK(!id.error().message().empty());
  vq::pack::UnpackSettings settings;
  settings.max_output = 1u << 20;
  const auto out = version.depack_explicit(stream, settings);
  if (!out) {
    FUZZ_CHECK(!out.error().message().empty());
  } else {
    FUZZ_CHECK(out->size() <= *settings.max_output);
  }

  if (report_shares()) {
    Share& s = shares()[index];
    ++s.runs;
    s.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return 0;
}
