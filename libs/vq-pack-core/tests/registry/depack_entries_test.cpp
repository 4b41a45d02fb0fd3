// Every version's two depack operations, seen from outside: a probe's
// error is what both answer for an input the probe refuses, and where a
// version can pack, its own output shows the limit gate, the discard step
// and a result within the limit, on both paths.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vq/pack/packers/crm.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {
namespace {

struct EntryVersion {
  std::string id;  // family@version
  const PackerVersion* version;
};

std::vector<EntryVersion> entry_versions() {
  std::vector<EntryVersion> out;
  for (const PackerFamily* f : packer_registry()) {
    for (const PackerVersion* v : f->versions()) {
      out.push_back({fmt::format("{}@{}", f->family_id(), v->version_id()), v});
    }
  }
  out.push_back({"crm@1_0", &crm_version()});
  return out;
}

ByteVec entries_sample() {
  ByteVec s;
  for (int i = 0; s.size() < 700; ++i) {
    const std::string line = fmt::format("line {} of the sample, whose words repeat: pack, depack, limit.\n", i % 7);
    s.insert(s.end(), line.begin(), line.end());
  }
  return s;
}

std::string entries_text(const PackResult<ByteVec>& r) {
  return r ? fmt::format("{} bytes", r->size()) : r.error().debug();
}

TEST(DepackEntries, EveryVersionBothOperations) {
  // The versions whose packers are built: their own output must pass the
  // gate on both paths. The list only grows as packers arrive.
  const std::set<std::string_view> packers = {
      "ice@2.40",       "ice@2.4",        "ice@2.11",        "ice@2.12",     "ice@2.13",
      "ice@2.20",       "ice@2.31",       "ice@2.34",        "ice@1.13",     "ice@1.0",
      "atomik@3.1",     "atomik@3.3",     "automation@2.51", "automation@2.4", "automation@2.3",
      "fire@1_01",      "fire@2_01",      "fire@2_04",       "jam@1_0",      "jam@1_1",
      "jam@2_1",        "jam@3_0",        "jam@4_0",         "pompey@1_5",   "pompey@1_9",
      "pompey@1_9a",    "sentry@2.02",    "sentry@2.05",     "sentry@2.11",  "sentry@2.20",
      "sentry@2.30",    "jek@1_2d",       "jek@1_3",         "jek@2_0",      "jek@2_1",
      "jek@2_2",        "jek@2_3",        "lsd@1_2",         "lsd@1_5",      "pfx@2_1",
      "bytekiller@2_0", "bytekiller@3_0", "bytekiller@2_0r", "zuul@1_0",     "dbug@1_0",
      "dbug@2_0",       "lha@1_0",        "lha@5_0",         "nrv@2b",       "nrv@2d",
      "nrv@2e",         "idragon@1_0",    "idragon@3_0",     "pov@1_3",      "superpacker@3_0",
      "compress@2_6_1", "bapack@1_00",   "blax@1_0",        "crm@1_0",
  };
  // Versions that pack while their decoder is still to come: their depack
  // says so, until it arrives.
  const std::set<std::string_view> decoder_pending = {};
  // Depack operations of their own, without a probe in front.
  const std::set<std::string_view> own_operations = {"atomik@3.1", "atomik@3.3"};
  const ByteVec sample = entries_sample();
  const ByteVec refusable[] = {ByteVec(64, 0xC3), ByteVec{}, ByteVec{'a', 'b', 'c'}};
  std::set<std::string> gated;
  for (const EntryVersion& e : entry_versions()) {
    const PackerVersion& v = *e.version;
    if (e.id == "thunder@1_1") {
      for (const ByteVec& input : refusable) {
        EXPECT_EQ(entries_text(v.depack_detected(input, {})), R"(UnvendoredVersion { id: "thunder@1_1" })");
        EXPECT_EQ(entries_text(v.depack_explicit(input, {})), R"(UnvendoredVersion { id: "thunder@1_1" })");
      }
      continue;
    }
    if (!own_operations.contains(e.id)) {
      // The probe's fault, unchanged, on both paths, and before any limit.
      bool refused = false;
      for (const ByteVec& input : refusable) {
        auto probe = v.identify(input);
        if (probe) continue;
        refused = true;
        const std::string expected = probe.error().debug();
        for (const UnpackSettings& s : {UnpackSettings{}, UnpackSettings{.max_output = 0}}) {
          EXPECT_EQ(entries_text(v.depack_detected(input, s)), expected) << e.id;
          EXPECT_EQ(entries_text(v.depack_explicit(input, s)), expected) << e.id;
        }
        break;
      }
      EXPECT_TRUE(refused) << e.id << ": no refused input to see the probe with";
    }
    auto packed = v.pack(sample, PackSettings{});
    if (!packed) {
      EXPECT_FALSE(packers.contains(e.id)) << e.id << ": " << packed.error().debug();
      continue;
    }
    auto m = v.identify(*packed);
    ASSERT_TRUE(m) << e.id << ": " << m.error().debug();
    if (decoder_pending.contains(e.id)) {
      const auto out = v.depack_detected(*packed, {});
      ASSERT_FALSE(out) << e.id;
      EXPECT_NE(out.error().message().find("is not available yet"), std::string::npos) << e.id;
      continue;
    }
    // A format that declares no length (Compress data) decodes bounded by
    // the limit, which its output, the sample, must meet.
    const std::uint64_t n = m->unpacked_len.value_or(sample.size());
    ASSERT_GT(n, 0u) << e.id;
    for (const bool detected : {true, false}) {
      const auto run = [&](const UnpackSettings& s) {
        return detected ? v.depack_detected(*packed, s) : v.depack_explicit(*packed, s);
      };
      const std::string path = e.id + (detected ? " detected" : " named");
      EXPECT_EQ(entries_text(run(UnpackSettings{.max_output = n})), fmt::format("{} bytes", n)) << path;
      EXPECT_EQ(entries_text(run(UnpackSettings{.max_output = n - 1})),
                fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", n, n - 1))
          << path;
      auto discarded = run(UnpackSettings{.max_output = n, .discard_output = true});
      ASSERT_TRUE(discarded) << path << ": " << discarded.error().debug();
      EXPECT_TRUE(discarded->empty()) << path;
    }
    gated.insert(e.id);
  }
  for (std::string_view id : packers) EXPECT_TRUE(gated.contains(std::string(id))) << id << " was not gated";
}

}  // namespace
}  // namespace vq::pack
