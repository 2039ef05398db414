// Picture windows: sizing, region, drawing of JPEG and BMP data, dragging.
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "UiTestSupport.h"
#include "ui/JpegDialog.h"
#include "ui/Resources.h"

class JpegDialogTest : public QObject {
    Q_OBJECT
  private slots:
    // Each row pairs a resource id with the size the dialog must report for it. One row uses BMP
    // data and two use JPEG data, so both decoders are covered.
    void picturesSizeTheWindow_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("password window, BMP data") << 141 << QSize(324, 180);
        QTest::newRow("main window, JPEG data") << 138 << QSize(425, 480);
        QTest::newRow("home page, JPEG data") << 151 << QSize(428, 480);
    }
    void picturesSizeTheWindow() {
        QFETCH(int, id);
        QFETCH(QSize, picture);
        CJpegDialog dialog(100);
        dialog.move(40, 50);
        QVERIFY(!dialog.RenderPicture());  // nothing to draw yet

        // Loading succeeds only for an existing resource id. RenderPicture must then report
        // success, where the same call on the fresh dialog above reported failure.
        QVERIFY(dialog.LoadJpegResource(id));
        QVERIFY(dialog.RenderPicture());
        dialog.CutWindowRegion();
        QCOMPARE(dialog.PictureSize(), picture);
        // The window is 3 pixels wider and taller than the picture, so 324 x 180 gives 327 x 183.
        // The position set before loading is kept.
        QCOMPARE(dialog.size(), picture + QSize(3, 3));
        QCOMPARE(dialog.pos(), QPoint(40, 50));
        // The mask starts at the top-left corner and is one pixel larger than the picture on each
        // axis, one pixel smaller than the window. For 324 x 180 it is 325 x 181.
        QCOMPARE(dialog.mask(), QRegion(0, 0, picture.width() + 1, picture.height() + 1));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);

        // The window shows the decoded picture pixel for pixel.
        QImage expected;
        // The reference is the same resource bytes decoded by QImage, so matching pixels show the
        // dialog draws them with no scaling and no offset.
        QVERIFY(expected.loadFromData(ui::ResourceData(id)));
        const QImage shot = dialog.grab(QRect(QPoint(0, 0), picture)).toImage();
        // The four sample points cover the top-left corner, an inner point, the right edge and the
        // bottom edge. The fixed x 200 and y 100 mean every picture in the data must be at least
        // 201 wide and 101 high.
        for (const QPoint p : {QPoint(0, 0), QPoint(30, 20), QPoint(picture.width() - 1, 100),
                               QPoint(200, picture.height() - 1)})
            QCOMPARE(shot.pixelColor(p).rgb(), expected.pixelColor(p).rgb());
    }

    // Resource 9999 does not load. The failure must leave no image ready, keep RenderPicture
    // failing and keep the window at the 200 x 100 set beforehand.
    void unusablePictureFailsAndKeepsTheWindow() {
        CJpegDialog dialog(100);
        dialog.resize(200, 100);
        QVERIFY(!dialog.LoadJpegResource(9999));
        QVERIFY(!dialog.IsImageReady());
        QVERIFY(!dialog.RenderPicture());
        QCOMPARE(dialog.size(), QSize(200, 100));
    }

    void surfaceDragsTheWindowControlsDoNot() {
        CJpegDialog dialog(100);
        QVERIFY(dialog.LoadJpegResource(141));
        QVERIFY(dialog.RenderPicture());
        auto* button = new QPushButton("OK", &dialog);
        // The button lies inside the 324 x 180 picture of resource 141, so it covers part of the
        // surface that can be dragged.
        button->setGeometry(145, 132, 58, 21);
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint start = dialog.pos();

        // A press at (10,10) and a release at (40,30) on the dialog itself move the window by the
        // same offset, (30,20).
        uitest::SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton,
                          Qt::LeftButton);
        uitest::SendMouse(&dialog, QEvent::MouseMove, QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
        uitest::SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(40, 30), Qt::LeftButton,
                          Qt::NoButton);
        QCOMPARE(dialog.pos(), start + QPoint(30, 20));

        const QPoint moved = dialog.pos();
        // The same gesture started on the child button leaves the window where it was, so a press
        // on a control does not start a drag.
        uitest::SendMouse(button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton,
                          Qt::LeftButton);
        uitest::SendMouse(button, QEvent::MouseMove, QPoint(50, 50), Qt::NoButton, Qt::LeftButton);
        uitest::SendMouse(button, QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton,
                          Qt::NoButton);
        QCOMPARE(dialog.pos(), moved);
    }
};

QTEST_MAIN(JpegDialogTest)
#include "jpeg_dialog_test.moc"
