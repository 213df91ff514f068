#include "store/store_thread.h"

#include "store/database.h"
#include "store/history_writer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

void QueuedLog::AppendLog(bool ok, const QString &line)
{
    QObject *context = m_context.data();
    if (!context || !m_target)
        return;
    if (QThread::currentThread() == context->thread()) {
        m_target->AppendLog(ok, line);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_capturing) {
            m_captured.append({ok, line});
            return;
        }
    }
    LogSink *target = m_target;
    QMetaObject::invokeMethod(context, [target, ok, line] { target->AppendLog(ok, line); }, Qt::QueuedConnection);
}

void QueuedLog::beginCapture()
{
    QMutexLocker lock(&m_mutex);
    m_capturing = true;
}

void QueuedLog::endCapture()
{
    QList<QPair<bool, QString>> lines;
    {
        QMutexLocker lock(&m_mutex);
        m_capturing = false;
        lines.swap(m_captured);
    }
    if (m_target && m_context)
        for (const auto &l : lines)
            m_target->AppendLog(l.first, l.second);
}

StoreThread::StoreThread(const DbSettings &settings, LogSink *log, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_log(log, &m_logContext)
{
    m_thread->setObjectName(QStringLiteral("pvmon-store"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    // The attachments belong to the thread that makes them.
    post([this, settings] {
        m_db = std::make_unique<Database>(settings, &m_log);
        m_history = std::make_unique<HistoryWriter>(*m_db, &m_log);
        m_context = std::make_unique<StoreContext>(StoreContext{*m_db, *m_history});
        m_db->setPoster([this](QObject *context, std::function<void()> work, std::function<void()> done) {
            runThen([work = std::move(work)](StoreContext &) { work(); }, context, std::move(done));
        });
        m_db->setHistoryEmptiedHandler([this] { m_history->Discard(); });
        m_history->setObserver([this](const HistoryWriter::Outcome &o) {
            QMetaObject::invokeMethod(this, [this, o] { emit historyOutcome(o); }, Qt::QueuedConnection);
        });
    });
    // Everything else asks for the attachments' owner only after it exists.
    call([](StoreContext &) {});
}

StoreThread::~StoreThread()
{
    if (!m_finishing)
        finish(5000);
    if (m_thread->isFinished())
        delete m_thread;
    // else: a thread stuck in the database is left to the end of the process.
}

void StoreThread::post(std::function<void()> job)
{
    if (m_finishing)
        return;  // the attachments are closed or closing: nothing more runs
    ++m_sent;
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

Database &StoreThread::database()
{
    return *m_db;
}

bool StoreThread::finish(int ms)
{
    if (!m_finishing) {
        post([this] {
            m_context.reset();
            m_history.reset();
            m_db.reset();
            QThread::currentThread()->quit();
        });
        m_finishing = true;
    }
    const bool ended = m_thread->wait(QDeadlineTimer(ms));
    // The last lines and outcomes the store sent reach the log even when the event loop has
    // already ended (the exit's list save and flush).
    if (ended) {
        QCoreApplication::sendPostedEvents(&m_logContext);
        QCoreApplication::sendPostedEvents(this);
    }
    return ended;
}
