// The Stations page's inverter operations: the buttons and menu items hand the selected
// inverter to InverterOperations and show why a request was refused.

#include "views/stations_page.h"

#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "link/inverter_operations.h"
#include "link/poll_session.h"

using Result = InverterOperations::Result;

QString StationsPage::selectedInverter() const
{
    return m_ctx.session ? m_ctx.session->SelectedInverterID : QString();
}

namespace {
// Tells the user why an operation was not queued; nothing when it was.
void tellResult(UserPrompt *prompt, Result result)
{
    if (!prompt)
        return;
    switch (result) {
    case Result::NotOnline:
        prompt->inform(LangText(Txt::NotOnline), LangText(Txt::SystemMessage), UserPrompt::Icon::Warning);
        break;
    case Result::NoInverterSelected:
        prompt->inform(LangText(Txt::SelectInverter), LangText(Txt::Error), UserPrompt::Icon::Error);
        break;
    case Result::Queued:
    case Result::QueueFull:     // a thousand requests waiting: this one is dropped, as the queue does
    case Result::InvalidGrade:  // the menu offers none
        break;
    }
}
}  // namespace

void StationsPage::btnGetInverterStatusClick()
{
    if (m_ctx.operations)
        tellResult(m_ctx.prompt, m_ctx.operations->requestStatus(selectedInverter()));
}

void StationsPage::btnInverterOnClick()
{
    if (m_ctx.operations)
        tellResult(m_ctx.prompt, m_ctx.operations->switchOn(selectedInverter()));
}

void StationsPage::btnInverterOffClick()
{
    if (m_ctx.operations)
        tellResult(m_ctx.prompt, m_ctx.operations->switchOff(selectedInverter()));
}

void StationsPage::btnInverterRebootClick()
{
    if (m_ctx.operations)
        tellResult(m_ctx.prompt, m_ctx.operations->restart(selectedInverter()));
}

void StationsPage::btnGetInverterFirmwareVerClick()
{
    if (m_ctx.operations)
        tellResult(m_ctx.prompt, m_ctx.operations->requestFirmware(selectedInverter()));
}

void StationsPage::mnuPowerGrade1(const QString &caption)
{
    const int percent = InverterOperations::GradePercentOf(caption);
    if (percent == 0 || !m_ctx.operations)
        return;
    tellResult(m_ctx.prompt, m_ctx.operations->setPowerGrade(selectedInverter(), percent));
}
