// The Windows error values and permissions: what kind of failure a Windows
// error code is, the rights a ZIP entry records, and who an access list lets
// read a file.
#include <gtest/gtest.h>
// windows.h first: sddl.h needs its declarations.
#include <windows.h>

#include <sddl.h>

#include <string>

#include "WindowsTestSupport.h"
#include "platform/Failure.h"
#include "platform/Permissions.h"
#include "platform/SystemError.h"

namespace {

using platform::ErrorKind;
using platform::Permissions;
using platform::SystemError;

// Each code in the table must map to exactly the kind listed, and only ERROR_SUCCESS may read as
// ErrorKind::None and convert to false.
TEST(WindowsSystemError, CodesHaveTheirKindAndTheSystemsWords) {
    const struct {
        DWORD code;
        ErrorKind kind;
    } cases[] = {
        {ERROR_SUCCESS, ErrorKind::None},
        {ERROR_FILE_NOT_FOUND, ErrorKind::NotFound},
        {ERROR_PATH_NOT_FOUND, ErrorKind::NotFound},
        {ERROR_FILE_EXISTS, ErrorKind::Exists},
        {ERROR_ALREADY_EXISTS, ErrorKind::Exists},
        {ERROR_ACCESS_DENIED, ErrorKind::AccessDenied},
        {ERROR_DISK_FULL, ErrorKind::NoSpace},
        {ERROR_HANDLE_DISK_FULL, ErrorKind::NoSpace},
        {ERROR_CRC, ErrorKind::Io},
        {ERROR_DIRECTORY, ErrorKind::NotFolder},
        {ERROR_INVALID_HANDLE, ErrorKind::Closed},
        {ERROR_NOT_SUPPORTED, ErrorKind::Other},
    };
    // SystemError takes a long, so each DWORD code is cast before it is built; the code is
    // streamed on failure to show which case broke.
    for (const auto& c : cases) {
        const SystemError error(static_cast<long>(c.code));
        EXPECT_EQ(error.Kind(), c.kind) << c.code;
        EXPECT_EQ(static_cast<bool>(error), c.code != ERROR_SUCCESS) << c.code;
    }
    // Every kind the layer makes itself is read back as that kind.
    for (ErrorKind kind :
         {ErrorKind::NotFound, ErrorKind::Exists, ErrorKind::AccessDenied, ErrorKind::NoSpace,
          ErrorKind::Io, ErrorKind::Invalid, ErrorKind::Link, ErrorKind::IsFolder,
          ErrorKind::NotFolder, ErrorKind::Stale, ErrorKind::Closed, ErrorKind::Refused})
        EXPECT_EQ(SystemError::Of(kind).Kind(), kind) << static_cast<int>(kind);
    // An error made from ErrorKind::None converts to false, just as one made from ERROR_SUCCESS
    // does.
    EXPECT_FALSE(SystemError::Of(ErrorKind::None));

    // The system's words for the code must be non-empty with no trailing newline, and a
    // SystemFailure of kind NotFound must give those same words as its Reason, whatever path and
    // action it names.
    const std::string text = SystemError(ERROR_FILE_NOT_FOUND).Text();
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(platform::SystemFailure("opening", "C:\\x", ErrorKind::NotFound).Reason(), text);
    // A default SystemError carries no code, so its text is empty.
    EXPECT_TRUE(SystemError().Text().empty());
}

// Archive bits carry only read-only and privacy on Windows: 0755 is recorded as 0644 because the
// execute bits are dropped, and 0600 keeps others from reading.
TEST(WindowsPermissions, ArchiveBitsCarryReadOnlyAndPrivacy) {
    const struct {
        std::uint32_t stored;
        bool ownerWrites;
        bool othersRead;
        std::uint32_t recorded;
    } cases[] = {
        {0644, true, true, 0644},  {0755, true, true, 0644},  // no execute right on Windows
        {0444, false, true, 0444}, {0600, true, false, 0600}, {0400, false, false, 0400},
    };
    for (const auto& c : cases) {
        const Permissions p = Permissions::FromArchiveBits(c.stored);
        EXPECT_EQ(p.OwnerMayWrite(), c.ownerWrites) << std::oct << c.stored;
        EXPECT_EQ(p.OthersMayRead(), c.othersRead) << std::oct << c.stored;
        EXPECT_EQ(p.ArchiveBits(), c.recorded) << std::oct << c.stored;
        // ForCopy must give back permissions equal to the ones it was called on, in every case.
        EXPECT_EQ(p.ForCopy(), p);
    }
    EXPECT_FALSE(Permissions::PrivateFile().OthersMayRead());
    EXPECT_FALSE(Permissions::PrivateFolder().OthersMayRead());
    EXPECT_TRUE(Permissions::ReadableFile().OthersMayRead());
}

// A self-relative security descriptor made from its text form.
std::string Descriptor(const wchar_t* sddl) {
    // The conversion allocates the descriptor with LocalAlloc, so its size bytes are copied into
    // the string before LocalFree. A failed conversion gives an empty string, which the callers
    // assert against.
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &made, &size))
        return {};
    std::string bytes(static_cast<const char*>(made), size);
    LocalFree(made);
    return bytes;
}

// Only an allow entry that applies to the file itself and grants reading to someone beyond SYSTEM
// and the administrators counts. An inherit-only entry, a deny entry and a bare SYNCHRONIZE right
// must all read as private.
TEST(WindowsPermissions, TheAccessListSaysWhetherOthersMayRead) {
    const struct {
        const wchar_t* sddl;
        bool othersRead;
    } cases[] = {
        {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", false},          // SYSTEM and the administrators
        {L"D:P(A;;FA;;;SY)(A;;FR;;;WD)", true},           // everyone reads
        {L"D:P(A;;FA;;;SY)(A;;FA;;;BU)", true},           // the users
        {L"D:P(A;;FA;;;SY)(A;OICIIO;FA;;;WD)", false},    // only passed on to what is made in it
        {L"D:P(A;;FA;;;SY)(D;;FA;;;WD)", false},          // a denial grants nothing
        {L"D:P(A;;FA;;;SY)(A;;0x00100000;;;WD)", false},  // SYNCHRONIZE only: no reading
    };
    for (const auto& c : cases) {
        const std::string descriptor = Descriptor(c.sddl);
        ASSERT_FALSE(descriptor.empty());
        EXPECT_EQ(Permissions::FromSystem(0, descriptor).OthersMayRead(), c.othersRead);
    }
    // No list at all (a null DACL) lets everyone in.
    SECURITY_DESCRIPTOR absolute;
    // A null DACL can only be set on an absolute descriptor. FromSystem takes self-relative bytes,
    // so the descriptor is converted below.
    ASSERT_TRUE(InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE));
    std::string open(256, '\0');
    DWORD size = static_cast<DWORD>(open.size());
    // MakeSelfRelativeSD writes the bytes it used back into size, and the resize trims the
    // 256-byte buffer to that length.
    ASSERT_TRUE(MakeSelfRelativeSD(&absolute, open.data(), &size));
    open.resize(size);
    EXPECT_TRUE(Permissions::FromSystem(0, open).OthersMayRead());
}

// A file with 0644 adopts the container's access list as it is. A file with 0400 gets an empty
// list and stays private and read-only, even under a container that everyone may read.
TEST(WindowsPermissions, ARestoredFileTakesTheContainersAccessListUnlessPrivate) {
    const Permissions container =
        Permissions::FromSystem(0, Descriptor(L"D:P(A;;FA;;;SY)(A;;FR;;;WD)"));
    const Permissions open = Permissions::FromArchiveBits(0644).RestoredUnder(container);
    EXPECT_EQ(open.AccessList(), container.AccessList());
    EXPECT_TRUE(open.OthersMayRead());

    const Permissions mine = Permissions::FromArchiveBits(0400).RestoredUnder(container);
    EXPECT_TRUE(mine.AccessList().empty());
    EXPECT_FALSE(mine.OthersMayRead());
    EXPECT_FALSE(mine.OwnerMayWrite());
}

}  // namespace
