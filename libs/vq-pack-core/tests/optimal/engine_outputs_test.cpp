// The packers that choose their tokens through the shared optimal parse
// write the same bytes as when this table was taken: every version of each
// such family, in each of its modes with its optimal parse on, over a fixed
// set of corpus programs, the corpus picture and text and generated data.
// A change to the parse engine, its match support or a family's cost model
// that is meant to be faster only must leave every row as it is; a row that
// differs is printed as the table holds it, so that a change meant to alter
// output can replace it knowingly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/sha256.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

struct Input {
  std::string name;
  ByteVec bytes;
};

ByteVec random_bytes(std::size_t n) {
  std::mt19937 rng(11);
  ByteVec out(n);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

struct Row {
  const char* format;  // family@version
  const char* mode;
  const char* options;
  const char* input;
  std::uint64_t size;         // 0 where the packer refuses
  const char* digest;         // the first 8 bytes of the SHA-256, or the refusal
};

// clang-format off
const Row kRows[] = {
#include "engine_outputs_table.inc"
};
// clang-format on

// The families whose packers reach the shared parse; JAM's V2 method is its
// own row, the other methods choose their tokens elsewhere.
struct Family {
  const char* id;
  const char* extra;  // an option text every version of the family is tried with as well
};
const Family kFamilies[] = {
    {"atomik", nullptr}, {"automation", nullptr}, {"dbug", nullptr},   {"fire", nullptr},
    {"ice", nullptr},    {"imploder", nullptr},   {"jam", "method=V2"}, {"pompey", nullptr},
    {"sentry", nullptr}, {"speed3", nullptr},
};

bool has_key(const PackerVersion& version, std::string_view key) {
  const auto specs = version.option_specs();
  return std::any_of(specs.begin(), specs.end(), [key](const OptionSpec& s) { return s.key == key; });
}

std::string outcome_digest(const PackResult<ByteVec>& packed) {
  if (!packed) return packed.error().debug();
  const Sha256Digest d = sha256(*packed);
  std::string hex;
  for (std::size_t i = 0; i < 8; ++i) hex += fmt::format("{:02x}", d[i]);
  return hex;
}

void PrintTo(const Family& f, std::ostream* os) { *os << f.id; }

class EngineOutputs : public ::testing::TestWithParam<Family> {};

TEST_P(EngineOutputs, EveryVersionWritesTheBytesOfItsRows) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(picture, "packed/test_neo.raw");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  text.resize(std::min<std::size_t>(text.size(), 20000));
  const std::vector<Input> programs = {{"MINIMAL.PRG", minimal}, {"GEMDOS.PRG", gemdos}};
  const std::vector<Input> data = {
      {"MINIMAL.PRG", minimal},           {"GEMDOS.PRG", gemdos},          {"test_neo.raw", picture},
      {"test_C1.raw 20000", text},        {"far repeats", testing::far_repeats(24000, 30000)}, {"zeros", ByteVec(6000, 0)},
      {"random", random_bytes(1500)},     {"one byte", {0x41}},
  };
  const Family& f = GetParam();
  const PackerFamily* family = find_packer_family(f.id);
  ASSERT_NE(family, nullptr) << f.id;

  std::size_t compared = 0;
  for (const PackerVersion* version : family->versions()) {
    const std::string format = fmt::format("{}@{}", f.id, version->version_id());
    for (const PackMode mode : version->supported_modes()) {
      std::vector<std::vector<std::string>> variants = {{}};
      if (f.extra != nullptr) variants.push_back({f.extra});
      for (const auto& extra : variants) {
        std::vector<std::string> texts = extra;
        if (has_key(*version, "mode")) texts.push_back(fmt::format("mode={}", pack_mode_text(mode)));
        auto settings = parse_packer_options(*family, *version, std::vector<std::string_view>(texts.begin(), texts.end()));
        if (!settings) {
          // A version that has no such option is tried without it.
          EXPECT_FALSE(extra.empty()) << format << ": " << settings.error().debug();
          continue;
        }
        // Programs go through each version's program path as it stands;
        // data both ways, the optimal parse being what the table is for
        // (most families take it from the settings, not from an option).
        std::vector<bool> parses = {false};
        if (mode == PackMode::data) parses.push_back(true);
        for (const bool optimal : parses) {
          settings->optimal = optimal;
          std::string options;
          for (const auto& t : texts) options += (options.empty() ? "" : ",") + t;
          if (optimal) options += options.empty() ? "optimal" : ",optimal";
          for (const Input& in : mode == PackMode::prg ? programs : data) {
            const auto packed = pack_with_version(*version, in.bytes, *settings);
            const std::uint64_t size = packed ? packed->size() : 0;
            const std::string digest = outcome_digest(packed);
            const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) {
              return r.format == format && r.mode == pack_mode_text(mode) && r.options == options && r.input == in.name;
            });
            const std::string line = fmt::format("{{\"{}\", \"{}\", \"{}\", \"{}\", {}, R\"row({})row\"}},", format,
                                                 pack_mode_text(mode), options, in.name, size, digest);
            ++compared;
            if (row == std::end(kRows)) {
              ADD_FAILURE() << "no row for\n" << line;
              continue;
            }
            EXPECT_TRUE(row->size == size && row->digest == digest) << "differs from its row:\n" << line;
          }
        }
      }
    }
  }
  const auto rows = std::count_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row& r) { return std::string_view(r.format).starts_with(f.id + std::string("@")); });
  EXPECT_EQ(compared, static_cast<std::size_t>(rows)) << f.id << ": rows the table holds that no version wrote";
}

INSTANTIATE_TEST_SUITE_P(SharedParse, EngineOutputs, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& param) { return std::string(param.param.id); });

}  // namespace
}  // namespace vq::pack
