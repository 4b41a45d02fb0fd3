/*
 * Pins the exact text of pack errors, both the message shown to users and the debug form, and the
 * results of the two helpers that build errors for codecs not built yet. An error kind converts to
 * PackError, which then gives message() and debug(). The comparisons are whole strings, so
 * changing a single character of the wording fails here.
 */
#include <gtest/gtest.h>

#include "vq/pack/error.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

TEST(PackError, DisplayForms) {
  struct Case {
    PackError error;
    std::string_view text;
  };
  // Number bases differ by kind: offsets print in lower-case hex without padding, so 26 gives 0x1a
  // and 0 gives 0x0, while lengths, limits and depths print in decimal. The rows with
  // 0xFFFFFFFFFFFFFFFF show that 64-bit values come through without being narrowed or turned
  // negative. An empty detail still keeps its brackets.
  const Case cases[] = {
      {UnknownCodecVersion{"ice", "9", "2.40, 2_40"}, "unknown codec version 9 for family ice; supported: 2.40, 2_40"},
      {UnknownCodecVersion{"f", "9_9", "1_0, 2_1"}, "unknown codec version 9_9 for family f; supported: 1_0, 2_1"},
      {UnknownFormat{}, "unknown or unsupported packer format"},
      {AmbiguousFormat{"a@1 and b@2 both decode; select --format"},
       "ambiguous format: multiple packers matched (a@1 and b@2 both decode; select --format)"},
      {AmbiguousFormat{""}, "ambiguous format: multiple packers matched ()"},
      {MultipleArchiveMembers{3}, "archive contains 3 file members; select a member or extract the archive"},
      {DecodeDepthExceeded{4}, "recursive unpacking exceeds depth limit 4"},
      {DecodeCycle{2}, "recursive unpacking repeats earlier content at layer 2"},
      {UnknownPackerId{"ICE"}, "packer ICE is not registered"},
      {PackNotSupported{"2_3"}, "packing is not supported for format 2_3"},
      {UnvendoredVersion{"thunder@1_1"}, "version thunder@1_1 has no vendored artifact, so no operation is claimed for it"},
      {PackFailed{"cannot reserve decoder output"}, "packing failed: cannot reserve decoder output"},
      {HeaderTooShort{12, 5}, "input too short for header (12 bytes needed, got 5)"},
      {HeaderTooShort{12, 0}, "input too short for header (12 bytes needed, got 0)"},
      {MagicMismatch{26}, "magic mismatch at offset 0x1a"},
      {MagicMismatch{0}, "magic mismatch at offset 0x0"},
      {MagicMismatch{28}, "magic mismatch at offset 0x1c"},
      {CorruptInput{0xFFFFFFFFFFFFFFFF, "x"}, "corrupt or truncated input at offset 0xffffffffffffffff: x"},
      {OutputTooLarge{0xFFFFFFFFFFFFFFFF, 67108864},
       "output would exceed limit (18446744073709551615 bytes unpacked, limit 67108864)"},
      {CorruptInput{0x1F0, "bad bit stream"}, "corrupt or truncated input at offset 0x1f0: bad bit stream"},
      {OutputTooLarge{101, 100}, "output would exceed limit (101 bytes unpacked, limit 100)"},
      {InvalidOptions{"cli", "expected key=value"}, "invalid options for cli: expected key=value"},
      {OptionsMismatch{"ice", "x"}, "options mismatch for ice: x"},
      {OracleMismatch{"jam", "y"}, "oracle mismatch for jam: y"},
      {NotAvailableYet{"powerpacker@2_0"}, "powerpacker@2_0 is not available yet"},
  };
  for (const Case& c : cases) {
    // The member and the free function must agree, so callers may use either.
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(format_pack_error(c.error), c.text);
  }
}

// Here offsets are decimal, unlike in the message: 26 stays 26. Strings are quoted with inner
// quotes escaped, a kind without fields is its bare name, and AmbiguousFormat shows its text in
// round brackets without a field name.
TEST(PackError, DebugFormNamesKindAndFieldsInOrder) {
  EXPECT_EQ(PackError(UnknownCodecVersion{"ice", "9", "2.40"}).debug(),
            R"(UnknownCodecVersion { family: "ice", version: "9", supported: "2.40" })");
  EXPECT_EQ(PackError(CorruptInput{26, "say \"x\""}).debug(), R"(CorruptInput { offset: 26, detail: "say \"x\"" })");
  EXPECT_EQ(PackError(OutputTooLarge{10, 9}).debug(), "OutputTooLarge { unpacked: 10, limit: 9 }");
  EXPECT_EQ(PackError(UnknownFormat{}).debug(), "UnknownFormat");
  EXPECT_EQ(PackError(AmbiguousFormat{""}).debug(), R"(AmbiguousFormat(""))");
  EXPECT_EQ(PackError(HeaderTooShort{12, 0}).debug(), "HeaderTooShort { need: 12, got: 0 }");
  EXPECT_EQ(PackError(NotAvailableYet{"rnc@1_0"}).debug(), R"(NotAvailableYet { name: "rnc@1_0" })");
}

TEST(PackError, NotAvailableYetIsAnInternalPackFailure) {
  const PackError e = not_available_yet("ice 2.40 identify");
  // Checked before the text, since the kind is what code branches on; the helper itself adds
  // "internal: " and the ending.
  ASSERT_TRUE(e.is<PackFailed>());
  EXPECT_EQ(e.message(), "packing failed: internal: ice 2.40 identify is not available yet");
}

// A registered version whose codec is missing is no failure of packing,
// nor a fault of the tool: unpack runs show its name and nothing else.
TEST(PackError, AVersionNotBuiltYetSaysSoPlainly) {
  const PackError e = version_not_available_yet("rnc", "2_0");
  // Equality covers kind and payload: the helper joins "rnc" and "2_0" with an @.
  EXPECT_EQ(e, PackError(NotAvailableYet{"rnc@2_0"}));
  EXPECT_EQ(e.message(), "rnc@2_0 is not available yet");
}

}  // namespace
}  // namespace vq::pack
