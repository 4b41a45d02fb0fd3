// Whether a string begins at or close after an address: the test the region
// walks ask at every blob start near text, and the C-string start it is
// made of. The walks ask it at every address of long printable runs, so it
// keeps what it learned of its images in a memo.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "classify/strings.hpp"
#include "core/address_set.hpp"
#include "input/decode_front.hpp"

namespace zuviz {

// 4 or more bytes in $20-$7E ended by NUL, LF NUL or CR LF NUL at `a`.
bool is_c_string_start(const CodeImage& view, std::uint32_t a);

// What the near-string test learns of its images as it is asked, so that
// asking it at every address of one long printable run stays linear: the
// probable string starts of the whole `probable` image, and the end of the
// printable run of `c_strings` met last. One memo serves one test.
struct NearStringMemo {
  explicit NearStringMemo(const CodeImage& probable,
                          std::shared_ptr<const std::vector<std::uint64_t>> shared = nullptr)
      : probable_starts(probable.base, probable.bytes, std::move(shared)) {}
  ProbableStringIndex probable_starts;
  PrintableRunCursor c_string_runs;  // over `c_strings`
};

// Where a string may begin close after an address.
struct NearStringTest {
  const AddressSet& known;
  std::uint32_t limit = 0;
  CodeImage c_strings;     // searched for C-string starts
  CodeImage probable;      // searched with `is_probable_string_at`
  NearStringMemo* memo = nullptr;  // the same answers, found faster
};

// a is known, or a string starts at one of a .. a + 63 below the limit.
bool is_near_string_start(const NearStringTest& test, std::uint32_t a);

}  // namespace zuviz
