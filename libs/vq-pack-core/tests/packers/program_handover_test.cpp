// Every program packer of the registry, through every loader its options
// select, starts the program it packed as TOS starts a program: A0 = 0, the
// basepage at 4(sp) filled in for the program's own segments, the BSS
// cleared and the relocations applied, on even and odd layouts, run under
// Hatari. A layout that a kept historical loader cannot run is refused with
// a message that names the loader that runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/capabilities.hpp"
#include "vq/pack/option_parser.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"

namespace vq::pack {
namespace {

using hatari_testing::HandOverLayout;

constexpr HandOverLayout kLayouts[] = {HandOverLayout::even, HandOverLayout::odd_text_data, HandOverLayout::odd_bss};

std::string_view layout_name(HandOverLayout layout) {
  switch (layout) {
    case HandOverLayout::even:
      return "even segments";
    case HandOverLayout::odd_text_data:
      return "odd TEXT + DATA";
    case HandOverLayout::odd_bss:
      return "odd BSS";
  }
  return "?";
}

// The check program itself: unpacked it passes on every layout, and with A0
// set before the checks it fails, so that a packed form that fails it has a
// loader at fault.
TEST(ProgramHandOverCheck, PassesAsTosStartsItAndSeesAnAddressInA0) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<hatari_testing::HatariRun> runs;
  for (const HandOverLayout layout : kLayouts) {
    runs.push_back({std::string(layout_name(layout)), hatari_testing::hatari_handover_program(scratch, layout)});
  }
  runs.push_back({"A0 planted", hatari_testing::hatari_handover_program(scratch, HandOverLayout::odd_bss, true)});
  const auto outcomes = hatari_testing::hatari_run_all(runs);
  ASSERT_EQ(outcomes.size(), runs.size());
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    EXPECT_EQ(outcomes[i], hatari_testing::hatari_check_outcome()) << runs[i].name << "\n"
                                                                  << hatari_testing::hatari_outcome_text(outcomes[i]);
  }
  EXPECT_EQ(outcomes.back().midi, "failure\n") << hatari_testing::hatari_outcome_text(outcomes.back());
}

std::vector<std::string> registry_family_ids() {
  std::vector<std::string> ids;
  for (const PackerFamily* family : packer_registry()) ids.emplace_back(family->family_id());
  return ids;
}

bool claims_program_packing(const PackerFamily& family, const PackerVersion& version) {
  const VersionCapability cap = describe_version(family.family_id(), version.version_id(),
                                                 [](std::string_view, std::string_view) { return EvidenceFlags{}; });
  return std::any_of(cap.modes.begin(), cap.modes.end(),
                     [](const ModeCapability& m) { return m.mode == "prg" && m.claim_first; });
}

// The option texts of each loader the version's options select: every
// value of "loader" that its parser takes. (The picture loaders of Atomik
// unpack a picture's planes; they take no program that is not one.)
std::vector<std::vector<std::string>> loader_variants(const PackerFamily& family, const PackerVersion& version) {
  const auto specs = version.option_specs();
  const auto has = [&specs](std::string_view key) {
    return std::any_of(specs.begin(), specs.end(), [key](const OptionSpec& s) { return s.key == key; });
  };
  const auto takes = [&](const std::vector<std::string>& texts) {
    std::vector<std::string_view> views(texts.begin(), texts.end());
    return parse_packer_options(family, version, views).has_value();
  };
  std::vector<std::vector<std::string>> variants = {{"mode=prg"}};
  const auto widen = [&](std::string_view key, std::initializer_list<std::string_view> values) {
    if (!has(key)) return;
    std::vector<std::vector<std::string>> wider;
    for (const auto& v : variants) {
      for (const std::string_view value : values) {
        auto texts = v;
        texts.push_back(std::string(key) + "=" + std::string(value));
        if (takes(texts)) wider.push_back(std::move(texts));
      }
    }
    if (!wider.empty()) variants = std::move(wider);
  };
  widen("loader", {"corrected", "historical", "current", "preceding"});
  return variants;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string s;
  for (const auto& t : texts) s += (s.empty() ? "" : ",") + t;
  return s;
}

class ProgramHandOver : public ::testing::TestWithParam<std::string> {};

// Every version whose capability listing claims program packing packs the
// program on every layout with each of its loaders, but for a layout that a
// historical loader cannot run, which it refuses naming the corrected
// loader; whatever it packs runs right.
TEST_P(ProgramHandOver, EveryClaimedVersionAndLoaderStartsItsProgramAsTos) {
  const PackerFamily* family = find_packer_family(GetParam());
  ASSERT_NE(family, nullptr);
  std::vector<std::pair<const PackerVersion*, std::vector<std::vector<std::string>>>> packers;
  for (const PackerVersion* version : family->versions()) {
    if (claims_program_packing(*family, *version)) packers.emplace_back(version, loader_variants(*family, *version));
  }
  if (packers.empty()) return;  // the family packs no programs
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::vector<ByteVec> programs;
  for (const HandOverLayout layout : kLayouts) programs.push_back(hatari_testing::hatari_handover_program(scratch, layout));

  std::vector<hatari_testing::HatariRun> runs;
  for (const auto& [version, variants] : packers) {
    for (const auto& texts : variants) {
      std::vector<std::string_view> views(texts.begin(), texts.end());
      auto settings = parse_packer_options(*family, *version, views);
      ASSERT_TRUE(settings) << version->version_id() << " " << joined(texts);
      for (std::size_t l = 0; l < std::size(kLayouts); ++l) {
        const std::string what = fmt::format("check {}@{} {} on {}", family->family_id(), version->version_id(),
                                             joined(texts), layout_name(kLayouts[l]));
        auto packed = pack_with_version(*version, programs[l], *settings);
        if (packed) {
          runs.push_back({what, std::move(*packed)});
          continue;
        }
        const std::string message = packed.error().message();
        const bool historical = std::find(texts.begin(), texts.end(), "loader=historical") != texts.end();
        EXPECT_TRUE(historical && message.find("(loader=corrected) runs it") != std::string::npos)
            << what << ": refused: " << message;
      }
    }
  }
  const auto outcomes = hatari_testing::hatari_run_all(runs);
  ASSERT_EQ(outcomes.size(), runs.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (outcomes[i] == hatari_testing::hatari_check_outcome()) continue;
    ++wrong;
    ADD_FAILURE() << runs[i].name << "\n" << hatari_testing::hatari_outcome_text(outcomes[i]);
  }
  RecordProperty("packed", static_cast<int>(runs.size()));
  RecordProperty("wrong", static_cast<int>(wrong));
  EXPECT_EQ(wrong, 0u) << wrong << " of " << runs.size() << " packed programs ran wrong";
}

std::string family_test_name(const ::testing::TestParamInfo<std::string>& param) {
  std::string name = param.param;
  std::replace_if(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Registry, ProgramHandOver, ::testing::ValuesIn(registry_family_ids()), family_test_name);

}  // namespace
}  // namespace vq::pack
