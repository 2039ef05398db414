#include "operations/CryptDlg.h"

#include "support/Log.h"

namespace operations {

CKorvaneCryptDlg::CKorvaneCryptDlg()
    : realVolumes_(std::make_unique<platform::RealVolumeProvider>()),
      view_(&headlessView_),
      report_(&nullReport_),
      volumes_(realVolumes_.get()) {
    // A paused worker is held between two archive steps; a stop ends the copy
    // loop at its next step.
    compressor.SetStepCallback([this] {
        if (!PassWorkerGate() || job.stopRequested.load())
            compressor.archiveCounters.abortRequested = 1;
    });
}

CKorvaneCryptDlg::~CKorvaneCryptDlg() {
    // Threads end cleanly: stopped at their next test, never cut off.
    RaiseStopFlags();
    workerGate_.Terminate();
    ReapWorker();
    EndTicker();
}

void CKorvaneCryptDlg::SetJobView(IJobView* view) {
    view_ = view ? view : &headlessView_;
}

void CKorvaneCryptDlg::SetStatusReport(IStatusReport* report) {
    report_ = report ? report : &nullReport_;
}

void CKorvaneCryptDlg::SetPasswordPrompt(IPasswordPrompt* prompt) {
    prompt_ = prompt;
}

void CKorvaneCryptDlg::SetVolumeProvider(platform::IVolumeProvider* provider) {
    volumes_ = provider ? provider : realVolumes_.get();
}

void CKorvaneCryptDlg::SetSwapsFilePath(const std::string& path) {
    swapsFilePath_ = path;
}

bool CKorvaneCryptDlg::SendMessage2UI(const std::string& text, StatusCode code, int value) {
    // A stop request may have asked for no further status.
    if (job.statusSuppressed.load())
        return true;
    return report_->SendMessage2UI(text, code, value);
}

void CKorvaneCryptDlg::SendStatustoUI(int crypterResult, const std::string& path) {
    if (job.statusSuppressed.load())
        return;
    operations::SendStatustoUI(*report_, crypter, crypterResult, path);
}

bool CKorvaneCryptDlg::RollbackCheckSum() {
    // Verification leaves the trailer on the container (the crypter reads up
    // to it), so there is never a trailer to put back: true, the container
    // is as it was. Writing one anyway would append four bytes to whatever
    // the name holds by now.
    return true;
}

void CKorvaneCryptDlg::ApplyOperationType() {
    view_->ApplyOperationType(job.operationType.load());
    ResetControls();
}

void CKorvaneCryptDlg::ResetControls() {
    job.jobPath.clear();
    job.workingContainer.clear();
    job.currentFilePath.clear();
    job.currentFileName.clear();
    job.currentItemSize = 0;
    job.decryptedTempPath.clear();
    job.stopRequested = false;
    job.paused = false;
    job.finalizing = false;
    job.operationActive = false;
    job.accessDeniedShown = false;
    job.filesProcessed = 0;
    job.itemsHandled = 0;
    compressor.archiveCounters.ResetProgress();
    view_->ResetControls();
}

}  // namespace operations
