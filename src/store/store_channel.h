#pragma once
// How the objects of the window's thread reach the store: they keep their copies of state (the
// settings record, the station model) and send requests. A request runs with the store's
// context on the store thread, after every request sent before it, and gives its outcome by
// value to a continuation back on the sender's thread. The statements themselves are plain
// functions of the store's context (station_sql.h, settings_sql.h).

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class Database;
class HistoryWriter;
class LogSink;

// What a request gets on the store thread.
struct StoreContext {
    Database &db;
    HistoryWriter &history;
    LogSink *log;  // the store's log: its lines reach the window in order
};

class StoreChannel {
public:
    using Work = std::function<void(StoreContext &)>;
    virtual ~StoreChannel() = default;

    // work on the store thread, then done on context's thread (dropped when context is gone).
    virtual void send(QObject *context, Work work, std::function<void()> done) = 0;

    // The same with an outcome: then(work(context)) on context's thread.
    template <typename F, typename G>
    void request(QObject *context, F work, G then)
    {
        using Outcome = std::invoke_result_t<F &, StoreContext &>;
        static_assert(!std::is_void_v<Outcome>, "a request returns its outcome");
        auto out = std::make_shared<std::optional<Outcome>>();
        send(
            context, [out, work = std::move(work)](StoreContext &c) mutable { out->emplace(work(c)); },
            [out, then = std::move(then)]() mutable { then(std::move(**out)); });
    }
};

// The store's context on the caller's own thread, for programs that own the attachments
// themselves (the seed tool, store tests, benchmarks): each request and its continuation run
// before send returns.
class DirectStore final : public StoreChannel {
public:
    DirectStore(Database &db, HistoryWriter &history, LogSink *log) : m_context{db, history, log} {}
    void send(QObject *, Work work, std::function<void()> done) override
    {
        work(m_context);
        if (done)
            done();
    }

private:
    StoreContext m_context;
};
