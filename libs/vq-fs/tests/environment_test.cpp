/*
 * Checks RealEnvironment against the live process environment and MockEnvironment against its own
 * table of variables and presets. Tests that need a host variable set it through ScopedEnv, which
 * restores the earlier state when its scope ends. The real tests rely on queries being answered
 * afresh, so one RealEnvironment object is reused while variables change around it. The mock tests
 * cover the presets, the table shared between copies, the host snapshot and use from several
 * threads.
 */
#include "vq/fs/environment.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq::fs {
namespace {

// Sets (or unsets) a host variable for one test and puts the old value back,
// since the process environment is shared by every test.
class ScopedEnv {
 public:
  // A null value unsets the variable, while an empty string sets it to an empty value. The old
  // value is copied because the pointer from getenv may not survive the setenv or unsetenv that
  // follows.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = std::string(old);
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A copy would restore the variable a second time, possibly after another test has set it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty means the variable did not exist before, so the destructor unsets it; an existing empty
  // value is held as an empty string and set again.
  std::optional<std::string> old_;
};

bool has_pair(const EnvVars& vars, std::string_view name) {
  return std::any_of(vars.begin(), vars.end(), [&](const auto& p) { return p.first == name; });
}

TEST(EnvError, Texts) {
  EXPECT_EQ(EnvError::not_found("X").message(), "environment variable not found: X");
  // The bytes EF BF BD are the UTF-8 form of the replacement character U+FFFD; the message carries
  // the given text as it stands.
  EXPECT_EQ(EnvError::invalid_unicode("X", "a\xEF\xBF\xBD").message(),
            "environment variable 'X' contains invalid unicode: a\xEF\xBF\xBD");
  EXPECT_EQ(EnvError::current_exe("m").message(), "failed to determine current executable: m");
  EXPECT_EQ(EnvError::current_dir("m").message(), "failed to determine current working directory: m");
  EXPECT_EQ(EnvError::io("m").message(), "environment I/O error: m");
  EXPECT_EQ(EnvError::other("just this").message(), "just this");
}

TEST(RealEnvironment, UnsetVariable) {
  // Unset explicitly, so that the test also holds when the surrounding shell defines the name.
  ScopedEnv unset("VQ_FS_TEST_UNSET", nullptr);
  RealEnvironment env;
  auto v = env.var("VQ_FS_TEST_UNSET");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind(), EnvErrorKind::NotFound);
  EXPECT_EQ(v.error().message(), "environment variable not found: VQ_FS_TEST_UNSET");
  EXPECT_FALSE(env.var_opt("VQ_FS_TEST_UNSET"));
  EXPECT_FALSE(env.has_var("VQ_FS_TEST_UNSET"));
  // Names the host cannot hold are never set.
  EXPECT_FALSE(env.has_var(""));
  EXPECT_FALSE(env.has_var("PATH=x"));
}

TEST(RealEnvironment, QueriesAreLive) {
  RealEnvironment env;
  {
    ScopedEnv set("VQ_FS_TEST_LIVE", "");
    // Present with an empty value still counts as present.
    EXPECT_TRUE(env.has_var("VQ_FS_TEST_LIVE"));
    EXPECT_EQ(env.var("VQ_FS_TEST_LIVE"), std::string());
  }
  // The inner guard has ended by now and put the earlier state back, so this one starts afresh.
  // The same env object must now see the new value, which a cached answer would miss.
  ScopedEnv set("VQ_FS_TEST_LIVE", "two");
  EXPECT_EQ(env.var_opt("VQ_FS_TEST_LIVE"), "two");
  EXPECT_TRUE(has_pair(env.vars(), "VQ_FS_TEST_LIVE"));
}

TEST(RealEnvironment, InvalidUnicodeValue) {
  // The literal is split because a hex escape takes as many hex digits as follow, and the letter b
  // would count as one.
  ScopedEnv set("VQ_FS_TEST_BAD", "a\xFF" "b");
  RealEnvironment env;
  auto v = env.var("VQ_FS_TEST_BAD");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind(), EnvErrorKind::InvalidUnicode);
  EXPECT_EQ(v.error().message(), "environment variable 'VQ_FS_TEST_BAD' contains invalid unicode: a\xEF\xBF\xBD" "b");
  // var_opt gives nothing for an unreadable value just as for an unset one, while has_var still
  // reports the variable. The listing and the host snapshot leave it out.
  EXPECT_FALSE(env.var_opt("VQ_FS_TEST_BAD"));
  EXPECT_TRUE(env.has_var("VQ_FS_TEST_BAD"));
  EXPECT_FALSE(has_pair(env.vars(), "VQ_FS_TEST_BAD"));
  EXPECT_FALSE(MockEnvironment::from_host().has_var("VQ_FS_TEST_BAD"));
}

TEST(RealEnvironment, HostFacts) {
  RealEnvironment env;
  EXPECT_TRUE(env.is_host());
#if defined(__linux__)
  EXPECT_EQ(env.os(), "linux");
#endif
#if defined(__x86_64__)
  // The expected names are x64 and arm64, not the spellings used by the compiler macros.
  EXPECT_EQ(env.arch(), "x64");
#elif defined(__aarch64__)
  EXPECT_EQ(env.arch(), "arm64");
#endif
  auto exe = env.current_exe();
  ASSERT_TRUE(exe);
  // Ties the test to the name of the test binary; renaming that target means changing this line
  // too.
  EXPECT_EQ(exe->filename(), "vq_fs_tests");
  auto cwd = env.current_dir();
  ASSERT_TRUE(cwd);
  EXPECT_EQ(*cwd, std::filesystem::current_path());
}

TEST(RealEnvironment, UserFolders) {
  RealEnvironment env;
  {
    ScopedEnv home("HOME", "/home/tester");
    // Both XDG variables are cleared so that values from the user's session cannot replace the
    // defaults derived from HOME.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(env.home_dir(), std::filesystem::path("/home/tester"));
    EXPECT_EQ(env.config_dir(), std::filesystem::path("/home/tester/.config"));
    EXPECT_EQ(env.data_dir(), std::filesystem::path("/home/tester/.local/share"));
  }
  {
    // HOME is left alone here, since absolute XDG folders are used without it.
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(env.config_dir(), std::filesystem::path("/xdg/config"));
    EXPECT_EQ(env.data_dir(), std::filesystem::path("/xdg/data"));
  }
  {
    // A relative XDG folder is not usable and falls back to the home folder.
    ScopedEnv home("HOME", "/home/tester");
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(env.config_dir(), std::filesystem::path("/home/tester/.config"));
  }
  {
    // Without HOME the password entry answers.
    ScopedEnv home("HOME", nullptr);
    // The folder depends on the account running the tests, so just its being absolute is checked.
    auto h = env.home_dir();
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->is_absolute());
  }
}

TEST(MockEnvironment, Presets) {
  struct Case {
    const char* name;
    MockEnvironment env;
    const char* os;
    const char* arch;
    const char* cwd;
    // True where the preset uses one folder for both configuration and data, as the windows and
    // macos rows expect; the linux rows expect two different folders.
    bool config_is_data;
  };
  const Case cases[] = {
      {"linux", MockEnvironment::linux_preset(), "linux", "x64", "/home/user/workspace", false},
      {"default", MockEnvironment(), "linux", "x64", "/home/user/workspace", false},
      {"windows", MockEnvironment::windows_preset(), "windows", "x64", "C:\\Users\\user\\workspace", true},
      {"macos", MockEnvironment::macos_preset(), "macos", "arm64", "/Users/user/workspace", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.env.is_host());
    EXPECT_EQ(c.env.os(), c.os);
    EXPECT_EQ(c.env.arch(), c.arch);
    EXPECT_EQ(c.env.current_dir(), std::filesystem::path(c.cwd));
    EXPECT_EQ(c.env.config_dir() == c.env.data_dir(), c.config_is_data);
    EXPECT_TRUE(c.env.vars().empty());
  }
  EXPECT_EQ(MockEnvironment::linux_preset().current_exe(), std::filesystem::path("/usr/local/bin/vq-tool"));
  EXPECT_EQ(MockEnvironment::linux_preset().home_dir(), std::filesystem::path("/home/user"));
}

// Without any paths set, os and arch still answer with the linux defaults, while the path queries
// give an error or nothing. The messages name the missing field, current_dir or current_exe.
TEST(MockEnvironment, EmptyPresetFailsPathQueries) {
  auto env = MockEnvironment::empty();
  EXPECT_EQ(env.os(), "linux");
  EXPECT_EQ(env.arch(), "x64");
  auto cwd = env.current_dir();
  ASSERT_FALSE(cwd);
  EXPECT_EQ(cwd.error().kind(), EnvErrorKind::CurrentDir);
  EXPECT_EQ(cwd.error().message(), "failed to determine current working directory: current_dir not set in MockEnvironment");
  auto exe = env.current_exe();
  ASSERT_FALSE(exe);
  EXPECT_EQ(exe.error().message(), "failed to determine current executable: current_exe not set in MockEnvironment");
  EXPECT_FALSE(env.config_dir());
  EXPECT_FALSE(env.home_dir());
}

TEST(MockEnvironment, CopiesShareOneTable) {
  auto env = MockEnvironment::macos_preset();
  MockEnvironment copy = env;
  // Changes made through either object must show in the other, so a test that needs separate
  // tables has to build separate environments instead of copying one.
  env.set_arch("x64");
  EXPECT_EQ(env.arch(), "x64");
  EXPECT_EQ(copy.arch(), "x64");
  copy.set_var("B", "2");
  copy.set_var("A", "1");
  copy.set_var("a", "3");
  EXPECT_EQ(env.var("A"), "1");
  // Byte order of names: upper case before lower case.
  EXPECT_EQ(env.vars(), (EnvVars{{"A", "1"}, {"B", "2"}, {"a", "3"}}));

  auto chained = MockEnvironment::empty().with_os("macos").with_arch("arm64");
  EXPECT_EQ(chained.os(), "macos");
  EXPECT_EQ(chained.arch(), "arm64");
}

TEST(MockEnvironment, VariableTable) {
  auto env = MockEnvironment::linux_preset();
  auto missing = mock_env_var(env, "NOPE");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "environment variable not found: NOPE");
  EXPECT_FALSE(env.has_var("NOPE"));

  env.set_var("K", "v");
  EXPECT_TRUE(env.has_var("K"));
  EXPECT_EQ(env.var_opt("K"), "v");
  // Removing an absent name gives nothing and leaves K in the table; removing K below hands back
  // its old value.
  EXPECT_FALSE(env.remove_var("absent"));
  EXPECT_EQ(env.vars().size(), 1u);
  EXPECT_EQ(env.remove_var("K"), "v");
  EXPECT_FALSE(env.has_var("K"));

  env.set_var("X", "1");
  env.set_var("Y", "2");
  env.clear_vars();
  EXPECT_TRUE(env.vars().empty());
}

TEST(MockEnvironment, HostSnapshotIsTakenOnce) {
  // This guard also undoes the bare setenv below, because its destructor restores the state from
  // before the test.
  ScopedEnv set("VQ_FS_TEST_SNAP", "before");
  auto snap = MockEnvironment::from_host();
  ::setenv("VQ_FS_TEST_SNAP", "after", 1);
  EXPECT_EQ(snap.var("VQ_FS_TEST_SNAP"), "before");
  EXPECT_EQ(snap.os(), RealEnvironment().os());
  EXPECT_EQ(snap.current_dir(), RealEnvironment().current_dir());
}

TEST(MockEnvironment, ReadersAndWritersInParallel) {
  auto env = MockEnvironment::linux_preset();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread captures its own copy of env, and all the copies write to one table. The lambda
    // is not mutable, so set_var has to be callable on a const object.
    threads.emplace_back([env, t] {
      for (int i = 0; i < 200; ++i) {
        env.set_var(fmt::format("T{}", t), std::to_string(i));
        (void)env.vars();
        (void)env.var("T0");
      }
    });
  }
  // Destroying the jthreads joins them, so the checks below run after the last write. Four names
  // T0 to T3 remain, each holding the final loop value 199.
  threads.clear();
  EXPECT_EQ(env.vars().size(), 4u);
  EXPECT_EQ(env.var("T3"), "199");
}

}  // namespace
}  // namespace vq::fs
