#pragma once
// A fixed queue of request frames. The head stays in place while its command is
// served and is removed only when the command has finished, so an empty queue
// means nothing is waiting and nothing is in flight from it.

#include "link/frame_codec.h"

#include <array>

class CommandQueue {
public:
    static constexpr int Capacity = 1000;

    bool isEmpty() const { return m_count == 0; }
    bool isFull() const { return m_count == Capacity; }
    int count() const { return m_count; }
    // Slot i counted from the head (0); an empty frame beyond the last entry.
    Frame at(int i) const;
    Frame head() const { return at(0); }

    // Appends at the tail; false (and nothing stored) when all slots are taken.
    // An empty frame is refused too: an empty slot means a free one.
    bool push(const Frame &frame);
    // Removes the head; the rest moves up one place.
    void removeHead();
    void clear();

private:
    std::array<Frame, Capacity> m_slots;  // ring buffer
    int m_first = 0;
    int m_count = 0;
};
