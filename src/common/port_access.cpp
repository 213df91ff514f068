#include "common/port_access.h"

QString DialoutCommand()
{
    return QStringLiteral("sudo usermod -aG dialout \"$USER\"");
}

QString PortAccessAdvice(const QStringList &deniedPorts, const QString &intro, const QString &fix,
                         const QString &separator)
{
    if (deniedPorts.isEmpty())
        return {};
    return intro + deniedPorts.join(QStringLiteral(", ")) + separator + fix + separator + DialoutCommand();
}

QString NoDudoVurText(const QStringList &hints, const QStringList &deniedPorts, const QString &intro,
                      const QString &fix)
{
    const QString lineBreak(QLatin1Char('\r'));
    QString text = hints.join(lineBreak);
    // The devices on a line of their own: a path is never broken by the box's word wrap.
    if (!deniedPorts.isEmpty())
        text += lineBreak + lineBreak + intro.trimmed() + lineBreak + deniedPorts.join(QStringLiteral(", "))
            + lineBreak + fix + lineBreak + DialoutCommand();
    return text;
}
