// GNU as in MRI mode as the oracle of listings: a listing's source is
// assembled and the bytes of its text section come back for comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "vq/testing/support.hpp"

namespace zuviz::mri_testing {

// GNU as in MRI mode reads strings in apostrophes, with an apostrophe
// doubled, and takes a backslash as an escape even there: each
// double-quoted run becomes apostrophe-quoted pieces with its backslashes
// written as $5C.
inline std::string to_mri_quotes(std::string_view listing) {
  std::string out;
  std::size_t i = 0;
  while (i < listing.size()) {
    if (listing[i] != '"') {
      out.push_back(listing[i++]);
      continue;
    }
    const std::size_t close = listing.find('"', i + 1);
    std::string_view run = listing.substr(i + 1, close - i - 1);
    i = close + 1;
    bool first = true;
    while (!run.empty()) {
      if (!first) out.push_back(',');
      first = false;
      if (run.front() == '\\') {
        out.append("$5C");
        run.remove_prefix(1);
        continue;
      }
      const std::size_t cut = std::min(run.find('\\'), run.size());
      out.push_back('\'');
      for (char c : run.substr(0, cut)) {
        if (c == '\'') out.push_back('\'');
        out.push_back(c);
      }
      out.push_back('\'');
      run.remove_prefix(cut);
    }
  }
  return out;
}

struct Assembled {
  int status = -1;
  std::string errors;
  std::vector<std::uint8_t> bytes;
};

// Assembles `listing` (after `to_mri_quotes`) for the 68000 and answers the
// bytes of its text section. `tag` keeps the work folders of concurrent
// tests apart.
inline Assembled assemble_mri(std::string_view listing, std::string_view tag) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("zuviz-mri-" + std::string(tag) + "-" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(&listing)));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in.s") << to_mri_quotes(listing);
  const std::string cmd = "m68k-linux-gnu-as --mri -m68000 -o '" + (dir / "in.o").string() +
                          "' '" + (dir / "in.s").string() + "' 2>'" + (dir / "as.err").string() +
                          "' && m68k-linux-gnu-objcopy -O binary -j .text '" +
                          (dir / "in.o").string() + "' '" + (dir / "in.bin").string() + "'";
  Assembled out;
  out.status = std::system(cmd.c_str());
  if (const auto errors = vq::testing::read_file(dir / "as.err")) {
    out.errors.assign(errors->begin(), errors->end());
  }
  if (const auto bytes = vq::testing::read_file(dir / "in.bin")) out.bytes = *bytes;
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace zuviz::mri_testing
