// Renders every window and state of the program to PNG files, for the
// documentation and for checking the layout by eye:
//   korvane-screenshots OUTDIR [LANGUAGEID]
//   korvane-screenshots --contact-sheet FILE
// The first form writes every state in one language (message boxes under
// OUTDIR/messages); the second puts the home page and the main window of
// every language side by side in one picture.
// It runs on any Qt platform (QT_QPA_PLATFORM=offscreen needs no display),
// in a program folder of its own with the language files found beside it, so
// the machine's registry and settings are never touched.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Columns: the languages; rows: the home page and the idle main window.
bool RenderContactSheet(const QString& file) {
    const char* const rows[] = {"home-page", "main-idle"};
    std::map<std::pair<int, std::string>, QImage> shots;
    QSize cell;
    for (int language = 0; language < ui::review::kLanguageCount; ++language) {
        if (!ui::review::SelectLanguage(language))
            return false;
        ui::review::VisitStates([&](const std::string& name, QWidget& window) {
            for (const char* row : rows) {
                if (name == row) {
                    QImage shot = window.grab().toImage();
                    cell = cell.expandedTo(shot.size());
                    shots[{language, name}] = std::move(shot);
                }
            }
            return name != rows[1];  // nothing further is needed
        });
    }
    constexpr int kGap = 16;
    constexpr int kHeading = 30;
    const int columns = ui::review::kLanguageCount;
    QImage sheet(kGap + columns * (cell.width() + kGap),
                 kGap + 2 * (kHeading + cell.height() + kGap), QImage::Format_RGB32);
    sheet.fill(QColor(236, 240, 245));
    QPainter painter(&sheet);
    painter.setFont(ui::fonts::ProductFont(12, true));
    painter.setPen(QColor(17, 31, 118));
    for (int language = 0; language < columns; ++language) {
        const int x = kGap + language * (cell.width() + kGap);
        for (int row = 0; row < 2; ++row) {
            const int y = kGap + row * (kHeading + cell.height() + kGap);
            const QString heading = QString("%1 (LanguageID %2): %3")
                                        .arg(ui::review::LanguageName(language))
                                        .arg(language)
                                        .arg(row == 0 ? "home page" : "main window");
            painter.drawText(QRect(x, y, cell.width(), kHeading), Qt::AlignLeft | Qt::AlignVCenter,
                             heading);
            const auto shot = shots.find({language, rows[row]});
            if (shot != shots.end())
                painter.drawImage(x, y + kHeading, shot->second);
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
