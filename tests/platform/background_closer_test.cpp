// Files handed to the closer are closed by the time Drain returns, or at the
// latest when the closer goes.
#include <gtest/gtest.h>

#include <vector>

#include "FileTestSupport.h"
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
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i) {
            paths.push_back(sandbox.Path("f" + std::to_string(i) + (drain ? "d" : "e")));
            files.push_back(platform::File::Open(paths.back(), platform::OpenMode::CreateNew));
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
                for (std::size_t i = 0; i < handles.size(); ++i)
                    EXPECT_TRUE(filetest::IsClosed(handles[i], paths[i])) << paths[i];
            }
        }
        for (std::size_t i = 0; i < handles.size(); ++i)
            EXPECT_TRUE(filetest::IsClosed(handles[i], paths[i])) << paths[i];
    }
}

}  // namespace
