#pragma once
// A frameless dialog whose whole surface is a picture from the program's
// resources (JPEG or BMP data). It takes the picture's size plus 3 pixels each
// way and is dragged from any point of its surface that is not a control.
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class CJpegDialog : public QDialog {
    Q_OBJECT
  public:
    // `type`: Qt::Dialog for windows that belong to another one; Qt::Window
    // for the program's own windows, which stand alone in the taskbar.
    explicit CJpegDialog(int templateId, QWidget* owner = nullptr,
                         Qt::WindowType type = Qt::Dialog);
    ~CJpegDialog() override;

    // Decodes resource `id` and sizes the window to it (without moving it);
    // false when the resource is missing, empty or not a picture.
    bool LoadJpegResource(int id);
    // Draws the loaded picture into the off-screen surface and repaints;
    // false before LoadJpegResource succeeded.
    bool RenderPicture();
    // The visible region: the client rectangle less 2 pixels at the right and
    // bottom edges.
    void CutWindowRegion();

    int TemplateId() const { return templateId_; }
    bool IsImageReady() const { return imageReady_; }
    QSize PictureSize() const { return pictureSize_; }
    const QPixmap& Surface() const { return surface_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ReleasePicture();

    int templateId_;
    QImage picture_;
    QSize pictureSize_{0, 0};
    QPixmap surface_;
    bool imageReady_ = false;
    QRect sourceRect_;  // empty: the whole picture

    bool dragging_ = false;
    QPoint dragOffset_;
};
