#include "store/store_thread.h"

#include "i18n/lang_table.h"
#include "store/database.h"
#include "store/history_writer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

void QueuedLog::AppendLog(bool ok, const QString &line)
{
    QMutexLocker lock(&m_mutex);
    QObject *context = m_context;
    if (!context || !m_target)
        return;
    if (QThread::currentThread() == context->thread()) {
        lock.unlock();  // detach comes from this thread too
        m_target->AppendLog(ok, line);
        return;
    }
    if (m_capturing) {
        m_captured.append({ok, line});
        return;
    }
    // Posted while detach waits: the context's events go with it.
    LogSink *target = m_target;
    QMetaObject::invokeMethod(context, [target, ok, line] { target->AppendLog(ok, line); }, Qt::QueuedConnection);
}

void QueuedLog::detach()
{
    QMutexLocker lock(&m_mutex);
    m_context = nullptr;
    m_target = nullptr;
    m_captured.clear();
}

void QueuedLog::beginCapture()
{
    QMutexLocker lock(&m_mutex);
    m_capturing = true;
}

void QueuedLog::endCapture()
{
    QList<QPair<bool, QString>> lines;
    LogSink *target;
    {
        QMutexLocker lock(&m_mutex);
        m_capturing = false;
        lines.swap(m_captured);
        target = m_context ? m_target : nullptr;
    }
    if (target)
        for (const auto &l : lines)
            target->AppendLog(l.first, l.second);
}

StoreThread::Core::Core(LogSink *target, QObject *context) : log(target, context) {}

StoreThread::Core::~Core() = default;

StoreThread::StoreThread(const DbSettings &settings, LogSink *log, QObject *parent)
    : QObject(parent), m_thread(new QThread), m_core(std::make_shared<Core>(log, &m_logContext))
{
    m_core->owner = this;
    m_thread->setObjectName(QStringLiteral("pvmon-store"));
    m_worker = new QObject;
    m_worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
    // The attachments belong to the thread that makes them.
    post([this, core = m_core, settings] {
        Core *c = core.get();  // the core owns the writer that holds these handlers
        c->db = std::make_unique<Database>(settings, &c->log);
        c->history = std::make_unique<HistoryWriter>(*c->db, &c->log);
        c->context = std::make_unique<StoreContext>(StoreContext{*c->db, *c->history, &c->log});
        c->db->setHistoryEmptiedHandler([c] { c->history->Discard(); });
        c->history->setObserver([c](const HistoryWriter::Outcome &o) {
            QMutexLocker lock(&c->ownerMutex);
            if (StoreThread *owner = c->owner)
                QMetaObject::invokeMethod(owner, [owner, o] { emit owner->historyOutcome(o); }, Qt::QueuedConnection);
        });
    });
    // Everything else asks for the attachments' owner only after it exists.
    call([](StoreContext &) {});
}

StoreThread::~StoreThread()
{
    if (!m_finishing)
        finish(5000);
    // Nothing the store thread still does reaches this object or the log's target now.
    {
        QMutexLocker lock(&m_core->ownerMutex);
        m_core->owner = nullptr;
    }
    m_core->log.detach();
    if (m_thread->isFinished())
        delete m_thread;
    // else: a thread stuck in the database keeps the core alive through the requests it
    // still holds, and is left to the end of the process.
}

void StoreThread::post(std::function<void()> job)
{
    if (m_finishing)
        return;  // the attachments are closed or closing: nothing more runs
    ++m_sent;
    // The texts of a request are in the language it was sent in: the store thread never
    // reads the window's CurrentLanguage. Before the settings are read (the start's load and
    // its schema steps) that is English.
    const int language = TextLanguage() > 0 ? TextLanguage() : 1;
    QMetaObject::invokeMethod(
        m_worker,
        [language, job = std::move(job)] {
            SetThreadLanguage(language);
            job();
        },
        Qt::QueuedConnection);
}

void StoreThread::send(QObject *context, Work work, std::function<void()> done)
{
    runThen(std::move(work), context, [done = std::move(done)] {
        if (done)
            done();
    });
}

bool StoreThread::finish(int ms)
{
    if (!m_finishing) {
        post([core = m_core] {
            core->context.reset();
            core->history.reset();
            core->db.reset();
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
