/*
 * Explains why a serial device refused the user from its file's group and mode, the dialout
 * group's id and the user's groups, then sorts devices by that reason and builds the advice texts.
 * The account's groups come from the group database, the running session's from getegid and
 * getgroups; a device the account may open but the session may not calls for a fresh login. A
 * caller can pass an account's group list instead of the process's own.
 */
#include "common/port_access.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

QList<unsigned> ownAccountGroups()
{
    QList<unsigned> out;
    if (const passwd *pw = ::getpwuid(::geteuid())) {
        int n = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        // With too small a buffer getgrouplist returns -1 and sets n to the count needed, so one
        // resize and retry gets them all.
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
            groups.resize(std::size_t(n));
            ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
        }
        for (int i = 0; i < n; ++i)
            out << unsigned(groups[std::size_t(i)]);
    }
    return out;
}

bool inSessionGroups(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    // getgroups with a size of 0 returns only the count; a failure (-1) leaves the list empty.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(n > 0 ? n : 0));
    const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
    for (int i = 0; i < got; ++i)
        if (groups[std::size_t(i)] == gid)
            return true;
    return false;
}

}  // namespace

QString DialoutCommand()
{
    return QStringLiteral("sudo usermod -aG dialout \"$USER\"");
}

PortRefusal WhyPortRefuses(const QString &device, const QList<unsigned> *accountGroups)
{
    // A bare name such as ttyUSB0 is taken as /dev/ttyUSB0.
    const QString path = device.startsWith(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return PortRefusal::Other;
    const group *dialout = ::getgrnam("dialout");
    // The group needs both read and write; a read-only group mode counts as Other.
    const bool groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (!dialout || st.st_gid != dialout->gr_gid || !groupMayOpen)
        return PortRefusal::Other;
    const QList<unsigned> groups = accountGroups ? *accountGroups : ownAccountGroups();
    if (!groups.contains(unsigned(st.st_gid)))
        return PortRefusal::Dialout;
    // In the group by the account, yet refused: a session from before the group was joined.
    return accountGroups || !inSessionGroups(st.st_gid) ? PortRefusal::Relogin : PortRefusal::Other;
}

DeniedPorts SortDeniedPorts(const QStringList &devices, const QList<unsigned> *accountGroups)
{
    DeniedPorts out;
    for (const QString &d : devices) {
        switch (WhyPortRefuses(d, accountGroups)) {
        case PortRefusal::Dialout:
            out.dialout << d;
            break;
        case PortRefusal::Relogin:
            out.relogin << d;
            break;
        case PortRefusal::Other:
            out.other << d;
            break;
        }
    }
    return out;
}

QString PortAccessAdvice(const QStringList &deniedPorts, const QString &intro, const QString &fix,
                         const QString &separator)
{
    if (deniedPorts.isEmpty())
        return {};
    QString text = intro + deniedPorts.join(QStringLiteral(", "));
    // The devices are sorted again with this process's own groups to decide whether fix and the
    // command are added.
    if (!SortDeniedPorts(deniedPorts).dialout.isEmpty())
        text += separator + fix + separator + DialoutCommand();
    return text;
}

QString NoDudoVurText(const QStringList &hints, const QStringList &deniedPorts, const QString &intro,
                      const QString &fix, const QString &relogin, const QString &tryWithout)
{
    const QString lineBreak(QLatin1Char('\r'));
    QString text = hints.join(lineBreak);
    // The devices on a line of their own: a path is never broken by the box's word wrap.
    if (!deniedPorts.isEmpty()) {
        const DeniedPorts sorted = SortDeniedPorts(deniedPorts);
        text += lineBreak + lineBreak + intro.trimmed() + lineBreak + deniedPorts.join(QStringLiteral(", "));
        if (!sorted.dialout.isEmpty())
            text += lineBreak + fix + lineBreak + DialoutCommand();
        if (!sorted.relogin.isEmpty() && !relogin.isEmpty())
            text += lineBreak + relogin + QStringLiteral(": ") + sorted.relogin.join(QStringLiteral(", "));
    }
    if (!tryWithout.isEmpty())
        text += lineBreak + lineBreak + QString(tryWithout).replace(QLatin1Char('\n'), lineBreak);
    return text;
}
