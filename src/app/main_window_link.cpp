// TfrmMain: the handlers of the connect and scan controls. The link does the work and
// returns what became of it; the questions and messages are the window's.

#include "app/main_window.h"

#include "common/port_access.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"

void TfrmMain::connectLink()
{
    if (m_link->discovery()->StartConnect() == Discovery::ConnectStart::NoSerialPort)
        prompt().inform(LangText(Txt::NoSerialPort), LangText(Txt::Confirm) + QLatin1Char('?'),
                         UserPrompt::Icon::Warning);
}

void TfrmMain::tellNoDudoVur()
{
    QStringList lines;
    for (int i = Txt::NoDudoVurFirst; i <= Txt::NoDudoVurLast; ++i)
        lines << LangText(i);
    // The link may have come up since it was down for good (a later discovery).
    if (m_session->Connected)
        return;
    // Ports this user may not open are named, with the fix where joining dialout is it; then
    // how to try the program without a DudoVur.
    prompt().notify(NoDudoVurText(lines, m_link->discovery()->permissionDeniedPorts(), LangText(Txt::PortsDenied),
                                  LangText(Txt::PortsDeniedFix), LangText(Txt::PortsRelogin),
                                  LangText(Txt::TrySimulator)),
                    LangText(Txt::Warning), UserPrompt::Icon::Error);
}

void TfrmMain::btnConnectClick()
{
    if (!m_session->Connected) {
        connectLink();
        return;
    }
    if (!prompt().askYesNo(LangText(Txt::AskCloseConnection), LangText(Txt::Confirm) + QLatin1Char('?'),
                            UserPrompt::Icon::Question))
        return;
    // The link may have gone down while the question was up.
    if (m_session->Connected)
        m_link->discovery()->Disconnect();
    else
        AppendLog(false, LangText(Txt::DevicesDisconnected));
}

void TfrmMain::menuConnectClick()
{
    if (!m_session->Connected)
        connectLink();
    else
        AppendLog(true, LangText(Txt::DevicesConnected));
}

void TfrmMain::btnStartScanClick()
{
    m_link->scanCycle()->startScan();
}

void TfrmMain::btnStopScanClick()
{
    m_link->scanCycle()->stopScan();
}
