#pragma once

#include "net/FileAttempt.h"
#include "net/LocalCopy.h"
#include "net/RateMeter.h"
#include "net/TransferQueue.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

class QTimer;

// One job of the queue, from enqueue() to its end: where it stands and the try under way.
struct TransferQueue::Entry {
    // Committing: received whole and its connection free; it takes its name on the next pass
    // of the event loop, once the requests its place let go out have left. Naming: its
    // attempt is with the committer's thread (FileCommitter), untouched here until it is back.
    enum class State { Pending, Running, Waiting, Committing, Naming };

    JobId id = 0;
    Job job;
    QByteArray url; // as requested, fully encoded
    Origin origin;
    int originKey = 0; // the origin's number in TransferQueue::m_originKeys
    State state = State::Pending;
    bool turnReached = false;
    QDateTime turn;
    QString target;            // after the existing-file policy
    QString finalTarget;       // after the resolver
    QStringList reserved;      // the paths it holds (TransferQueue::reserve)
    QString kept;              // where what it received is kept (PartialDownload::pathFor(target))
    bool targetAbsent = false; // nothing was at the target at its turn (its first try only)
    bool keptAbsent = false;   // nothing was under the kept name at its turn (likewise)
    // Whether its file may replace one at the target: only one that was there at its turn
    // and that the policy says to replace, never one that appears meanwhile.
    bool replaceAtTarget = true;
    bool targetResolved = false;
    QString note;                   // the resolver's remark for the log
    std::optional<LocalCopy> local; // the file there, replaced only by a newer one
    QString verified;
    bool mismatch = false;
    bool mismatchRetried = false;
    bool unchanged = false;
    bool startSignalled = false;
    int retries = 0;
    QTimer *retryTimer = nullptr;
    qint64 retryAt = 0;

    // The try under way.
    Transfer *transfer = nullptr;
    std::unique_ptr<FileAttempt> attempt;
    qint64 resumedFrom = 0;
    qint64 total = -1;
    qint64 received = 0; // bytes of the file
    RateMeter meter;
};
