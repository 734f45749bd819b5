#pragma once

#include "net/Transfer.h"

#include <QPair>
#include <QString>
#include <QUrl>

class ProxyConnection;

// What the libcurl result that ended a transfer means: the Transfer::Error it is and the
// text a user reads ("Connection refused by host:80"). Through a proxy, a connection that
// went away or could not be made is the proxy's, and the proxy is named.
class TransferFailure final
{
public:
    struct Facts {
        int result = 0;       // the CURLcode
        void *easy = nullptr; // the CURL handle, for what it tells of the failure
        const char *errorBuffer = nullptr;
        QUrl url; // the current address
        QString host; // its host, also one QUrl cannot hold
        const ProxyConnection *proxy = nullptr;
        qint64 received = 0;
        qint64 contentLength = -1;
        bool sinkFailed = false; // the sink refused the data
    };

    static QPair<Transfer::Error, QString> describe(const Facts &facts);
};
