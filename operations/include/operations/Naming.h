#pragma once
// Names of the files an item passes through on its way to a container and
// back. Pure text rules, plus the choice of a free temporary name.
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/Folder.h"

namespace operations {

// For an item path P = D/N: E is the text after the last '.' of N (N has an
// extension when it holds a '.'); B is P without its last '.' and what
// follows when N has an extension, P otherwise.
struct EncryptNames {
    std::string folder;  // D
    std::string name;    // N
    bool hasExtension = false;
    std::string extension;          // E
    std::string base;               // B
    std::string tempArchive;        // B.tmp, or T/<N without extension>.tmp
    std::string tempContainerBase;  // B.tmp; the temporary container is this + ".KRVN"
    std::string tempContainer;      // B.tmp.KRVN
    std::string outputContainer;    // B_E.KRVN, or B.KRVN without extension
    std::string storedName;         // N.tmp, the name kept in the container
};

// Names for `item`; the temporary archive goes to `tempFolder` when it is not
// empty. nullopt when the item has no folder or no name, when the stored name
// is longer than a container holds, or when a name would exceed the system's
// limits (platform::kMaxNameLength for a name, kMaxPathBytes for a path).
std::optional<EncryptNames> ComputeEncryptNames(const std::string& item,
                                                const std::string& tempFolder = std::string());

// `candidate` (which ends in `suffix`) when nothing exists under that name,
// not even a dangling link; otherwise the first free "<stem>~<n><suffix>" in
// the same folder. nullopt when none is found.
std::optional<std::string> FreeTemporaryName(const std::string& candidate,
                                             const std::string& suffix);

// Like FreeTemporaryName, but creates the file, empty and exclusively, so no
// existing file or planted link is ever taken over; a name taken meanwhile
// moves on to the next one. `id` (when given) receives the new file's identity.
std::optional<std::string> ReserveTemporaryFile(const std::string& candidate,
                                                const std::string& suffix,
                                                platform::FileId* id = nullptr);

// The same within a folder the job holds: `candidate` is a name in
// `folder`, and so is the result. The reserved file is handed back open in
// `file`, so the job writes through it and never opens it by name again.
std::optional<std::string> FreeTemporaryName(const platform::Folder& folder,
                                             const std::string& candidate,
                                             const std::string& suffix);
std::optional<std::string> ReserveTemporaryFile(const platform::Folder& folder,
                                                const std::string& candidate,
                                                const std::string& suffix, platform::File& file,
                                                platform::Failure* why = nullptr);

// Gives the item a free temporary archive name (the compressor creates the
// archive exclusively) and reserves its temporary container (the crypter
// writes over our own empty file). Updates the three temporary fields; false
// (and nothing left behind) when either fails.
bool ReserveEncryptTemporaries(EncryptNames& names, platform::FileId* containerId = nullptr);

// The path handed to DecryptFile as its placement: the container without its
// last five characters (".KRVN").
std::string DecryptPlacementBase(const std::string& containerPath);

// The name survives the container's UTF-16 unchanged (it is valid UTF-8).
bool StoresNameExactly(const std::string& name);

// Both paths have the same folder part, compared with regard to case.
bool IsPathBelongToSameCurntDirectory(const std::string& first, const std::string& second);

// The text after the last '.' of `path` is exactly "tmp".
bool IsFileValidForDecompress(const std::string& path);

}  // namespace operations
