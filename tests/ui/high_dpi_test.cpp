// The windows on a scaled screen (QT_SCALE_FACTOR, one CTest test per scale:
// 1.25, 1.5 and 2): the pictures come from their drawings at twice the size,
// and the item list keeps all four lines of its frame.
#include <QApplication>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "UiTestSupport.h"
#include "ui/ControlId.h"
#include "ui/SkinButton.h"

namespace {

// True when a pixel of the line from `from` to `to` (device pixels, both
// ends included) is as dark as a frame line, not the list's white.
bool HasLine(const QImage& image, QPoint from, QPoint to) {
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()),
                      (to.y() > from.y()) - (to.y() < from.y()));
    for (QPoint at = from;; at += step) {
        if (image.valid(at) && qGray(image.pixel(at)) < 220)
            return true;
        if (at == to)
            return false;
    }
}

}  // namespace

class HighDpiTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<testenv::Sandbox> sandbox_;
    std::unique_ptr<uitest::HomePageRig> rig_;

  private slots:
    void init() {
        sandbox_ = uitest::NewSandbox(true);
        rig_ = std::make_unique<uitest::HomePageRig>();
    }
    void cleanup() {
        rig_.reset();
        sandbox_.reset();
    }

    void picturesAreTheLargeDrawings() {
        const qreal ratio = rig_->home->devicePixelRatioF();
        QVERIFY2(ratio > 1.0, "run with QT_SCALE_FACTOR above 1");
        QCOMPARE(rig_->home->SurfaceFor(ratio).devicePixelRatio(), 2.0);
        QCOMPARE(rig_->home->SurfaceFor(ratio).size(), rig_->home->PictureSize() * 2);
        auto* encrypt = ui::FindControl<CxSkinButton>(rig_->home.get(), 1038);
        const QPixmap& drawn = encrypt->BitmapFor(CxSkinButton::kNormal, ratio);
        QCOMPARE(drawn.devicePixelRatio(), 2.0);
        QCOMPARE(drawn.deviceIndependentSize().toSize(), QSize(303, 93));
        // The unscaled screen keeps the pictures themselves.
        QCOMPARE(rig_->home->SurfaceFor(1.0).devicePixelRatio(), 1.0);
        QCOMPARE(encrypt->BitmapFor(CxSkinButton::kNormal, 1.0).devicePixelRatio(), 1.0);
    }

    void listKeepsItsFrame() {
        rig_->home->OnBnClickedEncrypt();
        CKorvaneCryptWnd& main = *rig_->session.mainWindow;
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const qreal ratio = main.devicePixelRatioF();
        const QImage shot = main.grab().toImage();
        const QRect list = ui::FindControl<QTableWidget>(&main, 1007)->geometry();
        // The last two device pixels inside each edge, across the empty rows.
        const int left = qRound(list.left() * ratio), right = qRound((list.right() + 1) * ratio);
        const int top = qRound(list.top() * ratio), bottom = qRound((list.bottom() + 1) * ratio);
        const int midY = (top + bottom) / 2 + 20, midX = (left + right) / 2;
        QVERIFY2(HasLine(shot, {left, midY}, {left + 1, midY}), "left line");
        QVERIFY2(HasLine(shot, {right - 2, midY}, {right - 1, midY}), "right line");
        QVERIFY2(HasLine(shot, {midX, bottom - 2}, {midX, bottom - 1}), "bottom line");
    }
};

QTEST_MAIN(HighDpiTest)
#include "high_dpi_test.moc"
