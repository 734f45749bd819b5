// One large file through the download path of the batch and of launched files: a job of
// the transfer queue, written complete or not at all, tried again and resumed after a
// broken connection.
//
//   bench_download URL OUTFILE [RETRIES]   prints "seconds S bytes B retries R resumed_from X"
//   bench_download --idle                  starts the same process and ends (its idle size)
//
// BENCH_SHA256=HEX: the file's published SHA-256; it must be verified (prints "verified 1").
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // BENCH_CA: a certificate (PEM) trusted beside the system's, for a local https server.
    if (const QByteArray ca = qgetenv("BENCH_CA"); !ca.isEmpty()) {
        QFile pem(QString::fromLocal8Bit(ca));
        if (pem.open(QIODevice::ReadOnly))
            TransferEngine::shared()->setExtraTrustedCertificates(pem.readAll());
    }
    TransferQueue queue;
    if (args.size() == 2 && args.at(1) == QLatin1String("--idle")) {
        QCoreApplication::processEvents();
        return 0;
    }
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: bench_download URL OUTFILE [RETRIES] | --idle\n");
        return 2;
    }
    TransferQueue::Job job;
    job.url = QUrl(args.at(1));
    job.target = args.at(2);
    job.retries = args.size() == 4 ? args.at(3).toInt() : 0;
    // As in a batch: no flush per file (the batch flushes once at its end; curl and wget
    // never do).
    job.syncOnCommit = false;
    const QByteArray sum = qgetenv("BENCH_SHA256");
    if (!sum.isEmpty()) {
        job.expected.algorithm = FileDigest::Algorithm::Sha256;
        job.expected.digest = QByteArray::fromHex(sum);
        job.expected.source = QStringLiteral("BENCH_SHA256");
    }
    TransferQueue::Result result;
    QObject::connect(&queue, &TransferQueue::finished, &app,
                     [&](TransferQueue::JobId, const TransferQueue::Result &r) {
                         result = r;
                         QCoreApplication::quit();
                     });
    QElapsedTimer t;
    t.start();
    queue.enqueue(job);
    QCoreApplication::exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (result.outcome != TransferQueue::Outcome::Completed) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.reason));
        return 1;
    }
    std::printf("seconds %.3f bytes %lld retries %d resumed_from %lld verified %d\n", seconds,
                QFileInfo(args.at(2)).size(), result.retries, result.resumedFrom,
                result.verified.isEmpty() ? 0 : 1);
    if (!sum.isEmpty() && result.verified.isEmpty()) {
        std::fprintf(stderr, "the file was not verified\n");
        return 1;
    }
    return 0;
}
