#pragma once
// The history grid as CSV: UTF-8 with a byte-order mark, CRLF after every line, one line
// per grid row with its cells as they stand. A field is quoted only when it holds a comma,
// a quote or a line break, so IDs and numbers are never quoted.

#include <QByteArray>
#include <QDateTime>
#include <QString>

class HistoryGridModel;

QString CsvField(const QString &text);
QByteArray GridCsv(const HistoryGridModel &model);
// "pvmon_data_" + year, month, day, hour, minute and second, each unpadded, + ".csv".
QString ExportFileName(const QDateTime &moment);
// Where the save dialog opens: the user's Documents folder when there is one, else the home
// folder (never the program's working folder).
QString ExportFolder();
// Why saving path failed, in the user's language for the common causes (no such folder, no
// permission, a full disk, a read-only file system); the system's own text for the rest.
// osText is the text the file reported (an error's text from the system, as Qt gives it).
QString SaveFailureReason(const QString &path, const QString &osText);
// Replaces path with the grid's CSV through a temporary file: on failure the old file is
// left as it was and error holds the reason.
bool SaveGridCsv(const QString &path, const HistoryGridModel &model, QString *error);
