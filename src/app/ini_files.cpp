/*
 * Reads one section of an INI file and writes keys into it through the pure text functions, using
 * QSaveFile so a failed write leaves the old file. On top of these, it stores the interface
 * language in section System and narrows the configuration file's permissions to its owner.
 */
#include "app/ini_files.h"

#include "app/app_paths.h"
#include "app/display_gone.h"
#include "common/seams.h"
#include "i18n/lang_table.h"
#include "i18n/text_ids.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QSaveFile>

#include <unistd.h>

namespace {

// Restores the cursor on every way out, also when the write throws.
class BusyCursor {
public:
    // The wait cursor needs a GUI application and a live display; if either is missing the guard
    // does nothing, so it also works under a plain core application.
    BusyCursor()
        : m_active(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr && !TheDisplayIsGone)
    {
        if (m_active)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_active;
};

}  // namespace

IniKeys ReadIniFileSection(const QString &file, const QByteArray &section, bool *found)
{
    QFile f(file);
    // A file that cannot be opened reads as empty with *found false, just like a missing section.
    if (!f.open(QIODevice::ReadOnly)) {
        if (found)
            *found = false;
        return {};
    }
    return ReadIniSection(f.readAll(), section, found);
}

int IniInt(const IniKeys &keys, const QByteArray &key, int fallback)
{
    bool ok = false;
    const int v = keys.value(key).toInt(&ok);
    return ok ? v : fallback;
}

IniWrite WriteIniKeys(const QString &file, const QByteArray &section, const IniValues &values,
                      QString *error, NewFile newFile)
{
    QByteArray content;
    const bool existed = QFile::exists(file);
    // The old bytes are kept so WithIniKeys changes only the section's lines; a missing file
    // starts from empty content and gets a new section at the end.
    if (existed) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = in.errorString();
            return IniWrite::Failed;
        }
        content = in.readAll();
        if (!IsIniText(content))
            return IniWrite::NotText;
    }
    QSaveFile out(file);
    // The direct write covers folders where no temporary file can be made beside the target; only
    // a newly created file gets owner-only rights.
    out.setDirectWriteFallback(true);
    const bool opened = out.open(QIODevice::WriteOnly);
    if (opened && !existed && newFile == NewFile::OwnerOnly)
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || out.write(WithIniKeys(content, section, values)) < 0 || !out.commit()) {
        if (error)
            *error = out.errorString();
        // The error text was taken before cancelWriting drops what was written.
        out.cancelWriting();
        return IniWrite::Failed;
    }
    return IniWrite::Written;
}

bool SaveLanguageSetting(LogSink *log)
{
    const BusyCursor busy;
    const QString file = ConfigFilePath();
    const QString shown = QDir::toNativeSeparators(file);
    auto fail = [&](const QString &line) {
        if (log)
            log->AppendLog(false, line);
        return false;
    };
    // Without a language there is none to say it in either: English.
    if (CurrentLanguage < 1 || CurrentLanguage > 3)
        return fail(LangTextIn(1, Txt::LanguageNotSet).arg(shown));
    // The data folder may not exist yet on a fresh installation.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QString error;
    // The file is where the database server's password is kept: a new one is the user's alone.
    switch (WriteIniKeys(file, "System", {{"SystemLanguage", QByteArray::number(CurrentLanguage)}}, &error,
                         NewFile::OwnerOnly)) {
    case IniWrite::Written:
        return true;
    case IniWrite::NotText:
        return fail(LangText(Txt::LanguageFileNotText).arg(shown));
    case IniWrite::Failed:
        break;
    }
    return fail(LangText(Txt::LanguageNotWritten).arg(shown, error));
}

int SavedLanguage()
{
    const QString file = ConfigFilePath();
    // An empty path, a missing key, a non-number or a value outside 1..3 all give 1; a stored 4,
    // for example, reads as 1.
    const int language = file.isEmpty() ? 0 : IniInt(ReadIniFileSection(file, "System"), "systemlanguage", 0);
    return language >= 1 && language <= 3 ? language : 1;
}

bool KeepConfigFilePrivate(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return true;
    // Ownership is judged against the effective user id, so a file owned by someone else is
    // reported rather than changed.
    if (info.ownerId() != uint(::geteuid()))
        return false;
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    if (!(info.permissions() & others))
        return true;
    // Only the group and other bits are cleared, so 0644 becomes 0600 and the owner keeps their
    // rights.
    return QFile::setPermissions(file, info.permissions() & ~others);
}
