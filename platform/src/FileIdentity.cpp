// What is the same on every system: two names compared by the files they
// name and, for names that do not exist yet, by the places they would be.
#include "platform/FileIdentity.h"

namespace platform {

bool MayReachSameFile(const std::string& candidate, const std::string& guarded) {
    const std::optional<FileId> ids[2][2] = {{EntryIdOf(candidate), TargetIdOf(candidate)},
                                             {EntryIdOf(guarded), TargetIdOf(guarded)}};
    for (const auto& a : ids[0]) {
        for (const auto& b : ids[1]) {
            if (a && b && *a == *b)
                return true;
        }
    }
    // Names that do not exist (yet) are compared by where they would be.
    const std::optional<EntryPlace> a = PlaceOf(candidate);
    const std::optional<EntryPlace> b = PlaceOf(guarded);
    return a && b && *a == *b;
}

}  // namespace platform
