#pragma once

#include "net/Transfer.h"

// Which failures of a file are worth another try, and how long to wait before it. Pure:
// it looks at what failed and answers; the queue does the waiting.
//
// Transient: a refused, reset or dropped connection (also the proxy's), the time-out, and
// the statuses 408, 429, 500, 502, 503 and 504. Everything else fails at once (another
// status, a name not found, TLS, a file that cannot be written). The waits double from the
// first (1 s, 2 s, 4 s ...) up to a cap, unless the server's Retry-After asks for another
// (followed up to its own cap). A 429 or 503 says the server is overloaded: its wait holds
// every new request to that server, and the server gets fewer requests at once.
class RetryPolicy final
{
public:
    static constexpr int DefaultFirstMs = 1000;
    static constexpr int DefaultCapMs = 30000;
    static constexpr int DefaultRetryAfterCapMs = 120000;

    // How one try ended, as far as the policy cares.
    struct Failure {
        Transfer::Error error = Transfer::Error::None; // None: a response came
        int status = 0;                                // of that response
        qint64 retryAfterSeconds = -1;                 // the server's Retry-After; -1 none
        bool cutShort = false; // a body that ended before its length: transient
    };

    struct Decision {
        bool retry = false;
        int delayMs = 0;
        // The server asked for fewer requests (429, 503): its limit goes down, and no new
        // request goes to it before delayMs has passed.
        bool overloaded = false;
    };

    static bool isTransient(int status);
    static bool isTransient(Transfer::Error error);
    static bool isTransient(const Failure &failure);
    static bool isOverload(int status) { return status == 429 || status == 503; }

    int firstMs() const { return m_firstMs; }
    int capMs() const { return m_capMs; }
    int retryAfterCapMs() const { return m_retryAfterCapMs; }
    void setDelays(int firstMs, int capMs, int retryAfterCapMs = DefaultRetryAfterCapMs);

    // The back-off before retry number `retry` (1 for the first).
    int backoffMs(int retry) const;
    // The wait before retry number `retry`: the server's Retry-After within its cap, else the
    // back-off.
    int delayMs(int retry, qint64 retryAfterSeconds) const;
    // After `triesSoFar` retries of at most `allowed`.
    Decision decide(const Failure &failure, int triesSoFar, int allowed) const;

private:
    int m_firstMs = DefaultFirstMs;
    int m_capMs = DefaultCapMs;
    int m_retryAfterCapMs = DefaultRetryAfterCapMs;
};
