// The display texts of the object-format errors: numbers in decimal, the
// name index signed, the relocation kind by name, no prefix, no newline.
#include <gtest/gtest.h>

#include "vq/assembler/object_errors.hpp"

namespace vq::assembler {
namespace {

// The name index is a signed 16-bit value, so 0xFFFF prints as -1, while the offset is unsigned:
// 4000000000 is past the signed 32-bit maximum and still prints in full.
TEST(ObjectErrors, PureCTexts) {
  const std::pair<PureCObjectError, const char*> rows[] = {
      {PureCObjectError::bad_magic(), "not a Pure C object (bad magic)"},
      {PureCObjectError::truncated(), "truncated Pure C object"},
      {PureCObjectError::bad_name_index(static_cast<std::int16_t>(0xFFFF)), "Pure C fixup references bad name index -1"},
      {PureCObjectError::bad_name_index(300), "Pure C fixup references bad name index 300"},
      {PureCObjectError::reloc_offset_out_of_range(4000000000u), "Pure C relocation offset 4000000000 out of range"},
      {PureCObjectError::bss_image_content(), "Pure C object with BSS image content unsupported"},
      {PureCObjectError::unsupported_relocation(AsmRelocKind::Sub16), "relocation Sub16 has no Pure C object encoding"},
      {PureCObjectError::unsupported_relocation(AsmRelocKind::GstLink),
       "relocation GstLink has no Pure C object encoding"},
  };
  // The member and the free function have to give the same text, so a wording changed in just one
  // of them shows up here.
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(error.message(), text);
    EXPECT_EQ(fmt_purec_object_error(error), text);
  }
}

// size_over_limit takes the name of the quantity from its caller and sets it into the sentence.
// 300000000 lies above 256 MiB, which is 268435456 bytes. The dash is an escape in the expected
// text, so the message must hold that very character and not a hyphen.
TEST(ObjectErrors, AoutTexts) {
  const std::pair<AoutObjectError, const char*> rows[] = {
      {AoutObjectError::truncated(), "truncated a.out object"},
      {AoutObjectError::bad_magic(), "not an a.out object (bad magic)"},
      {AoutObjectError::unknown_reloc_length(3), "unknown a.out reloc length-code 3"},
      {AoutObjectError::bad_symbol_index(7), "a.out reloc references bad symbol 7"},
      {AoutObjectError::size_over_limit("text size", 300000000),
       "a.out header declares a text size of 300000000 bytes, over the 256 MiB limit \u2014 the object is corrupt or "
       "truncated"},
  };
  for (const auto& [error, text] : rows) {
    EXPECT_EQ(error.message(), text);
    EXPECT_EQ(fmt_aout_object_error(error), text);
  }
}

}  // namespace
}  // namespace vq::assembler
