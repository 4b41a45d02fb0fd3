// Merged string sections: when the linker stores every distinct string of
// the inputs' string sections once, each symbol value and relocation target
// that pointed into an input string section must move to its string's
// place in the merged section. This is the record the merge keeps and the
// question it answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

// One string of one input section.
struct MergedStringSpan {
  std::string text;          // the string's bytes
  std::uint32_t object = 0;  // index of the input object
  std::uint32_t section = 0; // index of the section in that object
  std::uint32_t start = 0;   // offset of the string in that section
  std::uint32_t len = 0;     // its length in bytes

  friend bool operator==(const MergedStringSpan&, const MergedStringSpan&) = default;
};

// What the merge recorded: the input strings in the order it met them, and
// the position of each distinct text in the merged section. Where two
// recorded strings of one section overlap, the one recorded first owns the
// shared bytes. Finding a string is logarithmic, so rewriting every symbol
// and relocation of a large link stays n log n.
class MergedStringState {
 public:
  void add_span(MergedStringSpan span);
  // Gives `text` its position in the merged section, replacing an earlier one.
  void set_position(std::string text, std::uint32_t position);

  std::span<const MergedStringSpan> spans() const { return spans_; }
  const std::map<std::string, std::uint32_t, std::less<>>& positions() const { return positions_; }

  // The first recorded string of `object`'s `section` with start <= offset
  // < start + len, or none.
  const MergedStringSpan* span_at(std::uint32_t object, std::uint32_t section, std::uint32_t offset) const;

 private:
  // Within one input section: the bytes covered by recorded strings, cut
  // into disjoint pieces, each owned by the first string that covered it.
  struct Piece {
    std::uint64_t end;
    std::size_t span;
  };
  struct SectionCover {
    std::map<std::uint64_t, Piece> pieces;          // by start
    std::map<std::uint64_t, std::uint64_t> joined;  // the union of the pieces: start to end, none touching
  };

  std::vector<MergedStringSpan> spans_;
  std::map<std::string, std::uint32_t, std::less<>> positions_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, SectionCover> covers_;
};

// One value to remap: the merge, and the input object and section the value
// points into.
struct MergedStringRemapContext {
  const MergedStringState& state;
  std::uint32_t object = 0;
  std::uint32_t section = 0;
};

// `offset` of the context's section moved to the merged section: the
// position of the string that holds it plus the offset's distance from the
// string's start (a string whose text has no position counts as placed at
// 0). An offset outside every recorded string comes back unchanged.
std::uint32_t remap_merged_string_offset(const MergedStringRemapContext& context, std::uint32_t offset);

// From each emptied string section to the section that now holds its
// strings.
using MergeRedirects = std::map<SectionKey, SectionKey>;

// Folds the string sections (merge and strings flags both set) of the link
// that share entry size, alignment and kind into the first of them, each
// distinct string once and a string that ends a longer one inside it.
// Symbols, table definitions and relocation addends that point into the
// folded sections are moved to the same text. Sections in `removed` take no
// part. The merged bytes are kept with the representative's object.
MergeRedirects merge_link_strings(std::vector<ObjectFile>& objects, GlobalSymbolTable& table,
                                  const RemovedSections* removed);

// Places every emptied section at its representative, when that is placed.
void apply_merge_redirects(LinkLayout& layout, const MergeRedirects& redirects);

}  // namespace vq::link
