// The relocations of an object that its listings cannot show. A listing
// writes a relocation beside the bytes of its field; one whose field lies in
// no listed bytes would vanish without a word, so it is told as a warning.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vq/link/object.hpp"

namespace zuviz {

// One warning per relocation that lies in a section no listing writes (a
// section of kind other), in a bss section, or beyond its section's contents:
// "relocation R_68K_32 ext at .text+0xFFFFFFFF is not listed: it lies beyond
// the section's 12 bytes of contents". At most `limit` of them, then one
// line that counts the rest.
std::vector<std::string> unlisted_relocation_warnings(const vq::link::ObjectFile& object, std::size_t limit = 16);

// What the header of an object listing points to: how many of the listed
// bytes are relocated fields, whose values are placeholders until the object
// is linked. With the relocations noted on their lines one line says so;
// without, each relocation follows (at most `limit`, then a count of the
// rest), so that none is left unsaid.
std::vector<std::string> placeholder_relocation_diagnostics(const vq::link::ObjectFile& object, bool noted_on_lines,
                                                            std::size_t limit = 16);

}  // namespace zuviz
