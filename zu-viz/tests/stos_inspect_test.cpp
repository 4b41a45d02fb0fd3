// The `stos` inspect view, the listing-header note and the choice among
// header notes, on images built from the byte rules of the STOS formats (no
// STOS file is at hand; the author's name is the build's stand-in).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stos/stos_inspect.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using FileBytes = std::vector<std::uint8_t>;

// Builds a 200-byte GEMDOS image that is zero apart from the $601A header word, a branch word and
// the banner. `after` goes in at offset 133 with no length check, so it may hold at most 67 bytes.
FileBytes compiled(std::string_view after) {
  FileBytes b(200, 0);
  b[0] = 0x60, b[1] = 0x1A;
  // Offset 108 is text index 80, counted behind the 28-byte GEMDOS header.
  b[108] = 0x60, b[109] = 0x00;
  std::copy(kStosCompilerBanner.begin(), kStosCompilerBanner.end(), b.begin() + 112);
  std::copy(after.begin(), after.end(), b.begin() + 133);
  return b;
}

TEST(StosInspectView, NothingFound) {
  EXPECT_EQ(render_stos_inspect_view(StosIdentification{}),
            "stos  \u00B7  none (none)\nno STOS extension table found\ncompiled  \u00B7  none (none)\n");
}

TEST(StosInspectView, TokensCompiledProgramAndHint) {
  StosIdentification id;
  id.extension.identity = "extension";
  id.extension.confidence = "probable";
  // Offsets print as eight hex digits, so 33 becomes 0x00000021, and the status is shown ahead of
  // the name.
  id.extension.tokens = {{33, "extra", 0x80, "provisional"}, {0x1234, "caps lock on", 0xC2, "unlisted"}};
  id.compiled.identity = "compiled";
  id.compiled.confidence = "probable";
  id.compiled.version = "2.06";
  id.compiled.mode = "stos";
  id.compiled.subsystems = {"SPRIT101.LIB", "FLOAT102.LIB"};
  id.compiled.extensions = {"EXT_B (.ECB)"};
  // Index, name and size reach the view; the kind $81 and the offset do not. The second offset is
  // the first bank's end: 100 + 1024 = 1124.
  id.compiled.banks = {{1, 0x81, "Sprites", 1024, 100}, {3, 0x81, "Music", 8, 1124}};
  id.packed_hint = "possibly packed";
  EXPECT_EQ(render_stos_inspect_view(id),
            "stos  \u00B7  extension (probable)\n"
            "  offset      token  status       name\n"
            "  0x00000021  $80    provisional  extra\n"
            "  0x00001234  $C2    unlisted     caps lock on\n"
            "compiled  \u00B7  compiled (compiler V 2.06, probable)\n"
            "  mode        STOS\n"
            "  subsystems  SPRIT101.LIB, FLOAT102.LIB\n"
            "  extensions  EXT_B (.ECB)\n"
            "  banks       #1 Sprites (1024 bytes), #3 Music (8 bytes)\n"
            "note  \u00B7  possibly packed\n");
}

TEST(StosInspectView, CompilerExtension) {
  StosIdentification id;
  StosCompilerExtension e;
  e.token_count = 2;
  // The third value is printed as the code offset (24 gives 0x00000018), the fourth as the size,
  // right-aligned to five places. A routine without a name shows as "-".
  e.routines = {{3, 20, 24, 6, std::nullopt}, {12, 26, 0x1A2B, 12345, "UNPACK / PACK"}, {7, 40, 44, 8, "X"}};
  id.compiler_extension = e;
  const std::string view = render_stos_inspect_view(id);
  EXPECT_NE(view.find("compiler extension  \u00B7  compiler_extension (probable, 3 routines, 2 tokens)\n"
                      "  routine 3   code 0x00000018      6 bytes  -\n"
                      "  routine 12  code 0x00001A2B  12345 bytes  UNPACK / PACK\n"),
            std::string::npos)
      << view;
  // `id` holds its own copy of `e`, so the slot reaches the view only after `e` is assigned again.
  e.slot = 'Q';
  id.compiler_extension = e;
  EXPECT_NE(render_stos_inspect_view(id).find("compiler_extension (slot Q (.ECQ), probable, 3 routines, 2 tokens)"),
            std::string::npos);
}

TEST(StosHeaderNote, NotesByWhatTheImageIs) {
  const auto partial = stos_header_comment(compiled("2.6"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, (IdentityNote{"compiler banner V2.6 without its author's name", 2, kFamilyStosCompiler}));
  // A space in place of the version leaves the "V" part out of the note, and the author's name
  // raises the second value from 2 to 3.
  FileBytes probable = compiled(std::string(" ") + std::string(kStosCompilerAuthor));
  EXPECT_EQ(stos_header_comment(probable), (IdentityNote{"compiler banner with its author's name", 3, 11}));
  // An interpreter extension that is also a compiled program: the compiled note.
  FileBytes both = compiled("");
  // The token table starts with the text at 28. "extra" fills 31 to 35, so the $80 written at 36
  // follows it directly.
  both[28] = 0x60, both[29] = 0x04, both[30] = 0x80;
  const std::string_view extra = "extra";
  std::copy(extra.begin(), extra.end(), both.begin() + 31);
  both[36] = 0x80;
  EXPECT_EQ(stos_header_comment(both)->text, "compiler banner without its author's name");
  FileBytes extension(100, 0);
  // Forty bytes keep the header and the token table but not the banner at 112, so the extension
  // note is what remains.
  std::copy(both.begin(), both.begin() + 40, extension.begin());
  EXPECT_EQ(stos_header_comment(extension), (IdentityNote{"STOS interpreter extension token table", 2, 11}));
  EXPECT_EQ(stos_header_comment(FileBytes(100, 0)), std::nullopt);
}

TEST(StosHeaderNote, Selection) {
  // In these cases the largest second value wins. On a tie a note whose third value is 11 goes
  // first, otherwise the earliest one stays. A second value of 0 is not chosen, even with 11
  // beside it.
  struct Case {
    std::vector<IdentityNote> notes;
    std::optional<std::size_t> chosen;
  } cases[] = {
      {{{"a", 2, 0}, {"b", 2, 11}, {"c", 3, 9}}, 2},
      {{{"a", 2, 0}, {"b", 2, 11}}, 1},
      {{{"a", 2, 9}, {"b", 2, 10}}, 0},
      {{{"a", 0, 11}, {"b", 0, 0}}, std::nullopt},
      {{{"a", 0, 11}, {"b", 1, 13}}, 1},
      {{{"a", 2, 12}, {"b", 2, 11}, {"c", 2, 12}}, 1},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const IdentityNote* chosen = select_identity_note(c.notes);
    if (!c.chosen) {
      EXPECT_EQ(chosen, nullptr);
    } else {
      // Addresses are compared, not contents: the result must point into the caller's own notes.
      EXPECT_EQ(chosen, &c.notes[*c.chosen]);
    }
  }
}

}  // namespace
}  // namespace zuviz
