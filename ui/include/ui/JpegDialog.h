#pragma once
// A frameless dialog whose whole surface is a picture from the program's
// resources (JPEG or BMP data). It takes the picture's size plus 3 pixels each
// way and is dragged from any point of its surface that is not a control. On
// a screen scaled above 100% it shows the picture's drawing at twice the
// size, so the picture is as sharp as the text on it.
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
    // The large drawing's surface (device pixel ratio 2); null without one.
    const QPixmap& LargeSurface() const { return largeSurface_; }
    // The surface painted on a screen of `devicePixelRatio`.
    const QPixmap& SurfaceFor(qreal devicePixelRatio) const;

  protected:
    // Called when the window is shown and when it moves to a screen of
    // another scale: windows reload the pictures of their controls.
    virtual void OnScaleChanged() {}

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ReleasePicture();

    int templateId_;
    QImage picture_;
    QImage largePicture_;  // drawn at twice the size; null without one
    QSize pictureSize_{0, 0};
    QPixmap surface_;
    QPixmap largeSurface_;
    bool imageReady_ = false;
    QRect sourceRect_;  // empty: the whole picture

    bool dragging_ = false;
    QPoint dragOffset_;
};
