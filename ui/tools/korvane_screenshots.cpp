// Renders every window and state of the program to PNG files, for the
// documentation and for checking the layout by eye:
//   korvane-screenshots OUTDIR [LANGUAGEID]
//   korvane-screenshots --contact-sheet FILE
// The first form writes every state in one language (message boxes under
// OUTDIR/messages); the second puts the home page, the main window and the
// encryption's password window of every language side by side in one picture.
// It runs on any Qt platform (QT_QPA_PLATFORM=offscreen needs no display),
// in a program folder of its own with the language files found beside it, so
// the machine's registry and settings are never touched.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "Gallery.h"
#include "ui/Display.h"
#include "ui/Fonts.h"
#include "ui/MessageBoxService.h"

namespace fs = std::filesystem;

namespace {

// A program folder with the language files beside this program, an empty
// registry and a pipe folder of its own.
std::string MakeProgramFolder() {
    const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    char pattern[] = "/tmp/korvane-screens-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (!root)
        return {};
    const fs::path program = fs::path(root) / "program";
    fs::create_directories(program);
    fs::copy(self / "KRVSETTINGS", program / "KRVSETTINGS", fs::copy_options::recursive);
    setenv("KORVANE_PROGRAM_DIR", program.c_str(), 1);
    setenv("KORVANE_REGISTRY", (fs::path(root) / "registry.db").c_str(), 1);
    setenv("KORVANE_PIPE_DIR", (fs::path(root) / "pipes").c_str(), 1);
    return root;
}

bool Save(const QImage& image, const QString& path) {
    if (!image.save(path)) {
        std::fprintf(stderr, "korvane-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool RenderStates(const QString& out, int language) {
    if (!ui::review::SelectLanguage(language))
        return false;
    QDir().mkpath(out + "/messages");
    bool ok = true;
    ui::review::VisitStates([&](const std::string& name, QWidget& window) {
        const bool message = name.rfind("message-", 0) == 0;
        const QString folder = message ? out + "/messages" : out;
        const QString file = QString::fromStdString(message ? name.substr(8) : name);
        ok = Save(window.grab().toImage(), folder + "/" + file + ".png") && ok;
        return true;
    });
    return ok;
}

// Columns: the languages; rows: the home page, the idle main window and the
// password window of an encryption (the password twice).
bool RenderContactSheet(const QString& file) {
    struct Row {
        const char* state;
        const char* label;
    };
    const Row rows[] = {
        {"home-page", "home page"}, {"main-idle", "main window"}, {"password", "password window"}};
    constexpr int kRows = static_cast<int>(std::size(rows));
    std::map<std::pair<int, std::string>, QImage> shots;
    int cellWidth = 0;
    int rowHeights[kRows] = {};
    for (int language = 0; language < ui::review::kLanguageCount; ++language) {
        if (!ui::review::SelectLanguage(language))
            return false;
        ui::review::VisitStates([&](const std::string& name, QWidget& window) {
            for (int row = 0; row < kRows; ++row) {
                if (name == rows[row].state) {
                    QImage shot = window.grab().toImage();
                    cellWidth = std::max(cellWidth, shot.width());
                    rowHeights[row] = std::max(rowHeights[row], shot.height());
                    shots[{language, name}] = std::move(shot);
                }
            }
            return name != rows[kRows - 1].state;  // nothing further is needed
        });
    }
    constexpr int kGap = 16;
    constexpr int kHeading = 30;
    const int columns = ui::review::kLanguageCount;
    int height = kGap;
    for (int rowHeight : rowHeights)
        height += kHeading + rowHeight + kGap;
    QImage sheet(kGap + columns * (cellWidth + kGap), height, QImage::Format_RGB32);
    sheet.fill(QColor(236, 240, 245));
    QPainter painter(&sheet);
    painter.setFont(ui::fonts::ProductFont(12, true));
    painter.setPen(QColor(17, 31, 118));
    for (int language = 0; language < columns; ++language) {
        const int x = kGap + language * (cellWidth + kGap);
        int y = kGap;
        for (int row = 0; row < kRows; ++row) {
            const QString heading = QString("%1 (LanguageID %2): %3")
                                        .arg(ui::review::LanguageName(language))
                                        .arg(language)
                                        .arg(rows[row].label);
            painter.drawText(QRect(x, y, cellWidth, kHeading), Qt::AlignLeft | Qt::AlignVCenter,
                             heading);
            const auto shot = shots.find({language, rows[row].state});
            if (shot != shots.end())
                painter.drawImage(x, y + kHeading, shot->second);
            y += kHeading + rowHeights[row] + kGap;
        }
    }
    painter.end();
    return Save(sheet, file);
}

}  // namespace

int main(int argc, char** argv) {
    const bool sheet = argc == 3 && std::string(argv[1]) == "--contact-sheet";
    if (argc < 2 || (!sheet && std::string(argv[1]).rfind("--", 0) == 0)) {
        std::fprintf(stderr,
                     "usage: korvane-screenshots OUTDIR [LANGUAGEID]\n"
                     "       korvane-screenshots --contact-sheet FILE\n");
        return 2;
    }
    const std::string root = MakeProgramFolder();
    if (root.empty())
        return 1;
    // The pictures need no screen: without a display, render off screen
    // rather than let Qt abort.
    if (!ui::DisplayAvailable())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::InstallMessageBoxService();
    bool ok = false;
    if (sheet)
        ok = RenderContactSheet(QString::fromLocal8Bit(argv[2]));
    else
        ok = RenderStates(QString::fromLocal8Bit(argv[1]), argc > 2 ? std::atoi(argv[2]) : 0);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return ok ? 0 : 1;
}
