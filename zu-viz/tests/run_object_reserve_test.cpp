// An object that reserves far more than it holds lists the reserve as one
// fill directive and the bytes after it as they are, in every mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli::testing {
namespace {

// A GST section, a reserve of `count` zero bytes, then RTS: 12 bytes.
std::string reserve_then_rts(char section_id_low, std::uint32_t count) {
  std::string o("\xFB\x04\xFF", 3);
  o += section_id_low;
  o += std::string("\xFB\x05", 2);
  for (const int shift : {24, 16, 8, 0}) o += static_cast<char>((count >> shift) & 0xFF);
  return o + std::string("\x4E\x75", 2);
}

TEST(RunObjectReserve, ReserveBeforeCodeListsAsAFillAndTheCode) {
  struct Case {
    const char* name;
    std::string object;
    const char* fill;
    const char* size;  // as the section table gives it
  };
  const Case cases[] = {
      {"256 MiB of DATA", reserve_then_rts('\xFE', 0x10000000), "ds.b    268435456", "268435456 bytes"},
      {"16 MiB of TEXT", reserve_then_rts('\xFF', 0x01000000), "ds.b    16777216", "16777216 bytes"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", "--json", "--inspect"}) {
      RunHarness h;
      std::vector<std::string> args;
      if (*mode != '\0') args.push_back(mode);
      args.push_back(h.folder.write("reserve.o", c.object));
      const std::string what = std::string(c.name) + " " + mode;
      ASSERT_EQ(h.run(args), 0) << what << ": " << h.err();
      std::string listing = h.out();
      if (std::string(mode) == "--json") {
        const auto doc = vq::testing::parse_json_or_discarded(h.out());
        ASSERT_FALSE(doc.is_discarded()) << what;
        listing = doc["listings"][0]["text"].get<std::string>();
      }
      EXPECT_LT(listing.size(), 1024U) << what << ": " << listing.substr(0, 2048);
      if (std::string(mode) == "--inspect") {
        EXPECT_NE(listing.find(c.size), std::string::npos) << what << ": " << listing;
        continue;
      }
      EXPECT_NE(listing.find(c.fill), std::string::npos) << what << ": " << listing;
      // The two bytes after the reserve are there, as code or as data.
      EXPECT_TRUE(listing.find("RTS") != std::string::npos || listing.find("\"Nu\"") != std::string::npos ||
                  listing.find("$4E,$75") != std::string::npos)
          << what << ": " << listing;
    }
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
