#pragma once

#include "core/RequestUrl.h"
#include "net/FileAttempt.h"
#include "net/HTTPClient.h"
#include "net/PageTextDecoder.h"

#include <QSet>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QEventLoop;
class Transfer;

// What one page client holds: its settings, the request under way and the last result.
struct HTTPClient::Private {
    Transfer *transfer = nullptr;

    bool blocking = false;
    qint32 remotePort = 80;
    qint32 timeout = 0;
    bool proxyEnabled = false;
    QString proxyHost;
    qint32 proxyPort = 0;
    QStringList errors;
    int state = Disconnected;
    int protocolState = ProtocolIdle;

    // The running request (generation counts requests; a stale signal carries an old one).
    quint64 generation = 0;
    quint64 endedGeneration = 0;
    bool active = false;
    // The output file: written, committed or dropped as the queue's files are.
    std::unique_ptr<FileAttempt> file;
    bool syncOutputFiles = true;
    std::optional<PageTextDecoder> decoder;
    QSet<QEventLoop *> waits;
    QUrl url;              // without a login
    RequestUrl requestUrl; // as asked for
    qint64 total = 0;
    qint64 received = 0;
    bool cancelled = false;
    bool transferStarted = false; // the request reached the engine
    int failNumber = 0;
    QString failure;
    bool stopAtFiles = false;
    QByteArray fileType; // the type a page request stopped at

    // The last request's result.
    Outcome outcome = Outcome::None;
    QString lastError;
};

// What became of a request, as finish() reports it.
struct HTTPClient::Ending {
    Outcome outcome = Outcome::Succeeded;
    int number = 0;
    QString failure;
    qint64 delivered = 0; // what reached the page or the file
    QString tail;         // the decoder's last characters (a page that succeeded)
};
