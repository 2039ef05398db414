#pragma once
// The about box: program icon, product version from the registry and the
// notice text.
#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    // The template's 170 x 62 dialog units in MS Shell Dlg 8 pt (7 x 13
    // pixels per 4 x 8 units).
    static constexpr int kWidth = 298;
    static constexpr int kHeight = 101;
    static constexpr const char* kTemplateVersion = "Korvane, Version 1.12.0.0";

    explicit CAboutDlg(QWidget* owner = nullptr);

    QString VersionText() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SetUp();

    QLabel* version_ = nullptr;
    QLabel* notice_ = nullptr;
};
