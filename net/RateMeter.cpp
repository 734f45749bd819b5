#include "net/RateMeter.h"

namespace {

// Samples closer than this add nothing but work.
constexpr qint64 SampleMs = 50;

} // namespace

void RateMeter::add(qint64 ms, qint64 bytes)
{
    if (!m_samples.isEmpty() && ms - m_samples.last().first < SampleMs && m_samples.size() > 1) {
        m_samples.last() = {ms, bytes};
    } else {
        m_samples.append({ms, bytes});
    }
    // One sample older than the window stays: the base of the rate at its far end.
    while (m_samples.size() > 2 && m_samples.at(1).first <= ms - WindowMs)
        m_samples.removeFirst();
}

qint64 RateMeter::rate(qint64 ms) const
{
    if (m_samples.size() < 2)
        return 0;
    const qint64 from = ms - WindowMs;
    // The count at the window's start: the last sample at or before it (or the first).
    qint64 baseMs = m_samples.first().first;
    qint64 baseBytes = m_samples.first().second;
    for (const auto &[at, bytes] : m_samples) {
        if (at > from)
            break;
        baseMs = at;
        baseBytes = bytes;
    }
    const qint64 span = ms - baseMs;
    const qint64 grown = m_samples.last().second - baseBytes;
    if (span <= 0 || grown <= 0)
        return 0;
    return grown * 1000 / span;
}
