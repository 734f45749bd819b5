// One large file through the download path the batch uses: the HTTP client in blocking
// mode with an output file.
//
//   bench_download URL OUTFILE   prints "seconds S bytes B"
//   bench_download --idle        starts the same process and ends (its idle size)
#include "net/HTTPClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    HTTPClient client;
    if (args.size() == 2 && args.at(1) == QLatin1String("--idle")) {
        QCoreApplication::processEvents();
        return 0;
    }
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_download URL OUTFILE | --idle\n");
        return 2;
    }
    QElapsedTimer t;
    t.start();
    client.setBlocking(true);
    // As in a batch: no flush per file (the batch flushes once at its end; curl and wget
    // never do).
    client.setSyncOutputFiles(false);
    client.GetDoc(args.at(1), {}, args.at(2));
    client.setBlocking(false);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!client.LastSucceeded()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(client.LastErrorText()));
        return 1;
    }
    std::printf("seconds %.3f bytes %lld\n", seconds, QFileInfo(args.at(2)).size());
    return 0;
}
