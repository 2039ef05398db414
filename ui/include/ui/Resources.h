#pragma once
// Pictures and bitmaps compiled into the program under their resource
// numbers (":/res/138").
#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>

namespace ui {

namespace res {
constexpr int kProgramIcon = 128;
constexpr int kLogo = 130;
constexpr int kMainBackground = 138;
constexpr int kCloseNormal = 139;
constexpr int kCloseOver = 140;
constexpr int kPasswordBackground = 141;
constexpr int kRadioRunning = 145;
constexpr int kRadioDown = 146;
constexpr int kRadioNormal = 147;
constexpr int kPushNormal = 148;
constexpr int kPushOver = 149;
constexpr int kHomeBackground = 151;
constexpr int kEncryptOver = 152;
constexpr int kEncryptNormal = 153;
constexpr int kDecryptOver = 154;
constexpr int kDecryptNormal = 155;
constexpr int kBackOver = 156;
constexpr int kBackNormal = 157;
constexpr int kBackDisabled = 158;

// The face of the home page buttons (152 to 155) between the padlock disc on
// the left and the chevron on the right: their captions go there.
inline constexpr QRect kBigButtonCaption{84, 4, 182, 85};
}  // namespace res

// Registers the compiled-in resources; the library is static, so nothing does
// this by itself. Safe to call any number of times, from any thread.
void InitResources();

QString ResourcePath(int id);
// The raw bytes of a resource; empty when there is none.
QByteArray ResourceData(int id);
// A decoded bitmap; null when missing or undecodable.
QPixmap LoadBitmapResource(int id);
// The program icon, also for the desktop file (":/icons/korvane-crypt.png").
QIcon ProgramIcon();

}  // namespace ui
