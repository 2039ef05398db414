/*
 * Shows a decoded picture resource as the background of a frameless dialog, with an optional
 * double-size drawing for high-density screens, and lets a press on that surface move the window.
 * LoadJpegResource decodes and sizes the window, RenderPicture draws the pictures into the
 * surfaces, and paintEvent only copies a surface to the window. Until a load succeeds, imageReady_
 * stays false and the window shows its background colour alone. CutWindowRegion reads the current
 * size, so it belongs after the load has fixed it.
 */
#include "ui/JpegDialog.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include "ui/Resources.h"

CJpegDialog::CJpegDialog(int templateId, QWidget* owner, Qt::WindowType type)
    : QDialog(owner, type | Qt::FramelessWindowHint), templateId_(templateId) {
    ui::InitResources();
}

CJpegDialog::~CJpegDialog() {
    ReleasePicture();
}

// Clears every picture and surface, so paintEvent falls back to the plain background.
void CJpegDialog::ReleasePicture() {
    picture_ = QImage();
    largePicture_ = QImage();
    surface_ = QPixmap();
    largeSurface_ = QPixmap();
    pictureSize_ = QSize(0, 0);
    imageReady_ = false;
}

bool CJpegDialog::LoadJpegResource(int id) {
    try {
        const QByteArray data = ui::ResourceData(id);
        if (data.isEmpty())
            return false;
        QImage decoded;
        // The format is told from the data: JPEG and BMP alike.
        if (!decoded.loadFromData(data) || decoded.isNull())
            return false;
        // Released only after a successful decode, so an empty or undecodable resource leaves the
        // picture already shown in place.
        ReleasePicture();
        picture_ = std::move(decoded);
        // Pictures are drawn one picture pixel per device-independent pixel,
        // the size they have at 96 dots per inch; Qt scales for the screen.
        pictureSize_ = picture_.size();
        // A 428x480 picture gives a 431x483 window, which CutWindowRegion then masks to 429x481.
        setFixedSize(pictureSize_.width() + 3, pictureSize_.height() + 3);
        surface_ = QPixmap(pictureSize_);
        surface_.fill(palette().color(QPalette::Window));
        // The drawing at twice the size, when there is one of the right size.
        QImage large;
        const QByteArray largeData = ui::ResourceData2x(id);
        // Any size other than exactly double is ignored; largeSurface_ then stays null and
        // SurfaceFor picks the normal surface.
        if (!largeData.isEmpty() && large.loadFromData(largeData) &&
            large.size() == pictureSize_ * 2) {
            largePicture_ = std::move(large);
            largeSurface_ = QPixmap(pictureSize_ * 2);
            // With ratio 2, the pixmap measures pictureSize_ in logical units, so drawing into
            // QRect(0, 0, pictureSize_) fills all of its device pixels.
            largeSurface_.setDevicePixelRatio(2.0);
            largeSurface_.fill(palette().color(QPalette::Window));
        }
        imageReady_ = true;
        return true;
    } catch (...) {
        ReleasePicture();
        return false;
    }
}

bool CJpegDialog::RenderPicture() {
    try {
        // Needs a successful LoadJpegResource before it.
        if (!imageReady_ || picture_.isNull())
            return false;
        QPainter painter(&surface_);
        painter.drawImage(QRect(QPoint(0, 0), pictureSize_), picture_);
        painter.end();
        if (!largePicture_.isNull()) {
            QPainter large(&largeSurface_);
            large.drawImage(QRect(QPoint(0, 0), pictureSize_), largePicture_);
        }
        update();
        return true;
    } catch (...) {
        return false;
    }
}

void CJpegDialog::CutWindowRegion() {
    setMask(QRegion(0, 0, std::max(0, width() - 2), std::max(0, height() - 2)));
}

void CJpegDialog::paintEvent(QPaintEvent* /*event*/) {
    try {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        if (!imageReady_)
            return;
        // A non-empty sourceRect_ always takes the normal surface, even on a high-density screen.
        const QPixmap& surface = SurfaceFor(devicePixelRatioF());
        if (&surface == &largeSurface_ && sourceRect_.isEmpty()) {
            // Fractional scales (1.25, 1.5) take the large drawing down.
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawPixmap(QRect(QPoint(0, 0), pictureSize_), surface);
            return;
        }
        const QRect source = sourceRect_.isEmpty() ? surface_.rect() : sourceRect_;
        painter.drawPixmap(QPoint(0, 0), surface_, source);
    } catch (...) {
    }
}

const QPixmap& CJpegDialog::SurfaceFor(qreal devicePixelRatio) const {
    return devicePixelRatio > 1.0 && !largeSurface_.isNull() ? largeSurface_ : surface_;
}

bool CJpegDialog::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // After a show or a move to another screen, OnScaleChanged reloads the pictures that depend on
    // the scale.
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
        OnScaleChanged();
        update();
    }
    return handled;
}

// The surface acts as the window's caption: a press that no control takes
// moves the window.
void CJpegDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    QWindow* window = windowHandle();
    // Handing the move to the window system is tried first; only when it declines does the manual
    // drag take over.
    if (window && window->startSystemMove())
        return;
    dragging_ = true;
    // The pointer's offset from the frame's corner, kept so the same spot of the window stays
    // under the pointer while dragging.
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CJpegDialog::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CJpegDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}
