/*
 * Saves and restores a window's position and size in a per-user INI file, one section per object
 * name, and keeps windows within reach of the connected screens. RestoreWindowGeometry ends in
 * KeepOnScreen, which recentres a window whose top strip lies on no screen. KeepInsideScreen
 * instead shrinks and slides a window wholly into its own screen's free area, and an
 * application-wide event filter applies it to each framed top-level window as it is shown.
 */
#include "app/window_geometry.h"

#include "app/app_paths.h"
#include "app/ini_files.h"

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Windows without an object name share the frmMain section.
QString geometrySection(const QWidget *window)
{
    const QString name = window->objectName();
    return name.isEmpty() ? QStringLiteral("frmMain") : name;
}

}  // namespace

bool SaveWindowGeometry(QWidget *window)
{
    if (!window)
        return false;
    const QString file = GeometryFilePath();
    // Makes sure the file's folder exists before writing.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return WriteIniKeys(file, geometrySection(window).toUtf8(),
                        {{"Top", QByteArray::number(window->y())},
                         {"Left", QByteArray::number(window->x())},
                         {"Height", QByteArray::number(window->height())},
                         {"Width", QByteArray::number(window->width())}})
        == IniWrite::Written;
}

void RestoreWindowGeometry(QWidget *window)
{
    if (!window)
        return;
    bool found = false;
    const auto keys = ReadIniFileSection(GeometryFilePath(), geometrySection(window).toUtf8(), &found);
    if (!found)
        return;
    window->move(IniInt(keys, "left", 0), window->y());
    window->move(window->x(), IniInt(keys, "top", 0));
    window->resize(window->width(), IniInt(keys, "height", 300));
    window->resize(IniInt(keys, "width", 300), window->height());
    KeepOnScreen(window);
}

namespace {

// A window can be taken back by the mouse while this much of its top edge lies on a screen.
constexpr int GripWidth = 100;
constexpr int GripHeight = 20;

// The top strip is the frame's top 20 pixels, fewer for a shorter frame; it is grippable when one
// screen's free area holds all its height and at least 100 pixels of its width, or all of a
// narrower frame. A frame at x 1870 on a 1920-wide screen with none to the right shows 50 pixels
// and is not grippable.
bool grippable(const QRect &frame)
{
    const QRect top(frame.topLeft(), QSize(frame.width(), qMin(frame.height(), GripHeight)));
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect visible = top.intersected(screen->availableGeometry());
        if (visible.width() >= qMin(GripWidth, frame.width()) && visible.height() >= top.height())
            return true;
    }
    return false;
}

}  // namespace

void KeepOnScreen(QWidget *window)
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!window || !primary || grippable(window->frameGeometry()))
        return;
    // Saved on a monitor that is gone (or never was): centred on the primary screen, no
    // larger than its free area.
    const QRect area = primary->availableGeometry();
    // Shrinks first so the centring below uses the final frame size; a frame still larger than the
    // area is placed at its top-left.
    window->resize(qMin(window->width(), area.width()), qMin(window->height(), area.height()));
    const QSize frame = window->frameGeometry().size();
    window->move(area.x() + qMax(0, (area.width() - frame.width()) / 2),
                 area.y() + qMax(0, (area.height() - frame.height()) / 2));
}

void KeepInsideScreen(QWidget *window)
{
    if (!window)
        return;
    const QScreen *s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect area = s->availableGeometry();
    QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return;
    // The frame's margins (a dialog's title bar) count against the room.
    const QSize margins = frame.size() - window->size();
    // The room is the free area less the frame margins, bounded by the window's maximum and then
    // raised to its minimum, so a window whose minimum exceeds the area keeps that minimum.
    const QSize room = (area.size() - margins).boundedTo(window->maximumSize()).expandedTo(window->minimumSize());
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    frame = window->frameGeometry();
    // Clamps the frame's left edge between the area's left and the last position where it still
    // fits, falling back to the area's left when it cannot fit; area 0 to 1919 and a 600-wide
    // frame at 1500 gives 1320.
    const int x = qBound(area.left(), frame.left(), qMax(area.left(), area.right() - frame.width() + 1));
    const int y = qBound(area.top(), frame.top(), qMax(area.top(), area.bottom() - frame.height() + 1));
    // Shifts the window by the distance its frame has to move.
    window->move(window->pos() + QPoint(x - frame.left(), y - frame.top()));
}

namespace {

class DialogsOnScreen : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only framed normal windows, dialogs and sheets are adjusted, on each Show, so tooltips,
        // popups and frameless windows are left alone.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)
                && !(w->windowFlags() & Qt::FramelessWindowHint))
                KeepInsideScreen(w);
        }
        // Never consumes the event, so showing goes on as usual.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void KeepDialogsOnScreen(QObject *owner)
{
    // The filter is parented to owner and goes away with it.
    qApp->installEventFilter(new DialogsOnScreen(owner));
}
