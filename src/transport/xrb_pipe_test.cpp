#include "transport/xrb_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "platform/temp_dir.h"

namespace {

TEST(XRBPipeTest, AClientWithoutAServerFailsAtOnceAndLongNamesAreCut) {
    platform::TempDir dir("qvo-pipe");
    ASSERT_FALSE(dir.Path().empty());
    ::setenv("QVO_RUNTIME_DIR", dir.Path().c_str(), 1);
    XRBPipe pipe(std::string(80, 'p'), ".");
    EXPECT_EQ(pipe.GetPipeName().size(), XRBPipe::kMaxPipeName);
    EXPECT_EQ(pipe.GetFullName(), dir.Path() + "/pipes/" + std::string(63, 'p'));
    EXPECT_EQ(pipe.TryConnect(), 0);
    EXPECT_EQ(pipe.GetMode(), XRBPipe::kModeNone);
    ::unsetenv("QVO_RUNTIME_DIR");
}

TEST(XRBPipeTest, EachWriteIsOneMessage) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    XRBPipe pipe("_p1.1", ".");
    pipe.Adopt(fds[0]);
    XRBPipeConnection peer(fds[1]);
    ASSERT_EQ(pipe.Write("abc", 3), 1);
    EXPECT_EQ(pipe.Write("", 0), 0);  // an empty message would read as the end of the pipe
    ASSERT_EQ(pipe.Write("0123456789", 10), 1);
    char buffer[8];
    size_t got = 0;
    ASSERT_EQ(peer.Read(buffer, sizeof(buffer), &got), 1);
    EXPECT_EQ(std::string(buffer, got), "abc");
    EXPECT_EQ(peer.Read(buffer, sizeof(buffer), &got), 0);  // longer than the buffer: refused, not cut
    pipe.Close();
    EXPECT_EQ(peer.Read(buffer, sizeof(buffer), &got), 0);
}

}  // namespace
