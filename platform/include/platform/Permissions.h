#pragma once
// Who may read, write and run a file, as an opaque value the platform layer
// reads from a file and gives to one. On POSIX systems it is the mode bits;
// on Windows the read-only attribute and the access list (a private file's
// list names only its user, SYSTEM and the administrators).
//
// What the program needs of it: new files and folders private unless asked
// otherwise, the permissions of one file given to another (a container gets
// its original's), the rights a ZIP entry records, and for a restored file
// no set-id bit and no execute right its container lacks.
#include <cstdint>
#include <string>

namespace platform {

class Permissions {
  public:
    // Nobody but the owner (and on Windows SYSTEM and the administrators):
    // every file and folder the program makes unless a caller asks otherwise,
    // temporaries holding plaintext above all.
    static Permissions PrivateFile();
    static Permissions PrivateFolder();
    // Everyone may read, the owner writes: the profile files and the
    // failed-integrity record.
    static Permissions ReadableFile();
    // The ordinary folder: everyone may enter and list it, the owner writes.
    static Permissions OrdinaryFolder();

    // The rights a ZIP entry records (owner, group and others: read 4, write
    // 2, run 1, as 0777 at most; no set-id or sticky bit), and back. On
    // Windows the read-only attribute is the owner's missing write right.
    std::uint32_t ArchiveBits() const;
    static Permissions FromArchiveBits(std::uint32_t bits);
    // Whether the owner may write (no read-only attribute).
    bool OwnerMayWrite() const;
    // Whether anyone but the owner (and on Windows SYSTEM and the
    // administrators) may read.
    bool OthersMayRead() const;

    // What a copy of the file gets: the same rights without any set-id or
    // sticky bit (a container gets its original's this way).
    Permissions ForCopy() const;

    // What a file restored from a container gets: these rights without any
    // set-id or sticky bit, without an execute right `container` lacks, and
    // less the process's file-creation mask (on Windows: the read-only
    // attribute from these, the access list from the container).
    Permissions RestoredUnder(const Permissions& container) const;

    bool operator==(const Permissions&) const = default;

    // The system's own account: for the layer's sources, and for a message
    // that shows it (the mode bits here; the attributes on Windows).
    std::uint32_t Bits() const { return bits_; }
    const std::string& AccessList() const { return access_; }
    static Permissions FromSystem(std::uint32_t bits, std::string accessList = {});

  private:
    std::uint32_t bits_ = 0;  // the mode bits; on Windows the attributes it keeps
    std::string access_;      // Windows: a self-relative security descriptor; empty elsewhere
};

}  // namespace platform
