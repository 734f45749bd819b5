// Many small files through the real batch: the main window offscreen lists a directory
// page, every entry is selected, "<< Copy" runs, the report is answered.
//
//   bench_batch LISTING_URL TARGET_DIR [SIMULTANEOUS]   prints "batch_seconds S files N"
//   bench_batch LISTING_URL TARGET_DIR SIMULTANEOUS tree FILES
//   bench_batch LISTING_URL TARGET_DIR SIMULTANEOUS newer
//
// SIMULTANEOUS: the option "Simultaneous transfers" (its default unless given). With "tree"
// the listing's directory entries are selected and copied as trees ("Copy Tree"); FILES
// files must arrive below TARGET_DIR. With "newer" the existing-file policy is "Replace if
// newer on the server" (TARGET_DIR holds the files of an earlier run).
#include "BenchSupport.h"

#include "core/RemoteEntryModel.h"
#include "core/clsOptions.h"
#include "ui/LocalLists.h"
#include "ui/frmClient.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTreeView>

int main(int argc, char *argv[])
{
    bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const bool tree = args.size() == 6 && args.at(4) == QLatin1String("tree");
    const bool newer = args.size() == 5 && args.at(4) == QLatin1String("newer");
    if (args.size() != 3 && args.size() != 4 && !tree && !newer) {
        std::fprintf(stderr,
                     "usage: bench_batch LISTING_URL TARGET_DIR [SIMULTANEOUS [tree FILES | newer]]\n");
        return 2;
    }
    bench::WindowBench env;
    frmClient w;
    w.Form_Load();
    if (args.size() >= 4)
        objOptions->setSimultaneousTransfers(qint16(args.at(3).toInt()));
    if (newer) {
        objOptions->setSkipFile(false);
        objOptions->setOverwrite(false);
        objOptions->setReplaceNewer(true);
    }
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
    if (tree)
        expected = args.at(5).toLongLong();
    w.dirLocal->setPath(args.at(2));
    if (tree) {
        for (int i = 0; i < w.remoteEntries->count(); ++i)
            w.remoteEntries->setSelected(i, w.remoteEntries->at(i).icon == IconKind::Dir);
    } else {
        w.lvwRemoteFiles->selectAll();
    }
    QEventLoop ended;
    QObject::connect(&w, &frmClient::batchEnded, &ended, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    if (tree)
        w.itmCopyTree_Click();
    else
        w.cmdCopy_Click();
    if (w.batchRun())
        ended.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    int files = 0;
    for (QDirIterator it(args.at(2), QDir::Files, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++files;
    std::printf("batch_seconds %.3f files %d\n", seconds, files);
    if (files != expected || env.answers.boxes != 1) {
        std::fprintf(stderr, "%d of %lld files arrived; %d boxes (the report alone expected)\n",
                     files, expected, env.answers.boxes);
        return 1;
    }
    return 0;
}
