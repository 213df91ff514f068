#pragma once
// Waiting without freezing the window: pending events (timer ticks, serial data,
// paints, input) keep being dispatched while the wait runs.

// Returns after at least ms milliseconds; ms <= 0 returns after one dispatch pass.
// Any handler may run inside the wait, so callers guard themselves against re-entry.
void WaitWithMessages(int ms);

// One pass over the pending events ("let pending window events run").
void ProcessPendingMessages();
