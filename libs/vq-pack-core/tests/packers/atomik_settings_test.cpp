#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::put_be32;
using testing::text;

// A historical 3.5 picture program: the member header at 738 (U, then the
// payload length), the payload, nothing behind it. The payload's last byte
// is the picture count.
ByteVec picture_member_program(std::uint32_t u, const ByteVec& payload) {
  ByteVec prg(738 + 8, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 738, u);
  put_be32(prg, 742, static_cast<std::uint32_t>(payload.size()));
  prg.insert(prg.end(), payload.begin(), payload.end());
  return prg;
}

// The picture trailer (four bytes a picture) is held against U before it is
// taken off: a U short of it is refused, never wrapped into a huge length.
TEST(AtomikPictureProgram, TrailerAgainstUnpackedLength) {
  const std::string exceeds = fmt::format("CorruptInput {{ offset: {}, detail: \"PRG picture trailer exceeds decoded output\" }}",
                                          std::numeric_limits<std::uint64_t>::max());
  struct Case {
    std::uint32_t u;
    ByteVec payload;
    std::string identify;  // "unpacked count" or the error
  };
  const Case cases[] = {
      {11, {0x80, 3}, exceeds},  // three pictures need 12 bytes
      {1, {0x80, 1}, exceeds},
      {0x3FB, {0x80, 0xFF}, exceeds},  // the largest count, one byte short
      {12, {0x80, 3}, "0 3"},
      {0x3FC, {0x80, 0xFF}, "0 255"},
      {0xFFFFFFFF, {0x80, 2}, "4294967287 2"},
  };
  for (const Case& c : cases) {
    const ByteVec prg = picture_member_program(c.u, c.payload);
    for (std::string_view format : {"atomik@3.5", "atomik@3.6"}) {
      SCOPED_TRACE(fmt::format("{} U {}", format, c.u));
      auto m = identify_with_format(format, prg);
      EXPECT_EQ(m ? fmt::format("{} {}", *m->unpacked_len, std::get<AtomikMetadata>(m->packer_metadata).picture_count)
                  : m.error().debug(),
                c.identify);
      if (c.identify == exceeds) {
        // The bounded depack makes the same check before its limit.
        EXPECT_EQ(text(unpack_with_format(prg, format, UnpackSettings{.max_output = 1})), exceeds);
      }
    }
  }
}

// The settings glue of 3.3, 3.5 and 3.6: optimal parsing in program mode is
// refused with the version id, a budget below max(100, 2 x length) is
// refused before anything is packed, and the mode comes from whichever
// options are given.
TEST(AtomikVersions, PackWithSettingsChecks) {
  const ByteVec ten = bytes("0123456789");
  const ByteVec eighty(80, 'a');
  struct Case {
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string expect;  // the magic of a data pack, or the error
  };
  const PackOptions prg_atomik = AtomikOptions{.mode = PackMode::prg};
  const PackOptions prg_ice = IceOptions{.mode = PackMode::prg};
  const Case cases[] = {
      {"atomik@3.3", ten, {.options = prg_atomik, .optimal = true},
       "InvalidOptions { id: \"3.3\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"atomik@3.5", ten, {.options = prg_atomik, .optimal = true},
       "InvalidOptions { id: \"3.5\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"atomik@3.6", ten, {.options = prg_atomik, .optimal = true},
       "InvalidOptions { id: \"3.6\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      // Another family's program mode still asks for no optimal parse here.
      {"atomik@3.5", ten, {.options = prg_ice, .optimal = true},
       "InvalidOptions { id: \"3.5\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      // Without optimal parsing, another family's options pack plain data.
      {"atomik@3.3", ten, {.options = prg_ice}, "ATOM"},
      {"atomik@3.6", ten, {.options = prg_ice}, "ATM5"},
      {"atomik@3.3", ten, {.max_output = 99}, "OutputTooLarge { unpacked: 100, limit: 99 }"},
      {"atomik@3.5", ten, {.max_output = 100}, "ATM5"},
      {"atomik@3.6", eighty, {.max_output = 159}, "OutputTooLarge { unpacked: 160, limit: 159 }"},
      {"atomik@3.6", eighty, {.max_output = 160}, "ATM5"},
      {"atomik@3.5", eighty, {.max_output = 0, .options = prg_atomik},
       "OutputTooLarge { unpacked: 160, limit: 0 }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, c.input, c.input, c.settings);
    EXPECT_EQ(r.error.empty() ? std::string(r.packed.begin(), r.packed.begin() + 4) : r.error, c.expect)
        << c.format << " " << c.settings.max_output.value_or(0);
    EXPECT_EQ(r.same, r.error.empty()) << c.format;
  }
}


// The data probes of 3.3, 3.5 and 3.6 at the edges of their trailers: an
// "ATOM" U below its count word, and an "ATM5" picture count (the last
// stream byte) whose entries U cannot hold; no stream means no pictures.
TEST(AtomikVersions, DataProbesAtTheTrailerEdges) {
  const auto container = [](std::string_view magic, std::uint32_t u, const ByteVec& stream) {
    ByteVec out(12, 0);
    std::copy(magic.begin(), magic.end(), out.begin());
    put_be32(out, 4, u);
    put_be32(out, 8, static_cast<std::uint32_t>(stream.size()));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
  };
  const std::string atom_short =
      "CorruptInput { offset: 4, detail: \"ATOM unpacked length is smaller than its fixed trailer\" }";
  const std::string atm5_short =
      "CorruptInput { offset: 7, detail: \"picture trailer is larger than the decoded output\" }";
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked pictures" or the error
  };
  const Case cases[] = {
      {"atomik@3.3", container("ATOM", 0, {}), atom_short},
      {"atomik@3.3", container("ATOM", 1, {}), atom_short},
      {"atomik@3.3", container("ATOM", 2, {}), "12 0 0"},
      {"atomik@3.3", container("ATOM", 9, {0x80, 0}), "14 7 0"},
      {"atomik@3.5", container("ATM5", 11, {0x80, 3}), atm5_short},
      {"atomik@3.6", container("ATM5", 11, {0x80, 3}), atm5_short},
      {"atomik@3.5", container("ATM5", 12, {0x80, 3}), "14 0 3"},
      {"atomik@3.6", container("ATM5", 0x3FB, {0x80, 0xFF}), atm5_short},
      {"atomik@3.6", container("ATM5", 0x3FC, {0x80, 0xFF}), "14 0 255"},
      {"atomik@3.5", container("ATM5", 0, {}), "12 0 0"},
  };
  for (const Case& c : cases) {
    const auto m = identify_with_format(c.format, c.input);
    EXPECT_EQ(m ? fmt::format("{} {} {}", *m->packed_len, *m->unpacked_len,
                              std::get<AtomikMetadata>(m->packer_metadata).picture_count)
                : m.error().debug(),
              c.expect)
        << c.format << " " << text(c.input);
  }
}

}  // namespace
}  // namespace vq::pack
