// What the Windows sources of the file layer share: long paths, the NT calls
// relative to a held folder, identities and access lists.
#include "Native.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "Wide.h"

// Declared by hand and called by ApplyPermissions to write an access list through the reopened
// handle; a negative status is a failure.
extern "C" NTSTATUS NTAPI NtSetSecurityObject(HANDLE handle, SECURITY_INFORMATION information,
                                              PSECURITY_DESCRIPTOR descriptor);

namespace platform::windows {

namespace {

// The two long-path prefixes; their lengths, 4 and 8 characters, are what WithoutLongPrefix cuts
// off with substr.
constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
// Not in this SDK's headers for Windows 10 RS1 and later.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// Flag bits of FILE_DISPOSITION_INFO_EX, combined in DeleteHandle for a POSIX-style delete that
// also ignores the read-only attribute.
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
// FILETIME ticks from 1601 to 1970.
constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;

// GetFullPathNameW returns the length without terminator on success, or the size it needs with
// terminator when the buffer is short, so n below the buffer size means done; e.g. a 300-character
// result first returns 301, the buffer becomes 302, and the next call returns 300. Empty on
// failure.
std::wstring FullPathOf(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                                         buffer.data(), nullptr);
        if (n == 0)
            return {};
        if (n < buffer.size())
            return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

std::wstring WithSlashes(const std::string& path) {
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    return wide;
}

}  // namespace

std::wstring LongPath(const std::string& path) {
    if (path.empty())
        return {};
    const std::wstring wide = WithSlashes(path);
    if (wide.rfind(kLongPrefix, 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0)
        return wide;
    const std::wstring full = FullPathOf(wide);
    if (full.empty())
        return {};
    // A UNC path loses its two leading backslashes under the UNC prefix: \\s\x becomes
    // \\?\UNC\s\x, while C:\x becomes \\?\C:\x.
    if (full.rfind(L"\\\\", 0) == 0)
        return kLongUncPrefix + full.substr(2);
    return kLongPrefix + full;
}

std::string FullPathText(const std::string& path) {
    if (path.empty())
        return {};
    const std::wstring wide = WithSlashes(path);
    // A prefixed path is only stripped, not resolved; other paths are resolved against the current
    // directory, giving empty text when that fails.
    if (wide.rfind(kLongPrefix, 0) == 0)
        return WithoutLongPrefix(wide);
    return Narrow(FullPathOf(wide));
}

std::string WithoutLongPrefix(const std::wstring& path) {
    // The UNC prefix is tested first because it also begins with the plain prefix; the other order
    // would turn \\?\UNC\s\x into UNC\s\x.
    if (path.rfind(kLongUncPrefix, 0) == 0)
        return "\\\\" + Narrow(path.substr(8));
    if (path.rfind(kLongPrefix, 0) == 0)
        return Narrow(path.substr(4));
    return Narrow(path);
}

std::optional<HANDLE> OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access,
                                   ULONG disposition, ULONG options, NTSTATUS* status,
                                   PSECURITY_DESCRIPTOR security, ULONG attributes) {
    // UNICODE_STRING keeps its length in bytes in a USHORT, so a name above 32767 characters fails
    // here before any call.
    if (name.size() * sizeof(wchar_t) > 0xfffe) {
        *status = static_cast<NTSTATUS>(0xC0000106L);  // STATUS_NAME_TOO_LONG
        return std::nullopt;
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object;
    // Case-insensitive lookup, as Win32 file names behave; root makes the name relative to that
    // open folder.
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, security);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    *status =
        NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, kShareAll,
                     disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // Negative statuses, warnings included, are failures; otherwise the caller owns the returned
    // handle and must close it.
    if (*status < 0)
        return std::nullopt;
    return handle;
}

HANDLE Reopen(HANDLE handle, ACCESS_MASK access, NTSTATUS* status) {
    // FILE_OPEN with no options opens the existing file again and never creates one; null with
    // *status set when the new rights are refused.
    const std::optional<HANDLE> again =
        OpenRelative(handle, std::wstring(), access, FILE_OPEN, 0, status);
    return again ? *again : nullptr;
}

NTSTATUS RenameHandle(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    // The structure ends in a variable-length name, so the buffer is the header plus the name's
    // bytes; the name is not NUL-terminated and FileNameLength counts bytes.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    IO_STATUS_BLOCK io{};
    return NtSetInformationFile(file, &io, info, static_cast<ULONG>(buffer.size()),
                                FileRenameInformation);
}

SystemError DeleteHandle(HANDLE file) {
    // The POSIX way first (Windows 10 1809 and later on NTFS): the name goes
    // at once even while the job still holds the file, and a read-only file
    // goes as it would on Linux.
    FILE_DISPOSITION_INFO_EX posix{kDispositionDelete | kDispositionPosixSemantics |
                                   kDispositionIgnoreReadOnly};
    // Where the POSIX disposition is refused, as on older systems or other file systems, the
    // classic path below is taken.
    if (SetFileInformationByHandle(file, kFileDispositionInfoEx, &posix, sizeof posix))
        return SystemError();
    // The classic disposition fails on a read-only file, so the attribute is cleared first; if the
    // attributes cannot be read this step is skipped and the delete itself reports.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        // Zero attributes in FILE_BASIC_INFO mean no change, so a file left with none gets
        // FILE_ATTRIBUTE_NORMAL; the zeroed times below likewise leave timestamps as they are.
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
        basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
        if (!SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic))
            return LastError();
    }
    // The classic disposition only marks the file: the name goes when the last handle to it
    // closes.
    FILE_DISPOSITION_INFO classic{TRUE};
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &classic, sizeof classic))
        return LastError();
    return SystemError();
}

std::int64_t UnixSeconds(const LARGE_INTEGER& ticks) {
    // Integer division truncates toward zero; e.g. kTicksTo1970 plus 15,000,000,000 ticks gives
    // 1500, and half a second before 1970 gives 0.
    return (ticks.QuadPart - kTicksTo1970) / 10000000LL;
}

std::optional<FileId> IdOfHandle(HANDLE handle) {
    FILE_ID_INFO id{};
    if (!GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id))
        return std::nullopt;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    // The 16-byte id is split into two 64-bit halves in host byte order, the first eight bytes as
    // the low half.
    std::memcpy(&low, id.FileId.Identifier, 8);
    std::memcpy(&high, id.FileId.Identifier + 8, 8);
    return FileId(static_cast<std::uint64_t>(id.VolumeSerialNumber), high, low);
}

std::optional<HandleInfo> InfoOfHandle(HANDLE handle) {
    HandleInfo info;
    const std::optional<FileId> id = IdOfHandle(handle);
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    // All three queries must succeed or there is no info at all; size is the end-of-file position,
    // not the space allocated.
    if (!id || !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return std::nullopt;
    info.identity = *id;
    info.attributes = basic.FileAttributes;
    info.disk = GetFileType(handle) == FILE_TYPE_DISK;
    info.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    info.modifiedTime = UnixSeconds(basic.LastWriteTime);
    info.creationTime = UnixSeconds(basic.CreationTime);
    return info;
}

Permissions PermissionsOfHandle(HANDLE handle, DWORD attributes) {
    const std::uint32_t bits = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0x1 : 0;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Reading the access list needs READ_CONTROL on the handle; without it only the read-only bit
    // (0x1) is returned, with an empty access list.
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return Permissions::FromSystem(bits);
    std::string access;
    const DWORD length = GetSecurityDescriptorLength(descriptor);
    // GetSecurityInfo returns a self-relative descriptor in one block, so its bytes copy whole
    // into the string and the block can be freed; ApplyPermissions later uses those bytes as a
    // descriptor.
    access.assign(static_cast<const char*>(descriptor), length);
    LocalFree(descriptor);
    return Permissions::FromSystem(bits, std::move(access));
}

namespace {

// This process's user as a SID, read from its token once; empty when it
// cannot be read.
const std::vector<unsigned char>& CurrentUserSid() {
    static std::once_flag once;
    static std::vector<unsigned char> sid;
    // Runs once for all threads; if the token cannot be read the SID stays empty for the life of
    // the process, and callers treat empty as no known user.
    std::call_once(once, [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return;
        std::vector<unsigned char> buffer(256);
        DWORD needed = 0;
        bool read = GetTokenInformation(token, TokenUser, buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &needed) != FALSE;
        // When 256 bytes are too few and the first call reports a larger need, the buffer grows
        // and the call is made once more.
        if (!read && needed > buffer.size()) {
            buffer.resize(needed);
            read = GetTokenInformation(token, TokenUser, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &needed) != FALSE;
        }
        CloseHandle(token);
        if (!read)
            return;
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        const auto* bytes = static_cast<const unsigned char*>(user);
        sid.assign(bytes, bytes + GetLengthSid(user));
    });
    return sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

}  // namespace

PSECURITY_DESCRIPTOR PrivateSecurity() {
    static std::once_flag once;
    static PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::call_once(once, [] {
        const std::vector<unsigned char>& sid = CurrentUserSid();
        // Without the user's SID no descriptor is made, and PrivateSecurity keeps returning null.
        if (sid.empty())
            return;
        wchar_t* user = nullptr;
        if (!ConvertSidToStringSidW(const_cast<unsigned char*>(sid.data()), &user))
            return;
        // Protected (P): nothing the folder grants is inherited. For a
        // folder the entries pass on (OI CI) to what is made in it.
        const std::wstring sddl =
            std::wstring(L"D:P(A;OICI;FA;;;") + user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
        LocalFree(user);
        PSECURITY_DESCRIPTOR made = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                 &made, nullptr))
            descriptor = made;  // kept for the life of the process
    });
    return descriptor;
}

bool GrantsOthers(PACL dacl, ACCESS_MASK rights) {
    const std::vector<unsigned char>& me = CurrentUserSid();
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation))
        return true;  // a list that cannot be read is not known to be private
    // Only plain allow entries that apply to this object are weighed; deny entries are not, so the
    // answer leans toward saying others are granted.
    for (DWORD i = 0; i < size.AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            return true;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & rights) == 0)
            continue;
        PSID sid = &allowed->SidStart;
        if (IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid))
            continue;
        // When the user's SID is unknown, the user's own entries count as others.
        if (!me.empty() && EqualSid(sid, const_cast<unsigned char*>(me.data())))
            continue;
        return true;
    }
    return false;
}

bool IsUserSystemOrAdministrators(PSID sid) {
    if (sid == nullptr || !IsValidSid(sid))
        return false;
    if (IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid))
        return true;
    const std::vector<unsigned char>& me = CurrentUserSid();
    return !me.empty() && EqualSid(sid, const_cast<unsigned char*>(me.data()));
}

PSECURITY_DESCRIPTOR SecurityFor(const Permissions& permissions) {
    // Non-private permissions get no descriptor, so the system applies the parent folder's
    // inheritable entries when the file is made.
    return permissions == Permissions::PrivateFile() || permissions == Permissions::PrivateFolder()
               ? PrivateSecurity()
               : nullptr;
}

SystemError ApplyPermissions(HANDLE handle, const Permissions& permissions) {
    NTSTATUS status = 0;
    // A second handle with WRITE_DAC and attribute rights is opened so the caller's handle need
    // not carry them; it is closed on every path below.
    HANDLE writable =
        Reopen(handle, WRITE_DAC | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &status);
    if (writable == nullptr)
        return FromStatus(status);
    SystemError error;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // 0x100 is the private bit; private permissions with no descriptor available fail with
    // ERROR_INVALID_SECURITY_DESCR and change neither access list nor attribute.
    if ((permissions.Bits() & 0x100) != 0) {
        descriptor = PrivateSecurity();
        if (descriptor == nullptr)
            error = SystemError(ERROR_INVALID_SECURITY_DESCR);
    } else if (!permissions.AccessList().empty()) {
        descriptor = const_cast<char*>(permissions.AccessList().data());
    }
    if (!error && descriptor != nullptr) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        // The protected flag is carried over: a protected list blocks entries inherited from the
        // parent, an unprotected one lets them flow in again.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        status = NtSetSecurityObject(writable, what, descriptor);
        if (status < 0)
            error = FromStatus(status);
    }
    FILE_BASIC_INFO basic{};
    if (!error && !GetFileInformationByHandleEx(writable, FileBasicInfo, &basic, sizeof basic))
        error = LastError();
    if (!error) {
        // Only the read-only bit changes; e.g. ARCHIVE|READONLY with bit 0x1 clear becomes
        // ARCHIVE, and nothing is written when the value is already right.
        DWORD attributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if ((permissions.Bits() & 0x1) != 0)
            attributes |= FILE_ATTRIBUTE_READONLY;
        if (attributes != basic.FileAttributes) {
            FILE_BASIC_INFO change{};  // times of zero stay as they are
            change.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
            if (!SetFileInformationByHandle(writable, FileBasicInfo, &change, sizeof change))
                error = LastError();
        }
    }
    CloseHandle(writable);
    return error;
}

DWORD ErrorCodeOf(ErrorKind kind) {
    // Other, and any value outside the enumeration, fall through to ERROR_GEN_FAILURE after the
    // switch.
    switch (kind) {
        case ErrorKind::None:
            return ERROR_SUCCESS;
        case ErrorKind::NotFound:
            return ERROR_FILE_NOT_FOUND;
        case ErrorKind::Exists:
            return ERROR_FILE_EXISTS;
        case ErrorKind::AccessDenied:
            return ERROR_ACCESS_DENIED;
        case ErrorKind::NoSpace:
            return ERROR_DISK_FULL;
        case ErrorKind::Io:
            return ERROR_IO_DEVICE;
        case ErrorKind::Invalid:
            return ERROR_INVALID_PARAMETER;
        case ErrorKind::Link:
            return ERROR_CANT_ACCESS_FILE;
        case ErrorKind::IsFolder:
            return kDirectoryNotSupported;
        case ErrorKind::NotFolder:
            return ERROR_DIRECTORY;
        case ErrorKind::Stale:
            return ERROR_FILE_INVALID;
        case ErrorKind::Closed:
            return ERROR_INVALID_HANDLE;
        case ErrorKind::Refused:
            return ERROR_CONNECTION_REFUSED;
        case ErrorKind::Other:
            break;
    }
    return ERROR_GEN_FAILURE;
}

}  // namespace platform::windows
