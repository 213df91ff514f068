#pragma once
// The real main window on a data folder in a temporary directory: the settings row and
// the registry seeded through SQL, message boxes scripted, the discovery pause cut to 0.

#include "app/main_window.h"
#include "common/seams.h"
#include "support/test_doubles.h"

#include <QEvent>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

class QMouseEvent;
class QWidget;

class GuiFixture {
public:
    // Sets PVMON_HOME, the user's configuration folder and a serial port that does not
    // exist, then runs the system initialisation; the database files are made.
    GuiFixture();
    ~GuiFixture();

    // Runs SQL on the system database, behind the window's back.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The same on the detail (history) database.
    bool execDetail(const QString &sql, const QVariantList &values = {});
    // The same statement once for each row of values, in one transaction (a registry or a
    // history seeded row by row would open the file once per row).
    bool execRows(const QString &sql, const QList<QVariantList> &rows);
    bool execDetailRows(const QString &sql, const QList<QVariantList> &rows);
    // One DETAILHISTORY row: an inverter's energy of a five-minute pass.
    bool addHistory(const QString &id, const QDateTime &at, double kwh);
    // The statement of addHistory, for execDetailRows with rows of {id, at, kwh}.
    static QString historyInsert();
    QVariant value(const QString &sql, const QVariantList &values = {});
    QVariant valueDetail(const QString &sql, const QVariantList &values = {});

    // A fresh window whose first show runs the start sequence again.
    std::unique_ptr<TfrmMain> makeWindow();
    // Shows the window and waits for the end of the start sequence (text 12 logged).
    bool showAndStart(TfrmMain &w);
    // Waits until the window's discovery is over and what it tells (the no-DudoVur box,
    // queued after it) has been told.
    static bool discoveryOver(TfrmMain &w, int timeoutMs = 15000);

    QStringList logLines(TfrmMain &w) const;
    // Waits until every request the window sent to its store has run and its outcome has
    // reached the window (an edit's tree change, a save's reminder, a page's read).
    static bool settle(TfrmMain &w);
    QString home() const { return m_dir.path(); }

    ScriptedPrompt prompt;

private:
    QTemporaryDir m_dir;
    bool run(const QString &connection, const QString &sql, const QVariantList &values);
    bool runRows(const QString &connection, const QString &sql, const QList<QVariantList> &rows);
    QVariant valueOn(const QString &connection, const QString &sql, const QVariantList &values);
    QString m_connection;
    QString m_detailConnection;
};

// Sends one mouse event to w with the given screen position (the window's own frame
// handling works on screen positions).
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &globalPos,
               Qt::MouseButton button = Qt::LeftButton);
// Press at from, move to to, release there.
void dragWidget(QWidget *w, const QPoint &fromGlobal, const QPoint &toGlobal);
