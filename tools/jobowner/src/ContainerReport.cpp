/*
 * Reports on containers without running a job: a line or JSON object per tested container, a
 * summary through the shared job outcome, and a readable or JSON description of one container's
 * facts. TestReport turns each test into the statuses a decryption job would send, so failure
 * reasons and the summary are the job's own, and keeps per item what it restores to and why it
 * failed, in the order of the outcome's items. InfoText and InfoJson walk the facts in one order
 * and stop at the first fact that keeps the rest from being known.
 */
#include "jobowner/ContainerReport.h"

#include <iostream>

#include "engine/Checksum.h"
#include "engine/ContainerCheck.h"
#include "jobowner/FailureReason.h"
#include "jobowner/ItemResults.h"
#include "jobowner/Json.h"
#include "jobowner/Output.h"
#include "jobowner/SilentCommand.h"
#include "jobowner/StatusText.h"
#include "platform/Text.h"
#include "support/LangManager.h"
#include "support/Settings.h"

namespace jobowner {

namespace {

void PrintLine(const std::string& line) {
    // std::endl flushes each line, so a reader of standard output sees a result while later
    // containers are still being tested.
    std::cout << line << std::endl;
}

// Singular only for exactly one: "1 byte", but "0 bytes" and "2 bytes".
std::string Bytes(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

const char* FormatWord(int magic) {
    switch (magic) {
        case engine::kMagicCurrent:
            return "current";
        case engine::kMagicOlder:
            return "older";
        default:
            return "none";
    }
}

// The JSON word for the trailer check; kVerifyEmpty gets its own word here, while TrailerText
// shows it as "cannot be read".
const char* TrailerWord(int code) {
    switch (code) {
        case engine::kVerifyOk:
            return "matches";
        case engine::kVerifyEmpty:
            return "empty";
        case engine::kVerifyMismatch:
            return "mismatch";
        default:
            return "unreadable";
    }
}

std::string TrailerText(int code) {
    switch (code) {
        case engine::kVerifyOk:
            return "matches";
        case engine::kVerifyMismatch:
            return "does not match: the container was changed or damaged";
        default:
            return "cannot be read";
    }
}

// A version other than the one in force is shown beside it, with the note that decryption refuses
// it.
std::string VersionText(FormatVersion version, FormatVersion inForce) {
    std::string text = engine::FormatVersionText(version);
    if (version == inForce)
        return text + " (the version in force)";
    return text + " (the version in force is " + engine::FormatVersionText(inForce) +
           ": decryption refuses it)";
}

}  // namespace

FormatVersion VersionInForce() {
    // The program takes its product key from its settings beside it, as
    // korvane-job does here: the two lie in one folder.
    const CKorvaneLangManager settings(true);
    return engine::ConfiguredFormatVersion(
        support::ConfiguredProductKey(settings.GetProductRegistryPath()));
}

// An empty result means accepted; otherwise the first rule broken: empty, a zero character, or
// more than kMaxPasswordUnits UTF-16 units (33 characters are refused, 32 pass).
std::string CheckContainerPassword(std::string_view password) {
    if (password.empty())
        return "the password is empty";
    if (password.find('\0') != std::string_view::npos)
        return "the password contains a zero character";
    if (platform::Utf16Length(password) > kMaxPasswordUnits)
        return "the password is longer than 32 characters, more than a container holds";
    return {};
}

void TestReport::Item(const operations::ContainerTest& test, JobOutcome& outcome) {
    // The statuses a decryption job would send for it, so its words and its
    // count are the job's.
    for (std::size_t i = 0; i < test.statuses.size(); ++i) {
        const bool verdict = i + 1 == test.statuses.size();
        outcome.Observe(ToInt(test.statuses[i]), 1, verdict ? test.verdictText : test.path);
    }
    // restored_ and details_ grow by one per test, in step with outcome.Items(), so ResultJson can
    // pair them by index; a failed test keeps an empty restored path.
    restored_.push_back(test.Passed() ? test.restoredPath : std::string());
    details_.push_back(test.why ? test.why->Reason() : std::string());
    const JobOutcome::Item& item = outcome.Items().back();
    // FailureReason gives an empty reason only for an item that neither failed nor stayed pending,
    // so empty here means the container passed.
    const std::string reason = FailureReason(item, false);
    if (json_) {
        std::string line = "{\"path\":" + JsonString(test.path);
        if (reason.empty()) {
            line += ",\"result\":\"good\",\"stored_name\":" + JsonString(test.storedName) +
                    ",\"restores\":" + JsonString(test.restoredPath) +
                    ",\"size\":" + std::to_string(test.restoredSize.value_or(0));
        } else {
            line += ",\"result\":\"failed\",\"status\":" + std::to_string(item.failureCode) +
                    ",\"name\":" + JsonString(StatusLabel(item.failureCode)) +
                    ",\"reason\":" + JsonString(reason);
            if (!details_.back().empty())
                line += ",\"detail\":" + JsonString(details_.back());
        }
        PrintLine(line + "}");
        return;
    }
    if (reason.empty()) {
        PrintLine("good    " + BecameLine(test.path, test.restoredPath) + " (" +
                  Bytes(test.restoredSize.value_or(0)) + ")");
        return;
    }
    PrintLine("FAILED  " + PrintableText(test.path) + ": " + reason);
    if (!details_.back().empty())
        PrintLine("        why: " + PrintableText(details_.back()));
}

void TestReport::Result(const JobOutcome& outcome) const {
    // No program ran, so the notes hold no log lines and programLog is false: the reasons carry no
    // hint to --verbose.
    if (json_)
        PrintLine(ResultJson(outcome, ItemNotes{{}, restored_, details_, false}));
    else
        PrintLine(outcome.Summary());
}

// A container whose header was never checked can still be good; when it was checked, it must have
// decrypted fully.
bool InfoGood(const operations::ContainerFacts& facts) {
    return !facts.unreadable && facts.magic == engine::kMagicCurrent &&
           facts.trailer == engine::kVerifyOk &&
           (!facts.header || facts.header->code == engine::kDecryptOk);
}

std::string InfoText(const operations::ContainerFacts& facts, FormatVersion inForce) {
    std::string text = PrintableText(facts.path) + "\n";
    const auto line = [&](const std::string& name, const std::string& value) {
        text += "  " + name + ": " + value + "\n";
    };
    if (facts.unreadable) {
        line("cannot be read", facts.unreadable->Reason());
        return text;
    }
    // For the older format nothing after its magic is read, so no further line can be given.
    if (facts.magic == engine::kMagicOlder) {
        line("format", "a container of the older format (nothing else of it is read)");
        return text;
    }
    if (facts.magic != engine::kMagicCurrent) {
        line("format", "not a container of this program");
        return text;
    }
    line("format", "a container of this program");
    line("format version",
         facts.version ? VersionText(*facts.version, inForce) : "cannot be read (cut short)");
    line("data area", facts.dataAreaSize ? Bytes(*facts.dataAreaSize) : "none (cut short)");
    line("trailer", TrailerText(facts.trailer));
    if (!facts.header)
        return text;
    const engine::ContainerCheck& header = *facts.header;
    // A wrong password ends the report: the stored name and size can only be read with the right
    // one.
    if (header.code == engine::kDecryptWrongPassword) {
        line("password", "does not match (the stored name and size need the right one)");
        return text;
    }
    if (!header.passwordMatched) {
        line("header", header.failure ? header.failure->Reason() : "cannot be read");
        return text;
    }
    line("password", "matches");
    // A refused stored name is reported before the header's own code is looked at; an empty stored
    // name is shown as "(too long)".
    if (header.nameRule != engine::StoredNameRule::Accepted) {
        line("stored name", (header.storedName.empty() ? std::string("(too long)")
                                                       : PrintableText(header.storedName)) +
                                ": not restored: " + engine::StoredNameRuleText(header.nameRule));
        return text;
    }
    if (header.code != engine::kDecryptOk) {
        line("header", header.failure ? header.failure->Reason() : "cannot be read");
        return text;
    }
    line("stored name", PrintableText(header.storedName) + " (restored as " +
                            PrintableText(facts.restoredName) + ")");
    if (facts.restoredSize)
        line("restored size", Bytes(*facts.restoredSize));
    else
        line("restored size", "unknown: " + (facts.restoredUnknown ? facts.restoredUnknown->Reason()
                                                                   : std::string("damaged")));
    return text;
}

// Fields appear only as far as they are known: an unreadable container gives only its path and the
// error, a foreign or older one only its format word and file size.
std::string InfoJson(const operations::ContainerFacts& facts, FormatVersion inForce) {
    std::string json = "{\"path\":" + JsonString(facts.path);
    if (facts.unreadable)
        return json + ",\"error\":" + JsonString(facts.unreadable->Reason()) + "}";
    json += std::string(",\"format\":\"") + FormatWord(facts.magic) +
            "\",\"size\":" + std::to_string(facts.size);
    if (facts.magic != engine::kMagicCurrent)
        return json + "}";
    if (facts.version) {
        json += ",\"version\":" + JsonString(engine::FormatVersionText(*facts.version)) +
                ",\"version_in_force\":" + (*facts.version == inForce ? "true" : "false");
    }
    if (facts.dataAreaSize)
        json += ",\"data_area\":" + std::to_string(*facts.dataAreaSize);
    json += std::string(",\"trailer\":\"") + TrailerWord(facts.trailer) + "\"";
    if (!facts.header)
        return json + "}";
    const engine::ContainerCheck& header = *facts.header;
    if (header.code == engine::kDecryptWrongPassword)
        return json + ",\"password\":\"wrong\"}";
    if (!header.passwordMatched)
        return json + ",\"problem\":" +
               JsonString(header.failure ? header.failure->Reason() : "cannot be read") + "}";
    json += ",\"password\":\"matches\"";
    // The stored name is given even when it is refused, so the reader sees which name was refused.
    if (!header.storedName.empty())
        json += ",\"stored_name\":" + JsonString(header.storedName);
    if (header.nameRule != engine::StoredNameRule::Accepted)
        return json +
               ",\"name_refused\":" + JsonString(engine::StoredNameRuleText(header.nameRule)) + "}";
    if (header.code != engine::kDecryptOk)
        return json + ",\"problem\":" +
               JsonString(header.failure ? header.failure->Reason() : "cannot be read") + "}";
    json += ",\"restored_name\":" + JsonString(facts.restoredName);
    // With neither a size nor a recorded reason, the object carries neither restored_size nor
    // problem.
    if (facts.restoredSize)
        json += ",\"restored_size\":" + std::to_string(*facts.restoredSize);
    else if (facts.restoredUnknown)
        json += ",\"problem\":" + JsonString(facts.restoredUnknown->Reason());
    return json + "}";
}

}  // namespace jobowner
