#include "platform/machine/runtime_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const char kLongDir[] = "/var/lib/qvo-runtime-directory-of-a-test";

// Registered before the runtime directory is first set: it runs after every static object made later has
// gone, as the history files' writer does when the process exits.
void CheckTheDirectoryAtExit() {
    if (platform::RuntimePath("hist") != std::string(kLongDir) + "/hist") ::_exit(1);
}

}  // namespace

TEST(RuntimeDirDeathTest, StaysSetWhileTheProcessExits) {
    // A fresh process that runs only this test, so that nothing set the runtime directory before.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(CheckTheDirectoryAtExit);
            platform::SetRuntimeDir(kLongDir);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
