/*
 * Shares one frame's fixtures among however many threads call run(): each caller takes places in
 * the list from the atomic counter m_next until none are left, and the destructor releases the
 * fixtures.
 */
#include "framebatch.h"

#include <libtez/output/fixture.h>

FrameBatch::FrameBatch(VideoFrame frame, std::vector<Fixture *> fixtures, bool sendDirectly,
                       OutputFrame output)
    : m_frame(std::move(frame))
    , m_fixtures(std::move(fixtures))
    , m_sendDirectly(sendDirectly)
    , m_output(std::move(output))
{
}

FrameBatch::~FrameBatch()
{
    for (Fixture *fixture : m_fixtures)
        fixture->release();
}

void FrameBatch::run()
{
    // fetch_add gives each index to a single caller, so no place in the list is processed twice.
    for (std::size_t i = m_next.fetch_add(1, std::memory_order_relaxed); i < m_fixtures.size();
         i = m_next.fetch_add(1, std::memory_order_relaxed)) {
        Fixture *fixture = m_fixtures[i];
        // The fixtures' numbers for the id pattern: their places in id order, from 1.
        if (fixture->processVideoFrame(m_frame, m_output, int(i) + 1))
            fixture->transmitData(false, m_sendDirectly);
    }
}
