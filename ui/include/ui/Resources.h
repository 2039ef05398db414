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
// The password window for a new password: room for its repetition.
constexpr int kNewPasswordBackground = 142;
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
// The bytes of a picture's drawing at twice its size (":/res/138@2x"), for
// screens scaled above 100%; empty when there is none.
QByteArray ResourceData2x(int id);
// A decoded bitmap for a screen of `devicePixelRatio`: above 1 the drawing at
// twice the size (device pixel ratio 2, so it takes the same room), else
// the picture itself; null when missing or undecodable.
QPixmap LoadBitmapResource(int id, qreal devicePixelRatio = 1);
// The program icon, also for the desktop file (":/icons/korvane-crypt.png").
QIcon ProgramIcon();

}  // namespace ui
