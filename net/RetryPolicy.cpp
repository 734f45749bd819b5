/*
 * Decides whether a failed transfer is tried again and how long to wait first. decide() combines
 * the transient tests with delayMs(), which prefers the server's own wait to the doubling backoff.
 * setDelays() keeps the limits consistent for both.
 */
#include "net/RetryPolicy.h"

bool RetryPolicy::isTransient(int status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
           status == 504;
}

bool RetryPolicy::isTransient(Transfer::Error error)
{
    switch (error) {
    case Transfer::Error::ConnectionRefused:
    case Transfer::Error::ConnectionClosed:
    case Transfer::Error::TimedOut:
    // A proxy that is down or restarting comes back as a server does.
    case Transfer::Error::ProxyRefused:
        return true;
    default:
        return false;
    }
}

bool RetryPolicy::isTransient(const Failure &failure)
{
    // An error settles the matter alone; the status counts only without one.
    if (failure.error != Transfer::Error::None)
        return isTransient(failure.error);
    return failure.cutShort || isTransient(failure.status);
}

void RetryPolicy::setDelays(int firstMs, int capMs, int retryAfterCapMs)
{
    m_firstMs = qMax(0, firstMs);
    m_capMs = qMax(m_firstMs, capMs);
    m_retryAfterCapMs = qMax(0, retryAfterCapMs);
}

int RetryPolicy::backoffMs(int retry) const
{
    // With a first delay of 500 and a cap of 3000, retries 1 to 4 wait 500, 1000, 2000 and 3000
    // ms.
    qint64 delay = m_firstMs;
    for (int i = 1; i < retry && delay < m_capMs; ++i)
        delay *= 2;
    return int(qMin<qint64>(delay, m_capMs));
}

int RetryPolicy::delayMs(int retry, qint64 retryAfterSeconds) const
{
    if (retryAfterSeconds < 0)
        return backoffMs(retry);
    // Limiting the seconds to a day before multiplying keeps a huge value from overflowing.
    return int(qMin<qint64>(qMin<qint64>(retryAfterSeconds, 24 * 3600) * 1000, m_retryAfterCapMs));
}

RetryPolicy::Decision RetryPolicy::decide(const Failure &failure, int triesSoFar, int allowed) const
{
    Decision d;
    const bool response = failure.error == Transfer::Error::None && !failure.cutShort;
    d.overloaded = response && isOverload(failure.status);
    // -1 selects the backoff in delayMs().
    const qint64 retryAfter = response ? failure.retryAfterSeconds : -1;
    d.delayMs = delayMs(triesSoFar + 1, retryAfter);
    d.retry = isTransient(failure) && triesSoFar < allowed;
    return d;
}
