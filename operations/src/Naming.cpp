// Temporary and output names of an item, and what happens when a name is taken.
#include "operations/Naming.h"

#include <climits>
#include <string_view>

#include "engine/Crypter.h"
#include "operations/CryptDlg.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/PathText.h"
#include "platform/Text.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

namespace {

// How many alternatives "<stem>~<n><suffix>" are tried before giving up.
constexpr int kMaxAlternatives = 10000;

// A path fits when its byte size is below kMaxPathBytes and its last component is at most
// kMaxNameLength long, counted in UTF-16 units where the platform counts that way, else in bytes.
bool FitsSystemLimits(const std::string& path) {
    if (path.size() >= platform::kMaxPathBytes)
        return false;
    const std::string name = platform::NamePart(path);
    const std::size_t length =
        platform::kNameLengthInUtf16 ? platform::Utf16Length(name) : name.size();
    return length <= platform::kMaxNameLength;
}

// The counter goes in before the suffix: candidate "a.tmp.KRVN", suffix ".tmp.KRVN", n 3 gives
// "a~3.tmp.KRVN"; every caller checks EndsWith first, so the stem length never underflows.
std::string Alternative(const std::string& candidate, const std::string& suffix, int n) {
    const std::string stem = candidate.substr(0, candidate.size() - suffix.size());
    return stem + "~" + std::to_string(n) + suffix;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// With an empty temp folder, item "<folder>report.txt" gives base "<folder>report", tempArchive
// "<folder>report.tmp", tempContainer "<folder>report.tmp.KRVN", outputContainer
// "<folder>report_txt.KRVN" and storedName "report.txt.tmp"; an item "<folder>notes" with no dot
// gives "<folder>notes.KRVN".
std::optional<EncryptNames> ComputeEncryptNames(const std::string& item,
                                                const std::string& tempFolder) {
    // An item with no separator has no folder part to build the temporaries from, so it gets no
    // names.
    if (platform::LastSeparator(item) == std::string::npos)
        return std::nullopt;
    EncryptNames n;
    n.folder = platform::FolderPart(item);
    n.name = platform::NamePart(item);
    if (n.name.empty())
        return std::nullopt;
    // Only the last dot splits the name: "a.b.c" gives extension "c" and stem "a.b"; ".cfg" gives
    // an empty stem.
    const auto dot = n.name.rfind('.');
    n.hasExtension = dot != std::string::npos;
    std::string nameWithoutExtension = n.name;
    if (n.hasExtension) {
        n.extension = n.name.substr(dot + 1);
        nameWithoutExtension = n.name.substr(0, dot);
        n.base = platform::FolderPrefix(item) + nameWithoutExtension;
    } else {
        n.base = item;
    }
    if (tempFolder.empty()) {
        n.tempArchive = n.base + ".tmp";
    } else {
        std::string folder = tempFolder;
        // Trailing separators are trimmed, but the size test keeps a folder that is a lone
        // separator.
        while (folder.size() > 1 && platform::IsPathSeparator(folder.back()))
            folder.pop_back();
        // In a separate temp folder the archive takes the stem only, so items differing only by
        // extension share a proposed archive name; FreeTemporaryName later moves it to a free
        // alternative.
        n.tempArchive = platform::JoinPath(folder, nameWithoutExtension + ".tmp");
    }
    n.tempContainerBase = n.base + ".tmp";
    n.tempContainer = n.tempContainerBase + ".KRVN";
    n.outputContainer = n.hasExtension ? n.base + "_" + n.extension + ".KRVN" : n.base + ".KRVN";
    n.storedName = n.name + ".tmp";

    // The stored name is bounded in UTF-16 units by the crypter's limit; a longer name rejects the
    // item rather than being shortened.
    if (platform::Utf16Length(n.storedName) > engine::kMaxStoredNameUnits)
        return std::nullopt;
    // Any one of the three paths exceeding the system limits rejects the whole item.
    for (const std::string* path : {&n.tempArchive, &n.tempContainer, &n.outputContainer}) {
        if (!FitsSystemLimits(*path))
            return std::nullopt;
    }
    return n;
}

// Nothing is created here: the candidate, then "~1" up to "~10000", is tested only for existing at
// this moment.
std::optional<std::string> FreeTemporaryName(const std::string& candidate,
                                             const std::string& suffix) {
    if (!EndsWith(candidate, suffix))
        return std::nullopt;
    if (!platform::PathExists(candidate))
        return candidate;
    for (int i = 1; i <= kMaxAlternatives; ++i) {
        const std::string name = Alternative(candidate, suffix, i);
        // Each later number is at least as long, so once an alternative is too long the search
        // ends.
        if (!FitsSystemLimits(name))
            return std::nullopt;
        if (!platform::PathExists(name))
            return name;
    }
    return std::nullopt;
}

// The file is created through the folder-based overload below; the returned path is the
// candidate's folder prefix plus the name actually taken, and id, when asked for, receives the
// created file's identity.
std::optional<std::string> ReserveTemporaryFile(const std::string& candidate,
                                                const std::string& suffix, platform::FileId* id) {
    if (!EndsWith(candidate, suffix))
        return std::nullopt;
    const platform::Folder folder = platform::Folder::OpenResolved(platform::FolderOf(candidate));
    platform::File file;
    const auto name = ReserveTemporaryFile(folder, platform::NamePart(candidate), suffix, file);
    const std::optional<platform::FileInfo> made = file.Info();
    // A reserved name whose file yields no information counts as failure too.
    if (!name || !made)
        return std::nullopt;
    if (id != nullptr)
        *id = made->identity;
    return platform::FolderPrefix(candidate) + *name;
}

std::optional<std::string> FreeTemporaryName(const platform::Folder& folder,
                                             const std::string& candidate,
                                             const std::string& suffix) {
    if (!EndsWith(candidate, suffix) || !folder.IsOpen())
        return std::nullopt;
    // Index 0 is the candidate itself, so up to 10001 names are tried.
    for (int i = 0; i <= kMaxAlternatives; ++i) {
        const std::string name = i == 0 ? candidate : Alternative(candidate, suffix, i);
        if (!FitsSystemLimits(folder.PathOf(name)))
            return std::nullopt;
        if (!folder.Exists(name))
            return name;
    }
    return std::nullopt;
}

std::optional<std::string> ReserveTemporaryFile(const platform::Folder& folder,
                                                const std::string& candidate,
                                                const std::string& suffix, platform::File& file,
                                                platform::Failure* why) {
    // The out file is reset first, so a failed call never leaves it holding an earlier file.
    file = platform::File();
    if (!EndsWith(candidate, suffix) || !folder.IsOpen())
        return std::nullopt;
    for (int i = 0; i <= kMaxAlternatives; ++i) {
        const std::string name = i == 0 ? candidate : Alternative(candidate, suffix, i);
        if (!FitsSystemLimits(folder.PathOf(name)))
            return std::nullopt;
        bool taken = false;
        file = folder.Create(name, why, &taken);
        if (file.IsOpen())
            return name;
        // Only a name that was already taken moves on to the next number; any other create failure
        // ends the search, with why as Create filled it.
        if (!taken)
            return std::nullopt;
    }
    return std::nullopt;
}

// The container is created first and only then a free archive name is looked for; if none is found
// the created container is removed again, so a failure leaves no file behind and names unchanged.
bool ReserveEncryptTemporaries(EncryptNames& names, platform::FileId* containerId) {
    const auto container = ReserveTemporaryFile(names.tempContainer, ".tmp.KRVN", containerId);
    if (!container)
        return false;
    const auto archive = FreeTemporaryName(names.tempArchive, ".tmp");
    if (!archive) {
        platform::RemoveFile(*container);
        return false;
    }
    names.tempContainer = *container;
    // The base is rebuilt from the name actually reserved: "x~2.tmp.KRVN" gives "x~2.tmp".
    names.tempContainerBase = container->substr(0, container->size() - std::string(".KRVN").size());
    names.tempArchive = *archive;
    return true;
}

std::string DecryptPlacementBase(const std::string& containerPath) {
    // Five characters, the length of ".KRVN", are dropped without checking the suffix: "a.KRVN"
    // gives "a"; a path shorter than five gives an empty base.
    return containerPath.size() >= 5 ? containerPath.substr(0, containerPath.size() - 5)
                                     : std::string();
}

bool StoresNameExactly(const std::string& name) {
    // A name whose bytes do not come back unchanged from a UTF-8 to UTF-16 to UTF-8 round trip is
    // reported as not stored exactly.
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16(name)) == name;
}

bool IsPathBelongToSameCurntDirectory(const std::string& first, const std::string& second) {
    // The folder prefixes are compared as text, so two spellings of one folder count as different;
    // an exception gives false.
    return support::RunLogged(
        support::Trap::Exceptions,
        {"### Exception in CVexaGUIDlg::IsPathBelongToSameCurntDirectory"},
        [&] { return platform::FolderPrefix(first) == platform::FolderPrefix(second); },
        [] { return false; });
}

bool IsFileValidForDecompress(const std::string& path) {
    return support::RunLogged(
        support::Trap::Exceptions, {"### Exception in CVexaGUIDlg::IsFileValidForDecompress"},
        [&] {
            // With no dot the whole path is the extension, so only a path that is exactly "tmp"
            // passes; the comparison is case-sensitive, so "TMP" fails.
            const auto dot = path.rfind('.');
            const std::string_view extension = dot == std::string::npos
                                                   ? std::string_view(path)
                                                   : std::string_view(path).substr(dot + 1);
            return extension == "tmp";
        },
        [] { return false; });
}

// ---- CKorvaneCryptDlg ----

std::string CKorvaneCryptDlg::SaveAsDoublicateFile(const std::string& path) {
    // An exception in the dialog yields an empty answer, which callers treat as declined.
    return support::RunLogged(
        support::Trap::Exceptions, {"### Exception in CVexaGUIDlg::SaveAsDoublicateFile"},
        [&]() -> std::string { return view_->SaveAsDialog(path); }, [] { return std::string(); });
}

OutputPlacement CKorvaneCryptDlg::ResolveEncryptOutput(const std::string& itemPath,
                                                       const std::string& proposedPath,
                                                       const std::vector<std::string>& temporaries,
                                                       const platform::Folder* outputFolder) {
    OutputPlacement placement;
    // With an open output folder the name is tested inside that held folder rather than by its
    // path text.
    const bool taken = outputFolder != nullptr
                           ? outputFolder->Exists(platform::NamePart(proposedPath))
                           : platform::PathExists(proposedPath);
    if (!taken) {
        placement.path = proposedPath;
        placement.move = true;
        return placement;
    }
    // An answer that is, or would replace, the item (by any spelling: a
    // linked folder, "./", a hard link) would put the container over the
    // original and then delete it with the original: treat it as declined.
    auto namesItem = [&](const std::string& answer) {
        std::vector<std::string> guarded = temporaries;
        guarded.push_back(itemPath);
        if (!ReachesJobFile(answer, guarded))
            return false;
        WriteLog("### The answer %s names a file the job uses; not used", answer.c_str(), nullptr,
                 2);
        return true;
    };
    if (Silent()) {
        const std::string answer = AskSaveAs(proposedPath).value_or(std::string());
        // No answer (including a suppressed status, where AskSaveAs gives nothing) is reported as
        // Cancelled and declined.
        if (answer.empty() || namesItem(answer)) {
            SendMessage2UI(job.jobPath, StatusCode::Cancelled, 1);
            placement.declined = true;
            return placement;
        }
        placement.path = answer;
        placement.asked = true;
        // A silent answer is moved into place only when it lies in the same folder text as the
        // proposed path.
        placement.move = IsPathBelongToSameCurntDirectory(proposedPath, answer);
        return placement;
    }
    const std::string chosen = SaveAsDoublicateFile(proposedPath);
    if (chosen.empty() || namesItem(chosen)) {
        WriteLog(
            ">>> Failed Encryption cancelled by user during saveAs in "
            "CKorvaneCrypter::DecryptFile [File: " +
                proposedPath + "]",
            2);
        view_->SetRowText(1, GetAppString("IDS_OPERATION_CANCELLED"));
        placement.declined = true;
        return placement;
    }
    placement.path = chosen;
    placement.asked = true;
    // A window answer is never moved, whatever folder it names.
    placement.move = false;
    return placement;
}

std::string CKorvaneCryptDlg::ResolveExistingOutput(const std::string& tentativePath) {
    const std::string restored = engine::RestoredPathOf(tentativePath);
    // An unchanged path means no restored name could be derived; the empty result tells the caller
    // there is no output.
    if (restored == tentativePath) {
        WriteLog(
            "### faild to create output file path and extracted file path "
            "CKorvaneCryptDlg::DecryptOperation",
            0);
        return {};
    }
    if (!platform::PathExists(restored)) {
        // Freed in the meantime: the restored name itself is fine.
        job.decryptedTempPath = tentativePath;
        return restored;
    }
    std::string answer =
        Silent() ? AskSaveAs(restored).value_or(std::string()) : SaveAsDoublicateFile(restored);
    // The restored file is renamed over the answer: an answer that is, or
    // would replace, the container or another file of the job is declined.
    if (!answer.empty() && ReachesJobFile(answer)) {
        WriteLog("### The answer %s names a file the job uses; not used", answer.c_str(), nullptr,
                 2);
        answer.clear();
    }
    // decryptedTempPath records the answer plus ".tmp", or is cleared when the answer is declined
    // or empty.
    job.decryptedTempPath = answer.empty() ? std::string() : answer + ".tmp";
    return answer;
}

}  // namespace operations
