/*
 * Builds the log line for a command's outcome. The text is chosen by the frame's code, and for
 * Switch also by its parameter. The port and inverter ID are filled in, then the succeed or failed
 * text is appended.
 */
#include "link/operation_lines.h"

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

QString OperationLine(const Frame &command, const QString &port, bool succeeded)
{
    int text = 0;
    switch (command.code()) {
    case Frame::State:
        text = Txt::OpGetStates;
        break;
    case Frame::Switch:
        // Any Switch parameter other than SwitchOn or SwitchOff, Restart included, gets the reboot
        // text.
        text = command.param() == Frame::SwitchOn    ? Txt::OpTurnOn
            : command.param() == Frame::SwitchOff ? Txt::OpTurnOff
                                                  : Txt::OpReboot;
        break;
    case Frame::Grade:
        text = Txt::OpSetGrade;
        break;
    default:  // firmware and counter requests
        return QString();
    }
    return LangText(text).arg(port, command.inverterId()) + LangText(succeeded ? Txt::Succeed : Txt::Failed);
}
