/*
 * Gives assistive technology accessible interfaces for three custom controls: skinned buttons,
 * coloured statics and password fields. It also filters every accessibility event so a password
 * field's text changes carry only mask characters. Install registers the factory and chains the
 * update handler one time. It keeps the handler it replaced, and Deliver passes events on to that
 * handler. SetCellText keeps a table cell's spoken text in step with its shown text and announces
 * the change while accessibility is active.
 */
#include "ui/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <mutex>

#include "ui/ColorStatic.h"
#include "ui/PasswordField.h"
#include "ui/SkinButton.h"

namespace ui::a11y {

namespace {

// ---- Skinned buttons: push button, check box or radio by their kind ----

class SkinButtonAccessible : public QAccessibleWidget {
  public:
    // The role passed here comes from the kind at construction; role() reads the kind again on
    // each call, so a later kind change is still reported.
    explicit SkinButtonAccessible(CxSkinButton* button)
        : QAccessibleWidget(button, RoleOf(button->GetKind())) {}

    // Push button is also the result for any kind value outside the three listed.
    static QAccessible::Role RoleOf(CxSkinButton::Kind kind) {
        switch (kind) {
            case CxSkinButton::Kind::CheckBox:
                return QAccessible::CheckBox;
            case CxSkinButton::Kind::Radio:
                return QAccessible::RadioButton;
            case CxSkinButton::Kind::PushButton:
                break;
        }
        return QAccessible::PushButton;
    }

    CxSkinButton* Button() const { return static_cast<CxSkinButton*>(widget()); }

    QAccessible::Role role() const override { return RoleOf(Button()->GetKind()); }

    // Only check boxes and radios are marked checkable, with the checked flag taken from GetCheck;
    // pressed and default come from the button for every kind.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        const CxSkinButton* button = Button();
        if (button->GetKind() != CxSkinButton::Kind::PushButton) {
            state.checkable = true;
            state.checked = button->GetCheck();
        }
        state.pressed = button->isDown();
        state.defaultButton = button->isDefault();
        return state;
    }

    QString text(QAccessible::Text t) const override {
        // The caption, else an explicit name or a buddy label (the base class
        // looks at both); never the caption's drawn, elided form.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            QString caption = Button()->text();
            // Drops mnemonic markers, so "&Open" is spoken as "Open".
            caption.remove(QLatin1Char('&'));
            if (!caption.isEmpty())
                return caption;
        }
        return QAccessibleWidget::text(t);
    }

    // A disabled button offers no press or toggle action; a check box offers toggle, while radios
    // and push buttons offer press.
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << (Button()->GetKind() == CxSkinButton::Kind::CheckBox ? toggleAction()
                                                                          : pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    // Both action names end in Activate whatever the kind, and nothing happens while the widget is
    // disabled.
    void doAction(const QString& action) override {
        if (!widget()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            Button()->Activate();
        else
            QAccessibleWidget::doAction(action);
    }

    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction() || action == toggleAction())
            return {QStringLiteral("Space"), QStringLiteral("Return")};
        return QAccessibleWidget::keyBindingsForAction(action);
    }
};

// ---- Coloured statics: counters, captions, titles ----

class StaticAccessible : public QAccessibleWidget {
  public:
    explicit StaticAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QLabel* Label() const { return static_cast<QLabel*>(widget()); }

    // Without an explicit name, the label's text is spoken trimmed through Spoken, so padding
    // spaces around a counter are not read.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Spoken(Label()->text());
        return QAccessibleWidget::text(t);
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto relations = QAccessibleWidget::relations(match);
        // When asked for Labelled and the label has a buddy, that buddy is added to the base
        // class's relations.
        if ((match & QAccessible::Labelled) && Label()->buddy()) {
            if (QAccessibleInterface* buddy =
                    QAccessible::queryAccessibleInterface(Label()->buddy()))
                relations.append({buddy, QAccessible::Labelled});
        }
        return relations;
    }
};

// ---- Password fields: masked text only ----

class PasswordFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit PasswordFieldAccessible(PasswordField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    PasswordField* Field() const { return static_cast<PasswordField*>(widget()); }

    // Exposing the text interface makes readers query this object's masked text methods.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !Field()->isReadOnly();
        state.readOnly = Field()->isReadOnly();
        state.passwordEdit = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text t) const override {
        // The value is one mask character per typed one: five typed characters give Masked(5).
        if (t == QAccessible::Value)
            return Field()->Masked(Field()->text().size());
        return QAccessibleWidget::text(t);
    }

    // Text interface: the field as it is drawn, one mask character for each
    // one typed.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // Offsets are those of the typed text, and they match the drawn mask because each
        // character has exactly one mask character.
        if (selectionIndex != 0 || !Field()->hasSelectedText())
            return;
        *startOffset = Field()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(Field()->selectionLength());
    }
    int selectionCount() const override { return Field()->hasSelectedText() ? 1 : 0; }
    // Only one selection exists, so adding a selection replaces it.
    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0)
            Field()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        // Converts the end offset to a length: a selection from 2 to 5 becomes setSelection(2, 3).
        if (selectionIndex == 0)
            Field()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Field()->cursorPosition(); }
    void setCursorPosition(int position) override { Field()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        const int count = characterCount();
        // With 4 characters, a start of -3 becomes 0 and an end of -1 becomes 4, giving Masked(4);
        // an end before the start gives an empty string.
        startOffset = std::clamp(startOffset, 0, count);
        endOffset = endOffset < 0 ? count : std::clamp(endOffset, startOffset, count);
        return Field()->Masked(endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Field()->text().size()); }
    // No character geometry or attributes are reported for the field.
    QRect characterRect(int /*offset*/) const override { return QRect(); }
    int offsetAtPoint(const QPoint& /*point*/) const override { return -1; }
    void scrollToSubstring(int /*startIndex*/, int /*endIndex*/) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

// The class name is compared exactly, and nullptr is returned for anything else, leaving those
// objects to Qt's other factories and defaults.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(PasswordField::staticMetaObject.className()))
        return new PasswordFieldAccessible(static_cast<PasswordField*>(object));
    if (className == QLatin1String(CxSkinButton::staticMetaObject.className()))
        return new SkinButtonAccessible(static_cast<CxSkinButton*>(object));
    if (className == QLatin1String(CColorStatic::staticMetaObject.className()))
        return new StaticAccessible(static_cast<QLabel*>(object));
    return nullptr;
}

// ---- The filter on every accessibility event ----

QAccessible::UpdateHandler previousHandler = nullptr;

// Declared ahead of its definition because Deliver has to reinstall it.
void Filter(QAccessibleEvent* event);

// Hands an event on to whoever would have had it without the filter.
void Deliver(QAccessibleEvent* event) {
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // The platform's bridge is reached through updateAccessibility with no
    // handler installed; a table's model change was already applied by the
    // outer call and must not be applied twice (the bridge ignores it).
    if (event->type() == QAccessible::TableModelChanged)
        return;
    // Removing the handler makes this call take Qt's default route instead of re-entering Filter;
    // Filter is put back right afterwards.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&Filter);
}

// A password field's text events carry what was typed or deleted: they go on
// with mask characters in its place, so a listener learns how many
// characters changed (what a screen reader echoes), never which.
void Filter(QAccessibleEvent* event) {
    auto* field = qobject_cast<PasswordField*>(event->object());
    // Events of any other object pass on unchanged.
    if (!field) {
        Deliver(event);
        return;
    }
    switch (event->type()) {
        case QAccessible::TextInserted: {
            const auto* typed = static_cast<QAccessibleTextInsertEvent*>(event);
            // Keeps the position and cursor of the real insert but replaces the text with a mask
            // of the same length.
            QAccessibleTextInsertEvent masked(field, typed->changePosition(),
                                              field->Masked(typed->textInserted().size()));
            masked.setCursorPosition(typed->cursorPosition());
            Deliver(&masked);
            return;
        }
        case QAccessible::TextRemoved: {
            const auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
            QAccessibleTextRemoveEvent masked(field, removed->changePosition(),
                                              field->Masked(removed->textRemoved().size()));
            masked.setCursorPosition(removed->cursorPosition());
            Deliver(&masked);
            return;
        }
        case QAccessible::TextUpdated: {
            const auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
            // An update carries both a removed and an inserted text, and each is masked to its own
            // length.
            QAccessibleTextUpdateEvent masked(field, updated->changePosition(),
                                              field->Masked(updated->textRemoved().size()),
                                              field->Masked(updated->textInserted().size()));
            masked.setCursorPosition(updated->cursorPosition());
            Deliver(&masked);
            return;
        }
        default:
            Deliver(event);
            return;
    }
}

}  // namespace

void Install() {
    static std::once_flag once;
    // A second install would return Filter as the previous handler, and Deliver would then call
    // Filter forever; call_once keeps that from happening when many controls call Install.
    std::call_once(once, [] {
        QAccessible::installFactory(&Factory);
        previousHandler = QAccessible::installUpdateHandler(&Filter);
    });
}

QString Spoken(const QString& text) {
    // Trims leading and trailing white space: "  12 " becomes "12".
    return text.trimmed();
}

void SetCellText(QTableWidget& table, QTableWidgetItem& item, const QString& text) {
    item.setText(text);
    // The accessible text is stored on the item even when accessibility is off, so it is ready
    // once a reader starts.
    item.setData(Qt::AccessibleTextRole, Spoken(text));
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&table);
    QAccessibleTableInterface* cells = list ? list->tableInterface() : nullptr;
    // A table without a table interface gets its text set but no announcement.
    if (!cells)
        return;
    if (QAccessibleInterface* cell = cells->cellAt(item.row(), item.column())) {
        // Only NameChanged is sent, and only for a cell the table interface can find at the item's
        // row and column.
        QAccessibleEvent changed(cell, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

}  // namespace ui::a11y
