// The language-dependent captions of the shell's own controls.

#include "app/connecting_overlay.h"
#include "app/image_button.h"
#include "app/main_shell.h"
#include "app/setup_page.h"
#include "i18n/lang_table.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "app/message_log.h"
#include "i18n/text_ids.h"

void MainShell::applyLanguageTexts(bool connected)
{
    btnTabOverviews->setText(LangText(Txt::TabOverviews));
    btnTabStations->setText(LangText(Txt::TabStations));
    btnTabData->setText(LangText(Txt::TabData));
    btnTabSetup->setText(LangText(Txt::Setup));

    btnConnect->setToolTip(LangText(connected ? Txt::Disconnect : Txt::Connect));
    btnStartScan->setToolTip(LangText(Txt::StartScanning));
    btnStopScan->setToolTip(LangText(Txt::StopScanning));
    btnExit->setToolTip(LangText(Txt::ExitSystem));
    btnSysAbout->setToolTip(LangText(Txt::AboutSystem));
    btnSystemHelp->setToolTip(LangText(Txt::SystemHelp));
    imgMenu->setToolTip(LangText(Txt::SystemMenu));

    menuConnect->setText(LangText(Txt::Connect) + QStringLiteral("(&C)"));
    menuDisConnect->setText(LangText(Txt::Disconnect) + QStringLiteral("(&D)"));
    menuStartScan->setText(LangText(Txt::StartScanning) + QStringLiteral("(&S)"));
    menuStopScan->setText(LangText(Txt::StopScanning) + QStringLiteral("(&T)"));
    menuOnTop->setText(LangText(Txt::AlwaysOnTop) + QStringLiteral("(&P)"));
    menuSystemHelp->setText(LangText(Txt::SystemHelp) + QStringLiteral("(&H)"));
    menuAboutSystem->setText(LangText(Txt::AboutSystem) + QStringLiteral("(&A)"));
    menuExit->setText(LangText(Txt::ExitSystem) + QStringLiteral("(&X)"));
    if (auto *copy = m_log->popupMenu()->findChild<QAction *>(QStringLiteral("menuCopy")))
        copy->setText(LangText(Txt::Copy) + QStringLiteral("(&C)"));
    if (auto *clear = m_log->popupMenu()->findChild<QAction *>(QStringLiteral("menuClear")))
        clear->setText(LangText(Txt::Clear) + QStringLiteral("(&D)"));

    lblTabHeaderCaption->setText(LangText(Txt::TabOverviews));
    lblTabHeaderCaption1->setText(LangText(Txt::StationsSetup));
    lblTabHeaderCaption2->setText(LangText(Txt::HistoricalData));
    lblTabHeaderCaption3->setText(LangText(Txt::SetupAndLogs));
    btnSaveSettings->setText(LangText(Txt::SaveSettings));
    btnClearSystem->setText(LangText(Txt::ClearSystem));
    btnClearLogs->setText(LangText(Txt::ClearLogs));

    auto setLabel = [this](const char *name, int text) {
        if (auto *l = findChild<QLabel *>(QString::fromLatin1(name)))
            l->setText(LangText(text));
    };
    setLabel("lblAreaList", 481);
    setLabel("lblInverterList", 482);
    setLabel("lblStatusData", 483);
    setLabel("lblStatusData8", 484);
    setLabel("lblStatusData6", 491);
    setLabel("lblStatusData4", 492);
    setLabel("lblStatusData7", 493);
    setLabel("lblStatusData3", 494);
    setLabel("Label14", 274);
    if (auto *b = findChild<QPushButton *>(QStringLiteral("btnGetDayChart")))
        b->setText(LangText(Txt::Confirm));
    if (auto *b = findChild<QPushButton *>(QStringLiteral("Button3")))
        b->setText(LangText(Txt::Cancel));

    SetupPage *s = pnlTabSetup;
    s->lblAreaList1->setText(LangText(Txt::Settings));
    s->lblStatusData5->setText(LangText(Txt::SystemLogs));
    s->Label1->setText(LangText(Txt::SystemLanguage));
    s->Label3->setText(LangText(Txt::ScanInterval));
    s->Label4->setText(LangText(Txt::CommunicationTimeout));
    s->Label7->setText(LangText(Txt::ElectricityPrice));
    s->chkAutoScan->setText(LangText(Txt::ScanAfterConnect));
    s->chkShowCommunicationLogs->setText(LangText(Txt::ShowCommunicationLogs));
    s->lblSaveMsg->setText(LangText(Txt::SettingsNeedSave));

    pnlConnecting->setText(LangText(Txt::Connecting));
}
