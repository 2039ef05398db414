#pragma once
// A container tested as a decryption job would take it, with nothing
// written: the checks before it is opened, the checksum trailer, the
// crypter's own steps (header, format version, password, stored name) and
// the whole data area decrypted and the archive's entry inflated in memory,
// its CRC-32 and sizes checked. The container is opened read only; no file
// is made, nothing is logged. And what can be told of a file without the
// password (its format, version, data area and trailer), and with it, what
// its header holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/ContainerCheck.h"
#include "engine/Crypter.h"
#include "operations/JobItems.h"
#include "platform/Failure.h"
#include "support/JobVocabulary.h"

namespace operations {

using support::StatusCode;

struct ContainerTest {
    std::string path;
    // The statuses a decryption job reports for the item, from its 16 on, in
    // order and without percentages (one 15 stands for the decryption); the
    // last is the verdict, Decrypted when the container would be restored.
    std::vector<StatusCode> statuses;
    // The verdict's text as the job sends it: the container's path, or its
    // version text for VersionMismatch.
    std::string verdictText;
    // Why it would not be restored, in the engine's or the system's words.
    std::optional<platform::Failure> why;
    // Known once the password matched.
    std::string storedName;
    // What decryption would restore beside the container, and its size.
    std::string restoredPath;
    std::optional<std::uint64_t> restoredSize;

    StatusCode Verdict() const { return statuses.back(); }
    bool Passed() const { return Verdict() == StatusCode::Decrypted; }
};

// Tests `item` with `password` against `version`, the format version in
// force (taken once for all the items a caller tests).
ContainerTest TestContainer(const JobItem& item, const std::string& password,
                            FormatVersion version);

struct ContainerFacts {
    std::string path;
    // Why it could not be opened or measured; nothing else is known then.
    std::optional<platform::Failure> unreadable;
    int magic = engine::kMagicNone;
    std::uint64_t size = 0;
    // A container of this format only; of the older format nothing but its
    // magic is read.
    std::optional<FormatVersion> version;       // from its plain header bytes
    std::optional<std::uint64_t> dataAreaSize;  // without the trailer
    int trailer = 0;                            // CheckTrailer's code
    // With a password: the header's check (against the container's own
    // version, so the password and the name are checked whatever it is) and
    // the size of the file decryption would restore (an archive's entry as
    // it declares it), or why that size cannot be told.
    std::optional<engine::ContainerCheck> header;
    std::string restoredName;
    std::optional<std::uint64_t> restoredSize;
    std::optional<platform::Failure> restoredUnknown;
};

// Inspects `path`; with `password`, its header too. Nothing is decrypted
// but the header and what the restored size needs.
ContainerFacts InspectContainer(const std::string& path, const std::string* password);

}  // namespace operations
