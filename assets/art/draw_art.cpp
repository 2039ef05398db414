// Draws the product's window pictures and button bitmaps.
//
//   korvane-draw-art OUTDIR [--sheet SHEET.png]
//
// Writes every picture into OUTDIR under the names ui/resources.qrc expects,
// once at its own size and once at twice its size ("NAME@2x.png"; the
// backgrounds' as JPEG) for screens scaled above 100%: every picture is drawn
// in the same coordinates at both scales, so the large one is as crisp as the
// text beside it rather than an enlargement.
// with --sheet it also writes a contact sheet (each picture, and the windows
// composed with their buttons) for a visual check. The images are committed
// under assets/images/, so a build never needs to run this tool.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Palette.
const QColor kNavyDeep(7, 22, 42);
const QColor kNavy(12, 38, 68);
const QColor kNavyMid(19, 58, 99);
const QColor kTeal(20, 184, 166);
const QColor kTealLight(45, 212, 191);
const QColor kTealDark(13, 128, 118);
const QColor kInk(30, 50, 74);
const QColor kLine(208, 219, 231);

// Takes its colour by value, so the palette constants stay unchanged.
QColor WithAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The scale the pictures are drawn at: 1, or 2 for the "@2x" set. A picture
// is drawn in its own (1x) coordinates; the painter scales.
qreal gScale = 1;

// The pixel size is the 1x size times gScale, rounded. Setting the device pixel ratio to gScale
// lets every drawing function keep using 1x coordinates: 425 x 480 at scale 2 gives 850 x 960
// pixels, yet the painter still spans 0..425. Images with alpha start out transparent and
// premultiplied; opaque ones start white.
QImage NewImage(int w, int h, bool alpha) {
    QImage img(qRound(w * gScale), qRound(h * gScale),
               alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    img.setDevicePixelRatio(gScale);
    img.fill(alpha ? Qt::transparent : Qt::white);
    return img;
}

// Set on every painter: antialiasing smooths curves and diagonal strokes, and the smooth transform
// applies wherever an image is drawn scaled.
void Prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// A heraldic shield inside r: flat-ish top with a small dip, straight upper
// sides, curving into a point at the bottom.
QPainterPath ShieldPath(const QRectF& r) {
    // Every coordinate is a fraction of r. The outline goes from the top centre over the right
    // shoulder (at 9% of the height), down a straight side to 45%, then curves into the bottom
    // point, and the left half mirrors it. The shape is therefore symmetric about the vertical
    // centre line.
    const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(x + w * 0.5, y);
    path.cubicTo(x + w * 0.68, y + h * 0.07, x + w * 0.86, y + h * 0.09, x + w, y + h * 0.09);
    path.lineTo(x + w, y + h * 0.45);
    path.cubicTo(x + w, y + h * 0.72, x + w * 0.76, y + h * 0.88, x + w * 0.5, y + h);
    path.cubicTo(x + w * 0.24, y + h * 0.88, x, y + h * 0.72, x, y + h * 0.45);
    path.lineTo(x, y + h * 0.09);
    path.cubicTo(x + w * 0.14, y + h * 0.09, x + w * 0.32, y + h * 0.07, x + w * 0.5, y);
    path.closeSubpath();
    return path;
}

// A padlock whose body fills the lower part of r; open swings the shackle up
// and to the right.
void DrawPadlock(QPainter& p, const QRectF& r, const QColor& color, bool open,
                 const QColor& keyhole) {
    p.save();
    const qreal w = r.width(), h = r.height();
    // The body fills the lower 58% of r, starting 42% of the way down.
    const QRectF body(r.x(), r.y() + h * 0.42, w, h * 0.58);
    // Stroke width is 14% of the width, but never below 1.2: a 24-wide padlock gets 3.36.
    const qreal sw = std::max<qreal>(1.2, w * 0.14);  // shackle stroke
    QPen pen(color, sw, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal sx = r.x() + w * 0.22, sWidth = w * 0.56;
    const qreal lift = open ? h * 0.14 : 0;
    QPainterPath shackle;
    // Offsetting by half the stroke keeps the closed shackle's outer edge inside r. The open form
    // rises by a further 12% of the height (14% lift minus 2%).
    const qreal top = r.y() + sw / 2 - lift + (open ? h * 0.02 : 0);
    // The legs end 0.2 of a stroke inside the body, which is painted afterwards over them, so no
    // gap shows where the shackle meets the body.
    const qreal legBottom = body.top() + sw * 0.2;
    if (open) {
        // Right leg free above the body, left leg in it.
        shackle.moveTo(sx, legBottom);
        shackle.lineTo(sx, top + sWidth / 2);
        // Qt measures angles counter-clockwise from three o'clock. Starting at 180 and sweeping
        // -180 therefore traces the upper half-circle from the left leg over to the right.
        shackle.arcTo(QRectF(sx, top, sWidth, sWidth), 180, -180);
        // The open right leg stops just 6% of the height below the arc's centre, well above the
        // body, so it hangs free.
        shackle.lineTo(sx + sWidth, top + sWidth / 2 + h * 0.06);
        // Rotating by -18 degrees about the bottom of the left leg keeps that leg anchored in the
        // body while the right side tips up; with y pointing down, a negative angle turns
        // counter-clockwise on screen.
        QTransform t;
        t.translate(sx, legBottom);
        t.rotate(-18);
        t.translate(-sx, -legBottom);
        shackle = t.map(shackle);
    } else {
        shackle.moveTo(sx, legBottom);
        shackle.lineTo(sx, top + sWidth / 2);
        shackle.arcTo(QRectF(sx, top, sWidth, sWidth), 180, -180);
        shackle.lineTo(sx + sWidth, legBottom);
    }
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Drawn after the shackle, so the body covers the ends of the legs.
    p.drawRoundedRect(body, w * 0.14, w * 0.14);
    // Keyhole.
    p.setBrush(keyhole);
    // The keyhole is a circle of radius 11% of the width, 42% of the way down the body. Below it a
    // slot narrows from 0.55 of that radius at the circle's centre to 0.35 at 78% of the body's
    // height.
    const qreal kr = w * 0.11;
    const QPointF kc(body.center().x(), body.top() + body.height() * 0.42);
    p.drawEllipse(kc, kr, kr);
    QPainterPath slot;
    slot.moveTo(kc.x() - kr * 0.55, kc.y());
    slot.lineTo(kc.x() + kr * 0.55, kc.y());
    slot.lineTo(kc.x() + kr * 0.35, body.top() + body.height() * 0.78);
    slot.lineTo(kc.x() - kr * 0.35, body.top() + body.height() * 0.78);
    slot.closeSubpath();
    p.drawPath(slot);
    // Restoring leaves the caller's pen and brush as they were.
    p.restore();
}

// The product emblem: a teal shield with a bevelled rim and a white padlock.
void DrawEmblem(QPainter& p, const QRectF& r, qreal glow) {
    p.save();
    // A glow of 0 skips the halo (the logo and icon draw it that way). Otherwise its alpha scales
    // as 90 * glow: 0.8 gives 72.
    if (glow > 0) {
        QRadialGradient g(r.center(), r.height() * 0.95);
        g.setColorAt(0, WithAlpha(kTealLight, int(90 * glow)));
        g.setColorAt(1, WithAlpha(kTealLight, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(r.center(), r.height() * 0.95, r.height() * 0.95);
    }
    const QPainterPath outer = ShieldPath(r);
    QLinearGradient rim(r.topLeft(), r.bottomRight());
    rim.setColorAt(0, QColor(160, 245, 232));
    rim.setColorAt(1, kTealDark);
    p.setPen(Qt::NoPen);
    p.setBrush(rim);
    p.drawPath(outer);
    // The inset is 7% of the width, at least 1. The bottom inset is 1.3 times that and the top
    // 1.1, so the inner shield's point sits higher than the outer one's and the rim looks thicker
    // at the bottom.
    const qreal inset = std::max<qreal>(1.0, r.width() * 0.07);
    const QRectF innerRect = r.adjusted(inset, inset * 1.1, -inset, -inset * 1.3);
    QLinearGradient fill(innerRect.topLeft(), innerRect.bottomLeft());
    fill.setColorAt(0, QColor(28, 196, 176));
    fill.setColorAt(1, QColor(10, 104, 112));
    p.setBrush(fill);
    p.drawPath(ShieldPath(innerRect));
    // Sheen on the left half.
    QPainterPath half;
    // The sheen is the inner shield clipped to its left half, filled with white at alpha 28.
    half.addRect(QRectF(innerRect.x(), innerRect.y(), innerRect.width() / 2, innerRect.height()));
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawPath(ShieldPath(innerRect).intersected(half));
    // The padlock is 44% of the shield's width wide and 1.12 times that high, centred across and
    // starting 22% of the way down. For the home page's 72 x 88 shield that is about 31.7 x 35.5
    // at y 41.4.
    const qreal lw = r.width() * 0.44;
    DrawPadlock(p, QRectF(r.center().x() - lw / 2, r.y() + r.height() * 0.22, lw, lw * 1.12),
                QColor(250, 253, 255), false, QColor(12, 96, 104));
    p.restore();
}

void DotGrid(QPainter& p, const QRectF& area, qreal step, const QColor& color) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Dot centres start half a step in from each edge and stop before the far edge. A step of 9
    // from x 150 places dots at 154.5, 163.5 and so on below 324. The radius is 0.8 whatever the
    // step.
    for (qreal y = area.top() + step / 2; y < area.bottom(); y += step)
        for (qreal x = area.left() + step / 2; x < area.right(); x += step)
            p.drawEllipse(QPointF(x, y), 0.8, 0.8);
    p.restore();
}

// Main window background, 425 x 480: a light working surface with a navy and
// teal brand edge, a white card behind the file choice, counters and list.
QImage MainBackground() {
    QImage img = NewImage(425, 480, false);
    QPainter p(&img);
    Prepare(p);
    QLinearGradient base(0, 0, 0, 480);
    base.setColorAt(0, QColor(244, 247, 251));
    base.setColorAt(1, QColor(232, 238, 245));
    p.fillRect(img.rect(), base);
    // Header.
    QLinearGradient head(0, 0, 0, 52);
    head.setColorAt(0, QColor(255, 255, 255));
    head.setColorAt(1, QColor(238, 244, 250));
    p.fillRect(QRectF(0, 0, 425, 52), head);
    // Teal light from the top-right corner.
    p.save();
    // A radius of 160 from the top-right corner, painted at 12% opacity. The save/restore keeps
    // that opacity from leaking into the later fills.
    QRadialGradient tint(QPointF(425, 0), 160);
    tint.setColorAt(0, WithAlpha(kTeal, 255));
    tint.setColorAt(1, WithAlpha(kTeal, 0));
    p.setOpacity(0.12);
    p.fillRect(QRectF(0, 0, 425, 50), tint);
    p.restore();
    // Accent rule under the header.
    QLinearGradient rule(0, 0, 425, 0);
    rule.setColorAt(0, kNavy);
    rule.setColorAt(0.45, kTeal);
    rule.setColorAt(1, WithAlpha(kTeal, 40));
    // The rule covers y 50 to 53, overlapping the last two rows of the 52-high header.
    p.fillRect(QRectF(0, 50, 425, 3), rule);
    // Brand edge down the left side, continuing the logo tile.
    QLinearGradient edge(0, 36, 0, 480);
    edge.setColorAt(0, kNavy);
    edge.setColorAt(1, kTealDark);
    // Starts at y 36, the height of the 62 x 36 logo tile, so the edge continues down from it.
    p.fillRect(QRectF(0, 36, 7, 444), edge);
    // Card with a soft shadow.
    const QRectF card(12, 106, 401, 342);
    // Six near-transparent passes, each extending more below the card than to its sides, drawn
    // from the largest inward. Alpha therefore stacks up darkest near the card, giving a shadow
    // that falls downward.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 40, 70, 5));
        p.drawRoundedRect(card.adjusted(-i * 0.5, -i * 0.2, i * 0.5, i * 0.9), 8 + i * 0.5,
                          8 + i * 0.5);
    }
    p.setBrush(QColor(255, 255, 255));
    p.setPen(QPen(kLine, 1));
    // Shrinking by half a pixel puts the 1-wide pen on pixel centres, so the border stays one
    // crisp pixel; the footer line at 453.5 does the same.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Footer rule.
    p.setPen(QPen(kLine, 1));
    p.drawLine(QPointF(16, 453.5), QPointF(409, 453.5));
    return img;
}

// Password window background, 324 x `height`: navy title band with a
// padlock, light body with a white card behind the frame. 180 high for one
// field (141), 234 for a new password and its repetition (142).
QImage PasswordBackground(int height) {
    // The card spans height - 62, leaving 54 above it and 8 below: 118 for the 180-high picture,
    // 172 for the 234-high one.
    QImage img = NewImage(324, height, false);
    QPainter p(&img);
    Prepare(p);
    QLinearGradient body(0, 44, 0, height);
    body.setColorAt(0, QColor(243, 247, 251));
    body.setColorAt(1, QColor(229, 236, 244));
    p.fillRect(img.rect(), body);
    QLinearGradient band(0, 0, 324, 44);
    band.setColorAt(0, kNavyDeep);
    band.setColorAt(1, kNavyMid);
    p.fillRect(QRectF(0, 0, 324, 44), band);
    QRadialGradient glow(QPointF(300, 10), 120);
    glow.setColorAt(0, WithAlpha(kTealLight, 70));
    glow.setColorAt(1, WithAlpha(kTealLight, 0));
    p.fillRect(QRectF(0, 0, 324, 44), glow);
    // The dots cover only the right part of the band, from x 150.
    DotGrid(p, QRectF(150, 0, 174, 44), 9, QColor(255, 255, 255, 14));
    // Padlock beside the title.
    QRadialGradient halo(QPointF(36, 22), 18);
    halo.setColorAt(0, WithAlpha(kTeal, 110));
    halo.setColorAt(1, WithAlpha(kTeal, 0));
    // The halo is centred at (36, 22), close to the padlock's centre of about (36.5, 21).
    p.fillRect(QRectF(14, 0, 44, 44), halo);
    DrawPadlock(p, QRectF(27, 8, 19, 26), kTealLight, false, kNavy);
    QLinearGradient rule(0, 0, 324, 0);
    rule.setColorAt(0, kTeal);
    rule.setColorAt(1, WithAlpha(kTeal, 60));
    p.fillRect(QRectF(0, 44, 324, 2), rule);
    // Card behind the frame.
    const QRectF card(16, 54, 292, height - 62);
    p.setPen(Qt::NoPen);
    for (int i = 4; i >= 1; --i) {
        p.setBrush(QColor(20, 40, 70, 6));
        // The shadow grows only to the sides and downward; its top edge stays at the card's top.
        p.drawRoundedRect(card.adjusted(-i * 0.5, 0, i * 0.5, i * 0.8), 7, 7);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(kLine, 1));
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    return img;
}

// Home page background, 428 x 480: deep navy with a teal glow behind the
// emblem, a quiet dot texture, and a light footer band.
QImage HomeBackground() {
    QImage img = NewImage(428, 480, false);
    QPainter p(&img);
    Prepare(p);
    // The gradient ends at 448, where the footer band begins; beyond that point it pads with its
    // last colour.
    QLinearGradient base(0, 0, 0, 448);
    base.setColorAt(0, kNavyDeep);
    base.setColorAt(0.55, kNavy);
    base.setColorAt(1, QColor(11, 55, 78));
    p.fillRect(img.rect(), base);
    // Centred at (214, 68), close to the emblem's centre of (214, 66).
    QRadialGradient glow(QPointF(214, 68), 190);
    glow.setColorAt(0, WithAlpha(kTeal, 70));
    glow.setColorAt(0.6, WithAlpha(kTeal, 12));
    glow.setColorAt(1, WithAlpha(kTeal, 0));
    p.fillRect(img.rect(), glow);
    DotGrid(p, QRectF(0, 0, 428, 448), 12, QColor(255, 255, 255, 10));
    // Sweeping arcs behind the emblem.
    p.save();
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(WithAlpha(kTealLight, 34 - i * 9), 1.2));
        const qreal rad = 70 + i * 26;
        // drawArc takes angles in sixteenths of a degree. Sweeping from 200 to 340 degrees passes
        // 270, the six o'clock side, so the three arcs (radii 70, 96 and 122, alpha 34, 25 and 16)
        // curve below the emblem's centre.
        p.drawArc(QRectF(214 - rad, 72 - rad, rad * 2, rad * 2), 200 * 16, 140 * 16);
    }
    p.restore();
    DrawEmblem(p, QRectF(178, 22, 72, 88), 0.8);
    // Footer band.
    QLinearGradient foot(0, 448, 0, 480);
    foot.setColorAt(0, QColor(236, 242, 248));
    foot.setColorAt(1, QColor(222, 231, 240));
    p.fillRect(QRectF(0, 448, 428, 32), foot);
    QLinearGradient rule(0, 0, 428, 0);
    rule.setColorAt(0, kTeal);
    rule.setColorAt(0.5, kTealLight);
    rule.setColorAt(1, kTeal);
    // The 2-high rule sits at y 446 to 448, directly above the footer band.
    p.fillRect(QRectF(0, 446, 428, 2), rule);
    return img;
}

// Logo, 62 x 36: the brand tile in the window's top-left corner.
QImage Logo() {
    QImage img = NewImage(62, 36, true);
    QPainter p(&img);
    Prepare(p);
    QPainterPath tile;
    tile.moveTo(0, 0);
    tile.lineTo(62, 0);
    tile.lineTo(62, 22);
    // Only the bottom-right corner is rounded, by a quadratic curve from (62, 22) to (48, 36),
    // which is 14 pixels each way.
    tile.quadTo(62, 36, 48, 36);
    tile.lineTo(0, 36);
    tile.closeSubpath();
    QLinearGradient g(0, 0, 62, 36);
    g.setColorAt(0, kNavyDeep);
    g.setColorAt(1, kNavyMid);
    p.fillPath(tile, g);
    QRadialGradient glow(QPointF(31, 18), 24);
    glow.setColorAt(0, WithAlpha(kTeal, 90));
    glow.setColorAt(1, WithAlpha(kTeal, 0));
    p.fillPath(tile, glow);
    // A glow of 0, so no halo spills outside the small tile.
    DrawEmblem(p, QRectF(20, 4, 22, 27), 0);
    return img;
}

// Called with 64 and 256. The square is inset 3% with corners 22% of the size. The teal glow is a
// second fill of the same rounded shape, and the emblem takes 56% by 70% of the size.
QImage Icon(int size) {
    QImage img = NewImage(size, size, true);
    QPainter p(&img);
    Prepare(p);
    const qreal s = size;
    const QRectF r(s * 0.03, s * 0.03, s * 0.94, s * 0.94);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kNavyMid);
    g.setColorAt(1, kNavyDeep);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);
    QRadialGradient glow(QPointF(s / 2, s * 0.45), s * 0.5);
    glow.setColorAt(0, WithAlpha(kTeal, 110));
    glow.setColorAt(1, WithAlpha(kTeal, 0));
    p.setBrush(glow);
    p.drawRoundedRect(r, s * 0.22, s * 0.22);
    DrawEmblem(p, QRectF(s * 0.22, s * 0.14, s * 0.56, s * 0.70), 0);
    return img;
}

// Close button, 22 x 21.
QImage CloseButton(bool over) {
    QImage img = NewImage(22, 21, true);
    QPainter p(&img);
    Prepare(p);
    // Starting at 1.5 puts the 1-wide border on pixel centres.
    const QRectF r(1.5, 1.5, 19, 18);
    QLinearGradient g(0, 0, 0, 21);
    g.setColorAt(0, over ? QColor(240, 92, 96) : QColor(36, 70, 110));
    g.setColorAt(1, over ? QColor(200, 44, 52) : QColor(18, 44, 76));
    p.setPen(QPen(over ? QColor(170, 30, 40) : QColor(12, 30, 54), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 5, 5);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawLine(QPointF(5, 2.5), QPointF(17, 2.5));
    // A lighter cross by default and white when hovered; the round caps soften the ends of the
    // 1.8-wide strokes.
    p.setPen(QPen(over ? Qt::white : QColor(206, 228, 242), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7.5, 7), QPointF(14.5, 14));
    p.drawLine(QPointF(14.5, 7), QPointF(7.5, 14));
    return img;
}

// Push button, 57 x 21.
QImage PushButton(bool over) {
    QImage img = NewImage(57, 21, true);
    QPainter p(&img);
    Prepare(p);
    // A half-pixel offset keeps the 1-wide border crisp.
    const QRectF r(0.5, 0.5, 56, 20);
    QLinearGradient g(0, 0, 0, 21);
    if (over) {
        g.setColorAt(0, QColor(236, 253, 250));
        g.setColorAt(1, QColor(184, 236, 227));
    } else {
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(221, 230, 239));
    }
    p.setPen(QPen(over ? kTeal : QColor(150, 170, 192), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1));
    p.drawLine(QPointF(4, 1.5), QPointF(53, 1.5));
    // Only the hovered state gets a 2-wide teal underline along the bottom edge.
    if (over) {
        p.setPen(QPen(WithAlpha(kTeal, 160), 2));
        p.drawLine(QPointF(5, 19.5), QPointF(52, 19.5));
    }
    return img;
}

// Back button, 22 x 22: 0 normal, 1 over, 2 disabled.
QImage BackButton(int state) {
    QImage img = NewImage(22, 22, true);
    QPainter p(&img);
    Prepare(p);
    QLinearGradient g(0, 0, 0, 22);
    QColor arrow = Qt::white;
    // Any state other than 0 or 1 is drawn as disabled: a grey disc with an off-white arrow.
    if (state == 0) {
        g.setColorAt(0, QColor(36, 78, 124));
        g.setColorAt(1, kNavy);
    } else if (state == 1) {
        g.setColorAt(0, kTealLight);
        g.setColorAt(1, kTealDark);
    } else {
        g.setColorAt(0, QColor(214, 221, 229));
        g.setColorAt(1, QColor(190, 200, 211));
        arrow = QColor(244, 247, 250);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, 20, 20));
    p.setPen(QPen(arrow, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(6.5, 11), QPointF(15.5, 11));
    // The shaft and the two-segment head together form an arrow pointing left.
    p.drawPolyline(QPolygonF({QPointF(10.5, 6.5), QPointF(6.2, 11), QPointF(10.5, 15.5)}));
    return img;
}

// Radio, 21 x 20: 0 idle, 1 down (checked), 2 checked while a job runs.
QImage Radio(int state) {
    QImage img = NewImage(21, 20, true);
    QPainter p(&img);
    Prepare(p);
    const QPointF c(10.5, 10);
    // State 0 has a blue-grey ring and no dot, state 1 a teal ring and dot, and state 2 a grey
    // ring, dot and fill.
    QColor ring = state == 0 ? QColor(124, 143, 165) : state == 1 ? kTeal : QColor(154, 167, 181);
    QLinearGradient g(0, 2, 0, 18);
    g.setColorAt(0, state == 2 ? QColor(238, 242, 246) : Qt::white);
    g.setColorAt(1, state == 2 ? QColor(222, 228, 235) : QColor(232, 238, 244));
    p.setPen(QPen(ring, 1.4));
    p.setBrush(g);
    p.drawEllipse(c, 7.6, 7.6);
    if (state != 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(state == 1 ? kTeal : QColor(154, 167, 181));
        p.drawEllipse(c, 4, 4);
    }
    return img;
}

// Home page button, 303 x 93. encrypt picks the closed padlock on teal,
// otherwise the open padlock on navy blue.
QImage BigButton(bool encrypt, bool over) {
    QImage img = NewImage(303, 93, true);
    QPainter p(&img);
    Prepare(p);
    const QRectF r(1, 1, 301, 90);
    // The decrypt accent is blue, used for the hover border and the chevron.
    const QColor accent = encrypt ? kTeal : QColor(59, 130, 196);
    // Shadow.
    p.setPen(Qt::NoPen);
    // Three dark passes offset down by 0.6, 1.2 and 1.8 add up to a soft shadow under the lower
    // edge.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 22));
        p.drawRoundedRect(r.adjusted(0, i * 0.6, 0, i * 0.6), 14, 14);
    }
    QLinearGradient g(0, 0, 0, 93);
    if (over) {
        g.setColorAt(0, encrypt ? QColor(240, 253, 250) : QColor(240, 247, 255));
        g.setColorAt(1, encrypt ? QColor(198, 241, 233) : QColor(205, 224, 246));
    } else {
        g.setColorAt(0, QColor(255, 255, 255));
        g.setColorAt(1, QColor(226, 234, 243));
    }
    p.setBrush(g);
    p.setPen(over ? QPen(accent, 2) : QPen(QColor(190, 205, 220), 1));
    // The hovered border is 2 wide, so the rectangle shrinks by 1 to keep the whole stroke inside
    // the picture; the 1-wide normal border shrinks by half a pixel.
    p.drawRoundedRect(over ? r.adjusted(1, 1, -1, -1) : r.adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    // Top highlight.
    p.setPen(QPen(QColor(255, 255, 255, 220), 1));
    p.drawLine(QPointF(16, 3), QPointF(287, 3));
    // Icon disc.
    const QPointF ic(50, 46.5);
    // Moving the gradient's centre 8 left and 10 up puts the disc's highlight at its upper left.
    QRadialGradient disc(ic - QPointF(8, 10), 40);
    if (encrypt) {
        disc.setColorAt(0, over ? QColor(94, 234, 212) : kTealLight);
        disc.setColorAt(1, kTealDark);
    } else {
        disc.setColorAt(0, over ? QColor(120, 180, 240) : QColor(96, 160, 226));
        disc.setColorAt(1, QColor(24, 66, 122));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 30));
    // A dark disc 1.5 lower, under the coloured one, acts as its drop shadow.
    p.drawEllipse(ic + QPointF(0, 1.5), 28, 28);
    p.setBrush(disc);
    p.drawEllipse(ic, 28, 28);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ic, 26.5, 26.5);
    const QColor hole = encrypt ? kTealDark : QColor(30, 80, 140);
    // Decrypt (encrypt false) draws the open padlock.
    DrawPadlock(p, QRectF(ic.x() - 12, ic.y() - 16, 24, 30), Qt::white, !encrypt, hole);
    // Chevron on the right.
    p.setPen(
        QPen(over ? accent : QColor(150, 168, 188), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(272, 36), QPointF(282, 46.5), QPointF(272, 57)}));
    return img;
}

struct Item {
    // The id keys the picture in DrawMockups and on the sheet; 0 marks the desktop icon, which the
    // mockups never use.
    int id;
    QString file;
    QImage image;
    QString label;
};

// The extension decides the format. JPEG and BMP have no alpha, so the image is first converted to
// RGB32 (JPEG, quality 92) or RGB888 (24-bit BMP). Any other name is written as PNG with its alpha
// kept.
bool Save(const QImage& img, const QString& path) {
    const QString lower = path.toLower();
    if (lower.endsWith(".jpg"))
        return img.convertToFormat(QImage::Format_RGB32).save(path, "JPG", 92);
    if (lower.endsWith(".bmp"))
        return img.convertToFormat(QImage::Format_RGB888).save(path, "BMP");
    return img.save(path, "PNG");
}

// The three windows are laid out at x 0, 448 and 896 from `at`. art.at throws for an id that is
// absent; every id used here is produced at scale 1 in main.
void DrawMockups(QPainter& p, const std::map<int, QImage>& art, QPointF at) {
    QFont f("DejaVu Sans");
    // Home page with its buttons.
    {
        p.save();
        p.translate(at);
        // The images come from byId, reloaded from the written files, so the mockups show any JPEG
        // loss too.
        p.drawImage(0, 0, art.at(151));
        p.drawImage(400, 5, art.at(139));
        p.drawImage(62, 220, art.at(152));  // hovered
        p.drawImage(62, 333, art.at(155));
        f.setPixelSize(19);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(40, 140, 340, 70), Qt::AlignCenter | Qt::TextWordWrap,
                   "Protect your files with a password.");
        p.setPen(Qt::black);
        p.drawText(QRect(64, 220, 299, 93), Qt::AlignCenter, "Encrypt");
        p.drawText(QRect(64, 333, 299, 93), Qt::AlignCenter, "Decrypt");
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(20, 461, 320, 24), Qt::AlignLeft | Qt::AlignTop, "Korvane ® 2026");
        p.restore();
    }
    // Main window.
    {
        p.save();
        p.translate(at + QPointF(448, 0));
        p.drawImage(0, 0, art.at(138));
        p.drawImage(0, 0, art.at(130));
        p.drawImage(395, 0, art.at(139));
        p.drawImage(20, 62, art.at(157));
        QFont t = f;
        t.setBold(false);
        t.setPointSize(16);
        p.setFont(t);
        p.setPen(Qt::black);
        p.drawText(QRect(65, 10, 250, 35), Qt::AlignLeft | Qt::AlignVCenter, "Korvane Crypt");
        t.setPointSize(9);
        p.setFont(t);
        p.drawText(QRect(50, 58, 370, 33), Qt::AlignLeft | Qt::TextWordWrap,
                   "Encrypt a file with a password of your choice.");
        p.setPen(QColor(190, 200, 212));
        p.setBrush(Qt::NoBrush);
        p.drawRect(20, 125, 380, 68);
        p.fillRect(30, 118, 100, 16, QColor(251, 252, 254));
        p.setPen(Qt::black);
        p.drawText(QRect(32, 118, 100, 16), Qt::AlignVCenter, "Browse file");
        p.setPen(QColor(160, 170, 185));
        p.setBrush(Qt::white);
        p.drawRect(40, 150, 250, 25);
        p.drawImage(300, 152, art.at(149));
        p.drawImage(277, 245, art.at(148));
        p.drawImage(343, 245, art.at(148));
        p.setPen(Qt::black);
        p.drawText(QRect(302, 152, 53, 21), Qt::AlignCenter, "Browse");
        p.drawText(QRect(279, 245, 53, 21), Qt::AlignCenter, "Encrypt");
        p.setPen(QColor(150, 150, 150));
        p.drawText(QRect(345, 245, 53, 21), Qt::AlignCenter, "Stop");
        p.setPen(Qt::black);
        p.drawText(QRect(20, 200, 200, 20), Qt::AlignVCenter, "Files processed: 0");
        p.drawText(QRect(20, 225, 200, 20), Qt::AlignVCenter, "Total files: 0");
        p.drawText(QRect(40, 249, 150, 20), Qt::AlignVCenter, "Keep original");
        p.setPen(QColor(160, 170, 185));
        p.drawRect(20, 275, 380, 165);
        p.fillRect(21, 276, 379, 20, QColor(240, 243, 247));
        p.setPen(Qt::black);
        p.drawText(QRect(26, 276, 200, 20), Qt::AlignVCenter, "File Path");
        p.drawText(QRect(226, 276, 175, 20), Qt::AlignVCenter, "Status");
        QFont ft = f;
        ft.setPixelSize(11);
        ft.setBold(true);
        p.setFont(ft);
        p.drawText(QRect(20, 460, 320, 24), Qt::AlignLeft | Qt::AlignTop, "Korvane ® 2026");
        p.restore();
    }
    // Password window.
    {
        p.save();
        p.translate(at + QPointF(896, 0));
        p.drawImage(0, 0, art.at(141));
        p.drawImage(290, 0, art.at(140));
        QFont t = f;
        t.setBold(false);
        t.setPointSize(15);
        p.setFont(t);
        p.setPen(Qt::white);
        p.drawText(QRect(62, 12, 200, 25), Qt::AlignVCenter, "Password");
        t.setPointSize(8);
        p.setFont(t);
        p.setPen(QColor(190, 200, 212));
        p.setBrush(Qt::NoBrush);
        p.drawRect(25, 56, 275, 109);
        p.setPen(Qt::black);
        p.drawText(QRect(45, 70, 220, 20), Qt::AlignVCenter, "Enter the password:");
        p.setPen(QColor(160, 170, 185));
        p.setBrush(Qt::white);
        p.drawRect(45, 90, 230, 25);
        p.drawImage(145, 132, art.at(149));
        p.drawImage(217, 132, art.at(148));
        p.setPen(Qt::black);
        p.drawText(QRect(147, 132, 53, 21), Qt::AlignCenter, "OK");
        p.drawText(QRect(219, 132, 53, 21), Qt::AlignCenter, "Cancel");
        p.restore();
    }
}

// Every picture at the current scale (gScale).
std::vector<Item> AllPictures() {
    // Built anew for each scale, because each drawing function reads gScale as it creates its
    // image.
    return {
        {138, "138-main-background.jpg", MainBackground(), "138 main background"},
        {141, "141-password-background.bmp", PasswordBackground(180), "141 password background"},
        {142, "142-password-new-background.jpg", PasswordBackground(234),
         "142 password background, new password"},
        {151, "151-home-background.jpg", HomeBackground(), "151 home background"},
        {130, "130-logo.png", Logo(), "130 logo"},
        {128, "128-program-icon.png", Icon(64), "128 icon"},
        {0, "korvane-crypt.png", Icon(256), "desktop icon"},
        {139, "139-close.png", CloseButton(false), "139 close"},
        {140, "140-close-over.png", CloseButton(true), "140 close over"},
        {148, "148-push.png", PushButton(false), "148 push"},
        {149, "149-push-over.png", PushButton(true), "149 push over"},
        {157, "157-back.png", BackButton(0), "157 back"},
        {156, "156-back-over.png", BackButton(1), "156 back over"},
        {158, "158-back-disabled.png", BackButton(2), "158 back disabled"},
        {147, "147-radio.png", Radio(0), "147 radio"},
        {146, "146-radio-down.png", Radio(1), "146 radio down"},
        {145, "145-radio-running.png", Radio(2), "145 radio running"},
        {153, "153-encrypt.png", BigButton(true, false), "153 encrypt"},
        {152, "152-encrypt-over.png", BigButton(true, true), "152 encrypt over"},
        {155, "155-decrypt.png", BigButton(false, false), "155 decrypt"},
        {154, "154-decrypt-over.png", BigButton(false, true), "154 decrypt down/over"},
    };
}

// "NAME@2x.EXT" for the large set; the backgrounds' large pictures are JPEG
// whatever the small one is (BMP data would be 700 KiB).
QString ScaledName(const QString& file, int scale) {
    if (scale == 1)
        return file;
    const qsizetype dot = file.lastIndexOf('.');
    const QString extension = file.endsWith(".bmp") ? QStringLiteral(".jpg") : file.mid(dot);
    return file.left(dot) + "@" + QString::number(scale) + "x" + extension;
}

}  // namespace

int main(int argc, char** argv) {
    // Rendering offscreen lets the tool run without a display; a platform the caller has already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Without an output folder the tool prints its usage and exits with 2.
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: korvane-draw-art OUTDIR [--sheet SHEET.png]\n");
        return 2;
    }
    const QString outDir = args[1];
    QString sheetPath;
    // "--sheet" counts only after argument 0 and only when a value follows it; otherwise no sheet
    // is made.
    const qsizetype s = args.indexOf("--sheet");
    if (s > 0 && s + 1 < args.size())
        sheetPath = args[s + 1];
    QDir().mkpath(outDir);

    std::vector<Item> items;
    std::map<int, QImage> byId;
    for (const int scale : {1, 2}) {
        // gScale must be set before AllPictures, since every picture reads it while being drawn.
        gScale = scale;
        std::vector<Item> pictures = AllPictures();
        for (const Item& item : pictures) {
            // Writing id 0 only at scale 1 means the desktop icon has no "@2x" file.
            if (scale != 1 && item.id == 0)
                continue;  // the desktop icon is large already
            const QString path = outDir + "/" + ScaledName(item.file, scale);
            // The first failed write exits with 1, leaving the files written so far in place.
            if (!Save(item.image, path)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            // Keep what the program will see (JPEG loss included) for the sheet.
            if (scale == 1)
                byId[item.id] = QImage(path);
        }
        // Only the 1x list is kept, for the sheet's order and labels; the 2x pictures are dropped
        // once saved.
        if (scale == 1)
            items = std::move(pictures);
    }
    if (sheetPath.isEmpty())
        return 0;

    // The mockups fill the top 480-odd rows, and the single pictures start at y 510.
    QImage sheet(1250, 1120, QImage::Format_RGB32);
    sheet.fill(QColor(200, 205, 212));
    QPainter p(&sheet);
    Prepare(p);
    DrawMockups(p, byId, QPointF(10, 10));
    QFont label("DejaVu Sans");
    label.setPixelSize(10);
    p.setFont(label);
    qreal x = 10, y = 510, rowH = 0;
    for (const Item& item : items) {
        // The four backgrounds are skipped here because they already appear inside the mockups.
        if (item.id == 138 || item.id == 151 || item.id == 141 || item.id == 142)
            continue;
        const QImage& img = byId[item.id];
        // Pictures narrower than 40 are tripled with nearest-neighbour scaling so single pixels
        // stay visible: 22 x 21 becomes 66 x 63.
        QImage shown = img.width() < 40
                           ? img.scaled(img.size() * 3, Qt::KeepAspectRatio, Qt::FastTransformation)
                           : img;
        // A picture that would overrun the right margin starts a new row, 24 below the tallest
        // picture of the row before, which leaves room for its label at +12.
        if (x + shown.width() + 10 > sheet.width()) {
            x = 10;
            y += rowH + 24;
            rowH = 0;
        }
        // A grey backdrop behind each picture shows where it is transparent.
        p.fillRect(QRectF(x, y, shown.width(), shown.height()), QColor(120, 130, 142));
        p.drawImage(QPointF(x, y), shown);
        p.setPen(Qt::black);
        p.drawText(QPointF(x, y + shown.height() + 12), item.label);
        // The step is at least 90 plus 14, so narrow pictures still leave space for their labels.
        x += std::max(shown.width(), 90) + 14;
        rowH = std::max<qreal>(rowH, shown.height());
    }
    // The painter must end before the sheet is saved; the exit code is 0 when the save succeeds
    // and 1 when it fails.
    p.end();
    return sheet.save(sheetPath) ? 0 : 1;
}
