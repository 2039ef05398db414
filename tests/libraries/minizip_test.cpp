// The zip writer refuses header fields that do not fit their 16-bit lengths
// (a stored name comes from the user's file name). Debian's minizip has the
// check; the Windows tree's own build carries it as a patch
// (scripts/patches/minizip-header-field-lengths.patch).
#include <gtest/gtest.h>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <string>
#include <vector>

#include "TestEnv.h"

namespace {

struct Fields {
    std::size_t nameLength;
    std::size_t commentLength;
    std::size_t localExtraLength;
    std::size_t globalExtraLength;
};

int OpenEntry(zipFile zip, const Fields& fields) {
    const std::string name(fields.nameLength, 'n');
    const std::string comment(fields.commentLength, 'c');
    const std::vector<char> localExtra(fields.localExtraLength, 0);
    const std::vector<char> globalExtra(fields.globalExtraLength, 0);
    zip_fileinfo info{};
    return zipOpenNewFileInZip64(
        zip, name.c_str(), &info, localExtra.data(), static_cast<uInt>(localExtra.size()),
        globalExtra.data(), static_cast<uInt>(globalExtra.size()),
        fields.commentLength ? comment.c_str() : nullptr, Z_DEFLATED, 6, 1);
}

TEST(Minizip, RefusesHeaderFieldsLongerThanTheirLengthsAndKeepsTheLongestThatFit) {
    testenv::Sandbox sandbox(false);
    const std::string path = sandbox.Path("fields.zip");
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const struct {
        Fields fields;
        int expected;
    } cases[] = {
        {{0x10000, 0, 0, 0}, ZIP_PARAMERROR},
        {{0x20005, 0, 0, 0}, ZIP_PARAMERROR},
        {{8, 0x10000, 0, 0}, ZIP_PARAMERROR},
        {{8, 0, 0x10000, 0}, ZIP_PARAMERROR},
        {{8, 0, 0, 0x10000}, ZIP_PARAMERROR},
        {{0xFFFF, 0, 0, 0}, ZIP_OK},  // the longest name that fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.nameLength);
        ASSERT_EQ(OpenEntry(zip, c.fields), c.expected);
    }
    const char data[] = "content";
    ASSERT_EQ(zipWriteInFileInZip(zip, data, sizeof data - 1), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    // Only the entry that fit was written, whole, under its whole name.
    unzFile unzip = unzOpen64(path.c_str());
    ASSERT_NE(unzip, nullptr);
    unz_global_info64 global{};
    ASSERT_EQ(unzGetGlobalInfo64(unzip, &global), UNZ_OK);
    EXPECT_EQ(global.number_entry, 1u);
    ASSERT_EQ(unzGoToFirstFile(unzip), UNZ_OK);
    std::vector<char> name(0x10000 + 1);
    unz_file_info64 info{};
    ASSERT_EQ(unzGetCurrentFileInfo64(unzip, &info, name.data(), static_cast<uLong>(name.size()),
                                      nullptr, 0, nullptr, 0),
              UNZ_OK);
    EXPECT_EQ(info.size_filename, 0xFFFFu);
    EXPECT_EQ(std::string(name.data()), std::string(0xFFFF, 'n'));
    EXPECT_EQ(info.uncompressed_size, sizeof data - 1);
    unzClose(unzip);
}

}  // namespace
