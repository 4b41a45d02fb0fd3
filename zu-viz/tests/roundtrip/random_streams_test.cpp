// Bytes that no one chose: a few fixed streams of pseudo-random bytes, listed
// as raw 68000 images in each dialect with an assembler here, must assemble
// back to themselves.
// Whatever the decoder and the renderer accept as an instruction has to name
// its own words; everything else is data.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

#include "../run_harness.hpp"
#include "dialects.hpp"
#include "reassembly.hpp"

namespace zuviz::roundtrip {
namespace {

using cli::testing::RunHarness;

// A fixed generator (xorshift32), so that a failure names its seed and
// comes back on every machine.
Bytes random_stream(std::uint32_t seed, std::size_t size) {
  Bytes out;
  out.reserve(size);
  std::uint32_t x = seed;
  while (out.size() < size) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(static_cast<std::uint8_t>(x >> 24));
  }
  return out;
}

TEST(RoundTripRandom, RandomStreamsComeBackByteExact) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const std::uint32_t seeds[] = {0x1234567u, 0x9E3779B9u, 0xC0FFEEu, 0x68000u};
  for (const Dialect* dialect : {&kMri, &kGas}) {
    std::size_t exact = 0;
    for (const std::uint32_t seed : seeds) {
      const Bytes stream = random_stream(seed, 4096);
      RunHarness h;
      const auto file = h.folder.write(fmt::format("random{:08X}.bin", seed),
                                       std::string(stream.begin(), stream.end()));
      std::vector<std::string> args = dialect->options;
      args.insert(args.begin(), "-q");
      args.insert(args.end(), {"--input-format", "raw", "--org", "0", "--cpu", "68000", file});
      ASSERT_EQ(h.run(args), 0) << h.err();
      const auto source = prefilter_listing(h.out(), dialect->prefilter);
      ASSERT_TRUE(source.origin) << seed;
      const auto assembled = assemble_listing(source, *source.origin);
      const std::string verdict =
          assembled ? describe_difference("stream", stream, assembled->text) : assembled.error();
      EXPECT_EQ(verdict, "exact") << fmt::format("{}, seed ${:08X}", dialect->name, seed);
      exact += verdict == "exact" ? 1 : 0;
    }
    std::cout << fmt::format("[round trip] random 68000 streams, {}: {} of {} exact\n",
                             dialect->name, exact, std::size(seeds));
  }
}

}  // namespace
}  // namespace zuviz::roundtrip
