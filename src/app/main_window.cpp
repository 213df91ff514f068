#include "app/main_window.h"

#include "app/app_config.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

TfrmMain::TfrmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    FormCreate();
}

void TfrmMain::FormCreate()
{
    EnsureAppDataDir();

    // Default placement: the designed 800 x 500 centred, then held to the minimum size.
    QSize screen(DesignWidth, DesignHeight);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        screen = s->geometry().size();
    setMinimumSize(MinimumWidth, MinimumHeight);
    move((screen.width() - DesignWidth) / 2, (screen.height() - DesignHeight) / 2);
    resize(DesignWidth, DesignHeight);

    RestoreWindowGeometry(this);
}

void TfrmMain::CloseWithoutQuestion()
{
    m_skipExitQuestion = true;
    close();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    FormClose();
    QWidget::closeEvent(event);
}

void TfrmMain::FormClose()
{
    SaveWindowGeometry(this);
}
