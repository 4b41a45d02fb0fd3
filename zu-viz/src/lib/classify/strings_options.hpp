// The settings of one scan for printable string runs. The run driver makes
// them once per run from the Strings options; every strings report of the
// run reads the same record.
#pragma once

#include <cstdint>

#include "classify/strings.hpp"

namespace zuviz {

struct StringsOptions {
  // Shortest run reported outside the text segment, and for referenced
  // strings inside it.
  std::uint64_t min_len = 4;
  // Shortest unreferenced run inside the text segment (the larger of this
  // and `min_len`) while `min_score` filters at all: code is full of short
  // printable byte pairs.
  std::uint64_t code_min_len = 8;
  // A longer run is scored and shown on its first `max_len` bytes.
  std::uint64_t max_len = 4096;
  std::uint8_t min_score = 40;  // 0 to 100
  StringCharset charset = StringCharset::Ascii;
  bool include_code = false;  // report runs inside decoded instructions too

  friend bool operator==(const StringsOptions&, const StringsOptions&) = default;
};

}  // namespace zuviz
