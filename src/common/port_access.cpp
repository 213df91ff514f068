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
    if (!deniedPorts.isEmpty())
        text += lineBreak + lineBreak + PortAccessAdvice(deniedPorts, intro, fix, lineBreak);
    return text;
}
