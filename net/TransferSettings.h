#pragma once

#include "core/TransferRules.h"
#include "net/BatchRun.h"

#include <QString>

class clsOptions;
class TransferQueue;

// What the options record says a batch's transfers follow, in the units the engine takes:
// the one translation of the options for the window and the command line alike. The
// command line overrides single fields; nothing here writes the options back.
struct TransferSettings {
    QString proxyHost; // empty: none
    int proxyPort = 0;
    int timeoutMs = 0;              // 0: none
    qint64 limitBytesPerSecond = 0; // 0: no limit
    int atOnce = 4;
    int retries = 0;
    TransferRules::Policy existing = TransferRules::Policy::Overwrite;
    bool keepServerTime = true; // files take the server's Last-Modified
    bool keepCorrupt = true;    // a file that fails its sum stays beside as name.corrupt
    int treeDepth = 5;

    static TransferSettings fromOptions(const clsOptions &options);
    // Proxy, time-out, limit and connections of every request the queue sends from now on.
    void applyTo(TransferQueue &queue) const;
    // A batch into `directory` (its tree part without filter: the caller's).
    BatchRun::Settings batchSettings(const QString &directory) const;
};
