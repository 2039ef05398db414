/*
 * Routes message boxes through a queue of scripted answers before any window opens. Dispatch, once
 * installed as the platform handler, takes a scripted answer first. With no application it falls
 * back to a default answer. On the GUI thread it shows a Qt box directly; from any other thread it
 * blocks on a call to the GUI thread. ShowMessageBoxOver follows the same script path but opens
 * over a given owner, and ConfigureMessageBox builds every box's caption, icon, buttons and spoken
 * names.
 */
#include "ui/MessageBoxService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include "AnswerScript.h"
#include "ui/Language.h"

namespace ui {

namespace {

constexpr int kLabelHeadroom = 2;

using Script = AnswerScript<platform::MessageAnswer, ScriptedMessage>;

// One script shared by every caller in this file, built on first use; queueing, counting, logging
// and resetting all reach it through here.
Script& TheScript() {
    static Script script;
    return script;
}

bool TakeScriptedAnswer(const std::string& text, const std::string& caption,
                        platform::MessageKind kind, platform::MessageAnswer& answer) {
    return TheScript().Take({text, caption, kind}, answer);
}

// A Question falls back to No, so an unanswered question never counts as a yes; every other kind
// falls back to Ok.
platform::MessageAnswer DefaultAnswer(platform::MessageKind kind) {
    return kind == platform::MessageKind::Question ? platform::MessageAnswer::No
                                                   : platform::MessageAnswer::Ok;
}

platform::MessageAnswer Dispatch(const std::string& text, const std::string& givenCaption,
                                 platform::MessageKind kind) {
    // The empty caption is replaced before the script is consulted, so the script sees the caption
    // the box would show.
    const std::string caption = givenCaption.empty() ? std::string("Korvane") : givenCaption;
    platform::MessageAnswer answer;
    if (TakeScriptedAnswer(text, caption, kind, answer))
        return answer;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return DefaultAnswer(kind);
    if (QThread::currentThread() == app->thread())
        return ShowQtMessageBox(text, caption, kind);
    // Windows belong to the GUI thread: the asking thread waits for the answer.
    answer = DefaultAnswer(kind);
    // Capturing by reference relies on BlockingQueuedConnection: this thread waits until the
    // lambda has run on the GUI thread.
    QMetaObject::invokeMethod(
        app, [&] { answer = ShowQtMessageBox(text, caption, kind); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace

void ConfigureMessageBox(QMessageBox& box, const std::string& text, const std::string& caption,
                         platform::MessageKind kind) {
    // Repeats the caption default because ConfigureMessageBox can be called without going through
    // Dispatch.
    box.setWindowTitle(QString::fromStdString(caption.empty() ? std::string("Korvane") : caption));
    box.setText(QString::fromStdString(text));
    // Devanagari vowel signs rise above the font's ascent: room above the
    // first line keeps them whole.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setContentsMargins(0, kLabelHeadroom, 0, 0);
    switch (kind) {
        case platform::MessageKind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case platform::MessageKind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case platform::MessageKind::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case platform::MessageKind::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case platform::MessageKind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    // Enter picks Yes and Escape picks No on a question; other kinds have only Ok, which both keys
    // choose.
    if (kind == platform::MessageKind::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    // The buttons in the chosen language (Qt has no Hindi of its own), and
    // the icon named for a screen reader, which cannot see it.
    const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {
        {QMessageBox::Yes, "IDS_BUTTON_YES"},
        {QMessageBox::No, "IDS_BUTTON_NO"},
        {QMessageBox::Ok, "IDS_BUTTON_OK"}};
    // box.button gives null for a button the box lacks, so Ok is skipped on questions and Yes and
    // No on the rest; the button's current text goes in as the fallback.
    for (const auto& [which, key] : buttons) {
        if (QAbstractButton* button = box.button(which))
            button->setText(TextOr(key, button->text()));
    }
    // Plain keeps a null key, which clears the icon label's accessible name instead of naming an
    // absent icon.
    const char* iconKey = nullptr;
    switch (kind) {
        case platform::MessageKind::Warning:
            iconKey = "IDS_ICON_WARNING";
            break;
        case platform::MessageKind::Error:
            iconKey = "IDS_ICON_ERROR";
            break;
        case platform::MessageKind::Information:
            iconKey = "IDS_ICON_INFORMATION";
            break;
        case platform::MessageKind::Question:
            iconKey = "IDS_ICON_QUESTION";
            break;
        case platform::MessageKind::Plain:
            break;
    }
    if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(iconKey ? TextOr(iconKey, QString()) : QString());
    // The job's plain boxes are captioned with the product's name in one word
    // (the home page's lookup title): spoken, it is the name in words.
    if (box.windowTitle() == QLatin1String("KorvaneCrypt"))
        box.setAccessibleName(TextOr("IDS_PRODUCT_NAME", QString()));
}

platform::MessageAnswer ShowQtMessageBox(const std::string& text, const std::string& caption,
                                         platform::MessageKind kind, QWidget* owner) {
    // With no owner the box parents to the active window, which may be none.
    QMessageBox box(owner ? owner : QApplication::activeWindow());
    ConfigureMessageBox(box, text, caption, kind);
    if (kind == platform::MessageKind::Question) {
        // Any result other than Yes, including Escape or closing the window, becomes No.
        return box.exec() == QMessageBox::Yes ? platform::MessageAnswer::Yes
                                              : platform::MessageAnswer::No;
    }
    // Non-questions report Ok however the box was closed.
    box.exec();
    return platform::MessageAnswer::Ok;
}

platform::MessageAnswer ShowMessageBoxOver(QWidget* owner, const std::string& text,
                                           const std::string& givenCaption,
                                           platform::MessageKind kind) {
    const std::string caption = givenCaption.empty() ? std::string("Korvane") : givenCaption;
    platform::MessageAnswer answer;
    if (TakeScriptedAnswer(text, caption, kind, answer))
        return answer;
    // Unlike Dispatch there is no thread hop: a widget owner means this runs on the GUI thread.
    return ShowQtMessageBox(text, caption, kind, owner);
}

void InstallMessageBoxService() {
    // Until this runs, platform message boxes do not come through Dispatch or the script.
    platform::SetMessageBoxHandler(&Dispatch);
}

void QueueMessageBoxAnswer(platform::MessageAnswer answer) {
    TheScript().Queue(answer);
}

std::size_t PendingMessageBoxAnswers() {
    return TheScript().Pending();
}

std::vector<ScriptedMessage> ScriptedMessages() {
    return TheScript().Answered();
}

void ResetMessageBoxScript() {
    TheScript().Reset();
}

}  // namespace ui
