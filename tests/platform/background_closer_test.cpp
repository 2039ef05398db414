// Files handed to the closer are closed by the time Drain returns, or at the
// latest when the closer goes.
#include <gtest/gtest.h>

#include <vector>

#include "TestEnv.h"
#include "platform/BackgroundCloser.h"
#include "platform/File.h"

namespace {

TEST(BackgroundCloserTest, ClosesWhatItIsHandedByDrainOrByItsEnd) {
    testenv::Sandbox sandbox(false);
    for (const bool drain : {true, false}) {
        SCOPED_TRACE(drain ? "drained" : "ended");
        std::vector<platform::File> files;
        std::vector<platform::NativeHandle> handles;
        for (int i = 0; i < 6; ++i) {
            files.push_back(
                platform::File::Open(sandbox.Path("f" + std::to_string(i) + (drain ? "d" : "e")),
                                     platform::OpenMode::CreateNew));
            ASSERT_TRUE(files.back().IsOpen());
            handles.push_back(files.back().Descriptor());
        }
        {
            platform::BackgroundCloser closer;
            for (std::size_t i = 0; i < files.size(); ++i) {
                // Either way of handing one over: the file, or its handle.
                if (i % 2 == 0)
                    closer.Close(std::move(files[i]));
                else
                    closer.Close(files[i].ReleaseDescriptor());
            }
            closer.Close(platform::UniqueFd());  // nothing: ignored
            if (drain) {
                closer.Drain();
                for (platform::NativeHandle h : handles)
                    EXPECT_FALSE(testenv::IsOpenHandle(h));
            }
        }
        for (platform::NativeHandle h : handles)
            EXPECT_FALSE(testenv::IsOpenHandle(h));
    }
}

}  // namespace
