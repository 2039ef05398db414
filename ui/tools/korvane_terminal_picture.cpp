// Renders a terminal's text (as tmux capture-pane prints it) to a PNG, for
// the README's picture of korvane-job's live progress line:
//   korvane-terminal-picture TEXTFILE OUT.png [TITLE]
// Escape sequences are dropped; trailing blank lines are cut.
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>

// Reads the text file, strips CSI escape sequences and blanks whitespace-only lines, then sizes an
// image from the longest line and the line count. It paints a title bar with three colored dots
// and a centered title, draws each line below it in a monospace font, and saves the image to the
// second argument's path, with Qt choosing the format from its extension. Missing arguments exit
// with 2; an unreadable input or failed save exits with 1.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: korvane-terminal-picture TEXTFILE OUT.png [TITLE]\n");
        return 2;
    }
    // The application object must exist before fonts are measured or text is painted.
    QGuiApplication app(argc, argv);
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "korvane-terminal-picture: cannot read %s\n", argv[1]);
        return 1;
    }
    QString text = QString::fromUtf8(in.readAll());
    // Only ESC [ sequences ending in a letter match; other escape forms stay in the text.
    text.remove(QRegularExpression("\x1b\\[[0-9;?]*[A-Za-z]"));
    QStringList lines = text.split('\n');
    // Whitespace-only lines become empty so the loop below also cuts them; other lines keep their
    // leading spaces.
    for (QString& line : lines)
        line = line.trimmed().isEmpty() ? QString() : line;
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(15);
    const QFontMetrics metrics(font);
    int columns = 0;
    for (const QString& line : lines)
        columns = std::max(columns, static_cast<int>(line.size()));
    const int pad = 14, bar = 28, lineHeight = metrics.lineSpacing();
    // In a monospace font every character is as wide as 'M'; if 40 of them measured 360 pixels,
    // the width would be 28+360=388, raised to the 480 minimum.
    const int width = std::max(480, pad * 2 + metrics.horizontalAdvance(QString(columns, 'M')));
    const int height = bar + pad * 2 + lineHeight * static_cast<int>(lines.size());

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x1e, 0x22, 0x2a));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, width, bar, QColor(0x33, 0x38, 0x42));
    const QColor dots[] = {QColor(0xe0, 0x6c, 0x60), QColor(0xe5, 0xc0, 0x7b),
                           QColor(0x98, 0xc3, 0x79)};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dots[i]);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(16 + i * 20, bar / 2), 6, 6);
    }
    QFont titleFont("DejaVu Sans");
    titleFont.setPixelSize(13);
    p.setFont(titleFont);
    p.setPen(QColor(0xab, 0xb2, 0xbf));
    p.drawText(QRect(0, 0, width, bar), Qt::AlignCenter,
               argc > 3 ? QString::fromUtf8(argv[3]) : QString("terminal"));
    p.setFont(font);
    p.setPen(QColor(0xdc, 0xdf, 0xe4));
    // drawText takes a baseline, so the first line sits one ascent below the top padding.
    int y = bar + pad + metrics.ascent();
    for (const QString& line : lines) {
        p.drawText(pad, y, line);
        y += lineHeight;
    }
    p.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "korvane-terminal-picture: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
