// Parsed hexadecimal lists kept by their text, behind one lock. A failure
// while the lock is held (memory running out during an insertion) leaves the
// memo untrusted: from then on every question is answered false rather than
// from a table that may be half made.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vq::m68k {

class HexListMemo {
 public:
  bool contains(std::string_view list_text, std::uint32_t value);
  bool poisoned() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, std::vector<std::uint32_t>, std::less<>> lists_;
};

}  // namespace vq::m68k
