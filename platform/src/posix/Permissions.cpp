// Permissions on POSIX systems: the mode bits (07777 at most).
#include "platform/Permissions.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {

namespace {

// The process's file-creation mask, read without changing it (umask would
// change it for every thread for a moment).
unsigned CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<unsigned>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

}  // namespace

Permissions Permissions::FromSystem(std::uint32_t bits, std::string accessList) {
    Permissions p;
    p.bits_ = bits & 07777;
    p.access_ = std::move(accessList);
    return p;
}

Permissions Permissions::PrivateFile() {
    return FromSystem(0600);
}

Permissions Permissions::PrivateFolder() {
    return FromSystem(0700);
}

Permissions Permissions::ReadableFile() {
    return FromSystem(0644);
}

Permissions Permissions::OrdinaryFolder() {
    return FromSystem(0755);
}

std::uint32_t Permissions::ArchiveBits() const {
    return bits_ & 0777;
}

Permissions Permissions::FromArchiveBits(std::uint32_t bits) {
    return FromSystem(bits & 0777);
}

bool Permissions::OwnerMayWrite() const {
    return (bits_ & 0200) != 0;
}

bool Permissions::OthersMayRead() const {
    return (bits_ & 044) != 0;
}

Permissions Permissions::ForCopy() const {
    return FromSystem(bits_ & 0777);
}

Permissions Permissions::RestoredUnder(const Permissions& container) const {
    // No execute bit the container's own file does not show.
    const std::uint32_t ceiling = 0666 | (container.bits_ & 0111);
    return FromSystem(bits_ & ceiling & ~CurrentUmask() & 0777);
}

}  // namespace platform
