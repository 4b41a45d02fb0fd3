// The names of the macros known to a parse: a shared set of upper-case
// names. Holders read it freely; one that adds a name while others share the
// set first takes a private copy.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "vq/assembler/name_tables.hpp"

namespace vq::assembler {

class MacroSnapshot {
 public:
  MacroSnapshot() : names_(std::make_shared<NameSet>()) {}
  explicit MacroSnapshot(NameSet names) : names_(std::make_shared<NameSet>(std::move(names))) {}

  bool contains(std::string_view upper_name) const { return names_->contains(upper_name); }
  std::size_t size() const { return names_->size(); }
  const NameSet& names() const { return *names_; }

  // Copy on write: the other holders keep the set they had.
  void add(std::string upper_name) {
    if (names_.use_count() > 1) names_ = std::make_shared<NameSet>(*names_);
    names_->insert(std::move(upper_name));
  }

  // Whether two snapshots are one shared set.
  bool shares_with(const MacroSnapshot& other) const { return names_ == other.names_; }
  long holders() const { return names_.use_count(); }

 private:
  std::shared_ptr<NameSet> names_;
};

}  // namespace vq::assembler
