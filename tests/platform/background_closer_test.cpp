// Descriptors handed to the closer are closed by the time Drain returns, or
// at the latest when the closer goes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/BackgroundCloser.h"

namespace {

bool IsOpenDescriptor(int fd) {
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

std::vector<int> OpenPipes(int pairs) {
    std::vector<int> fds;
    for (int i = 0; i < pairs; ++i) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        fds.insert(fds.end(), {ends[0], ends[1]});
    }
    return fds;
}

TEST(BackgroundCloserTest, ClosesWhatItIsHandedByDrainOrByItsEnd) {
    for (const bool drain : {true, false}) {
        SCOPED_TRACE(drain ? "drained" : "ended");
        const std::vector<int> fds = OpenPipes(3);
        {
            platform::BackgroundCloser closer;
            for (int fd : fds)
                closer.Close(platform::UniqueFd(fd));
            closer.Close(platform::UniqueFd());  // nothing: ignored
            if (drain) {
                closer.Drain();
                for (int fd : fds)
                    EXPECT_FALSE(IsOpenDescriptor(fd)) << fd;
            }
        }
        for (int fd : fds)
            EXPECT_FALSE(IsOpenDescriptor(fd)) << fd;
    }
}

}  // namespace
