#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/archive/lha_fixtures.hpp"
#include "vq/pack/archive.hpp"
#include "vq/pack/packers/lha/lha.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using lha_fixture::Bytes;
using lha_fixture::lha_member;

using vq::testing::concat;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(LhaDepack, OneFileArchives) {
  using Outcome = std::variant<Bytes, PackError>;
  const auto corrupt = [](std::uint64_t offset, std::string detail) {
    return PackError(pack_errors::CorruptInput{offset, std::move(detail)});
  };
  const Bytes file = lha_member("A.TXT", text("hello"));
  Bytes bad_crc = file;
  bad_crc[22 + 5] ^= 1;
  lha_fixture::reseal(bad_crc);
  Bytes huge = lha_member("A.TXT", text("hello"), "-lh5-");
  huge[11] = 0x01;  // unpacked size 0x4000001... from the low bytes up
  huge[12] = 0x00;
  huge[13] = 0x00;
  huge[14] = 0x04;
  lha_fixture::reseal(huge);
  Bytes bad_sum = file;
  bad_sum[1] ^= 1;
  const struct {
    const char* name;
    Bytes input;
    std::uint64_t limit;
    Outcome expected;
  } rows[] = {
      {"one file", concat({file, Bytes{0}}), 100, text("hello")},
      {"a file and a directory", concat({file, lha_member("D", {}, "-lhd-"), Bytes{0}}), 100, text("hello")},
      {"21 bytes", Bytes(file.begin(), file.begin() + 21), 100, corrupt(0, "LHA payload too short")},
      {"no method id", concat({Bytes{30, 0}, text("-zip-"), Bytes(30, 0)}), 100, corrupt(2, "Invalid LHA method magic")},
      {"two files", concat({file, lha_member("B.TXT", text("x")), Bytes{0}}), 100,
       PackError(pack_errors::MultipleArchiveMembers{2})},
      // A directory opens the archive, but its id is no packed method.
      {"a directory only", concat({lha_member("D", {}, "-lhd-"), Bytes{0}}), 100, corrupt(2, "Invalid LHA method magic")},
      {"declared size over the limit", concat({file, Bytes{0}}), 4, PackError(pack_errors::OutputTooLarge{5, 4})},
      {"CRC off", concat({bad_crc, Bytes{0}}), 100, corrupt(0, "LHA entry CRC-16 mismatch")},
      {"method the reader lacks", concat({lha_member("A", text("x"), "-lzs-"), Bytes{0}}), 100,
       corrupt(2, "LHA method -lzs- is not supported")},
      {"header checksum off", concat({bad_sum, Bytes{0}}), 100, corrupt(0, "Invalid or corrupt LHA archive header")},
      {"stream broken", concat({lha_member("A", text("\xFF\xFF\xFF"), "-lh5-"), Bytes{0}}), 100,
       corrupt(0, "LHA decompression failed")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = depack_lha(r.input, r.limit);
    if (const auto* bytes = std::get_if<Bytes>(&r.expected)) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, *bytes);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), std::get<PackError>(r.expected)) << got.error().message();
    }
  }

  // The container's default: 64 MiB, tested on the declared size.
  const auto fits = depack_lha_default(concat({file, Bytes{0}}));
  ASSERT_TRUE(fits.has_value()) << fits.error().message();
  EXPECT_EQ(*fits, text("hello"));
  const auto over = depack_lha_default(concat({huge, Bytes{0}}));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), PackError(pack_errors::OutputTooLarge{0x4000001, 0x4000000}));
}

}  // namespace
}  // namespace vq::pack
