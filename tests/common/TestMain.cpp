// The main of every test binary: gtest's, except that a binary started as a
// test child (ChildProcess.h) runs that child instead.
#include <gtest/gtest.h>

#include "ChildProcess.h"

int main(int argc, char** argv) {
    if (const std::optional<int> code = testchild::RunChildIfAsked(argc, argv))
        return *code;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
