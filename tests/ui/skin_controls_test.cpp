// Skinned buttons and coloured statics.
#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "ui/ColorStatic.h"
#include "ui/ControlId.h"
#include "ui/Fonts.h"
#include "ui/PasswordField.h"
#include "ui/Resources.h"
#include "ui/SkinButton.h"
#include "ui/TextFit.h"

using Kind = CxSkinButton::Kind;
using Look = CxSkinButton::Look;

namespace {

// Builds a 57×21 push button at (10,10) in its parent. The fourth LoadSkinBitmaps argument fills
// the disabled slot, as the disabled test checks. The three text colours differ only in their red
// channel, so pixel counts of pure black pick out the first colour alone.
CxSkinButton* MakePush(QWidget* parent, const QString& text = QString()) {
    auto* button = new CxSkinButton(text, parent);
    button->setGeometry(10, 10, 57, 21);
    button->LoadSkinBitmaps(148, 148, 149, 148, 0);
    button->SetTextColors(QColor(0, 0, 0), QColor(1, 0, 0), QColor(1, 0, 0));
    return button;
}

// Matches on rgb() alone, so alpha is ignored. A pixel counts only on an exact colour match, which
// is why the tests that count pixels turn antialiasing off.
int CountPixels(const QImage& image, const QColor& color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == color.rgb())
                ++count;
    return count;
}

}  // namespace

// init and cleanup run around every test slot, so each test gets a fresh sandbox and a fresh
// 300×200 parent for the widgets it creates.
class SkinControlsTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    // Widgets created with `new` and this parent are deleted along with it when cleanup resets it.
    std::unique_ptr<QWidget> parent_;

  private slots:
    void init() {
        sandbox_ = uitest::NewSandbox(false);
        parent_ = std::make_unique<QWidget>();
        parent_->resize(300, 200);
    }
    void cleanup() {
        // The parent and its child widgets are destroyed before the sandbox, the reverse of the
        // order init creates them in.
        parent_.reset();
        sandbox_.reset();
    }

    // Radios uncheck each other only when they share both a parent and a group number. `file` and
    // `folder` share the default group. `otherGroup` is moved to group 1, and `otherParent` lives
    // under another widget.
    void checkingRadioUnchecksItsGroupOnly() {
        auto* file = new CxSkinButton(parent_.get(), Kind::Radio);
        auto* folder = new CxSkinButton(parent_.get(), Kind::Radio);
        auto* otherGroup = new CxSkinButton(parent_.get(), Kind::Radio);
        otherGroup->SetGroup(1);
        QWidget elsewhere;
        auto* otherParent = new CxSkinButton(&elsewhere, Kind::Radio);
        // These two are checked first, so the later checks prove that checking `folder` left them
        // alone.
        otherGroup->SetCheck(true);
        otherParent->SetCheck(true);

        file->SetCheck(true);
        // Checking `folder` unchecks `file`, its sibling in the same group.
        folder->SetCheck(true);
        QVERIFY(!file->GetCheck());
        QVERIFY(folder->GetCheck());
        QVERIFY(otherGroup->GetCheck());
        QVERIFY(otherParent->GetCheck());
        // A checked radio draws the Down look, an unchecked one Normal.
        QCOMPARE(file->CurrentLook(), Look::Normal);
        QCOMPARE(folder->CurrentLook(), Look::Down);

        // A click on the unchecked radio checks it before the click is reported.
        bool checkedAtClick = false;
        // The lambda records the check state while `clicked` is being emitted, not after the click
        // handling returns.
        connect(file, &QAbstractButton::clicked, [&] { checkedAtClick = file->GetCheck(); });
        // The button is sized so the click point (10,10) falls inside it.
        file->setGeometry(0, 0, 21, 20);
        QTest::mouseClick(file, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(checkedAtClick);
        // Checking `file` through the click unchecks `folder` again.
        QVERIFY(!folder->GetCheck());
    }

    void pushButtonRefusesCheckAndSpaceTogglesCheckBox() {
        CxSkinButton* push = MakePush(parent_.get(), "Start");
        // A push button ignores SetCheck: it stays unchecked and keeps the Normal look.
        push->SetCheck(true);
        QVERIFY(!push->GetCheck());
        QCOMPARE(push->CurrentLook(), Look::Normal);

        auto* box = new CxSkinButton(parent_.get(), Kind::CheckBox);
        // On a check box, each Space press toggles the check.
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->GetCheck());
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->GetCheck());

        auto* radio = new CxSkinButton(parent_.get(), Kind::Radio);
        // Two Space presses in a row still leave the radio checked.
        QTest::keyClick(radio, Qt::Key_Space);
        QTest::keyClick(radio, Qt::Key_Space);
        QVERIFY(radio->GetCheck());  // Space checks a radio, never unchecks it
    }

    // Both rows must end with a disabled slot equal to bitmap 148: one names 148 directly, the
    // other passes 0 and falls back to the normal bitmap.
    void disabledPushDrawsNormalBitmapWithGreyText_data() {
        QTest::addColumn<int>("disabledSlot");
        QTest::newRow("disabled slot repeats 148") << 148;
        QTest::newRow("empty disabled slot falls back to normal") << 0;
    }
    void disabledPushDrawsNormalBitmapWithGreyText() {
        QFETCH(int, disabledSlot);
        // The caption is bold at 14 px with no antialiasing, so it draws more than ten pixels of
        // exactly the text colour.
        auto* start = new CxSkinButton("IIII", parent_.get());
        start->setGeometry(0, 0, 57, 21);
        QFont font = start->font();
        font.setPixelSize(14);
        font.setBold(true);
        font.setStyleStrategy(QFont::NoAntialias);  // exact text colour in the pixels
        start->setFont(font);
        // Loading succeeds even when the disabled slot is 0.
        QVERIFY(start->LoadSkinBitmaps(148, 148, 149, disabledSlot, 0));
        start->SetTextColors(QColor(0, 0, 0), QColor(1, 0, 0), QColor(1, 0, 0));
        start->setEnabled(false);

        QCOMPARE(start->CurrentLook(), Look::Disabled);
        // A disabled button draws its caption in fixed grey (150,150,150), whatever the three
        // colours set below.
        QCOMPARE(start->CurrentTextColor(), QColor(150, 150, 150));
        const QImage normal = ui::LoadBitmapResource(148).toImage();
        // The disabled slot holds the same image as bitmap 148 loaded directly.
        QCOMPARE(start->Bitmap(CxSkinButton::kDisabled).toImage(), normal);

        const QImage shot = start->grab().toImage();
        // The caption is drawn only in grey: some grey pixels and not a single black one.
        QVERIFY(CountPixels(shot, QColor(150, 150, 150)) > 10);
        QCOMPARE(CountPixels(shot, QColor(0, 0, 0)), 0);
        // Outside the caption the picture is bitmap 148.
        QCOMPARE(shot.pixelColor(4, 10).rgb(), normal.pixelColor(4, 10).rgb());

        // Once re-enabled, the caption switches back to black and no grey is left.
        start->setEnabled(true);
        const QImage enabled = start->grab().toImage();
        QVERIFY(CountPixels(enabled, QColor(0, 0, 0)) > 10);
        QCOMPARE(CountPixels(enabled, QColor(150, 150, 150)), 0);
    }

    void dragOffShowsNormalBackShowsPressedReleaseOutsideNoClick() {
        CxSkinButton* button = MakePush(parent_.get(), "Browse");
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        // The enter event is sent straight to the button, with local, scene and global positions,
        // so no real cursor is needed.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(button->mapToGlobal(QPoint(5, 5))));
        QApplication::sendEvent(button, &enter);
        QCOMPARE(button->CurrentLook(), Look::Over);

        // Both points are in button coordinates. (120,80) lies beyond the 57×21 button.
        const QPoint inside(20, 10), outside(120, 80);
        uitest::SendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(button->CurrentLook(), Look::Down);
        // Pressing the button clears the hover state as well as showing Down.
        QVERIFY(!button->IsHovering());
        // While the button is held, moving off it shows Normal and moving back shows Down again.
        uitest::SendMouse(button, QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(button->CurrentLook(), Look::Normal);
        uitest::SendMouse(button, QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(button->CurrentLook(), Look::Down);
        uitest::SendMouse(button, QEvent::MouseMove, outside, Qt::NoButton, Qt::LeftButton);
        // A release outside the button emits no click and leaves the Normal look.
        uitest::SendMouse(button, QEvent::MouseButtonRelease, outside, Qt::LeftButton,
                          Qt::NoButton);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(button->CurrentLook(), Look::Normal);

        // Released over the button: one click.
        uitest::SendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
        // A press and release both inside emit exactly one click.
        uitest::SendMouse(button, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(clicks.count(), 1);

        // A radio pressed, dragged off and released outside stays unchecked.
        auto* radio = new CxSkinButton(parent_.get(), Kind::Radio);
        // The radio is 21×20, so (60,60) is outside it.
        radio->setGeometry(100, 100, 21, 20);
        QSignalSpy radioClicks(radio, &QAbstractButton::clicked);
        uitest::SendMouse(radio, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton,
                          Qt::LeftButton);
        uitest::SendMouse(radio, QEvent::MouseMove, QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
        uitest::SendMouse(radio, QEvent::MouseButtonRelease, QPoint(60, 60), Qt::LeftButton,
                          Qt::NoButton);
        // The release outside neither checks the radio nor emits a click.
        QVERIFY(!radio->GetCheck());
        QCOMPARE(radioClicks.count(), 0);
    }

    void pressedCaptionMovesOnePixel() {
        auto* button = new CxSkinButton(parent_.get());
        // The existing comment covers the background. Antialiasing is off so the caption's pixels
        // are exactly black.
        button->setGeometry(0, 0, 57, 21);  // no bitmaps: button-face fill
        button->setText("I");
        QFont font = button->font();
        font.setPixelSize(14);
        font.setStyleStrategy(QFont::NoAntialias);
        button->setFont(font);
        // All three colours are black, so the caption is found the same way in every state.
        button->SetTextColors(QColor(0, 0, 0), QColor(0, 0, 0), QColor(0, 0, 0));
        // Returns the smallest rectangle around the pure black pixels. Uniting with the initial
        // null QRect yields the first pixel's rectangle, and the result stays empty if no pixel is
        // black.
        auto bounds = [](const QImage& image) {
            QRect r;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y).rgb() == QColor(0, 0, 0).rgb())
                        r = r.united(QRect(x, y, 1, 1));
            return r;
        };
        const QRect up = bounds(button->grab().toImage());
        // setDown(true) draws the pressed state without any mouse events.
        button->setDown(true);
        const QRect down = bounds(button->grab().toImage());
        QVERIFY(!up.isEmpty());
        // Pressed, the caption's top-left corner moves exactly one pixel right and one down.
        QCOMPARE(down.topLeft(), up.topLeft() + QPoint(1, 1));
    }

    void failedBitmapLeavesFollowingSlotsEmpty() {
        auto* button = new CxSkinButton(parent_.get());
        // The second id does not load, so the call returns false. The normal slot from 139 has
        // already loaded, and every slot after the failure stays null, even though 140 and 139
        // load elsewhere.
        QVERIFY(!button->LoadSkinBitmaps(139, 9999, 140, 139, 140));
        QVERIFY(!button->Bitmap(CxSkinButton::kNormal).isNull());
        for (auto slot : {CxSkinButton::kDown, CxSkinButton::kOver, CxSkinButton::kDisabled,
                          CxSkinButton::kFocus})
            QVERIFY(button->Bitmap(slot).isNull());
        // The one bitmap that did load keeps its own 22×21 size.
        QCOMPARE(button->Bitmap(CxSkinButton::kNormal).size(), QSize(22, 21));
    }

    void colorStaticColoursAndTransparency() {
        // The parent fills itself with red, so a transparent static shows red through it.
        parent_->setAutoFillBackground(true);
        QPalette pal = parent_->palette();
        pal.setColor(QPalette::Window, QColor(200, 0, 0));
        parent_->setPalette(pal);
        auto* counter = new CColorStatic(parent_.get());
        // FindControl finds the static by the id given here, and ControlId reads the id back.
        ui::SetControlId(counter, 1017);
        counter->setGeometry(20, 20, 40, 20);
        counter->SetBkColor(QColor(251, 252, 254));
        counter->SetTextColor(QColor(255, 255, 255));
        QCOMPARE(ui::FindControl<CColorStatic>(parent_.get(), 1017), counter);
        QCOMPARE(ui::ControlId(counter), 1017);
        // SetTextColor goes into the palette's WindowText role.
        QCOMPARE(counter->palette().color(QPalette::WindowText), QColor(255, 255, 255));

        // Grabbing the parent over the static's rectangle captures whichever is drawn there: the
        // static's own fill or the parent's background.
        const QImage opaque = parent_->grab(QRect(20, 20, 40, 20)).toImage();
        QCOMPARE(opaque.pixelColor(1, 1), QColor(251, 252, 254));
        counter->SetTransparent(true);
        const QImage clear = parent_->grab(QRect(20, 20, 40, 20)).toImage();
        QCOMPARE(clear.pixelColor(1, 1), QColor(200, 0, 0));
    }

    // One line; else two lines where the language allows a break; else
    // smaller, down to the 8 pt floor; else an ellipsis, never a silent cut.
    void captionLayout_data() {
        QTest::addColumn<QString>("caption");
        // `lines`: the expected line count. `smaller`: laid out below the font's point size.
        // `whole`: the caption was not cut.
        QTest::addColumn<QFont>("font");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("smaller");
        QTest::addColumn<bool>("whole");
        const QRect push(2, 0, 54, 21);  // a 58-pixel push button
        const QFont app = ui::fonts::ApplicationFont();
        const QFont large = ui::fonts::ProductFontByCell(25);
        QTest::newRow("fits") << "Stop" << app << push << 1 << false << true;
        QTest::newRow("a little wide") << "Examinar" << app << push << 1 << true << true;
        QTest::newRow("two lines beside the icon")
            << QString::fromUtf8("Dateien verschl\u00fcsseln") << large
            << ui::res::kBigButtonCaption << 2 << false << true;
        // Even at the floor size the word is too wide for the push area, so it stays one line, is
        // smaller and is cut.
        QTest::newRow("too long at the floor")
            << QString::fromUtf8("Verschl\u00fcsseln") << app << push << 1 << true << false;
    }
    void captionLayout() {
        QFETCH(QString, caption);
        QFETCH(QFont, font);
        QFETCH(QRect, area);
        QFETCH(int, lines);
        QFETCH(bool, smaller);
        QFETCH(bool, whole);
        const ui::text::Caption laid = ui::text::LayOutCaption(font, caption, area, 2);
        QCOMPARE(laid.whole, whole);
        // Lines are counted as the number of '\n' plus one. For example, "Dateien\nverschlüsseln"
        // counts 2.
        QCOMPARE(laid.run.text.count(QLatin1Char('\n')) + 1, lines);
        QCOMPARE(ui::text::PointSize(laid.run.font) < ui::text::PointSize(font), smaller);
        // However the caption is laid out, its font never goes below the floor.
        QVERIFY(ui::text::PointSize(laid.run.font) >= ui::text::kFloorPoints);
        if (whole) {
            QVERIFY(ui::text::Fits(laid.run));
            // Joining the lines with spaces gives back the caption, so in these rows a line break
            // only ever replaces a space.
            QCOMPARE(laid.run.text.split(QLatin1Char('\n')).join(QLatin1Char(' ')), caption);
        } else {
            // A cut caption ends in U+2026, the horizontal ellipsis.
            QVERIFY(laid.run.text.endsWith(QChar(0x2026)));
        }
    }

    void cutCaptionCarriesTheWholeTextInItsToolTip() {
        CxSkinButton* button = MakePush(parent_.get(), QString::fromUtf8("Verschl\u00fcsseln"));
        button->setFont(ui::fonts::ApplicationFont());
        // grab() paints the button, and the test reads the tooltip after that paint.
        button->grab();
        QCOMPARE(button->toolTip(), button->text());
        button->setText(QStringLiteral("Stop"));
        button->grab();
        // Once the caption fits, the tooltip is empty again.
        QVERIFY(button->toolTip().isEmpty());
    }

    void colouredStaticDrawsALongTextSmaller() {
        auto* title = new CColorStatic(parent_.get());
        title->setGeometry(62, 12, 150, 25);
        title->setFont(ui::fonts::ProductFont(18));
        title->setText(QStringLiteral("Password"));
        // "Password" fits at 18 points, so the drawn font is the set font.
        QCOMPARE(title->DrawnFont(), title->font());
        title->setText(QStringLiteral("Mot de passe"));
        const QFont drawn = title->DrawnFont();
        QVERIFY(drawn.pointSizeF() < 18 && drawn.pointSizeF() >= ui::text::kFloorPoints);
        // LabelRun builds the run from the label, and its font is swapped for the drawn one to
        // check that the drawn text fits.
        ui::text::TextRun run = ui::text::LabelRun(*title);
        run.font = drawn;
        QVERIFY(ui::text::Fits(run));
    }

    // What a screen reader learns of the owner-drawn controls: the role of
    // the button's kind, its check state, a press that acts as Space does.
    void accessibleSkinnedButtons_data() {
        // The kind and the role are stored as ints and cast back to their enums in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("checkedAfterPress");
        QTest::newRow("push button")
            << int(CxSkinButton::Kind::PushButton) << int(QAccessible::PushButton) << false;
        QTest::newRow("check box")
            << int(CxSkinButton::Kind::CheckBox) << int(QAccessible::CheckBox) << true;
        QTest::newRow("radio") << int(CxSkinButton::Kind::Radio) << int(QAccessible::RadioButton)
                               << true;
    }
    void accessibleSkinnedButtons() {
        QFETCH(int, kind);
        QFETCH(int, role);
        QFETCH(bool, checkedAfterPress);
        QWidget window;
        // The name spoken for "&Go" is "Go", without the mnemonic marker.
        auto* button = new CxSkinButton(QStringLiteral("&Go"), &window, CxSkinButton::Kind(kind));
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(button);
        QVERIFY(spoken);
        QCOMPARE(int(spoken->role()), role);
        QCOMPARE(spoken->text(QAccessible::Name), QString("Go"));
        // Only the check box and the radio report as checkable.
        QCOMPARE(bool(spoken->state().checkable), kind != int(CxSkinButton::Kind::PushButton));
        QAccessibleActionInterface* actions = spoken->actionInterface();
        QVERIFY(actions);
        // The first action emits one click, and it checks the button for the check box and the
        // radio but not for the push button.
        actions->doAction(actions->actionNames().front());
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(button->GetCheck(), checkedAfterPress);
        QCOMPARE(bool(spoken->state().checked), checkedAfterPress);
        // Without a caption the name comes from the window (close, Back).
        auto* close = new CxSkinButton(&window);
        // With no caption, the name set on the widget is the one reported.
        close->setAccessibleName(QStringLiteral("Close"));
        QCOMPARE(QAccessible::queryAccessibleInterface(close)->text(QAccessible::Name),
                 QString("Close"));
    }

    // Counters and status texts are spoken without their padding blanks.
    void accessibleColouredStatic() {
        QWidget window;
        auto* counter = new CColorStatic(&window);
        // The blanks around the digit are dropped from the spoken name.
        counter->setText(QStringLiteral(" 3 "));
        QCOMPARE(QAccessible::queryAccessibleInterface(counter)->text(QAccessible::Name),
                 QString("3"));
    }

    // A password field tells how many characters it holds, never which.
    void accessiblePasswordField() {
        QWidget window;
        auto* field = new ui::PasswordField(&window);
        field->setText(QStringLiteral("Qx7#mZ"));
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(field);
        QVERIFY(spoken->state().passwordEdit);
        // Masked(6) gives six mask characters, none of them from the typed text.
        const QString masked = field->Masked(6);
        QCOMPARE(masked.size(), 6);
        QVERIFY(!masked.contains(QLatin1Char('Q')));
        QCOMPARE(spoken->text(QAccessible::Value), masked);
        QAccessibleTextInterface* text = spoken->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 6);
        QCOMPARE(text->text(0, -1), masked);
        // Any range of the text is masked too: offsets 2 to 4 give two mask characters.
        QCOMPARE(text->text(2, 4), field->Masked(2));
        int start = -1, end = -1;
        // The word at offset 1 must not reveal 'x', the character stored there.
        const QString word = text->textAtOffset(1, QAccessible::WordBoundary, &start, &end);
        QVERIFY(!word.contains(QLatin1Char('x')));
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot. The .moc include supplies the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(SkinControlsTest)
#include "skin_controls_test.moc"
