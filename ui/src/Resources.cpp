/*
 * Loads bitmaps and the program icon from the compiled Qt resource bundle under :/res/<id>, with
 * an optional @2x file for high-density screens. Each function that opens a resource first
 * registers the bundle, so callers need no set-up order.
 */
#include "ui/Resources.h"

#include <QFile>
#include <mutex>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void RegisterCompiledResources() {
    Q_INIT_RESOURCE(resources);
}

namespace ui {

void InitResources() {
    // call_once registers the bundle only once, even when several threads load images at the same
    // moment.
    static std::once_flag once;
    std::call_once(once, RegisterCompiledResources);
}

QString ResourcePath(int id) {
    return QStringLiteral(":/res/%1").arg(id);
}

QByteArray ResourceData(int id) {
    InitResources();
    QFile file(ResourcePath(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray ResourceData2x(int id) {
    InitResources();
    QFile file(ResourcePath(id) + QStringLiteral("@2x"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QPixmap LoadBitmapResource(int id, qreal devicePixelRatio) {
    QPixmap pixmap;
    if (devicePixelRatio > 1.0) {
        const QByteArray large = ResourceData2x(id);
        if (!large.isEmpty() && pixmap.loadFromData(large)) {
            // The @2x file holds twice the pixels, so ratio 2 draws it at the 1x logical size. A
            // missing or unreadable @2x file falls back to the 1x one.
            pixmap.setDevicePixelRatio(2.0);
            return pixmap;
        }
    }
    const QByteArray data = ResourceData(id);
    if (!data.isEmpty())
        pixmap.loadFromData(data);
    return pixmap;
}

QIcon ProgramIcon() {
    InitResources();
    QIcon icon;
    icon.addFile(ResourcePath(res::kProgramIcon));
    icon.addFile(ResourcePath(res::kProgramIcon) + QStringLiteral("@2x"));
    icon.addFile(QStringLiteral(":/icons/korvane-crypt.png"));
    return icon;
}

}  // namespace ui
