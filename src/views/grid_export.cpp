#include "views/grid_export.h"
#include <QFileInfo>
#include <QDir>
#include <QStandardPaths>

#include "i18n/lang_table.h"
#include "i18n/text_ids.h"
#include "views/history_grid_model.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <cerrno>

QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray GridCsv(const HistoryGridModel &model)
{
    QByteArray out("\xEF\xBB\xBF");
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < model.columnCount(); ++c)
            fields << CsvField(model.text(r, c));
        out += fields.join(QLatin1Char(',')).toUtf8();
        out += "\r\n";
    }
    return out;
}

QString ExportFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The location is named even when the folder was never made; a dialog given a folder that
    // does not exist would open in the working folder instead.
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

QString ExportFileName(const QDateTime &moment)
{
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QStringLiteral("pvmon_data_%1%2%3%4%5%6.csv")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

// The file reports the system's text for its errno (Qt keeps no code but the text), so the
// cause is known by that text.
QString SaveFailureReason(const QString &path, const QString &osText)
{
    if (osText == QCoreApplication::translate("QSaveFile", "Filename refers to a directory"))
        return LangText(Txt::FileIsFolder);
    const struct {
        int code;
        int text;
    } known[] = {{ENOENT, Txt::FileNoFolder},    {ENOTDIR, Txt::FileNoFolder}, {EACCES, Txt::FileNoPermission},
                 {EPERM, Txt::FileNoPermission}, {ENOSPC, Txt::FileDiskFull},  {EDQUOT, Txt::FileDiskFull},
                 {EROFS, Txt::FileReadOnlyFs}};
    for (const auto &k : known) {
        if (osText != qt_error_string(k.code))
            continue;
        // No such entry where the folder is there: a folder that makes no files (/proc, /sys).
        if (k.code == ENOENT && QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return LangText(Txt::FileCannotCreate);
        return LangText(k.text);
    }
    return osText;
}

bool SaveGridCsv(const QString &path, const HistoryGridModel &model, QString *error)
{
    QSaveFile file(path);
    const QByteArray csv = GridCsv(model);
    // Unbuffered, so that a short write (a full disk) shows in write()'s count: a buffered
    // flush would let it pass unnoticed and commit a cut-off file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = SaveFailureReason(path, file.errorString());
        return false;
    }
    const qint64 written = file.write(csv);
    if (written != csv.size()) {
        if (error)
            *error = written < 0 ? SaveFailureReason(path, file.errorString())
                                 : LangText(Txt::ShortWrite).arg(written).arg(csv.size());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = SaveFailureReason(path, file.errorString());
        return false;
    }
    return true;
}
