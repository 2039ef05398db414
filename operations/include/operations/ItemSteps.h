#pragma once
// One item's way through each operation, a step per function. Each works
// only through its ItemContext; the job's runner makes one per item and takes
// the outcome for its verdict.
//
// From its first step an item works in folders it holds: its own, the
// temporary folder and its output's. Every file it makes, reads, renames or
// removes is named within one of them, never by a full path again, and the
// files it makes are written through the descriptors that made them.
#include <optional>
#include <string>

#include "engine/Crypter.h"
#include "operations/ItemContext.h"
#include "operations/Naming.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/Folder.h"

namespace operations {

// An item into its sealed container: the checks before any file is made, its
// names and the answer for a taken output name, the archive, the container
// (encrypted, sealed, within the limit), its placement, and last the original.
class ItemEncryption {
  public:
    ItemEncryption(const ItemContext& context, const std::string& item);
    // The original as archiving read it is let go however the item ends; if
    // it was deleted, freeing its blocks is not waited for.
    ~ItemEncryption();
    ItemEncryption(const ItemEncryption&) = delete;
    ItemEncryption& operator=(const ItemEncryption&) = delete;

    ItemOutcome Run();

  private:
    // Up to the archive within the size limit; then the container, placed.
    ItemOutcome Prepare();
    ItemOutcome Complete();
    ItemOutcome CheckPlace();
    ItemOutcome CheckItem();
    ItemOutcome NameOutputs();
    ItemOutcome HoldOutputFolder();
    ItemOutcome ReserveTemporaries();
    ItemOutcome Archive();
    ItemOutcome WithinLimit(bool sealedAlready);
    // The archive encrypted into the reserved container.
    bool Encrypt();
    bool Seal();
    ItemOutcome AnswerStillFree();
    // Puts the sealed container at the placement; true once it lies there.
    bool Place(bool& durable);
    void DropTemporaries();
    void DeleteOriginal();
    // The item fails before anything was made, for the reason given.
    ItemOutcome FailHere(const platform::Failure& why, ItemStart start);

    const ItemContext ctx_;
    const std::string& item_;
    const std::string itemName_;
    std::string tempFolder_;  // empty: room beside the item
    bool room_ = false;
    platform::FileInfo info_;
    EncryptNames names_;
    OutputPlacement placement_;
    platform::FileId containerId_;
    // The folders the item holds, and the files it keeps open.
    platform::Folder folder_;        // the item's own
    platform::Folder tempHeld_;      // where the archive goes when there is no room
    platform::Folder outputFolder_;  // where the container goes
    std::string archiveName_;        // in tempHeld_ or folder_
    std::string containerName_;      // in folder_
    platform::File source_;          // the item, as read for its checks and its archive
    platform::File archive_;         // the temporary archive
    platform::File container_;       // the reserved temporary container
    // Why sealing or placing failed, when a call said so.
    std::optional<platform::Failure> sealFailure_;
    platform::Failure placeFailure_;
};

// A container back into its file: the checks before it is opened, its
// verification on the held descriptor, the decryption, the unpacking under a
// temporary name, and the verdict with the container's deletion.
class ItemDecryption {
  public:
    ItemDecryption(const ItemContext& context, const std::string& container);
    // Closes the held container when the item ends, however it ends. A
    // deleted container's blocks are freed by that close: not waited for.
    ~ItemDecryption();
    ItemDecryption(const ItemDecryption&) = delete;
    ItemDecryption& operator=(const ItemDecryption&) = delete;

    ItemOutcome Run();

  private:
    // What the unpacking came to.
    struct Unpacking {
        bool unpacked = false;
        bool declined = false;  // the answer names a file the job uses
    };
    // The crypter's progress as the job gives it, remembering that a taken
    // restored name was asked about.
    class AskingProgress : public ProgressSink, public ExistingOutputResolver {
      public:
        explicit AskingProgress(ProgressSink& job) : job_(job) {}
        void ShowCryptProgress(int percent) override { job_.ShowCryptProgress(percent); }
        void PassChunkGate() override { job_.PassChunkGate(); }
        ExistingOutputResolver* OutputResolver() override { return this; }
        std::string ResolveExistingOutput(const std::string& tentativePath) override;
        bool asked = false;

      private:
        ProgressSink& job_;
    };

    ItemOutcome CheckPlace();
    ItemOutcome CheckSize();
    ItemOutcome CheckFormat();
    ItemOutcome Verify();
    ItemOutcome Decrypt();
    ItemOutcome CheckRestoredName();
    Unpacking Unpack();
    Unpacking Extract(const std::string& extracting, bool replace);
    ItemOutcome Verdict(const Unpacking& unpacking);
    void DeleteContainer();
    void InsertRow();
    // Why the held container failed its trailer check (`verified`).
    std::optional<platform::Failure> VerifyFailure(int verified) const;

    const ItemContext ctx_;
    const std::string& container_;
    const std::string containerName_;
    bool room_ = false;
    std::string tempFolder_;
    platform::FileInfo info_;  // the held container's
    // The container, open from its verification until the item ends: its
    // checks, its mode and its deletion go by this descriptor, never by its
    // name alone.
    platform::File held_;
    AskingProgress progress_;
    // The folders the item holds, and what the decryption made.
    platform::Folder folder_;    // the container's own
    platform::Folder tempHeld_;  // where the decrypted file goes when there is no room
    engine::DecryptedFile decrypted_;
    std::string decryptedPath_;
    std::string restored_;
};

}  // namespace operations
