// Real packed files cut short: detection and the unpack chain name the
// family whose file it was and say that it is damaged or truncated, and a
// cut that leaves no mark of any family stays an unknown format.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

enum class Kept : std::uint8_t { FirstHalf, LastHalf };

struct Cut {
  std::string_view file;  // under packed/
  Kept kept;
  std::string_view family;  // the family named; empty: none is
};

TEST(DamagedFiles, ACutFileNamesItsFamily) {
  const Cut cuts[] = {
      // Magics at the start, with the rest of their container gone.
      {"test_C1.ace", Kept::FirstHalf, "JAM Packer"},
      {"test_C1.anc", Kept::FirstHalf, "JAM Packer"},
      {"test_C1.grac", Kept::FirstHalf, "JAM Packer"},
      {"test_C1.md10", Kept::FirstHalf, "JAM Packer"},
      {"test_C1.jam4.0_lzh", Kept::FirstHalf, "JAM Packer"},
      {"test_C1.jam4.0_lzw", Kept::FirstHalf, "JAM Packer"},
      {"test_C1.jam4.0_v2", Kept::FirstHalf, "Automation Packer"},
      // No magic: a header whose stream runs past the end of the file.
      {"test_C1.byte_1.2", Kept::FirstHalf, "Bytekiller ST"},
      {"test_C1.byte_3.0b", Kept::FirstHalf, "Bytekiller ST"},
      {"test_C1.bytepro_1.0", Kept::FirstHalf, "Bytekiller ST"},
      // Detected, and their decoders fail on what is left.
      {"test_C1.ice_24", Kept::FirstHalf, "Pack-Ice"},
      {"test_C1.ice_tsm", Kept::FirstHalf, "Pack-Ice"},
      {"test_C1.pp", Kept::FirstHalf, "PowerPacker"},
      {"test_C1.rnc2old", Kept::FirstHalf, "Propack Compression (RNC)"},
      // Trailers: the front is what is lost.
      {"test_C1.ice_113", Kept::LastHalf, "Pack-Ice"},
      {"test_C1.jek_2.3", Kept::LastHalf, "JEK Packer"},
      {"test_C1.jam1.0", Kept::LastHalf, "JEK Packer"},
      // The magic was at the end and went with it: nothing is left to name.
      {"test_C1.ice_113", Kept::FirstHalf, ""},
      {"test_C1.jek_1.3", Kept::FirstHalf, ""},
      {"test_C1.ace", Kept::LastHalf, ""},
  };
  for (const Cut& c : cuts) {
    VQ_LOAD_CORPUS(whole, "packed/" + std::string(c.file));
    const std::size_t half = whole.size() / 2;
    const ByteSpan kept = c.kept == Kept::FirstHalf ? ByteSpan(whole).first(half) : ByteSpan(whole).last(half);
    const std::string what = std::string(c.file) + (c.kept == Kept::FirstHalf ? " first half" : " last half");
    const auto layer = detect_and_unpack_layer(kept, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
    ASSERT_FALSE(layer) << what;
    const PackError& error = layer.error();
    const auto* unknown = error.as<pack_errors::UnknownFormat>();
    if (c.family.empty()) {
      ASSERT_NE(unknown, nullptr) << what << ": " << error.debug();
      EXPECT_EQ(unknown->marked_family, "") << what;
      continue;
    }
    const std::string message = error.message();
    EXPECT_NE(message.find(c.family), std::string::npos) << what << ": " << message;
    EXPECT_NE(message.find("truncated"), std::string::npos) << what << ": " << message;
    if (unknown != nullptr) {
      EXPECT_EQ(unknown->marked_family, c.family) << what;
    }
  }
}

// What carries no mark has none found in it, whole files that are no
// packer's included.
TEST(DamagedFiles, UnmarkedInputsStayUnknown) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const std::string_view text = "a few bytes of plain text";
  for (const ByteSpan input : {ByteSpan(raw), ByteSpan(minimal),
                               ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())}) {
    const auto layer = detect_and_unpack_layer(input, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
    ASSERT_FALSE(layer);
    const auto* unknown = layer.error().as<pack_errors::UnknownFormat>();
    ASSERT_NE(unknown, nullptr) << layer.error().debug();
    EXPECT_EQ(unknown->marked_family, "");
  }
}

}  // namespace
}  // namespace vq::pack
