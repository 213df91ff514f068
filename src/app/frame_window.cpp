/*
 * Draws a frameless main window with its own title bar, title buttons, system menu and resize
 * borders, and moves or resizes the window from mouse events. Each widget registered as a drag
 * surface carries a mode number in a dynamic property and has this window as its event filter. A
 * press records the pointer, each move feeds FrameDrag, which shifts edges by the pointer's step
 * according to the mode, and a release ends the drag. Mode 1 moves the whole window, and modes 2
 * to 9 are the corners and edges. Maximising is done by hand by swapping saved bounds with the
 * screen's free area, and dragging is off while maximised.
 */
#include "app/frame_window.h"

#include "app/image_button.h"
#include "app/pictures.h"
#include "app/ui_font.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QToolButton>

namespace {

// Dynamic property holding a widget's drag mode. eventFilter tests for its presence to tell drag
// surfaces from other watched objects.
const char *const ModeProperty = "pvmonDragMode";

// Pairs a handle's object name with its mode; layoutContents finds the handles again by these
// names.
struct HandleSpec {
    const char *name;
    int mode;
};

// The frame's own eight handles; the tab header and the status bar add theirs.
const HandleSpec OuterHandles[] = {
    {"imgLeftTop", 2},    {"imgTop", 7},    {"imgRightTop", 4},    {"imgLeft", 6},
    {"imgRight", 8},      {"imgLeftBottom", 3}, {"imgBottom", 9}, {"imgRightBottom", 5},
};

}  // namespace

FrameWindow::FrameWindow(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmMain"));
    // Set before anything is shown, so even the first show respects a small screen.
    applyMinimumForScreen();
    setFont(UiFont(12));
    // What the task bar shows (the window draws its own title): the product title alone. The
    // platform adds the application's display name to a title that does not already end with it.
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowIcon(QIcon(Pictures::logo(48)));

    pnlFormBack = new QFrame(this);
    pnlFormBack->setObjectName(QStringLiteral("pnlFormBack"));
    pnlFormBack->setAutoFillBackground(true);
    QPalette pal = pnlFormBack->palette();
    pal.setColor(QPalette::Window, QColor(0xE2, 0xE2, 0xE2));
    pnlFormBack->setPalette(pal);
    // The background panel and the title pieces are mode-1 surfaces: dragging them moves the
    // window, and double-clicking them toggles maximise.
    addDragSurface(pnlFormBack, 1);

    imgTopBack = new QLabel(pnlFormBack);
    imgTopBack->setObjectName(QStringLiteral("imgTopBack"));
    imgTopBack->setPixmap(Pictures::titleBand());
    // Scaled, so the band stretches to the width layoutContents gives it.
    imgTopBack->setScaledContents(true);
    addDragSurface(imgTopBack, 1);

    imgLogo = new QLabel(pnlFormBack);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(Pictures::logo(24));
    imgLogo->setGeometry(6, 6, 24, 24);
    addDragSurface(imgLogo, 1);

    const QString titleStyle = QStringLiteral("color:#0C2350;");
    lblTitle = new QLabel(QStringLiteral("PVMON"), pnlFormBack);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle1 = new QLabel(QStringLiteral("V6.2"), pnlFormBack);
    lblTitle1->setObjectName(QStringLiteral("lblTitle1"));
    for (QLabel *l : {lblTitle, lblTitle1}) {
        l->setFont(UiFont(12, true));
        l->setStyleSheet(titleStyle);
        // adjustSize fixes each label's width to its text, so layoutContents can right-align the
        // labels by their widths.
        l->adjustSize();
        addDragSurface(l, 1);
    }

    btnSysAbout = new QToolButton(pnlFormBack);
    btnSysAbout->setObjectName(QStringLiteral("btnSysAbout"));
    btnSysAbout->setAutoRaise(true);
    btnSysAbout->setIcon(QIcon(Pictures::tool(Pictures::Tool::About, 16)));
    btnSysAbout->setIconSize(QSize(14, 14));
    connect(btnSysAbout, &QToolButton::clicked, this, &FrameWindow::aboutRequested);

    // Normal and hover pictures are made once and swapped on enter and leave; Max has a second
    // pair that is used while maximised.
    imgMenuNor = Pictures::titleButton(Pictures::TitleButton::Menu, false);
    imgMenuHov = Pictures::titleButton(Pictures::TitleButton::Menu, true);
    imgMinNor = Pictures::titleButton(Pictures::TitleButton::Min, false);
    imgMinHov = Pictures::titleButton(Pictures::TitleButton::Min, true);
    imgMaxNor = Pictures::titleButton(Pictures::TitleButton::Max, false);
    imgMaxHov = Pictures::titleButton(Pictures::TitleButton::Max, true);
    imgMaxNor1 = Pictures::titleButton(Pictures::TitleButton::Restore, false);
    imgMaxHov1 = Pictures::titleButton(Pictures::TitleButton::Restore, true);
    imgCloseNor = Pictures::titleButton(Pictures::TitleButton::Close, false);
    imgCloseHov = Pictures::titleButton(Pictures::TitleButton::Close, true);

    auto makeImage = [this](const char *name, int w) {
        auto *b = new ImageButton(pnlFormBack);
        b->setObjectName(QString::fromLatin1(name));
        // All buttons are 20 high. layoutContents places them right to left by Close's width and
        // then in fixed 25-pixel steps.
        b->resize(w, 20);
        return b;
    };
    imgMenu = makeImage("imgMenu", 25);
    imgMin = makeImage("imgMin", 25);
    imgMax = makeImage("imgMax", 25);
    imgClose = makeImage("imgClose", 43);
    imgMin->setToolTip(QStringLiteral("Minimum"));
    imgMax->setToolTip(QStringLiteral("Maximum"));
    imgClose->setToolTip(QStringLiteral("Close"));
    // Max is set here and not in resetTitlePictures, because its picture depends on IsMaximized.
    imgMax->setPixmap(imgMaxNor);
    resetTitlePictures();

    connect(imgMax, &ImageButton::clicked, this, &FrameWindow::imgMaxClick);
    connect(imgMin, &ImageButton::clicked, this, &FrameWindow::imgMinClick);
    connect(imgClose, &ImageButton::clicked, this, &FrameWindow::imgCloseClick);
    connect(imgMenu, &ImageButton::clicked, this, &FrameWindow::imgMenuClick);
    // Keeps LastMousePos at the button's bottom-left corner, so the menu opens under it.
    connect(imgMenu, &ImageButton::moved, this, &FrameWindow::imgMenuMouseMove);
    connect(imgMenu, &ImageButton::entered, this, [this] { imgMenu->setPixmap(imgMenuHov); });
    connect(imgMenu, &ImageButton::left, this, [this] { imgMenu->setPixmap(imgMenuNor); });
    connect(imgMin, &ImageButton::entered, this, [this] { imgMin->setPixmap(imgMinHov); });
    connect(imgMin, &ImageButton::left, this, [this] { imgMin->setPixmap(imgMinNor); });
    connect(imgClose, &ImageButton::entered, this, [this] { imgClose->setPixmap(imgCloseHov); });
    connect(imgClose, &ImageButton::left, this, [this] { imgClose->setPixmap(imgCloseNor); });
    // The hover picture follows IsMaximized: the restore picture is used while maximised.
    connect(imgMax, &ImageButton::entered, this,
            [this] { imgMax->setPixmap(IsMaximized == 0 ? imgMaxHov : imgMaxHov1); });
    connect(imgMax, &ImageButton::left, this,
            [this] { imgMax->setPixmap(IsMaximized == 0 ? imgMaxNor : imgMaxNor1); });

    popMenuSystem = new QMenu(this);
    popMenuSystem->setObjectName(QStringLiteral("popMenuSystem"));
    popMenuSystem->setFont(UiFont(12));

    // Created last, so they stack above the title pieces; layoutContents also raises them on every
    // resize.
    for (const HandleSpec &h : OuterHandles)
        addResizeHandle(this, QString::fromLatin1(h.name), h.mode);
}

void FrameWindow::resetTitlePictures()
{
    imgMenu->setPixmap(imgMenuNor);
    imgMin->setPixmap(imgMinNor);
    imgClose->setPixmap(imgCloseNor);
}

// Modes 2 and 5 (top-left, bottom-right) share the falling diagonal, 3 and 4 the rising one, 6 and
// 8 are left and right, 7 and 9 top and bottom. Mode 1 and unknown modes get the arrow.
Qt::CursorShape FrameWindow::cursorForMode(int mode)
{
    switch (mode) {
    case 2:
    case 5: return Qt::SizeFDiagCursor;
    case 3:
    case 4: return Qt::SizeBDiagCursor;
    case 6:
    case 8: return Qt::SizeHorCursor;
    case 7:
    case 9: return Qt::SizeVerCursor;
    default: return Qt::ArrowCursor;
    }
}

void FrameWindow::addDragSurface(QWidget *w, int mode)
{
    w->setProperty(ModeProperty, mode);
    // From here on, eventFilter consumes the widget's mouse events, so the widget no longer
    // handles them itself.
    w->installEventFilter(this);
}

QLabel *FrameWindow::addResizeHandle(QWidget *parent, const QString &name, int mode)
{
    auto *h = new QLabel(parent);
    h->setObjectName(name);
    h->setCursor(cursorForMode(mode));
    addDragSurface(h, mode);
    // Only handles go into m_handles, so setHandleCursors leaves the cursors of mode-1 surfaces
    // alone.
    m_handles.append(h);
    return h;
}

void FrameWindow::setHandleCursors(bool resize)
{
    for (QLabel *h : std::as_const(m_handles)) {
        if (resize)
            h->setCursor(cursorForMode(h->property(ModeProperty).toInt()));
        else
            h->setCursor(Qt::ArrowCursor);
    }
}

bool FrameWindow::eventFilter(QObject *obj, QEvent *ev)
{
    const QVariant modeVar = obj->property(ModeProperty);
    // Objects without the property pass straight through.
    if (!modeVar.isValid())
        return QWidget::eventFilter(obj, ev);
    const int mode = modeVar.toInt();
    switch (ev->type()) {
    case QEvent::MouseButtonPress:
        // Every mouse event on a surface is consumed (the filter returns true), so the widgets
        // themselves never see it.
        framePress(static_cast<QMouseEvent *>(ev)->globalPosition().toPoint());
        return true;
    case QEvent::MouseMove:
        // Skipped while maximised. Dragging is also false then, because framePress set it from
        // IsMaximized.
        if (IsMaximized == 0)
            FrameDrag(mode, static_cast<QMouseEvent *>(ev)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        frameRelease();
        return true;
    case QEvent::MouseButtonDblClick:
        // Only mode-1 surfaces toggle maximise; a double click on a resize handle is consumed and
        // does nothing. frameRelease first ends the drag and pops any override cursor.
        if (mode == 1) {
            frameRelease();
            imgMaxClick();
        }
        return true;
    default:
        return QWidget::eventFilter(obj, ev);
    }
}

void FrameWindow::framePress(const QPoint &globalPos)
{
    LastMousePos = globalPos;
    // A press while maximised starts no drag, so the maximised window cannot be moved or resized.
    Dragging = IsMaximized == 0;
}

void FrameWindow::frameRelease()
{
    Dragging = false;
    // The override cursor is pushed only once per drag, as tracked by m_cursorOverridden, so a
    // single restore pops it.
    if (m_cursorOverridden) {
        QApplication::restoreOverrideCursor();
        m_cursorOverridden = false;
    }
}

void FrameWindow::FrameDrag(int mode, const QPoint &globalPos)
{
    if (Dragging) {
        // Deltas are measured from the previous move, not from the press, so each move applies
        // only the pointer's step since then.
        const int dx = globalPos.x() - LastMousePos.x();
        const int dy = globalPos.y() - LastMousePos.y();
        const QRect g = geometry();
        int left = g.left(), top = g.top();
        // right and bottom are exclusive (left + width), so the width is simply right - left.
        int right = left + g.width(), bottom = top + g.height();
        switch (mode) {
        case 1: left += dx; right += dx; top += dy; bottom += dy; break;
        case 2: left += dx; top += dy; break;
        case 3: left += dx; bottom += dy; break;
        case 4: right += dx; top += dy; break;
        case 5: right += dx; bottom += dy; break;
        case 6: left += dx; break;
        case 7: top += dy; break;
        case 8: right += dx; break;
        case 9: bottom += dy; break;
        default: break;
        }
        // The minimum size holds the edge opposite the one being dragged in place.
        const QSize minSize = minimumSize();
        // With a minimum width of 800, dragging the left edge (mode 6) until right - left is 780
        // sets left to right - 800, keeping the right edge fixed; dragging the right edge instead
        // sets right to left + 800.
        if (right - left < minSize.width()) {
            if (mode == 2 || mode == 3 || mode == 6)
                left = right - minSize.width();
            else
                right = left + minSize.width();
        }
        if (bottom - top < minSize.height()) {
            if (mode == 2 || mode == 4 || mode == 7)
                top = bottom - minSize.height();
            else
                bottom = top + minSize.height();
        }
        setGeometry(left, top, right - left, bottom - top);
        // The override is application-wide, so the resize shape stays while the pointer runs ahead
        // of the narrow handle.
        if (mode >= 2 && mode <= 9) {
            const QCursor c(cursorForMode(mode));
            if (m_cursorOverridden) {
                QApplication::changeOverrideCursor(c);
            } else {
                QApplication::setOverrideCursor(c);
                m_cursorOverridden = true;
            }
        }
    }
    // Updated even when no drag is running, so the next delta starts from the latest position.
    LastMousePos = globalPos;
}

void FrameWindow::imgMaxClick()
{
    if (IsMaximized == 0) {
        IsMaximized = 1;
        // Saved before enlarging; restoring goes back to exactly these bounds.
        SavedBounds = geometry();
        // Falls back to the primary screen while the window is not yet on one.
        QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        const QRect wa = s->availableGeometry();
        // One pixel over the top and two over the other sides put the outline off screen.
        setGeometry(wa.left() - 2, wa.top() - 1, wa.width() + 4, wa.height() + 3);
        imgMax->setPixmap(imgMaxNor1);
        // Arrow cursors on the handles while maximised, since resizing is off then.
        setHandleCursors(false);
    } else {
        IsMaximized = 0;
        setGeometry(SavedBounds);
        imgMax->setPixmap(imgMaxNor);
        setHandleCursors(true);
    }
}

void FrameWindow::imgMinClick()
{
    showMinimized();
    // No leave event arrives while minimised.
    imgMin->setPixmap(imgMinNor);
}

void FrameWindow::imgCloseClick()
{
    close();
}

void FrameWindow::imgMenuMouseMove()
{
    // The button's bottom-left corner in screen coordinates; imgMenuClick opens the menu one pixel
    // below it.
    LastMousePos = imgMenu->mapToGlobal(QPoint(0, imgMenu->height() - 1));
}

void FrameWindow::imgMenuClick()
{
    imgMenuMouseMove();
    popMenuSystem->popup(QPoint(LastMousePos.x(), LastMousePos.y() + 1));
}

void FrameWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QColor(0x9A, 0x9A, 0x9A));
    p.setBrush(QColor(0xE2, 0xE2, 0xE2));
    // adjusted(0,0,-1,-1) keeps the one-pixel outline inside the widget; layoutContents insets
    // pnlFormBack by one pixel, so the outline stays visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FrameWindow::applyMinimumForScreen()
{
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize designed(MinWidth, MinHeight);
    // boundedTo takes the smaller value in each dimension: a larger designed minimum on a 1280x700
    // free area becomes 1280x700. Without a screen, the designed size is used.
    setMinimumSize(s ? designed.boundedTo(s->availableGeometry().size()) : designed);
}

void FrameWindow::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    applyMinimumForScreen();
    // Moved to another screen, or the free area changed (a panel added, the scale changed).
    if (QWindow *w = windowHandle(); w && !m_followsScreen) {
        m_followsScreen = true;
        connect(w, &QWindow::screenChanged, this, [this](QScreen *s) {
            applyMinimumForScreen();
            if (s)
                connect(s, &QScreen::availableGeometryChanged, this, &FrameWindow::applyMinimumForScreen,
                        Qt::UniqueConnection);
        });
        if (QScreen *s = w->screen())
            connect(s, &QScreen::availableGeometryChanged, this, &FrameWindow::applyMinimumForScreen,
                    Qt::UniqueConnection);
    }
}

void FrameWindow::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutContents();
}

void FrameWindow::layoutContents()
{
    const int W = width(), H = height();
    // Inset by one pixel on every side, so the outline painted by paintEvent shows around it.
    pnlFormBack->setGeometry(1, 1, W - 2, H - 2);
    const int w = pnlFormBack->width();
    imgTopBack->setGeometry(0, 0, w, 25);
    // Lowered so the buttons and labels over the band stay on top of it.
    imgTopBack->lower();
    // Right to left: with a panel 1000 wide, Close (43 wide) lands at 957, Max at 932, Min at 907,
    // Menu at 882 and About at 857.
    int x = w - imgClose->width();
    imgClose->move(x, 0);
    x -= 25;
    imgMax->move(x, 0);
    x -= 25;
    imgMin->move(x, 0);
    x -= 25;
    imgMenu->move(x, 0);
    x -= 25;
    btnSysAbout->setGeometry(x, 0, 25, 20);
    const int titleRight = w - 6;
    // The two title labels are right-aligned 6 pixels from the edge, 4 pixels apart, at y 22 below
    // the band.
    lblTitle1->move(titleRight - lblTitle1->width(), 22);
    lblTitle->move(lblTitle1->x() - 4 - lblTitle->width(), 22);

    // Adds 1 to turn pnlFormBack coordinates into window coordinates, since the panel sits at x 1
    // and the handles are children of the window.
    const int buttonsLeft = 1 + btnSysAbout->x();
    auto place = [this](const char *name, int x0, int y0, int w0, int h0) {
        // Direct children only, so handles that other widgets add to themselves are not moved
        // here; a name that is not found is skipped.
        if (auto *h = findChild<QLabel *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly)) {
            h->setGeometry(x0, y0, w0, h0);
            h->raise();
        }
    };
    place("imgLeftTop", 0, 0, 10, 10);
    // The top handle stops at the buttons so it does not cover them; qMax keeps its width from
    // going negative on a very narrow window.
    place("imgTop", 8, 0, qMax(0, buttonsLeft - 8), 3);
    place("imgRightTop", W - 10, 0, 10, 10);
    // The side handles start and end 10 pixels in, leaving the corners to the corner handles.
    place("imgLeft", 0, 10, 5, H - 20);
    place("imgRight", W - 5, 10, 5, H - 20);
    place("imgLeftBottom", 0, H - 10, 10, 10);
    place("imgBottom", 10, H - 5, W - 20, 5);
    place("imgRightBottom", W - 10, H - 10, 10, 10);
}
