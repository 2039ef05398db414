#pragma once
// How the job owner answers a save-as request (the output name is taken).
#include <functional>
#include <string>

namespace jobowner {

class SaveAsPolicy {
  public:
    enum class Mode { Ask, Decline, Target };

    struct Decision {
        bool ask = false;    // ask the user (Ask mode)
        std::string answer;  // the path to answer with; empty declines
        std::string note;    // why a Target request was declined
    };

    using ExistsFn = std::function<bool(const std::string& path)>;

    // Ask the user on the terminal (decline when there is none).
    static SaveAsPolicy Ask() { return SaveAsPolicy(Mode::Ask, {}, false); }
    static SaveAsPolicy Decline() { return SaveAsPolicy(Mode::Decline, {}, false); }
    // An absolute path. A folder answers every request with FOLDER/<name of
    // the taken path>; a file answers the first request only, later ones are
    // declined. A target that exists already is declined too: answering with
    // it would replace a file nobody chose to lose.
    static SaveAsPolicy Target(std::string path, bool isFolder) {
        return SaveAsPolicy(Mode::Target, std::move(path), isFolder);
    }

    Mode GetMode() const { return mode_; }
    Decision Decide(const std::string& takenPath, const ExistsFn& exists);

  private:
    SaveAsPolicy(Mode mode, std::string target, bool isFolder)
        : mode_(mode), target_(std::move(target)), isFolder_(isFolder) {}

    Mode mode_;
    std::string target_;
    bool isFolder_;
    bool used_ = false;
};

// Whether the text fits the record's text field.
bool FitsRecord(const std::string& text);

}  // namespace jobowner
