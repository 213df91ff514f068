/*
 * Gives GUI tests the real main window on a private data folder. A template folder with fresh
 * database files is built once per program, and each fixture copies those two files into its own
 * temporary directory, points the environment there and runs the system initialisation again. It
 * registers two named QIBASE connections, system and detail. The seeding and query helpers open
 * them on demand and close them after each call, so the window reads the change from the same
 * file. settle and discoveryOver spin the event loop until store outcomes or discovery are over.
 */
#include "support/gui_fixture.h"

#include "store/store_thread.h"

#include "app/app_config.h"
#include "app/message_log.h"
#include "app/system_init.h"
#include "link/dudovur_link.h"
#include "link/poll_session.h"
#include "i18n/lang_table.h"
#include "store/database.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTextBlock>

#include <memory>

namespace {

// Fresh database files are made once per test program and copied for each fixture.
QString templateFolder()
{
    // Both statics live until the program exits, so SystemInit and EnsureDatabaseFiles run only on
    // the first call; a failure there stops the whole program through qFatal.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        qputenv("PVMON_HOME", dir.path().toUtf8());
        if (!SystemInit())
            qFatal("system initialisation failed");
        Database db(SystemDbSettings());
        if (!db.EnsureDatabaseFiles())
            qFatal("cannot make the database files");
        made = true;
    }
    return dir.path();
}

}  // namespace

GuiFixture::GuiFixture()
{
    // templateFolder sets PVMON_HOME to the template on its first call, so this fixture's own
    // qputenv below must come after that call.
    const QString from = templateFolder() + QStringLiteral("/SysData/");
    QDir().mkpath(m_dir.path() + QStringLiteral("/SysData"));
    // Copying the files lets each fixture start from the same fresh database without making it
    // again.
    for (const char *f : {"PVMSYSTEM.FDB", "PVMDETAIL.FDB"})
        QFile::copy(from + QLatin1String(f), m_dir.path() + QStringLiteral("/SysData/") + QLatin1String(f));
    qputenv("PVMON_HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("PVMON_SERIAL_PORTS", (m_dir.path() + QStringLiteral("/no-such-tty")).toUtf8());
    qunsetenv("PVMON_SHOT_TAB");
    if (!SystemInit())
        qFatal("system initialisation failed");
    // QSqlDatabase connection names are shared across the process, so a counter keeps them apart:
    // the second fixture uses "gui-fixture-2" and "gui-fixture-2-detail".
    static int n = 0;
    m_connection = QStringLiteral("gui-fixture-%1").arg(++n);
    // Both connections are only registered here; QSqlDatabase::database opens them when a helper
    // needs them.
    QSqlDatabase con = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_connection);
    const DbSettings &s = SystemDbSettings();
    con.setDatabaseName(s.sysDbPath);
    con.setUserName(s.user);
    con.setPassword(s.password);
    m_detailConnection = m_connection + QStringLiteral("-detail");
    QSqlDatabase detail = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_detailConnection);
    detail.setDatabaseName(s.detailDbPath);
    detail.setUserName(s.user);
    detail.setPassword(s.password);
}

GuiFixture::~GuiFixture()
{
    {
        // Passing false fetches the handle without opening it, and the block ends that handle
        // before removeDatabase, which Qt warns about while a copy is still alive.
        QSqlDatabase con = QSqlDatabase::database(m_connection, false);
        con.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    {
        QSqlDatabase con = QSqlDatabase::database(m_detailConnection, false);
        con.close();
    }
    QSqlDatabase::removeDatabase(m_detailConnection);
}

bool GuiFixture::exec(const QString &sql, const QVariantList &values)
{
    return run(m_connection, sql, values);
}

bool GuiFixture::execDetail(const QString &sql, const QVariantList &values)
{
    return run(m_detailConnection, sql, values);
}

QString GuiFixture::historyInsert()
{
    return QStringLiteral("INSERT INTO DETAILHISTORY (MIID, MIDATE, MIPOWERKWHFIVE) VALUES (?, ?, ?)");
}

bool GuiFixture::addHistory(const QString &id, const QDateTime &at, double kwh)
{
    return execDetail(historyInsert(), {id, at, kwh});
}

bool GuiFixture::execRows(const QString &sql, const QList<QVariantList> &rows)
{
    return runRows(m_connection, sql, rows);
}

bool GuiFixture::execDetailRows(const QString &sql, const QList<QVariantList> &rows)
{
    return runRows(m_detailConnection, sql, rows);
}

bool GuiFixture::runRows(const QString &connection, const QString &sql, const QList<QVariantList> &rows)
{
    QSqlDatabase con = QSqlDatabase::database(connection);
    // All rows share one transaction. If row 3 of 5 fails, the loop stops, rows 1 and 2 are rolled
    // back too, and the call returns false.
    bool ok = con.transaction();
    {
        QSqlQuery q(con);
        ok = ok && q.prepare(sql);
        for (const QVariantList &values : rows) {
            if (!ok)
                break;
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            ok = q.exec();
            if (!ok)
                qWarning("SQL failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        }
    }
    // The comma expression rolls back and then yields false.
    ok = ok ? con.commit() : (con.rollback(), false);
    con.close();  // the window opens the same file; let it see the change
    return ok;
}

bool GuiFixture::run(const QString &connection, const QString &sql, const QVariantList &values)
{
    QSqlDatabase con = QSqlDatabase::database(connection);
    QSqlQuery q(con);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    const bool ok = q.exec();
    if (!ok)
        qWarning("SQL failed: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    // commit is called whether or not the statement succeeded.
    con.commit();
    con.close();  // the window opens the same file; let it see the change
    return ok;
}

QVariant GuiFixture::value(const QString &sql, const QVariantList &values)
{
    return valueOn(m_connection, sql, values);
}

QVariant GuiFixture::valueDetail(const QString &sql, const QVariantList &values)
{
    return valueOn(m_detailConnection, sql, values);
}

QVariant GuiFixture::valueOn(const QString &connection, const QString &sql, const QVariantList &values)
{
    QSqlDatabase con = QSqlDatabase::database(connection);
    QVariant v;
    {
        QSqlQuery q(con);
        q.prepare(sql);
        for (const QVariant &x : values)
            q.addBindValue(x);
        // Only the first column of the first row is returned; a failed query or an empty result
        // gives a null QVariant.
        if (q.exec() && q.next())
            v = q.value(0);
    }
    con.close();
    return v;
}

std::unique_ptr<TfrmMain> GuiFixture::makeWindow()
{
    // A fresh ScriptedPrompt keeps answers scripted for an earlier window from reaching this one.
    prompt = ScriptedPrompt();
    FirstShowPending = true;
    auto w = std::make_unique<TfrmMain>();
    w->setUserPrompt(&prompt);
    w->link().discovery()->setPortDelayMs(0);
    return w;
}

bool GuiFixture::showAndStart(TfrmMain &w)
{
    w.show();
    // Then the pages' first reads (the grid, the bars, the cards) are shown too.
    return QTest::qWaitFor([&] { return logLines(w).contains(LangText(12)); }, 10000) && settle(w);
}

bool GuiFixture::discoveryOver(TfrmMain &w, int timeoutMs)
{
    if (!QTest::qWaitFor([&w] { return !w.session().Discovering; }, timeoutMs))
        return false;
    // Delivers the events that were posted before Discovering dropped, so whatever discovery
    // queued has been handled when this returns true.
    QCoreApplication::sendPostedEvents();
    return true;
}

QStringList GuiFixture::logLines(TfrmMain &w) const
{
    QStringList out;
    if (w.messageLog()->lineCount() == 0)
        return out;
    const QTextDocument *doc = w.messageLog()->memo()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

void sendMouse(QWidget *w, QEvent::Type type, const QPoint &globalPos, Qt::MouseButton button)
{
    const QPointF local = w->mapFromGlobal(QPointF(globalPos));
    // Press and move hold the button and release holds none; a move event names no button of its
    // own.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, local, QPointF(globalPos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void dragWidget(QWidget *w, const QPoint &fromGlobal, const QPoint &toGlobal)
{
    // The drag is one move step, so the target sees a single jump from press to release.
    sendMouse(w, QEvent::MouseButtonPress, fromGlobal);
    sendMouse(w, QEvent::MouseMove, toGlobal);
    sendMouse(w, QEvent::MouseButtonRelease, toGlobal);
}

bool GuiFixture::settle(TfrmMain &w)
{
    // Outcomes reach the window in the order the store ran the requests: once this empty
    // request's comes back, every earlier one has been delivered. An outcome may send a
    // further request (a registered inverter saves a raised interval): then once more.
    for (;;) {
        // Say sent() is 7 here. If an outcome sends a further request, it reaches 9 and the loop
        // waits again. Only a count of exactly 8 means nothing more was sent.
        const quint64 before = w.store().sent();
        // Shared, not a local by reference: after a timeout the outcome may still come.
        const auto done = std::make_shared<bool>(false);
        w.store().runThen([](StoreContext &) {}, &w, [done] { *done = true; });
        if (!QTest::qWaitFor([&done] { return *done; }, 30000))
            return false;
        if (w.store().sent() == before + 1)
            return true;
    }
}
