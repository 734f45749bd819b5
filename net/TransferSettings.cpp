/*
 * Turns the options record into a plain settings value, then hands that value on by two routes: to
 * a live queue and its engine, or into the settings of a batch run. The bandwidth limit travels
 * only by the first route; retries, the existing-file policy and the tree depth only by the
 * second.
 */
#include "net/TransferSettings.h"

#include "core/clsOptions.h"
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"

TransferSettings TransferSettings::fromOptions(const clsOptions &o)
{
    TransferSettings s;
    // A host of nothing but blanks counts as no proxy, and the port then stays 0 as well.
    if (o.ProxyEnable() && !o.ProxyHost().trimmed().isEmpty()) {
        s.proxyHost = o.ProxyHost();
        s.proxyPort = o.ProxyPort();
    }
    s.timeoutMs = o.TimeOut();
    // Widened before multiplying, so 3000000 gives 3072000000, which a 32-bit int could not hold;
    // a negative limit becomes 0, no limit.
    s.limitBytesPerSecond = qint64(qMax(0, o.DownloadLimit())) * 1024;
    s.atOnce = o.SimultaneousTransfers();
    s.retries = o.Retries();
    s.existing = TransferRules::policy(o.SkipFile(), o.Overwrite(), o.ReplaceNewer());
    s.keepServerTime = o.ServerTimes();
    s.keepCorrupt = o.KeepCorrupt();
    s.treeDepth = o.TreeDepth();
    return s;
}

void TransferSettings::applyTo(TransferQueue &queue) const
{
    queue.engine()->setDownloadLimit(limitBytesPerSecond);
    queue.setProxy(proxyHost, proxyPort);
    queue.setStallTimeout(timeoutMs);
    queue.setMaxTransfers(atOnce);
    // The same number as the total, so one host may fill every place.
    queue.setMaxPerHost(atOnce);
}

BatchRun::Settings TransferSettings::batchSettings(const QString &directory) const
{
    BatchRun::Settings s;
    s.directory = directory;
    s.existing = existing;
    s.keepServerTime = keepServerTime;
    s.keepCorrupt = keepCorrupt;
    s.retries = retries;
    s.atOnce = atOnce;
    s.tree.depth = treeDepth;
    // Directory pages go as the files go.
    s.tree.proxyHost = proxyHost;
    s.tree.proxyPort = proxyHost.isEmpty() ? 0 : proxyPort;
    s.tree.timeoutMs = timeoutMs;
    return s;
}
