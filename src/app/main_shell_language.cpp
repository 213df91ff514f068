// The fixed language-dependent texts of the window, in the order they are applied: tab
// buttons, tool-button hints, menu items, captions and titles, the day-chart menu.

#include "app/main_shell.h"
#include "app/user_guide.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QLabel>
#include <QMetaProperty>

namespace {

using Row = MainShell::WindowText;
using Sets = Row::Sets;
using Page = Row::Page;

// The window's fixed texts, one row per control, in the order applyLanguageTexts writes them. A
// row is found only by its objectName, so a row whose control no page builds is skipped without
// error. Only the btnConnect row sets textWhenConnected; every other row leaves it at 0 and keeps
// one text whatever the link state. The suffix is appended unchanged in every language: the menu
// rows add their accelerator, and the Stations captions add ":".
const QList<Row> Rows = {
    // Tab buttons.
    {"btnTabOverviews", Txt::TabOverviews, "", Sets::Text, Page::Shell},
    {"btnTabStations", Txt::TabStations, "", Sets::Text, Page::Shell},
    {"btnTabData", Txt::TabData, "", Sets::Text, Page::Shell},
    {"btnTabSetup", Txt::Setup, "", Sets::Text, Page::Shell},

    // Hints of the tool buttons and the system-menu image.
    {"btnConnect", Txt::Connect, "", Sets::ToolTip, Page::Shell, Txt::Disconnect},
    {"btnStartScan", Txt::StartScanning, "", Sets::ToolTip, Page::Shell},
    {"btnStopScan", Txt::StopScanning, "", Sets::ToolTip, Page::Shell},
    {"btnExit", Txt::ExitSystem, "", Sets::ToolTip, Page::Shell},
    {"btnSysAbout", Txt::AboutSystem, "", Sets::ToolTip, Page::Shell},
    {"btnSystemHelp", Txt::SystemHelp, "", Sets::ToolTip, Page::Shell},
    {"imgMenu", Txt::SystemMenu, "", Sets::ToolTip, Page::Shell},
    {"imgMin", Txt::MinimumHint, "", Sets::ToolTip, Page::Shell},
    {"imgMax", Txt::MaximumHint, "", Sets::ToolTip, Page::Shell},
    {"imgClose", Txt::CloseCaption, "", Sets::ToolTip, Page::Shell},

    // Menu items with their accelerators: system menu, log menu, area and inverter menus.
    {"menuConnect", Txt::Connect, "(&C)", Sets::Text, Page::Shell},
    {"menuDisConnect", Txt::Disconnect, "(&D)", Sets::Text, Page::Shell},
    {"menuStartScan", Txt::StartScanning, "(&S)", Sets::Text, Page::Shell},
    {"menuStopScan", Txt::StopScanning, "(&T)", Sets::Text, Page::Shell},
    {"menuOnTop", Txt::AlwaysOnTop, "(&P)", Sets::Text, Page::Shell},
    {"menuSystemHelp", Txt::SystemHelp, "(&H)", Sets::Text, Page::Shell},
    {"menuAboutSystem", Txt::AboutSystem, "(&A)", Sets::Text, Page::Shell},
    {"menuExit", Txt::ExitSystem, "(&X)", Sets::Text, Page::Shell},
    {"menuCopy", Txt::Copy, "(&C)", Sets::Text, Page::Shell},
    {"menuClear", Txt::Clear, "(&D)", Sets::Text, Page::Shell},
    {"menuNewArea", Txt::NewArea, "(&N)", Sets::Text, Page::Stations},
    {"menuEditArea", Txt::EditArea, "(&E)", Sets::Text, Page::Stations},
    {"menuDeleteArea", Txt::DeleteArea, "(&D)", Sets::Text, Page::Stations},
    {"menuGetInverterStatus", Txt::RefreshInverterStatus, "(&R)", Sets::Text, Page::Stations},
    {"menuInverterOn", Txt::TurnOn, "(&O)", Sets::Text, Page::Stations},
    {"menuInverterOff", Txt::TurnOff, "(&F)", Sets::Text, Page::Stations},
    {"menuInverterReboot", Txt::RebootInverter, "(&B)", Sets::Text, Page::Stations},
    {"menuNewInverter", Txt::NewInverter, "(&N)", Sets::Text, Page::Stations},
    {"menuDeleteInverter", Txt::DeleteInverter, "(&D)", Sets::Text, Page::Stations},

    // Hints of the area and inverter tools on the Stations header.
    {"btnNewArea", Txt::NewArea, "", Sets::ToolTip, Page::Stations},
    {"btnEditArea", Txt::EditArea, "", Sets::ToolTip, Page::Stations},
    {"btnDeleteArea", Txt::DeleteArea, "", Sets::ToolTip, Page::Stations},
    {"btnSaveArea", Txt::SaveAreaHint, "", Sets::ToolTip, Page::Stations},
    {"btnCancelArea", Txt::Cancel, "", Sets::ToolTip, Page::Stations},
    {"btnNewInverter", Txt::NewInverter, "", Sets::ToolTip, Page::Stations},
    {"btnSaveInverter", Txt::SaveInverterHint, "", Sets::ToolTip, Page::Stations},
    {"btnDeleteInverter", Txt::DeleteInverter, "", Sets::ToolTip, Page::Stations},

    // Inverter operation buttons.
    {"btnGetInverterStatus", Txt::RefreshInverterStatus, "", Sets::Text, Page::Stations},
    {"btnInverterOn", Txt::TurnOn, "", Sets::Text, Page::Stations},
    {"btnInverterOff", Txt::TurnOff, "", Sets::Text, Page::Stations},
    {"btnInverterReboot", Txt::RebootInverter, "", Sets::Text, Page::Stations},
    {"btnSetInverterGrade", Txt::AdjustPowerGrade, "", Sets::Text, Page::Stations},

    // Data header.
    {"lblTabHeaderCaption2", Txt::HistoricalData, "", Sets::Text, Page::Shell},
    {"btnExportDataGrid", Txt::SaveGridData, "", Sets::Text, Page::Data},
    {"btnPrintDataGrid", Txt::PrintGrid, "", Sets::Text, Page::Data},
    {"btnShowData", Txt::ShowData, "", Sets::Text, Page::Data},
    {"Label5", Txt::Year, "", Sets::Text, Page::Data},
    {"Label6", Txt::Month, "", Sets::Text, Page::Data},

    // Stations header.
    {"lblTabHeaderCaption1", Txt::StationsSetup, "", Sets::Text, Page::Shell},
    {"lblTabHeaderCaption6", Txt::NewEditArea, "", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption9", Txt::NewInverter, "", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption4", Txt::AreaCaption, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption5", Txt::InverterCaption, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption7", Txt::NameCaption, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption8", Txt::DataPlusIdCaption, ":", Sets::Text, Page::Stations},
    {"lblTabHeaderCaption10", Txt::InverterIdCaption, ":", Sets::Text, Page::Stations},

    // Overviews and Setup headers.
    {"lblTabHeaderCaption", Txt::TabOverviews, "", Sets::Text, Page::Shell},
    {"lblTabHeaderCaption3", Txt::SetupAndLogs, "", Sets::Text, Page::Shell},
    {"btnSaveSettings", Txt::SaveSettings, "", Sets::Text, Page::Shell},
    {"btnClearSystem", Txt::ClearSystem, "", Sets::Text, Page::Shell},
    {"btnClearLogs", Txt::ClearLogs, "", Sets::Text, Page::Shell},

    // Stations page column titles.
    {"lblAreaList", Txt::AreaList, "", Sets::Text, Page::Stations},
    {"lblInverterList", Txt::InverterList, "", Sets::Text, Page::Stations},
    {"lblStatusData", Txt::StatusTitle, "", Sets::Text, Page::Stations},
    {"lblStatusData8", Txt::InverterOperations, "", Sets::Text, Page::Stations},

    // Setup page.
    {"lblAreaList1", Txt::Settings, "", Sets::Text, Page::Setup},
    {"lblStatusData5", Txt::SystemLogs, "", Sets::Text, Page::Setup},
    {"Label1", Txt::SystemLanguage, "", Sets::Text, Page::Setup},
    {"Label3", Txt::ScanInterval, "", Sets::Text, Page::Setup},
    {"Label4", Txt::CommunicationTimeout, "", Sets::Text, Page::Setup},
    {"Label7", Txt::ElectricityPrice, "", Sets::Text, Page::Setup},
    {"chkAutoScan", Txt::ScanAfterConnect, "", Sets::Text, Page::Setup},
    {"chkShowCommunicationLogs", Txt::ShowCommunicationLogs, "", Sets::Text, Page::Setup},
    {"lblSaveMsg", Txt::SettingsNeedSave, "", Sets::Text, Page::Setup},
    {"lblMqttTitle", Txt::MqttGroup, "", Sets::Text, Page::Setup},
    {"chkMqttEnabled", Txt::MqttEnabled, "", Sets::Text, Page::Setup},
    {"lblMqttHost", Txt::MqttHost, "", Sets::Text, Page::Setup},
    {"lblMqttPort", Txt::MqttPort, "", Sets::Text, Page::Setup},
    {"lblMqttUser", Txt::MqttUser, "", Sets::Text, Page::Setup},
    {"lblMqttPassword", Txt::MqttPassword, "", Sets::Text, Page::Setup},
    {"chkMqttTls", Txt::MqttTls, "", Sets::Text, Page::Setup},
    {"lblMqttCaFile", Txt::MqttCaFile, "", Sets::Text, Page::Setup},
    {"lblMqttBaseTopic", Txt::MqttBaseTopic, "", Sets::Text, Page::Setup},
    {"lblMqttDiscoveryPrefix", Txt::MqttDiscoveryPrefix, "", Sets::Text, Page::Setup},
    {"chkMqttAllowControl", Txt::MqttAllowControl, "", Sets::Text, Page::Setup},
    {"lblHealthTitle", Txt::HealthGroup, "", Sets::Text, Page::Setup},
    {"chkHealthEnabled", Txt::HealthEnabled, "", Sets::Text, Page::Setup},
    {"lblHealthNoReply", Txt::HealthNoReplyMinutes, "", Sets::Text, Page::Setup},
    {"lblHealthOutage", Txt::HealthOutageMinutes, "", Sets::Text, Page::Setup},
    {"lblHealthUnderperform", Txt::HealthUnderperformPercent, "", Sets::Text, Page::Setup},
    {"lblHealthNotifications", Txt::HealthMaxNotifications, "", Sets::Text, Page::Setup},
    {"chkHealthAutoRestart", Txt::HealthAutoRestart, "", Sets::Text, Page::Setup},
    {"lblHealthFewInverters", Txt::HealthFewInverters, "", Sets::Text, Page::Setup},

    // Data page titles.
    {"lblStatusData6", Txt::DetailDataGrid, "", Sets::Text, Page::Data},
    {"lblStatusData4", Txt::DailyGeneration, "", Sets::Text, Page::Data},
    {"lblStatusData7", Txt::MonthlyGeneration, "", Sets::Text, Page::Data},
    {"lblStatusData3", Txt::YearlyGeneration, "", Sets::Text, Page::Data},

    // Connecting overlay.
    {"pnlConnecting", Txt::Connecting, "", Sets::Text, Page::Shell},

    // Dashboard card titles.
    {"pnlOverHeader1Title", Txt::IncomeToday, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader2Title", Txt::IncomeTotal, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader3Title", Txt::EnergyToday, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader4Title", Txt::EnergyTotal, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader5Title", Txt::TreesEquivalent, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader6Title", Txt::SavingCoal, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader7Title", Txt::Co2Reducing, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader8Title", Txt::So2Reducing, "", Sets::Text, Page::Overviews},
    {"pnlOverHeader9Title", Txt::NoxReducing, "", Sets::Text, Page::Overviews},

    // Date-selection panel of the day chart.
    {"Label14", Txt::SelectDate, "", Sets::Text, Page::Shell},
    {"btnGetDayChart", Txt::Confirm, "", Sets::Text, Page::Shell},
    {"Button3", Txt::Cancel, "", Sets::Text, Page::Shell},

    // Day-chart menu, no accelerators.
    {"N5", Txt::ChartToday, "", Sets::Text, Page::Overviews},
    {"N6", Txt::ChartYesterday, "", Sets::Text, Page::Overviews},
    {"N7", Txt::ChartDayBeforeYesterday, "", Sets::Text, Page::Overviews},
    {"N8", Txt::ChartCustomize, "", Sets::Text, Page::Overviews},
};

}  // namespace

// Hands out the table itself rather than a copy. Rows is a namespace-scope constant, so the
// reference stays valid for the whole run, and it lists the rows in the same order
// applyLanguageTexts uses.
const QList<MainShell::WindowText> &MainShell::windowTexts()
{
    // Rows is built during static initialisation, so it is already complete before any MainShell
    // exists.
    return Rows;
}

// Maps a row to the Qt property name that setProperty and indexOfProperty look up, so both calls
// in applyLanguageTexts always agree on which property a row means.
const char *MainShell::propertyOf(const WindowText &row)
{
    // Sets has two values, so every row that is not ToolTip writes the visible "text" property.
    return row.sets == Sets::ToolTip ? "toolTip" : "text";
}

// Walks the whole table on every call, which makes it safe to call again after each language
// change or link change. The link state decides only btnConnect's hint and the connection word.
// Controls that exist nowhere in the window are quietly left alone.
void MainShell::applyLanguageTexts(bool connected)
{
    // Rows are written in table order. If two rows named the same control with the same property,
    // the later row's text would be the one that remains.
    for (const Row &row : Rows) {
        // findChild searches all descendants recursively, so one lookup reaches controls built by
        // the pages as well as the menu actions parented under the window. With several objects of
        // one name, only the single match it returns is set.
        QObject *control = findChild<QObject *>(QString::fromLatin1(row.objectName));
        if (!control)
            continue;  // a page that does not build this control
        // For example, the btnExit row is ToolTip, so here property is "toolTip"; the tab-button
        // rows get "text".
        const char *property = propertyOf(row);
        // setProperty on a name the class does not declare would add a dynamic property and change
        // nothing on screen. A control without a "text" or "toolTip" property is therefore
        // skipped, not given an invisible value.
        if (control->metaObject()->indexOfProperty(property) < 0)
            continue;
        // A textWhenConnected of 0 means the row has no alternative. For btnConnect while
        // connected, the id used is Txt::Disconnect; while not connected, or for any row without
        // an alternative, it is row.text.
        const int text = connected && row.textWhenConnected ? row.textWhenConnected : row.text;
        // The language text comes first and the Latin-1 suffix is appended after it. The menuExit
        // row thus gets the text for Txt::ExitSystem followed by "(&X)", and lblTabHeaderCaption4
        // gets the text for Txt::AreaCaption followed by ":".
        control->setProperty(property, LangText(text) + QString::fromLatin1(row.suffix));
    }
    // The standing note of a history that is not being recorded, and the connection word,
    // which the status tick would otherwise leave in its design text for up to a second.
    lblHistoryStatus->setText(LangText(Txt::DetailSaveFailed));
    // Picks the word from the same connected flag that chose btnConnect's hint, so the status bar
    // and the button agree at once after a language switch rather than after the next status tick.
    // The guide window is updated next only if System Help has already opened it.
    lblConnectStatus->setText(LangText(connected ? Txt::DudoVurConnected : Txt::DudoVurNotConnected));
    if (m_guide)
        m_guide->applyLanguage();
}
