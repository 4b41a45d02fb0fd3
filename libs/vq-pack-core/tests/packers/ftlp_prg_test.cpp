// The F-Packer 2 program container: its header writer and the program
// packer's refusals, which come before the loader and the codec are asked.
#include <gtest/gtest.h>

#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/testing/support.hpp"

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::text;

TEST(FtlpProgram, HeaderBytes) {
  const struct {
    std::uint32_t unpacked, packed;
    std::string bytes;
  } cases[] = {
      {1000, 400, "=46544C32000003E800000190"},
      {0, 0, "=46544C320000000000000000"},
      {0xFFFFFFFF, 0x01020304, "=46544C32FFFFFFFF01020304"},
  };
  for (const auto& c : cases) {
    ByteVec out = {0xAA};
    write_ftlp_header(out, c.unpacked, c.packed);
    EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(out.begin() + 1, out.end()))), c.bytes) << c.unpacked;
    EXPECT_EQ(out.front(), 0xAA);
  }
}

TEST(FtlpProgram, PackRefusals) {
  const std::string no_program = PackError(InvalidOptions{"ftlp", "PRG pack requires a GEMDOS executable input"}).debug();
  const std::string no_loader = PackError(PackFailed{"internal: ftlp loader is not available yet"}).debug();
  const ByteVec program = minimal_prg(64);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string result;
  } cases[] = {
      {"27 bytes", ByteVec(program.begin(), program.begin() + 27), no_program},
      {"no magic", ByteVec(64, 0x4E), no_program},
      {"a program", program, no_loader},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_ftlp_prg(c.input, FtlpOptions{})), c.result) << c.name;
  EXPECT_EQ(text(ftlp_prg_stub()), no_loader);
}

}  // namespace
}  // namespace vq::pack
