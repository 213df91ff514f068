/*
 * Builds a framed panel that holds a centred picture, a fixed name label and a status line. The
 * picture is animated either by a loaded GIF or by a timer that cycles drawn spinner frames.
 * loadAnimation must run before startAnimation for the GIF to be used. Once a movie is set, start
 * and stop drive the movie; without one they drive the timer. The status text is read and written
 * through the lower label.
 */
#include "app/connecting_overlay.h"

#include "app/pictures.h"
#include "app/ui_font.h"

#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QTimer>
#include <QVBoxLayout>

ConnectingOverlay::ConnectingOverlay(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlConnecting"));
    setAutoFillBackground(true);
    // The selector matches the object name set above, so the background and border apply to this
    // frame and not to the child labels.
    setStyleSheet(QStringLiteral("#pnlConnecting{background:#F4F7FB; border:1px solid #9A9A9A;}"));
    auto *col = new QVBoxLayout(this);
    // Equal stretches above and below keep the three widgets vertically centred as the panel
    // resizes.
    col->addStretch(1);
    GIFViewer1 = new QLabel(this);
    GIFViewer1->setObjectName(QStringLiteral("GIFViewer1"));
    GIFViewer1->setAlignment(Qt::AlignCenter);
    GIFViewer1->setMinimumSize(64, 64);
    col->addWidget(GIFViewer1, 0, Qt::AlignHCenter);
    lblConnectingName = new QLabel(QStringLiteral("PVMON"), this);
    lblConnectingName->setObjectName(QStringLiteral("lblConnectingName"));
    lblConnectingName->setFont(UiFont(20, true));
    lblConnectingName->setStyleSheet(QStringLiteral("color:#0C2350;"));
    col->addWidget(lblConnectingName, 0, Qt::AlignHCenter);
    lblConnecting = new QLabel(QStringLiteral("Connecting..."), this);
    lblConnecting->setObjectName(QStringLiteral("lblConnecting"));
    lblConnecting->setFont(UiFont(14));
    lblConnecting->setStyleSheet(QStringLiteral("color:#0C2350;"));
    col->addWidget(lblConnecting, 0, Qt::AlignHCenter);
    col->addStretch(1);

    // Only startAnimation starts this timer. 12 frames at 80 ms each make one turn every 960 ms.
    m_spin = new QTimer(this);
    m_spin->setInterval(80);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // Wraps within 0..11; frame 11 goes back to 0.
        m_frame = (m_frame + 1) % 12;
        GIFViewer1->setPixmap(Pictures::spinnerFrame(m_frame, 64));
    });
    // Shows a still first frame, so the picture is not blank before the animation starts.
    GIFViewer1->setPixmap(Pictures::spinnerFrame(0, 64));
}

bool ConnectingOverlay::loadAnimation(const QString &gifPath)
{
    if (!QFileInfo::exists(gifPath))
        return false;
    // The movie is parented to the overlay and freed with it. An invalid movie is deleted at once,
    // so m_movie stays null and the spinner remains in use.
    auto *movie = new QMovie(gifPath, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return false;
    }
    m_movie = movie;
    GIFViewer1->setMovie(m_movie);
    return true;
}

void ConnectingOverlay::startAnimation()
{
    if (m_movie)
        m_movie->start();
    else
        m_spin->start();
}

void ConnectingOverlay::stopAnimation()
{
    if (m_movie)
        m_movie->stop();
    // The timer is stopped in every case, so a spinner started before a GIF was loaded does not
    // keep running.
    m_spin->stop();
}

bool ConnectingOverlay::animationRunning() const
{
    // Reports on the source that startAnimation would use, so a timer still ticking after a GIF
    // was loaded is not counted.
    return m_movie ? m_movie->state() == QMovie::Running : m_spin->isActive();
}

void ConnectingOverlay::setText(const QString &text)
{
    lblConnecting->setText(text);
}

QString ConnectingOverlay::text() const
{
    return lblConnecting->text();
}
