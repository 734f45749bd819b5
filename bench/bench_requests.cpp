// The transfer queue alone, as the batch uses it but without the window: every URL a job
// into a file, SIMULTANEOUS at once (4 unless given), no flush per file, one flush of the
// file system at the end. Beside the batch's figure it shows what the window's per-file
// steps cost and what the queue (the libcurl engine underneath) costs by itself.
//
//   bench_requests URL_LIST TARGET_DIR [SIMULTANEOUS]   prints "requests_seconds S files N"
//
// BENCH_RETRIES: the retries of every file (0 unless given); BENCH_EXPECT_FAILURES=1: files
// that fail are counted, not an error (the 429 storm).
#include "net/AtomicFileWriter.h"
#include "net/TransferEngine.h"
#include "net/TransferQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: bench_requests URL_LIST TARGET_DIR [SIMULTANEOUS]\n");
        return 2;
    }
    QFile list(args.at(1));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(1)));
        return 2;
    }
    QStringList urls;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (!line.isEmpty())
            urls.append(line);
    }
    const QDir target(args.at(2));
    const int atOnce = args.size() == 4 ? args.at(3).toInt() : 4;

    // BENCH_CA: a certificate (PEM) trusted beside the system's, for a local https server.
    if (const QByteArray ca = qgetenv("BENCH_CA"); !ca.isEmpty()) {
        QFile pem(QString::fromLocal8Bit(ca));
        if (pem.open(QIODevice::ReadOnly))
            TransferEngine::shared()->setExtraTrustedCertificates(pem.readAll());
    }
    TransferQueue queue;
    queue.setMaxTransfers(atOnce);
    int failed = 0;
    QObject::connect(&queue, &TransferQueue::finished, &app,
                     [&](TransferQueue::JobId, const TransferQueue::Result &r) {
                         if (r.outcome != TransferQueue::Outcome::Completed)
                             ++failed;
                     });
    QObject::connect(&queue, &TransferQueue::idle, &app, &QCoreApplication::quit);
    QElapsedTimer t;
    t.start();
    for (const QString &url : std::as_const(urls)) {
        TransferQueue::Job job;
        job.url = QUrl(url);
        job.target = target.filePath(QUrl(url).fileName());
        job.syncOnCommit = false;
        job.retries = qEnvironmentVariableIntValue("BENCH_RETRIES");
        queue.enqueue(job);
    }
    QCoreApplication::exec();
    AtomicFileWriter::syncFileSystem(target.path());
    const double seconds = t.nsecsElapsed() / 1e9;
    const int files = int(target.entryList(QDir::Files).size());
    std::printf("requests_seconds %.3f files %d failed %d\n", seconds, files, failed);
    if (qEnvironmentVariableIntValue("BENCH_EXPECT_FAILURES") == 0 &&
        (failed > 0 || files != urls.size())) {
        std::fprintf(stderr, "%d of %lld requests failed\n", failed, qint64(urls.size()));
        return 1;
    }
    return 0;
}
