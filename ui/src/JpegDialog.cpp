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

void CJpegDialog::ReleasePicture() {
    picture_ = QImage();
    surface_ = QPixmap();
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
        ReleasePicture();
        picture_ = std::move(decoded);
        // Pictures are drawn one picture pixel per device-independent pixel,
        // the size they have at 96 dots per inch; Qt scales for the screen.
        pictureSize_ = picture_.size();
        setFixedSize(pictureSize_.width() + 3, pictureSize_.height() + 3);
        surface_ = QPixmap(pictureSize_);
        surface_.fill(palette().color(QPalette::Window));
        imageReady_ = true;
        return true;
    } catch (...) {
        ReleasePicture();
        return false;
    }
}

bool CJpegDialog::RenderPicture() {
    try {
        if (!imageReady_ || picture_.isNull())
            return false;
        QPainter painter(&surface_);
        painter.drawImage(QRect(QPoint(0, 0), pictureSize_), picture_);
        painter.end();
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
        const QRect source = sourceRect_.isEmpty() ? surface_.rect() : sourceRect_;
        painter.drawPixmap(QPoint(0, 0), surface_, source);
    } catch (...) {
    }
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
    if (window && window->startSystemMove())
        return;
    dragging_ = true;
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
