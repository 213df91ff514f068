#pragma once
// The store thread: one QThread that owns the Firebird attachments and runs every request on
// them one at a time, in the order they were sent. The window's thread sends a request and
// gets its result back as a QFuture (continue it with .then(context, ...) to be back on the
// context's thread); nothing here waits for the database on the caller's thread.

#include "common/seams.h"
#include "store/db_settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

#include "store/history_writer.h"
#include "store/store_channel.h"

class Database;

// A LogSink for objects on another thread: every line reaches the target on its context's
// thread, in the order written. Lines sent after detach are dropped.
class QueuedLog final : public LogSink {
public:
    QueuedLog(LogSink *target, QObject *context) : m_target(target), m_context(context) {}
    void AppendLog(bool ok, const QString &line) override;
    // From here on no line goes anywhere (the target and the context are going away); on the
    // context's thread.
    void detach();

    // While the context's thread waits for the store, lines are held and then written by
    // endCapture on the context's thread, in their place among the waiting code's own lines.
    void beginCapture();
    void endCapture();

private:
    LogSink *m_target;
    QObject *m_context;  // null after detach; guarded by m_mutex off its own thread
    QMutex m_mutex;
    bool m_capturing = false;
    QList<QPair<bool, QString>> m_captured;
};

class StoreThread : public QObject, public StoreChannel {
    Q_OBJECT
public:
    // Starts the thread and makes the attachments' owner on it. log gets every line of the
    // store on this object's thread.
    StoreThread(const DbSettings &settings, LogSink *log, QObject *parent = nullptr);
    ~StoreThread() override;
    StoreThread(const StoreThread &) = delete;
    StoreThread &operator=(const StoreThread &) = delete;

    // Runs f(StoreContext &) on the store thread after every request sent before it.
    template <typename F>
    auto run(F f) -> QFuture<std::invoke_result_t<F, StoreContext &>>
    {
        auto promise = std::make_shared<QPromise<std::invoke_result_t<F, StoreContext &>>>();
        QFuture<std::invoke_result_t<F, StoreContext &>> future = promise->future();
        promise->start();
        post(job(std::move(f), promise));
        return future;
    }

    // The same, with then(result) run on context's thread afterwards (dropped when context is
    // gone). The continuation is in place before the request is sent, so it cannot miss a
    // request that finishes at once; outcomes reach context in the order the requests ran.
    template <typename F, typename G>
    void runThen(F f, QObject *context, G then)
    {
        auto promise = std::make_shared<QPromise<std::invoke_result_t<F, StoreContext &>>>();
        promise->start();
        promise->future().then(context, std::move(then));
        post(job(std::move(f), promise));
    }

    // StoreChannel: work after every request sent before it, then done on context's thread.
    void send(QObject *context, Work work, std::function<void()> done) override;

    // The same as run(f).result(), waiting on the caller's thread: for the constructor (the
    // attachments' owner is made before anything asks for it) and for tests. The window
    // never waits for a request.
    template <typename F>
    auto call(F f)
    {
        m_core->log.beginCapture();
        auto future = run(std::move(f));
        future.waitForFinished();
        // Lines the store sent before the wait come first, then the ones it held meanwhile.
        QCoreApplication::sendPostedEvents(&m_logContext, QEvent::MetaCall);
        m_core->log.endCapture();
        if constexpr (!std::is_void_v<std::invoke_result_t<F, StoreContext &>>)
            return future.result();
    }

    // The store's log: lines reach the window in order from either thread.
    LogSink *log() { return &m_core->log; }
    // Requests sent so far (tests wait until an outcome sends no further one).
    quint64 sent() const { return m_sent.load(); }

    // Lets the requests sent so far run, then closes the attachments and ends the thread,
    // waiting at most ms. False when the thread is still busy then (a server that stopped
    // answering): the caller must not wait longer, and nothing more runs on it.
    bool finish(int ms);


signals:
    // After every pass recorded or kept, and every retry of the kept passes.
    void historyOutcome(const HistoryWriter::Outcome &outcome);

private:
    // What the requests use on the store thread. Every request holds it, so a thread that is
    // still busy when this object goes (a server that stopped answering) never runs on freed
    // attachments, writer or log: they stay until its last request is done.
    struct Core {
        Core(LogSink *target, QObject *context);
        ~Core();
        QueuedLog log;
        std::unique_ptr<Database> db;             // made, used and closed on the store thread
        std::unique_ptr<HistoryWriter> history;   // the same
        std::unique_ptr<StoreContext> context;
        QMutex ownerMutex;
        StoreThread *owner = nullptr;  // where outcomes go; null once it is gone
    };

    void post(std::function<void()> job);
    template <typename F, typename P>
    std::function<void()> job(F f, std::shared_ptr<P> promise)
    {
        return [core = m_core, promise, f = std::move(f)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<F, StoreContext &>>) {
                f(*core->context);
            } else {
                promise->addResult(f(*core->context));
            }
            promise->finish();
        };
    }

    // Left running (and never deleted) when finish gave up on it: the process ends around it.
    QThread *m_thread;
    QObject *m_worker = nullptr;  // lives on m_thread; its queued calls are the requests
    QObject m_logContext;         // on this object's thread; receives the store's log lines
    std::shared_ptr<Core> m_core;
    bool m_finishing = false;
    std::atomic<quint64> m_sent{0};
};
