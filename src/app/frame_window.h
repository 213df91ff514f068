#pragma once
// A frameless top-level window that draws its own frame: a one-pixel outline, the
// title area with logo, name, version and image buttons, resize handles along the
// edges and surfaces that move the window. Maximise covers the screen's available
// geometry; the system's own maximised state is never used.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QVector>
#include <QWidget>

class ImageButton;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;

class FrameWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinWidth = 960;
    static constexpr int MinHeight = 600;

    explicit FrameWindow(QWidget *parent = nullptr);

    // The designed minimum of 960 x 600, never more than the free area of the window's screen
    // (a 1400 x 900 laptop at 150 % has 933 x 600): the pages scroll below it.
    void applyMinimumForScreen();

    int IsMaximized = 0;
    QRect SavedBounds;
    bool Dragging = false;
    QPoint LastMousePos;

    // Moves or resizes the window by the mouse's travel since LastMousePos (mode 1 move,
    // 2..9 corners and edges); globalPos is the current mouse position on the screen.
    void FrameDrag(int mode, const QPoint &globalPos);

    // Makes w a resize handle (mode 2..9) or a move surface (mode 1).
    void addDragSurface(QWidget *w, int mode);
    // A transparent resize handle on parent, kept in the list whose cursors follow IsMaximized.
    QLabel *addResizeHandle(QWidget *parent, const QString &name, int mode);
    static Qt::CursorShape cursorForMode(int mode);

    QMenu *systemMenu() const { return popMenuSystem; }

public slots:
    void imgMaxClick();
    void imgMinClick();
    void imgCloseClick();
    void imgMenuClick();
    void imgMenuMouseMove();
    // Normal pictures on the title images (first show).
    void resetTitlePictures();

signals:
    void aboutRequested();

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    // Lays out the frame's own pieces; subclasses extend it for their contents.
    virtual void layoutContents();

    QFrame *pnlFormBack = nullptr;
    QLabel *imgTopBack = nullptr;
    QLabel *imgLogo = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblTitle1 = nullptr;
    QToolButton *btnSysAbout = nullptr;
    ImageButton *imgMenu = nullptr;
    ImageButton *imgMin = nullptr;
    ImageButton *imgMax = nullptr;
    ImageButton *imgClose = nullptr;
    QMenu *popMenuSystem = nullptr;

private:
    void framePress(const QPoint &globalPos);
    void frameRelease();
    void setHandleCursors(bool resize);

    QVector<QLabel *> m_handles;
    bool m_cursorOverridden = false;
    bool m_followsScreen = false;

    QPixmap imgMenuNor, imgMenuHov, imgMinNor, imgMinHov, imgCloseNor, imgCloseHov;
    QPixmap imgMaxNor, imgMaxHov, imgMaxNor1, imgMaxHov1;
};
