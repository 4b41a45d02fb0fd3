// Pack options as the versions receive them: the options record of one
// family inside the shared tagged union `PackOptions`, and the records a
// version lists to say which option keys it takes. Each family's records
// and option parser are in its own header, vq/pack/families/<id>.hpp; the
// union is read off the family list, each record at the alternative it
// names.
#pragma once

#include "vq/pack/families/records.hpp"

// Every family's records header, once.
#define VQ_PACK_FAMILY_FILE(id) VQ_PACK_STRINGIZE(vq/pack/families/id.hpp)
#define VQ_PACK_WITH_HELD_APART
#include "vq/pack/families/list.inc"

namespace vq::pack {
namespace families {

// Every family of the list, with the records held apart from the registry.
using all = family_list<
#define VQ_PACK_FAMILY(id) id,
#include "vq/pack/families/list.inc"
#undef VQ_PACK_FAMILY
    none>;

}  // namespace families

// The union: the alternative's index is its number inside the pack core, and
// each version's pack entry reads the alternative of its own family. The
// general JAM record (method alone) is `JamOptions`, the JAM 4.0 record
// `JamV40Options`.
//
// A std::variant of this many alternatives, some holding strings, costs a
// table of copy, move and destroy functions wherever it is copied; every
// source that passes settings around would compile its own. The union is
// therefore a class over the variant whose special members are compiled once
// (options.cpp); std::get, std::get_if, std::holds_alternative and std::visit
// take it as the variant it is. Its `==` (and the `!=` C++ writes from it) is
// compiled once as well: the variant's own compares through a table of a
// function per alternative, which every test that compared two settings
// instantiated again.
using PackOptionsVariant = families::all::options_union;

struct PackOptions : PackOptionsVariant {
  using PackOptionsVariant::PackOptionsVariant;
  PackOptions() noexcept = default;
  PackOptions(const PackOptions&);
  PackOptions(PackOptions&&) noexcept;
  PackOptions& operator=(const PackOptions&);
  PackOptions& operator=(PackOptions&&) noexcept;
  ~PackOptions();
  friend bool operator==(const PackOptions&, const PackOptions&);
};

// The metadata union's `==`, compiled once for the same reason: every
// comparison of two `PackMetadata` (a defaulted `==`) reaches it. Declared
// before the record that holds the union, and found by argument-dependent
// lookup (the alternatives are this namespace's), it is the exact match that
// the standard's template for any variant yields to.
bool operator==(const families::all::metadata_union&, const families::all::metadata_union&);

inline constexpr std::size_t kPackOptionsAlternatives = std::variant_size_v<PackOptionsVariant>;

}  // namespace vq::pack

#undef VQ_PACK_WITH_HELD_APART
#undef VQ_PACK_FAMILY_FILE
