// Many small files through the real batch: the main window offscreen lists a directory
// page, every entry is selected, "<< Copy" runs, the report is answered.
//
//   bench_batch LISTING_URL TARGET_DIR [SIMULTANEOUS]   prints "batch_seconds S files N"
//
// SIMULTANEOUS: the option "Simultaneous transfers" (its default unless given).
#include "BenchSupport.h"

#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "ui/LocalLists.h"
#include "ui/frmClient.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTreeView>

int main(int argc, char *argv[])
{
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: bench_batch LISTING_URL TARGET_DIR [SIMULTANEOUS]\n");
        return 2;
    }
    bench::WindowBench env;
    frmClient w;
    w.Form_Load();
    if (args.size() == 4)
        objOptions->setSimultaneousTransfers(qint16(args.at(3).toInt()));
    w.cmbSiteList->setEditText(args.at(1));
    w.cmdConnect_Click();
    if (w.remoteEntries->count() == 0) {
        std::fprintf(stderr, "the listing page gave no entries\n");
        return 1;
    }
    qint64 expected = 0; // the file entries: every one must arrive
    for (int i = 0; i < w.remoteEntries->count(); ++i)
        if (w.remoteEntries->at(i).icon == IconKind::File)
            ++expected;
    w.dirLocal->setPath(args.at(2));
    w.lvwRemoteFiles->selectAll();
    QElapsedTimer t;
    t.start();
    w.cmdCopy_Click();
    const double seconds = t.nsecsElapsed() / 1e9;
    const int files = int(QDir(args.at(2)).entryList(QDir::Files).size());
    std::printf("batch_seconds %.3f files %d\n", seconds, files);
    if (files != expected || env.answers.boxes != 1) {
        std::fprintf(stderr, "%d of %lld files arrived; %d boxes (the report alone expected)\n",
                     files, expected, env.answers.boxes);
        return 1;
    }
    return 0;
}
