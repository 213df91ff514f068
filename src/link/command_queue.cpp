/*
 * Implements the ring buffer behind CommandQueue: entries run from m_first onward, wrapping modulo
 * Capacity, so removing the head only moves m_first on.
 */
#include "link/command_queue.h"

Frame CommandQueue::at(int i) const
{
    if (i < 0 || i >= m_count)
        return Frame();
    return m_slots[(m_first + i) % Capacity];
}

bool CommandQueue::push(const Frame &frame)
{
    if (m_count == Capacity || frame.isEmpty())
        return false;
    // With m_first 998 and three entries, the new frame lands in slot (998 + 3) % 1000 = 1.
    m_slots[(m_first + m_count) % Capacity] = frame;
    ++m_count;
    return true;
}

void CommandQueue::removeHead()
{
    if (m_count == 0)
        return;
    m_slots[m_first].clear();
    m_first = (m_first + 1) % Capacity;
    --m_count;
}

void CommandQueue::clear()
{
    for (auto &s : m_slots)
        s.clear();
    m_first = 0;
    m_count = 0;
}
