// Permissions on Windows: the read-only attribute, whether the file is
// private (a protected access list for its user, SYSTEM and the
// administrators), and the access list read from a file, to give another.
#include "platform/Permissions.h"

#include <windows.h>

#include <aclapi.h>

#include "Native.h"

namespace platform {

namespace {

constexpr std::uint32_t kReadOnly = 0x1;
constexpr std::uint32_t kPrivate = 0x100;

}  // namespace

Permissions Permissions::FromSystem(std::uint32_t bits, std::string accessList) {
    Permissions p;
    p.bits_ = bits & (kReadOnly | kPrivate);
    p.access_ = std::move(accessList);
    return p;
}

Permissions Permissions::PrivateFile() {
    return FromSystem(kPrivate);
}

Permissions Permissions::PrivateFolder() {
    return FromSystem(kPrivate);
}

Permissions Permissions::ReadableFile() {
    return FromSystem(0);
}

Permissions Permissions::OrdinaryFolder() {
    return FromSystem(0);
}

std::uint32_t Permissions::ArchiveBits() const {
    const std::uint32_t rights = (bits_ & kReadOnly) != 0 ? 0444 : 0644;
    return OthersMayRead() ? rights : rights & 0700;
}

Permissions Permissions::FromArchiveBits(std::uint32_t bits) {
    std::uint32_t mine = (bits & 0200) == 0 ? kReadOnly : 0;
    if ((bits & 0077) == 0)
        mine |= kPrivate;
    return FromSystem(mine);
}

bool Permissions::OwnerMayWrite() const {
    return (bits_ & kReadOnly) == 0;
}

bool Permissions::OthersMayRead() const {
    if ((bits_ & kPrivate) != 0)
        return false;
    if (access_.empty())
        return true;  // what the folder passes on: not known to be private
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    auto* descriptor = const_cast<char*>(access_.data());
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return true;
    if (!present || dacl == nullptr)
        return true;  // no list at all: everyone may
    return windows::GrantsOthers(dacl, FILE_READ_DATA | GENERIC_READ | GENERIC_ALL);
}

Permissions Permissions::ForCopy() const {
    return *this;  // Windows has no set-id or sticky bits
}

Permissions Permissions::RestoredUnder(const Permissions& container) const {
    // The entry says read-only or not and private or not; who else may read
    // a restored file is what the container allowed.
    Permissions restored = FromSystem(bits_);
    if ((bits_ & kPrivate) == 0)
        restored.access_ = container.access_;
    return restored;
}

}  // namespace platform
