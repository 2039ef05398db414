// The two reporters side by side: for each thing that can happen to an item,
// the statuses a silent job sends (in their order) and what a window job shows.
#include "operations/JobReporter.h"

#include <array>
#include <cstddef>

#include "engine/Crypter.h"
#include "support/AppContext.h"

namespace operations {

namespace {

// What a status carries as its text.
enum class StatusText {
    Path,               // the path the event speaks of
    Empty,              // nothing
    CompressingAtZero,  // the compression's progress label at 0 %
};

struct Status {
    StatusCode code;
    StatusText text;
    int value;
};

struct SilentRow {
    std::array<std::optional<Status>, 2> statuses;
};

// What the window shows for an event.
enum class Show {
    Nothing,
    NewRow,             // a new row 0 for the path
    NewRowCompressing,  // a new row 0 for the path, column 1 the compression at 0 %
    RowText,            // column 1: the key's text (window texts)
    RowLanguageText,    // column 1: the key's text straight from the language files
    RowPath,            // column 0: the path, set off by a space
};

struct WindowRow {
    Show show;
    const char* key;
};

constexpr Status S(StatusCode code, StatusText text = StatusText::Path, int value = 1) {
    return Status{code, text, value};
}

// In the order of ItemEvent. Encrypted and Decrypted read as the job's
// operation (OperationWord below), whichever way the crypter went.
const std::array<SilentRow, 20> kSilent{{
    {},  // EncryptOpened
    {{S(StatusCode::ItemStarted),
      S(StatusCode::EncryptProgress, StatusText::CompressingAtZero, 0)}},  // EncryptAccepted
    {},                                                                    // EncryptSizeDenied
    {{S(StatusCode::Finalizing)}},                                         // Finalizing
    {{S(StatusCode::Finalized)}},                                          // Sealed
    {{S(StatusCode::ItemFailed)}},                                         // SealFailed
    {{S(StatusCode::Cancelled)}},                                          // AnswerRefused
    {{S(StatusCode::Encrypted)}},                                          // Encrypted
    {},                                                                    // ContainerOpened
    {},                                                                    // DecryptSizeDenied
    {{S(StatusCode::ItemStarted), S(StatusCode::DecryptBegins)}},          // DecryptBegins
    {{S(StatusCode::DecryptProgress, StatusText::Empty, 0)}},              // DecryptStarted
    {},                                                                    // Decrypted
    {{S(StatusCode::Decrypted)}},                                          // DecryptedAsIs
    {},                                                                    // Unpacking
    {{S(StatusCode::Decrypted)}},                                          // Restored
    {{S(StatusCode::Cancelled)}},                                          // RestoreStopped
    {{S(StatusCode::Cancelled)}},                                          // RestoreDeclined
    {{S(StatusCode::ItemFailed)}},                                         // UnpackFailed
    {{S(StatusCode::RebootRequired)}},                                     // RestartNeeded
}};

constexpr std::array<WindowRow, 20> kWindow{{
    {Show::NewRowCompressing, "IDS_CRYPT_COMPRESSING"},  // EncryptOpened
    {Show::Nothing, nullptr},                            // EncryptAccepted
    {Show::RowLanguageText, "KORVANE_DB_FILE"},          // EncryptSizeDenied
    {Show::RowText, "IDS_CRYPTOPT_FINALIZING"},          // Finalizing
    {Show::RowText, "IDS_FILE_ENCRYPTED"},               // Sealed
    {Show::RowText, "IDS_FAILED_STRING"},                // SealFailed
    {Show::RowText, "IDS_OPERATION_CANCELLED"},          // AnswerRefused
    {Show::RowText, "IDS_STATIC_ENCRYPT"},               // Encrypted
    {Show::NewRow, nullptr},                             // ContainerOpened
    {Show::RowText, "IDS_ACCESS_LIST_DENIED"},           // DecryptSizeDenied
    {Show::RowText, "IDS_STRING_INITIALIZIING"},         // DecryptBegins
    {Show::Nothing, nullptr},                            // DecryptStarted
    {Show::RowText, "IDS_FILE_DECRYPTED"},               // Decrypted
    {Show::RowText, "IDS_FILE_DECRYPTED"},               // DecryptedAsIs
    {Show::RowPath, nullptr},                            // Unpacking
    {Show::RowText, "IDS_FILE_DECRYPTED"},               // Restored
    {Show::RowText, "IDS_STRING_ABORTED"},               // RestoreStopped
    {Show::RowText, "IDS_OPERATION_CANCELLED"},          // RestoreDeclined
    {Show::RowText, "IDS_FAILED_STRING"},                // UnpackFailed
    {Show::RowText, "IDS_SYSTEM_REBOOT_REQUIRED"},       // RestartNeeded
}};

struct RefusalRow {
    StatusCode status;
    const char* rowKey;
    bool zeroProgress;  // a 0 % progress status of the operation follows 16
};

// In the order of Refusal.
constexpr std::array<RefusalRow, 9> kRefusals{{
    {StatusCode::SizeLimit, "IDS_FILE_SIZE_LIMIT_EXCEDED", true},
    {StatusCode::SizeZero, "IDS_FILE_SIZE_ZERO_KB", false},
    {StatusCode::AccessDenied, "IDS_ACCESS_LIST_DENIED", false},
    {StatusCode::AlreadyEncrypted, "IDS_FILE_ALREADY_ENCRYPTED", false},
    {StatusCode::OldFormat, "IDS_FILE_OLD_ENCRYPTED", false},
    {StatusCode::NotContainer, "IDS_STRING_FILE_INVALID", false},
    {StatusCode::ModifiedExternally, "IDS_FILE_MODIFIED_BY_EXTERNAL", false},
    {StatusCode::RebootRequired, "IDS_SYSTEM_REBOOT_REQUIRED", false},
    {StatusCode::ItemFailed, "IDS_FAILED_STRING", false},
}};

bool Encrypts(const JobRequest& request) {
    return request.operation == kOperationEncrypt;
}

// The operation's progress label at 0 %: "%s %d%% ".
std::string OperationAtZero(const JobRequest& request) {
    return GetString(Encrypts(request) ? "IDS_CRYPT_COMPRESSING" : "IDS_FILE_STATUS_DECRYPTING") +
           " 0% ";
}

// The crypter's success in the words of the job's operation.
StatusCode OperationWord(ItemEvent event, StatusCode code, const JobRequest& request) {
    if (event == ItemEvent::Encrypted && !Encrypts(request))
        return StatusCode::Decrypted;
    return code;
}

const char* OperationWord(ItemEvent event, const char* key, const JobRequest& request) {
    if (event == ItemEvent::Encrypted && !Encrypts(request))
        return "IDS_STATIC_DECRYPT";
    if (event == ItemEvent::Decrypted && Encrypts(request))
        return "IDS_FILE_ENCRYPTED";
    return key;
}

}  // namespace

const char* DecryptFailureKey(int code, bool cancelled) {
    if (cancelled)
        return "IDS_STRING_ABORTED";
    switch (code) {
        case engine::kDecryptNoOutput:
            return "IDS_OPERATION_CANCELLED";
        case engine::kDecryptInvalidContainer:
            return "IDS_STRING_FILE_INVALID";
        case engine::kDecryptWrongPassword:
            return "IDS_PASSWORD_MISMATCH";
        case engine::kDecryptVersionMismatch:
            return "IDS_CRYPT_VERSION_MISMATCH";
        default:
            return "IDS_FAILED_STRING";
    }
}

// ---- Silent ----

void SilentReporter::Tell(ItemEvent event, const std::string& path) {
    for (const std::optional<Status>& status :
         kSilent.at(static_cast<std::size_t>(event)).statuses) {
        if (!status)
            continue;
        std::string text;
        if (status->text == StatusText::Path)
            text = path;
        else if (status->text == StatusText::CompressingAtZero)
            text = GetString("IDS_CRYPT_COMPRESSING") + " 0% ";
        port_.SendMessage2UI(text, OperationWord(event, status->code, request_), status->value);
    }
}

void SilentReporter::Refuse(const std::string& item, Refusal refusal, ItemStart start) {
    const RefusalRow& row = kRefusals.at(static_cast<std::size_t>(refusal));
    if (start == ItemStart::Report) {
        port_.SendMessage2UI(item, StatusCode::ItemStarted, 1);
        if (row.zeroProgress)
            port_.SendMessage2UI(
                OperationAtZero(request_),
                Encrypts(request_) ? StatusCode::EncryptProgress : StatusCode::DecryptProgress, 0);
    }
    port_.SendMessage2UI(item, row.status, 1);
}

void SilentReporter::CrypterFailed(const CrypterFailure& failure, const std::string& path) {
    if (!failure.encrypting && failure.answerDeclined)
        port_.SendMessage2UI(path, StatusCode::Cancelled, 1);
    else
        port_.SendStatustoUI(failure.code, path);
}

// ---- Window ----

void WindowReporter::Tell(ItemEvent event, const std::string& path) {
    const WindowRow& row = kWindow.at(static_cast<std::size_t>(event));
    switch (row.show) {
        case Show::Nothing:
            return;
        case Show::NewRow:
            view_->InsertRowAtTop(path);
            return;
        case Show::NewRowCompressing:
            view_->InsertRowAtTop(path);
            view_->SetRowText(1, GetString(row.key) + " 0% ");
            return;
        case Show::RowText:
            view_->SetRowText(1, GetAppString(OperationWord(event, row.key, request_)));
            return;
        case Show::RowLanguageText:
            view_->SetRowText(1, GetString(row.key));
            return;
        case Show::RowPath:
            view_->SetRowText(0, " " + path);
            return;
    }
}

void WindowReporter::Refuse(const std::string&, Refusal refusal, ItemStart) {
    view_->SetRowText(1, GetAppString(kRefusals.at(static_cast<std::size_t>(refusal)).rowKey));
}

void WindowReporter::CrypterFailed(const CrypterFailure& failure, const std::string&) {
    view_->SetRowText(
        1, GetAppString(failure.encrypting ? "IDS_FAILED_STRING"
                                           : DecryptFailureKey(failure.code, failure.cancelled)));
}

void WindowReporter::ShowFailureReason(const std::optional<platform::Failure>& why) {
    if (why)
        view_->SetRowToolTip(why->Sentence());
}

}  // namespace operations
