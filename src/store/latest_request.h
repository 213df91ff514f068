#pragma once
// One kind of read a page sends to the store thread (the grid of a period, the bars, a day's
// curve): a newer request overtakes an older one still on its way. The older one's result is
// dropped, never shown, and its read is skipped when it has not started yet; so Show Data
// pressed twice shows the second period only, and a slow read cannot paint over a newer one.

#include "store/store_thread.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class LatestRequest {
public:
    // Sends read(StoreContext &) -> R to the store; show(R) runs on context's thread with the
    // result if no newer request was sent meanwhile. settled() runs there after every request
    // sent so far is shown or dropped.
    template <typename Read, typename Show, typename Settled>
    void send(StoreThread &store, QObject *context, Read read, Show show, Settled settled)
    {
        using R = std::invoke_result_t<Read &, StoreContext &>;
        const quint64 ticket = ++m_state->latest;
        ++m_state->pending;
        std::shared_ptr<State> state = m_state;
        store.runThen(
            [state, ticket, read = std::move(read)](StoreContext &c) mutable -> std::optional<R> {
                if (state->latest.load() != ticket)
                    return std::nullopt;  // overtaken before it started
                return read(c);
            },
            context,
            [state, ticket, show = std::move(show), settled = std::move(settled)](const std::optional<R> &r) mutable {
                --state->pending;
                if (r && state->latest.load() == ticket)
                    show(*r);
                if (state->pending == 0)
                    settled();
            });
    }

    // A request sent and not yet shown or dropped.
    bool pending() const { return m_state->pending > 0; }
    // Later results of the requests sent so far are dropped.
    void forget() { ++m_state->latest; }

private:
    struct State {
        std::atomic<quint64> latest{0};
        int pending = 0;  // on the context's thread only
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
