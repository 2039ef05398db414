// The job runner: Start, Pause, Resume and Stop, the worker and the ticker
// threads, the end of a job and its clean-up.
//
// Suspending a thread is a ThreadGate: the worker passes its gate before each
// item, between the steps of an item, at every crypter percentage and at every
// archive step, and waits there while it is held; the ticker passes its own
// gate before each tick. Ending a thread means setting the stop flags,
// releasing its gate and joining it; no thread is cut off while it holds a
// file or a lock.
#include "operations/CryptDlg.h"
#include "operations/JobItems.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/Folder.h"
#include "platform/Process.h"
#include "support/AppContext.h"
#include "support/Guarded.h"
#include "support/Log.h"

namespace operations {

// ---- Small helpers shared by the operations ----

bool CKorvaneCryptDlg::Silent() const {
    return requestTaken_.load() ? jobSilent_.load() : support::App().silentMode.load();
}

bool CKorvaneCryptDlg::Encrypting() const {
    return jobOperation_.load() == kOperationEncrypt;
}

std::optional<std::string> CKorvaneCryptDlg::AskSaveAs(const std::string& proposedPath) {
    // A stop request may have asked for no further status: no question either.
    if (job.statusSuppressed.load())
        return std::nullopt;
    return report_->AskSaveAs(proposedPath);
}

std::string CKorvaneCryptDlg::IdleCaption() const {
    return GetAppString(job.operationType.load() == kOperationEncrypt ? "IDS_STATIC_ENCRYPT"
                                                                      : "IDS_STATIC_DECRYPT");
}

void CKorvaneCryptDlg::StartProgressTimer() {
    view_->StartProgressTimer(kTickerPeriodMs);
}

void CKorvaneCryptDlg::StopProgressTimer() {
    view_->StopProgressTimer();
}

ItemReporter& CKorvaneCryptDlg::Reporter() {
    if (Silent())
        return silentReporter_;
    return windowReporter_;
}

ItemContext CKorvaneCryptDlg::MakeItemContext() {
    return ItemContext{request_,       job,           Reporter(),   *this,
                       *this,          createdFiles_, workerGate_,  crypter,
                       gatedProgress_, compressor,    laterCloses_, itemSizeLimit_};
}

void CKorvaneCryptDlg::RemoveLeftover(const std::string& path) {
    platform::Failure leftover;
    if (!path.empty() && !createdFiles_.Remove(path, &leftover) && !leftover.operation.empty())
        LogFailureReason(leftover);
}

platform::Folder CKorvaneCryptDlg::HoldItemFolder(const std::string& item, platform::Failure* why) {
    const auto recorded = itemFolders_.find(item);
    return platform::Folder::OpenResolved(
        platform::FolderOf(item),
        recorded == itemFolders_.end() ? std::nullopt : std::optional(recorded->second), why);
}

bool CKorvaneCryptDlg::ReachesJobFile(const std::string& target,
                                      const std::vector<std::string>& more) const {
    std::vector<std::string> guarded = job.jobItems;
    // The container being decrypted, else the path the job was started on.
    guarded.push_back(job.workingContainer.empty() ? job.jobPath : job.workingContainer);
    for (const std::string& path : createdFiles_.Paths())
        guarded.push_back(path);
    guarded.insert(guarded.end(), more.begin(), more.end());
    for (const std::string& path : guarded) {
        if (!path.empty() && platform::MayReachSameFile(target, path))
            return true;
    }
    return false;
}

// ---- Threads ----

bool CKorvaneCryptDlg::PassWorkerGate() {
    return workerGate_.Pass();
}

void CKorvaneCryptDlg::SuspendTickerSettled() {
    tickerGate_.Suspend();
    // Waits for a tick that is under way; later ticks see the suspension.
    std::lock_guard lock(tickMutex_);
}

void CKorvaneCryptDlg::ResumeTicker() {
    tickerGate_.Resume();
}

void CKorvaneCryptDlg::EndTicker() {
    std::thread ticker;
    {
        std::lock_guard lock(threadsMutex_);
        tickerGate_.Terminate();
        ticker = std::move(ticker_);
    }
    if (ticker.joinable())
        ticker.join();
}

bool CKorvaneCryptDlg::OnWorkerThread() const {
    std::lock_guard lock(threadsMutex_);
    return worker_.joinable() && workerId_ == std::this_thread::get_id();
}

bool CKorvaneCryptDlg::WorkerAlive() const {
    return workerStarted_.load() && !workerDone_.IsSet();
}

void CKorvaneCryptDlg::ReapWorker() {
    if (OnWorkerThread())
        return;
    workerDone_.Wait();
    std::thread worker;
    {
        std::lock_guard lock(threadsMutex_);
        worker = std::move(worker_);
    }
    if (worker.joinable())
        worker.join();
}

void CKorvaneCryptDlg::RaiseStopFlags() {
    job.stopRequested = true;
    crypter.cancelRequested = true;
    compressor.archiveCounters.abortRequested = 1;
}

void CKorvaneCryptDlg::EndProcessNow() {
    if (processEnder_)
        processEnder_(0);
    else
        platform::EndProcess(0);
}

void CKorvaneCryptDlg::SetProcessEnder(std::function<void(int)> ender) {
    processEnder_ = std::move(ender);
}

void CKorvaneCryptDlg::SetJobEndPause(std::chrono::milliseconds pause) {
    jobEndPause_ = pause;
}

bool CKorvaneCryptDlg::HasWorker() const {
    return workerExists_.load();
}

void CKorvaneCryptDlg::WaitForJobEnd() {
    if (workerStarted_.load())
        ReapWorker();
    if (!OnWorkerThread())
        EndTicker();
}

void CKorvaneCryptDlg::GatedProgress::PassChunkGate() {
    // Pause holds the crypter here, between two chunks; a stop that came
    // before the crypter cleared its cancel flag still cancels it.
    if (!owner_.PassWorkerGate() || owner_.job.stopRequested.load())
        owner_.crypter.cancelRequested = true;
}

void CKorvaneCryptDlg::GatedProgress::ShowCryptProgress(int percent) {
    owner_.ShowCryptProgress(percent);
}

std::string CKorvaneCryptDlg::GatedProgress::ResolveExistingOutput(
    const std::string& tentativePath) {
    owner_.outputQuestionAsked_ = true;
    return owner_.ResolveExistingOutput(tentativePath);
}

// ---- Start, Pause, Resume, Stop ----

void CKorvaneCryptDlg::HoldJob() {
    workerGate_.Suspend();
    tickerGate_.Suspend();
}

void CKorvaneCryptDlg::ReleaseJob() {
    view_->StartProgressTimer(kResumedTimerPeriodMs);
    workerGate_.Resume();
    tickerGate_.Resume();
}

void CKorvaneCryptDlg::PauseOrResume(const std::string& caption) {
    if (caption == GetAppString("IDS_BUTTON_PAUSE")) {
        if (HasWorker()) {
            view_->StopProgressTimer();
            HoldJob();
        }
        job.paused = true;
        view_->SetControlText(control::kStart, GetAppString("IDS_BUTTON_RESUME"));
    } else if (caption == GetAppString("IDS_BUTTON_RESUME")) {
        if (HasWorker())
            ReleaseJob();
        job.paused = false;
        view_->SetControlText(control::kStart, GetAppString("IDS_BUTTON_PAUSE"));
    }
}

std::optional<JobRequest> CKorvaneCryptDlg::ReadyWindowJob() {
    job.itemKind = view_->GetRadioCheck(control::kRadioFile);
    const std::string path = view_->GetControlText(control::kPathEdit);
    const char* refusal = nullptr;
    if (!platform::PathExists(path))
        refusal = "IDS_VALID_FILE";
    else if (IsShortcutIntoProgramFolder(path))
        refusal = "IDS_KORVANE_OWN_FILEPATH";
    if (refusal != nullptr) {
        view_->ShowMessage(ViewMessage::Warning, GetAppString(refusal));
        view_->EnableControl(control::kStart, true);
        job.operationActive = false;
        return std::nullopt;
    }
    const int operation = job.operationType.load();
    std::optional<std::string> password =
        prompt_ != nullptr ? prompt_->AskPassword(operation) : std::nullopt;
    if (!password) {
        if (support::App().shellStart.load())
            EndProcessNow();
        job.operationActive = false;
        return std::nullopt;
    }
    view_->SetControlText(control::kStart, GetAppString("IDS_BUTTON_PAUSE"));
    // The window's job: its path, its operation, the keep-original box as
    // Start found it and the password just confirmed.
    JobRequest request;
    request.operation = operation;
    request.originalAction =
        support::App().keepOriginal.load() ? kOriginalActionKeep : kOriginalActionDelete;
    request.silent = false;
    request.password = std::move(*password);
    request.paths[0] = path;
    return request;
}

void CKorvaneCryptDlg::StartJobThreads(JobRequest request) {
    // Threads of an earlier job have ended (WorkerAlive is false); take
    // their handles before starting new ones.
    ReapWorker();
    EndTicker();
    std::lock_guard lock(threadsMutex_);
    request_ = std::move(request);
    jobSilent_ = request_.silent;
    jobOperation_ = request_.operation;
    requestTaken_ = true;
    workerGate_.Rearm();
    tickerGate_.Rearm();
    job.paused = false;
    workerDone_.Reset();
    workerStarted_ = true;
    workerExists_ = true;
    worker_ = std::thread([this] { JobWorkerThread(); });
    workerId_ = worker_.get_id();
    ticker_ = std::thread([this] { ProgressTickerThread(this, tickerGate_); });
}

void CKorvaneCryptDlg::LaunchJob(JobRequest request) {
    GetEnviormentVariablesForAllMachine();
    job.jobStartTime = platform::NowSeconds();
    WriteLog(std::string(support::kLogSeparator), 2);
    WriteLog("Operation started", 2);
    job.jobRunning = true;

    const int checked =
        view_->GetRadioCheck(control::kRadioFile) ? control::kRadioFile : control::kRadioFolder;
    view_->SetRadioSkin(checked, kSkinRadioBusy);
    view_->EnableControl(control::kRadioFile, false);
    view_->EnableControl(control::kRadioFolder, false);
    view_->EnableControl(control::kBrowse, false);

    const bool silent = request.silent;
    StartJobThreads(std::move(request));
    if (silent) {
        // A silent job's end is the process's end, whatever the worker
        // came to (a stop request has finished the job by then).
        ReapWorker();
        EndTicker();
        EndProcessNow();
    }
}

void CKorvaneCryptDlg::OnBnClickedStart() {
    try {
        const bool wasActive = job.operationActive.exchange(true);
        const std::string caption = view_->GetControlText(control::kStart);
        if (caption != IdleCaption()) {
            PauseOrResume(caption);
            return;
        }
        if (WorkerAlive()) {
            // The stopped job's worker is still ending its item: clearing
            // the stop flags now would let it carry on.
            if (wasActive)
                return;
            // The busy flag is cleared as the worker's last step, after
            // its last window call: what is left of it is only its end,
            // so this Start (an open-path request, say) waits for it
            // rather than being dropped.
            workerDone_.Wait();
        }
        job.stopRequested = false;
        crypter.cancelRequested = false;

        ResetJobCounters();
        view_->DeleteAllRows();
        compressor.archiveCounters.ResetProgress();
        std::optional<JobRequest> request = ReadyWindowJob();
        if (request)
            LaunchJob(std::move(*request));
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::OnBnClickedStart"});
    }
}

void CKorvaneCryptDlg::StartJob(JobRequest request) {
    try {
        job.operationActive = true;
        if (!request.silent) {
            // As Start does for the window, less its questions: the request
            // already holds the paths and the password.
            workerDone_.Wait();
            job.stopRequested = false;
            crypter.cancelRequested = false;
        }
        ResetJobCounters();
        if (!request.silent) {
            view_->DeleteAllRows();
            view_->SetControlText(control::kStart, GetAppString("IDS_BUTTON_PAUSE"));
        }
        compressor.archiveCounters.ResetProgress();
        LaunchJob(std::move(request));
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::OnBnClickedStart"});
    }
}

void CKorvaneCryptDlg::OnBnClickedStop() {
    try {
        if (!HasWorker() || Silent())
            return;
        const bool encrypt = Encrypting();
        const bool finalizing = job.finalizing.load();
        view_->StopProgressTimer();
        // A paused job stays held whatever the answer.
        const bool paused = job.paused.load();
        if (!paused)
            HoldJob();
        bool stop = false;
        if (finalizing)
            view_->ShowMessage(ViewMessage::Warning, GetAppString("IDS_OPERATION_IN_PROGRESS"));
        else
            stop = view_->ShowMessage(ViewMessage::Question,
                                      GetAppString(encrypt ? "IDS_WANT_TO_STOP_ENC_PROCESS"
                                                           : "IDS_WANT_TO_STOP_DEC_PROCESS"));
        if (!stop) {
            if (!paused)
                ReleaseJob();
            if (!finalizing)
                job.closeRequested = false;
            return;
        }
        RaiseStopFlags();
        job.paused = false;
        // Every hold is released (a pause from the pipe included), so the
        // worker reaches its next stop test.
        workerGate_.ResumeAll();
        tickerGate_.Resume();
        view_->SetRowText(1, GetAppString("IDS_OPERATION_ABORTED"));
        view_->SetControlText(control::kStart, IdleCaption());
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::OnBnClickedStop"});
    }
}

void CKorvaneCryptDlg::PauseFromRequest() {
    if (!HasWorker())
        return;
    view_->StopProgressTimer();
    workerGate_.Suspend();
}

void CKorvaneCryptDlg::ResumeFromRequest() {
    if (!HasWorker())
        return;
    view_->StartProgressTimer(2000);
    workerGate_.Resume();
}

void CKorvaneCryptDlg::StopFromRequest(bool keepStatuses) {
    try {
        job.statusSuppressed = !keepStatuses;
        RaiseStopFlags();
        // The worker may be waiting for the job owner's save-as answer.
        report_->EndAnswerWait();
        workerGate_.ResumeAll();
        std::this_thread::sleep_for(kStopSettlePause);
        view_->StopProgressTimer();
        // Without a live worker nobody would ever set the event.
        if (WorkerAlive())
            job.jobEndEvent.Wait();
        CloseChildThread();
        job.jobItems.clear();
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::StopFromRequest"});
    }
}

// ---- The worker ----

int CKorvaneCryptDlg::JobWorkerThread() {
    // One read of the language files for the job, not one per status text.
    const auto jobTexts = support::HoldJobTexts();
    try {
        const int itemCount = SetUpWorker();
        if (itemCount == 0)
            EndEmptyJob();
        else if (request_.silent)
            RunSilentJob();
        else
            RunWindowJob(itemCount);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::JobWorkerThread"});
        job.jobEndEvent.Set();
    }
    if (request_.silent)
        workerExists_ = false;
    requestTaken_ = false;
    // Last: whoever waits for the worker may join it from here on.
    workerDone_.Set();
    return 1;
}

int CKorvaneCryptDlg::SetUpWorker() {
    if (request_.silent) {
        const int count = CollectJobItems(request_.paths);
        SendMessage2UI(GetString("IDS_DATA_CRYPT_TOTAL_FILES") + " " + std::to_string(count),
                       StatusCode::ItemCount, 1);
        return count;
    }
    if (request_.operation == kOperationEncrypt) {
        view_->EnableControl(control::kKeepOriginal, false);
        view_->EnableControl(control::kKeepOriginalLabel, false);
    }
    view_->EnableControl(control::kStop, true);
    view_->EnableControl(control::kBack, false);
    const int count = CollectJobItems(request_.paths);
    view_->SetTotalCounter(" " + std::to_string(count));
    return count;
}

void CKorvaneCryptDlg::ReleaseJobControls(bool enableStart) {
    if (request_.operation == kOperationEncrypt) {
        view_->EnableControl(control::kKeepOriginal, true);
        view_->EnableControl(control::kKeepOriginalLabel, true);
    }
    view_->EnableControl(control::kBack, true);
    if (enableStart)
        view_->EnableControl(control::kStart, true);
    view_->EnableControl(control::kStop, false);
}

void CKorvaneCryptDlg::BackToIdle(const std::string& caption, bool resetForNewJob) {
    view_->SetControlText(control::kStart, caption);
    job.jobRunning = false;
    view_->EnableControl(control::kRadioFile, true);
    view_->EnableControl(control::kRadioFolder, true);
    view_->EnableControl(control::kBrowse, true);
    if (resetForNewJob)
        ApplyOperationType();
    view_->SetRadioSkin(control::kRadioFile, kSkinRadioIdle);
    view_->SetRadioSkin(control::kRadioFolder, kSkinRadioIdle);
}

void CKorvaneCryptDlg::EndEmptyJob() {
    EndTicker();
    if (request_.silent) {
        job.jobEndEvent.Set();
        CryptOprFinished();
        return;
    }
    CryptOprFinished();
    ReleaseJobControls(false);
    job.operationActive = false;
    workerExists_ = false;
    job.jobEndEvent.Set();
}

void CKorvaneCryptDlg::RunSilentJob() {
    // The first path that exists is the job; those before it are reported missing.
    for (const std::string& entry : request_.paths) {
        if (entry.empty() || job.stopRequested.load())
            break;
        if (platform::PathExists(entry)) {
            job.jobPath = entry;
            if (request_.operation == kOperationEncrypt)
                EncryptOperation();
            else
                DecryptOperation();
            break;
        }
        SendMessage2UI(entry, StatusCode::ItemStarted, 1);
        SendMessage2UI(entry, StatusCode::PathMissing, 1);
    }
    EndTicker();
    job.jobEndEvent.Set();
    CryptOprFinished();
}

void CKorvaneCryptDlg::RunWindowJob(int itemCount) {
    job.jobPath = request_.paths[0];
    view_->RedrawWindow();
    const bool lastItemOk =
        request_.operation == kOperationEncrypt ? EncryptOperation() : DecryptOperation();
    if (!lastItemOk && job.stopRequested.load())
        view_->SetRowText(1, GetAppString("IDS_STRING_ABORTED"));
    // The operations' verdict is the last item's. The window says "success"
    // only when every item succeeded: otherwise the failure warning, and the
    // list, the one place that shows which item failed and why, stays.
    const bool ok = lastItemOk && itemsSucceeded_ == itemCount;
    EndTicker();
    LogTotalTime();
    workerExists_ = false;
    const std::string caption = IdleCaption();
    ReleaseJobControls(true);
    if (ok) {
        view_->ShowMessage(ViewMessage::Information, GetAppString("IDS_OPERATION_SUCCESS"));
    } else {
        CloseChildThread();
        // The window was closed during the job: nobody is left to return to.
        if (job.closeRequested.load())
            EndProcessNow();
        if (!job.accessDeniedShown.load())
            view_->ShowMessage(ViewMessage::Warning, GetAppString("IDS_DATA_OPERATION_FAILED"));
    }
    BackToIdle(caption, ok);
    job.operationActive = false;
    job.jobEndEvent.Set();
}

int CKorvaneCryptDlg::CollectJobItems(const std::array<std::string, kMaxJobPaths>& paths) {
    job.jobItems.clear();
    itemFolders_.clear();
    int count = 0;
    for (const std::string& path : paths) {
        if (path.empty())
            break;
        for (JobItem& item : ListJobItems(path)) {
            if (item.folder)
                itemFolders_[item.path] = *item.folder;
            job.jobItems.push_back(std::move(item.path));
            ++count;
        }
    }
    return count;
}

void CKorvaneCryptDlg::ResetJobCounters() {
    job.filesProcessed = 0;
    job.itemsHandled = 0;
    itemsSucceeded_ = 0;
    // Percentages are compared within a job, never with an earlier one's.
    job.cryptPercent.Reset();
    crypter.ResetProgress();
    // Files an earlier job left behind are not this job's to remove.
    createdFiles_.Clear();
    job.jobEndEvent.Reset();
}

void CKorvaneCryptDlg::CryptOprFinished() {
    try {
        if (Silent()) {
            // A refused job ends without 11; Start then ends the process.
            if (job.jobRefused.exchange(false))
                return;
            SendMessage2UI(std::string(), StatusCode::JobEnded, 1);
            std::this_thread::sleep_for(jobEndPause_);
            return;
        }
        view_->ShowMessage(ViewMessage::Warning, GetAppString("IDS_NO_FILE_FOUND"));
        BackToIdle(IdleCaption(), false);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::CryptOprFinished"});
    }
}

void CKorvaneCryptDlg::CryptOprFailed() {
    try {
        SendMessage2UI(std::string(), StatusCode::JobEnded, 0);
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::CryptOprFailed"});
    }
}

void CKorvaneCryptDlg::CloseChildThread() {
    try {
        // The worker is ended first (unless this is the worker), so nothing
        // below deletes a file a running step still uses: once it is joined,
        // or when this is the worker itself, every file its steps opened is
        // closed, and nothing needs to settle.
        if (!OnWorkerThread() && WorkerAlive()) {
            RaiseStopFlags();
            workerGate_.Terminate();
        }
        ReapWorker();
        // Only what this job made, and only while it is still what the job
        // made; what is removed is forgotten, so a later stop removes nothing.
        createdFiles_.RemoveAll();
        job.decryptedTempPath.clear();
        job.stopRequested = false;
        crypter.cancelRequested = false;
        EndTicker();
        if (!OnWorkerThread())
            workerExists_ = false;
    } catch (...) {
        support::WriteExceptionLine({"### Exception in CKorvaneCryptDlg::CloseChildThread"});
    }
}

}  // namespace operations
