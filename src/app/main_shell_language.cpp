// The fixed language-dependent texts of the window, in the order they are applied: tab
// buttons, tool-button hints, menu items, captions and titles, the day-chart menu.

#include "app/main_shell.h"
#include "i18n/lang_table.h"

#include <QLabel>
#include <QMetaProperty>

namespace {

using Row = MainShell::WindowText;
using Sets = Row::Sets;
using Page = Row::Page;

const QList<Row> Rows = {
    // Tab buttons.
    {"btnTabOverviews", 446, "", Sets::Text, Page::Shell},
    {"btnTabStations", 447, "", Sets::Text, Page::Shell},
    {"btnTabData", 448, "", Sets::Text, Page::Shell},
    {"btnTabSetup", 276, "", Sets::Text, Page::Shell},

    // Hints of the tool buttons and the system-menu image.
    {"btnConnect", 449, "", Sets::ToolTip, Page::Shell, 450},
    {"btnStartScan", 451, "", Sets::ToolTip, Page::Shell},
    {"btnStopScan", 452, "", Sets::ToolTip, Page::Shell},
    {"btnExit", 453, "", Sets::ToolTip, Page::Shell},
    {"btnSysAbout", 410, "", Sets::ToolTip, Page::Shell},
    {"btnSystemHelp", 454, "", Sets::ToolTip, Page::Shell},
    {"imgMenu", 455, "", Sets::ToolTip, Page::Shell},

    // Menu items with their accelerators: system menu, log menu, area and inverter menus.
    {"menuConnect", 449, "(&C)", Sets::Text, Page::Shell},
    {"menuDisConnect", 450, "(&D)", Sets::Text, Page::Shell},
    {"menuStartScan", 451, "(&S)", Sets::Text, Page::Shell},
    {"menuStopScan", 452, "(&T)", Sets::Text, Page::Shell},
    {"menuOnTop", 456, "(&P)", Sets::Text, Page::Shell},
    {"menuSystemHelp", 454, "(&H)", Sets::Text, Page::Shell},
    {"menuAboutSystem", 410, "(&A)", Sets::Text, Page::Shell},
    {"menuExit", 453, "(&X)", Sets::Text, Page::Shell},
    {"menuCopy", 408, "(&C)", Sets::Text, Page::Shell},
    {"menuClear", 407, "(&D)", Sets::Text, Page::Shell},
    {"menuNewArea", 457, "(&N)", Sets::Text, Page::Stations},
    {"menuEditArea", 458, "(&E)", Sets::Text, Page::Stations},
    {"menuDeleteArea", 459, "(&D)", Sets::Text, Page::Stations},
    {"menuGetInverterStatus", 460, "(&R)", Sets::Text, Page::Stations},
    {"menuInverterOn", 461, "(&O)", Sets::Text, Page::Stations},
    {"menuInverterOff", 462, "(&F)", Sets::Text, Page::Stations},
    {"menuInverterReboot", 463, "(&B)", Sets::Text, Page::Stations},
    {"menuNewInverter", 464, "(&N)", Sets::Text, Page::Stations},
    {"menuDeleteInverter", 465, "(&D)", Sets::Text, Page::Stations},

    // Inverter operation buttons.
    {"btnGetInverterStatus", 460, "", Sets::Text, Page::Stations},
    {"btnInverterOn", 461, "", Sets::Text, Page::Stations},
    {"btnInverterOff", 462, "", Sets::Text, Page::Stations},
    {"btnInverterReboot", 463, "", Sets::Text, Page::Stations},
    {"btnSetInverterGrade", 504, "", Sets::Text, Page::Stations},

    // Data header.
    {"lblTabHeaderCaption2", 466, "", Sets::Text, Page::Shell},
    {"btnExportDataGrid", 467, "", Sets::Text, Page::Data},
    {"btnPrintDataGrid", 382, "", Sets::Text, Page::Data},
    {"btnShowData", 553, "", Sets::Text, Page::Data},
    {"Label5", 291, "", Sets::Text, Page::Data},
    {"Label6", 1, "", Sets::Text, Page::Data},

    // Stations header.
    {"lblTabHeaderCaption1", 470, "", Sets::Text, Page::Shell},
    {"lblTabHeaderCaption6", 471, "", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption9", 464, "", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption4", 472, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption5", 473, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption7", 474, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption8", 475, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption10", 476, ":", Sets::Text, Page::Stations},

    // Overviews and Setup headers.
    {"lblTabHeaderCaption", 446, "", Sets::Text, Page::Shell},
    {"lblTabHeaderCaption3", 477, "", Sets::Text, Page::Shell},
    {"btnSaveSettings", 478, "", Sets::Text, Page::Shell},
    {"btnClearSystem", 479, "", Sets::Text, Page::Shell},
    {"btnClearLogs", 480, "", Sets::Text, Page::Shell},

    // Stations page column titles.
    {"lblAreaList", 481, "", Sets::Text, Page::Stations},
    {"lblInverterList", 482, "", Sets::Text, Page::Stations},
    {"lblStatusData", 483, "", Sets::Text, Page::Stations},
    {"lblStatusData8", 484, "", Sets::Text, Page::Stations},

    // Setup page.
    {"lblAreaList1", 485, "", Sets::Text, Page::Setup},
    {"lblStatusData5", 486, "", Sets::Text, Page::Setup},
    {"Label1", 487, "", Sets::Text, Page::Setup},
    {"Label3", 488, "", Sets::Text, Page::Setup},
    {"Label4", 489, "", Sets::Text, Page::Setup},
    {"Label7", 308, "", Sets::Text, Page::Setup},
    {"chkAutoScan", 550, "", Sets::Text, Page::Setup},
    {"chkShowCommunicationLogs", 490, "", Sets::Text, Page::Setup},
    {"lblSaveMsg", 551, "", Sets::Text, Page::Setup},

    // Data page titles.
    {"lblStatusData6", 491, "", Sets::Text, Page::Data},
    {"lblStatusData4", 492, "", Sets::Text, Page::Data},
    {"lblStatusData7", 493, "", Sets::Text, Page::Data},
    {"lblStatusData3", 494, "", Sets::Text, Page::Data},

    // Connecting overlay.
    {"pnlConnecting", 495, "", Sets::Text, Page::Shell},

    // Dashboard card titles.
    {"pnlOverHeader1Title", 496, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader2Title", 497, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader3Title", 498, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader4Title", 499, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader5Title", 500, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader6Title", 295, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader7Title", 296, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader8Title", 297, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader9Title", 298, "", Sets::Text, Page::Overviews},

    // Date-selection panel of the day chart.
    {"Label14", 274, "", Sets::Text, Page::Shell},
    {"btnGetDayChart", 6, "", Sets::Text, Page::Shell},
    {"Button3", 277, "", Sets::Text, Page::Shell},

    // Day-chart menu, no accelerators.
    {"N5", 362, "", Sets::Text, Page::Overviews},
    {"N6", 363, "", Sets::Text, Page::Overviews},
    {"N7", 364, "", Sets::Text, Page::Overviews},
    {"N8", 365, "", Sets::Text, Page::Overviews},
};

}  // namespace

const QList<MainShell::WindowText> &MainShell::windowTexts()
{
    return Rows;
}

const char *MainShell::propertyOf(const WindowText &row)
{
    return row.sets == Sets::ToolTip ? "toolTip" : "text";
}

void MainShell::applyLanguageTexts(bool connected)
{
    for (const Row &row : Rows) {
        QObject *control = findChild<QObject *>(QString::fromLatin1(row.objectName));
        if (!control)
            continue;  // a page that does not build this control
        const char *property = propertyOf(row);
        if (control->metaObject()->indexOfProperty(property) < 0)
            continue;
        const int text = connected && row.textWhenConnected ? row.textWhenConnected : row.text;
        control->setProperty(property, LangText(text) + QString::fromLatin1(row.suffix));
    }
    // The standing note of a history that is not being recorded.
    lblHistoryStatus->setText(LangText(133));
}
