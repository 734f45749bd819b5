// A site request end to end through the real main window (offscreen): Connect to the
// remote list filled.
//
//   bench_site URL   prints "site_ms MS entries N"
#include "BenchSupport.h"

#include "core/RemoteEntryModel.h"
#include "ui/frmClient.h"

#include <QComboBox>
#include <QElapsedTimer>

int main(int argc, char *argv[])
{
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().size() != 2) {
        std::fprintf(stderr, "usage: bench_site URL\n");
        return 2;
    }
    bench::WindowBench env;
    frmClient w;
    w.Form_Load();
    w.cmbSiteList->setEditText(QCoreApplication::arguments().at(1));
    QElapsedTimer t;
    t.start();
    w.cmdConnect_Click();
    const double ms = t.nsecsElapsed() / 1e6;
    if (w.remoteEntries->count() == 0 || w.HTTPClient->ErrorCount() > 0) {
        std::fprintf(stderr, "the site request listed nothing\n");
        return 1;
    }
    std::printf("site_ms %.1f entries %d\n", ms, w.remoteEntries->count());
    return 0;
}
