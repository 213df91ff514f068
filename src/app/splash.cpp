/*
 * Draws the start-up splash window: a sky gradient, a glowing sun, a tilted solar panel with a
 * cell grid, and the product name, subtitle and version text. The constructor fixes the window at
 * 520×300 and centres it on the primary screen. paintEvent draws everything from the widget's
 * size, so every shape scales with that rectangle.
 */
#include "app/splash.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>

TfrmSplash::TfrmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    // paintEvent fills the whole rectangle with the sky first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(520, 300);
    // Centring comes after setFixedSize so that rect() already has the final size.
    CenterOnScreen();
}

void TfrmSplash::CenterOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // The full screen geometry is used, not the part left free by panels: on a 1920×1080
        // screen the centre (959,539) minus (259,149) moves the window to (700,390).
        const QRect area = screen->geometry();
        move(area.center() - rect().center());
    }
}

void TfrmSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();

    // Morning sky.
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0.0, QColor(0x1E, 0x6F, 0xC8));
    sky.setColorAt(0.7, QColor(0x8F, 0xC8, 0xF0));
    sky.setColorAt(1.0, QColor(0xE8, 0xF4, 0xFB));
    p.fillRect(r, sky);

    // Sun with a soft glow.
    const QPointF sun(r.width() * 0.80, r.height() * 0.28);
    QRadialGradient glow(sun, 70);
    glow.setColorAt(0.0, QColor(255, 236, 140, 230));
    glow.setColorAt(1.0, QColor(255, 236, 140, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(sun, 70, 70);
    p.setBrush(QColor(0xFF, 0xC8, 0x2E));
    p.drawEllipse(sun, 28, 28);

    // A tilted panel: a dark blue quadrilateral split into cells.
    const QPointF a(r.width() * 0.50, r.height() * 0.62);
    const QPointF b(r.width() * 0.92, r.height() * 0.62);
    const QPointF c(r.width() * 0.98, r.height() * 0.92);
    const QPointF d(r.width() * 0.44, r.height() * 0.92);
    QPainterPath panel;
    panel.moveTo(a);
    panel.lineTo(b);
    panel.lineTo(c);
    panel.lineTo(d);
    panel.closeSubpath();
    QLinearGradient cells(a, c);
    cells.setColorAt(0.0, QColor(0x1A, 0x2B, 0x5C));
    cells.setColorAt(1.0, QColor(0x2F, 0x4D, 0x94));
    p.setBrush(cells);
    p.setPen(QPen(QColor(0xC8, 0xD2, 0xE0), 2));
    p.drawPath(panel);
    p.setPen(QPen(QColor(0x9F, 0xB3, 0xD6), 1));
    const int cols = 6, rows = 3;
    // Five lines join matching points on the top and bottom edges, which splits the panel into 6
    // columns.
    for (int i = 1; i < cols; ++i) {
        const double t = double(i) / cols;
        p.drawLine(a + (b - a) * t, d + (c - d) * t);
    }
    // Two lines join the left and right edges at thirds, which makes 3 rows.
    for (int j = 1; j < rows; ++j) {
        const double t = double(j) / rows;
        p.drawLine(a + (d - a) * t, b + (c - b) * t);
    }

    // Product name.
    p.setPen(Qt::white);
    QFont title = font();
    title.setPixelSize(48);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(32, 40, r.width() * 0.6, 64), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("PVMON"));
    QFont sub = font();
    sub.setPixelSize(16);
    p.setFont(sub);
    p.drawText(QRectF(34, 104, r.width() * 0.6, 28), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Solar Monitoring System"));
    QFont version = font();
    version.setPixelSize(12);
    p.setFont(version);
    p.setPen(QColor(0x1A, 0x2B, 0x5C));
    // The version sits 36 px above the bottom edge, in the panel's dark blue against the light
    // lower sky.
    p.drawText(QRectF(34, r.height() - 36, 200, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("V6.2"));
}
