// Host calls shared by `RealFs` and the host temporary-entry guards.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "vq/fs/temp.hpp"

namespace vq::fs::detail {

IoResult<void> host_remove_file(const std::filesystem::path& path);
IoResult<void> host_remove_dir_all(const std::filesystem::path& path);
IoResult<void> host_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// The random part of a temporary name; replaceable so that tests can force
// collisions.
using TempNameSource = std::function<std::string()>;

// Six characters from [0-9A-Za-z] drawn from the host's random source.
std::string random_temp_name_part();

// The number of names tried before giving up with "too many temporary files
// exist".
inline constexpr unsigned kTempNameAttempts = 65536;

// Makes a host temporary file (mode 0600) or directory (mode 0700) in
// `folder`, never following a link at the new name. The file's descriptor
// goes to `opened` when one is given, else it is closed at once.
IoResult<std::filesystem::path> create_host_temp_entry(const TempOptions& options,
                                                       const std::filesystem::path& folder, TempKind kind,
                                                       const TempNameSource& names, int* opened = nullptr);

}  // namespace vq::fs::detail
