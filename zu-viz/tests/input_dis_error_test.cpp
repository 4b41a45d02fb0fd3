#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dis_error.hpp"

namespace zuviz {
namespace {

struct DisplayCase {
  DisError error;
  std::string expected;
};

TEST(DisError, EveryVariantDisplaysItsOneLineMessage) {
  const std::vector<DisplayCase> cases = {
      {DisError::bad_magic(0x0601), "bad magic: 0x0601 (expected 0x601A)"},
      {DisError::bad_magic(0x0ABC), "bad magic: 0x0ABC (expected 0x601A)"},
      {DisError::bad_magic(0xFFFF), "bad magic: 0xFFFF (expected 0x601A)"},
      {DisError::header_too_short(), "file too short for 28-byte header"},
      {DisError::sections_too_short(), "file too short for declared section sizes"},
      {DisError::elf("no section headers"), "ELF: no section headers"},
      {DisError::object_load("DRI", "<input>: error: DRI file too short"), "DRI: <input>: error: DRI file too short"},
      {DisError::object_load("GST", "truncated GST object at byte 2"), "GST: truncated GST object at byte 2"},
      {DisError::archive("member 3 truncated"), "archive: member 3 truncated"},
      {DisError::cpx(CpxError::too_short(539)), "CPX: CPX file too short: 539 bytes (minimum 540)"},
      {DisError::cpx(CpxError::no_embedded_program(0x0601)),
       "CPX: no TOS executable at CPX offset 512: magic 0x0601 (expected 0x601A)"},
      {DisError::message("C contracts require C annotations and a non-GFA input"),
       "C contracts require C annotations and a non-GFA input"},
      {DisError::disk_image(),
       "disk image: a floppy container has no text section \u2014 use the disk pipeline "
       "(`zu-viz --disk`, or `vq_dis::disk::disassemble_disk_annotated`)"},
      {DisError::dsp("LOD record out of range"), "DSP: LOD record out of range"},
  };
  for (const DisplayCase& c : cases) {
    EXPECT_EQ(c.error.message(), c.expected);
  }
}

TEST(DisError, PayloadsStayWithTheirVariant) {
  const DisError cpx = DisError::cpx(CpxError::too_short(12));
  ASSERT_TRUE(cpx.cpx_error());
  EXPECT_EQ(cpx.cpx_error()->kind(), CpxError::Kind::TooShort);
  EXPECT_EQ(cpx.cpx_error()->value(), 12u);
  EXPECT_TRUE(cpx.text().empty());

  const DisError text = DisError::message("");
  EXPECT_EQ(text.kind(), DisError::Kind::Message);
  EXPECT_EQ(text.message(), "");
  EXPECT_FALSE(text.cpx_error());

  EXPECT_NE(DisError::elf("x"), DisError::archive("x"));
  EXPECT_NE(DisError::elf("x"), DisError::object_load("DRI", "x"));
  EXPECT_EQ(DisError::object_load("a.out", "x").kind(), DisError::Kind::Elf);
  EXPECT_EQ(DisError::bad_magic(0x1234).magic(), 0x1234);
}

}  // namespace
}  // namespace zuviz
