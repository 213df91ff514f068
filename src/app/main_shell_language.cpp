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

void MainShell::applyLanguageTexts(bool connected)
{
    btnTabOverviews->setText(LangText(446));
    btnTabStations->setText(LangText(447));
    btnTabData->setText(LangText(448));
    btnTabSetup->setText(LangText(276));

    btnConnect->setToolTip(LangText(connected ? 450 : 449));
    btnStartScan->setToolTip(LangText(451));
    btnStopScan->setToolTip(LangText(452));
    btnExit->setToolTip(LangText(453));
    btnSysAbout->setToolTip(LangText(410));
    btnSystemHelp->setToolTip(LangText(454));
    imgMenu->setToolTip(LangText(455));
    lblHistoryStatus->setText(LangText(133));

    menuConnect->setText(LangText(449) + QStringLiteral("(&C)"));
    menuDisConnect->setText(LangText(450) + QStringLiteral("(&D)"));
    menuStartScan->setText(LangText(451) + QStringLiteral("(&S)"));
    menuStopScan->setText(LangText(452) + QStringLiteral("(&T)"));
    menuOnTop->setText(LangText(456) + QStringLiteral("(&P)"));
    menuSystemHelp->setText(LangText(454) + QStringLiteral("(&H)"));
    menuAboutSystem->setText(LangText(410) + QStringLiteral("(&A)"));
    menuExit->setText(LangText(453) + QStringLiteral("(&X)"));
    if (auto *copy = m_log->popupMenu()->findChild<QAction *>(QStringLiteral("menuCopy")))
        copy->setText(LangText(408) + QStringLiteral("(&C)"));
    if (auto *clear = m_log->popupMenu()->findChild<QAction *>(QStringLiteral("menuClear")))
        clear->setText(LangText(407) + QStringLiteral("(&D)"));

    lblTabHeaderCaption->setText(LangText(446));
    lblTabHeaderCaption1->setText(LangText(470));
    lblTabHeaderCaption2->setText(LangText(466));
    lblTabHeaderCaption3->setText(LangText(477));
    btnSaveSettings->setText(LangText(478));
    btnClearSystem->setText(LangText(479));
    btnClearLogs->setText(LangText(480));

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
        b->setText(LangText(6));
    if (auto *b = findChild<QPushButton *>(QStringLiteral("Button3")))
        b->setText(LangText(277));

    SetupPage *s = pnlTabSetup;
    s->lblAreaList1->setText(LangText(485));
    s->lblStatusData5->setText(LangText(486));
    s->Label1->setText(LangText(487));
    s->Label3->setText(LangText(488));
    s->Label4->setText(LangText(489));
    s->Label7->setText(LangText(308));
    s->chkAutoScan->setText(LangText(550));
    s->chkShowCommunicationLogs->setText(LangText(490));
    s->lblSaveMsg->setText(LangText(551));

    pnlConnecting->setText(LangText(495));
}
