#include "ui/LocalLists.h"

#include "ui/Icons.h"
#include "ui/PaintPacing.h"

#include <QAbstractItemDelegate>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

// File systems whose every change passes through this machine's kernel, so that its
// change notices tell the whole story. On others (NFS, SMB, FUSE mounts of remote
// stores) a change made elsewhere raises no notice: those are read whole every time.
bool noticesAreComplete(const QString &directory)
{
    static const QSet<QByteArray> local = {
        "ext2",    "ext3",   "ext4",     "xfs",   "btrfs", "f2fs",    "jfs",    "reiserfs",
        "tmpfs",   "ramfs",  "vfat",     "msdos", "exfat", "ntfs",    "ntfs3",  "hfs",
        "hfsplus", "nilfs2", "bcachefs", "zfs",   "udf",   "iso9660", "fuseblk"};
    return local.contains(QStorageInfo(directory).fileSystemType());
}

bool worthOffering(const QStorageInfo &s)
{
    if (!s.isValid() || !s.isReady())
        return false;
    if (s.isRoot())
        return true;
    static const QList<QByteArray> pseudo = {
        "proc",        "sysfs",          "devtmpfs", "devpts", "tmpfs",    "cgroup",
        "cgroup2",     "overlay",        "squashfs", "autofs", "mqueue",   "debugfs",
        "tracefs",     "securityfs",     "pstore",   "bpf",    "configfs", "fusectl",
        "hugetlbfs",   "binfmt_misc",    "efivarfs", "nsfs",   "ramfs",    "rpc_pipefs",
        "fuse.portal", "fuse.gvfsd-fuse"};
    if (pseudo.contains(s.fileSystemType()))
        return false;
    const QString root = s.rootPath();
    for (const char *system : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot"}) {
        const QString prefix = QLatin1String(system);
        if (root == prefix || root.startsWith(prefix + QLatin1Char('/')))
            return false;
    }
    return true;
}

// True when `path` is `root` or lies below it.
bool holds(const QString &root, const QString &path)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// The nearest directory at or above `path` that exists.
QString existingAncestor(QString path)
{
    while (!QFileInfo(path).isDir()) {
        const QString up = QFileInfo(path).absolutePath();
        if (up == path)
            break;
        path = up;
    }
    return path;
}

} // namespace

DriveList::DriveList(QWidget *parent) : QComboBox(parent)
{
    refresh();
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updating)
            emit driveChanged();
    });
}

QString DriveList::drive() const
{
    return currentData().toString();
}

QString DriveList::currentDirectory() const
{
    const QString root = drive();
    const QString last = m_lastDirectory.value(root);
    if (last.isEmpty())
        return root;
    // A remembered directory that has gone since gives way to its nearest existing parent.
    const QString existing = existingAncestor(last);
    return holds(root, existing) ? existing : root;
}

void DriveList::refresh()
{
    const QString chosen = drive();
    m_updating = true;
    clear();
    for (const QStorageInfo &s : QStorageInfo::mountedVolumes()) {
        if (!worthOffering(s) || findData(s.rootPath()) >= 0)
            continue;
        const QString root = s.rootPath();
        QString label = root;
        if (!s.isRoot() && !s.displayName().isEmpty() && s.displayName() != root)
            label += QStringLiteral(" [") + s.displayName() + QLatin1Char(']');
        addItem(Icons::localDrive(), label, root);
    }
    const int i = findData(chosen);
    setCurrentIndex(i >= 0 ? i : 0);
    m_updating = false;
}

int DriveList::indexHolding(const QString &path) const
{
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        if (holds(root, path) && root.size() > bestLength) {
            best = i;
            bestLength = root.size();
        }
    }
    return best;
}

void DriveList::setDriveFor(const QString &path)
{
    const QString clean = absoluteClean(path);
    const QStorageInfo volume(clean);
    if (worthOffering(volume) && findData(volume.rootPath()) < 0)
        refresh(); // a file system mounted since the list was read
    const int i = indexHolding(clean);
    if (i < 0)
        return;
    m_updating = true;
    setCurrentIndex(i);
    m_updating = false;
    m_lastDirectory.insert(itemData(i).toString(), clean);
}

DirList::DirList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Small folder pictures keep the short list readable in its small space.
    setIconSize(QSize(16, 16));
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { setPath(item->data(Qt::UserRole).toString()); });
}

void DirList::setPath(const QString &path)
{
    const QString clean = absoluteClean(path);
    if (clean == m_path)
        return;
    m_path = clean;
    fill();
    emit pathChanged();
}

void DirList::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier) && currentItem()) {
        setPath(highlightedPath());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

QString DirList::highlightedPath() const
{
    const QListWidgetItem *item = currentItem();
    return item ? item->data(Qt::UserRole).toString() : m_path;
}

void DirList::refresh()
{
    if (!m_path.isEmpty() && !QFileInfo(m_path).isDir()) {
        // The current directory was removed (perhaps by "Delete Directory" on itself):
        // show the nearest parent that is left rather than a directory that is not there.
        setPath(existingAncestor(m_path));
        return;
    }
    fill();
}

void DirList::fill()
{
    clear();
    m_subdirs = 0;
    if (m_path.isEmpty())
        return;
    // The chain of parents, from the root down to the current directory.
    QStringList chain;
    QDir d(m_path);
    chain.prepend(d.absolutePath());
    while (d.cdUp())
        chain.prepend(d.absolutePath());
    int indent = 0;
    for (const QString &p : chain) {
        const QString name = p == QLatin1String("/") ? p : QFileInfo(p).fileName();
        auto *item = new QListWidgetItem(Icons::localFolder(true),
                                         QString(indent * 2, QLatin1Char(' ')) + name, this);
        item->setData(Qt::UserRole, p);
        ++indent;
    }
    const int currentRow = count() - 1;
    const QFileInfoList subdirs = QDir(m_path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                             QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : subdirs) {
        auto *item = new QListWidgetItem(
            Icons::localFolder(false), QString(indent * 2, QLatin1Char(' ')) + fi.fileName(), this);
        item->setData(Qt::UserRole, fi.absoluteFilePath());
    }
    m_subdirs = int(subdirs.size());
    setCurrentRow(currentRow);
}

FileList::FileList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every item carries the same size (resizeItems), so the view need not ask each one.
    setUniformItemSizes(true);
    m_dueRefresh.setSingleShot(true);
    connect(&m_dueRefresh, &QTimer::timeout, this, &FileList::refreshNow);
}

FileList::~FileList()
{
    stopWatching();
}

bool FileList::sortsBefore(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

QStringList FileList::ordinaryFiles(const QString &directory)
{
    // Without QDir::Hidden and QDir::System: dot files and special files are left out.
    QStringList names = QDir(directory).entryList(QDir::Files, QDir::Unsorted);
    std::sort(names.begin(), names.end(), sortsBefore);
    return names;
}

void FileList::setPath(const QString &path)
{
    const QString clean = absoluteClean(path);
    if (clean != m_path) {
        // A selection made in another directory must not pick files of the same name
        // here (the Delete key acts on the selection).
        clear();
        m_path = clean;
        reread();
        return;
    }
    refresh();
}

QString FileList::highlighted() const
{
    const QListWidgetItem *item = currentItem();
    return item ? item->text() : QString();
}

QStringList FileList::selectedNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            names.append(item(i)->text());
    return names;
}

void FileList::refresh()
{
    // As often as the busy windows are drawn.
    constexpr qint64 FrameMs = PaintPacing::FrameMs;
    if (m_paced && m_lastRefresh.isValid() && m_lastRefresh.elapsed() < FrameMs) {
        if (!m_dueRefresh.isActive())
            m_dueRefresh.start(int(qMax<qint64>(1, FrameMs - m_lastRefresh.elapsed())));
        return;
    }
    refreshNow();
}

void FileList::refreshNow()
{
    m_dueRefresh.stop();
    m_lastRefresh.start();
    if (!applyChanges())
        reread();
}

void FileList::setPaced(bool paced)
{
    m_paced = paced;
    if (!paced && m_dueRefresh.isActive())
        refreshNow();
}

void FileList::reread()
{
    const QStringList selected = selectedNames();
    const QString current = highlighted();
    clear();
    stopWatching();
    if (m_path.isEmpty())
        return;
#ifdef Q_OS_LINUX
    // Watching starts before the read: a change in between is seen twice, which is harmless.
    if (noticesAreComplete(m_path)) {
        m_notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_watching = m_notices >= 0 &&
                     inotify_add_watch(m_notices, QFile::encodeName(m_path).constData(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) >= 0;
    }
#endif
    addItems(ordinaryFiles(m_path));
    resizeItems();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        if (it->text() == current)
            setCurrentItem(it, QItemSelectionModel::NoUpdate);
        if (selected.contains(it->text()))
            it->setSelected(true);
    }
}

bool FileList::applyChanges()
{
    if (!m_watching)
        return false;
#ifdef Q_OS_LINUX
    QSet<QString> changed;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_notices, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // A lost notice, or the directory itself gone or moved: only a full read is sure.
            if (event->mask &
                (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                return false;
            if (event->len > 0)
                changed.insert(QFile::decodeName(event->name));
        }
    }
    for (const QString &name : std::as_const(changed))
        updateName(name);
    return true;
#else
    return false;
#endif
}

void FileList::updateName(const QString &name)
{
    // Dot files are never listed (our own temporary download files among them).
    if (name.startsWith(QLatin1Char('.')))
        return;
    // As QDir::Files sees it: a regular file, or a link to one.
    const bool listed = QFileInfo(QDir(m_path).filePath(name)).isFile();
    bool found = false;
    const int row = rowOf(name, &found);
    if (listed && !found)
        insertName(row, name);
    else if (!listed && found)
        delete takeItem(row);
}

void FileList::insertName(int row, const QString &name)
{
    auto *item = new QListWidgetItem(name);
    insertItem(row, item);
    const QSize natural = naturalSize(item);
    if (natural.width() <= m_itemSize.width() && natural.height() <= m_itemSize.height()) {
        item->setSizeHint(m_itemSize);
        return;
    }
    m_itemSize = m_itemSize.expandedTo(natural);
    for (int i = 0; i < count(); ++i)
        this->item(i)->setSizeHint(m_itemSize);
}

QSize FileList::naturalSize(QListWidgetItem *item)
{
    item->setData(Qt::SizeHintRole, QVariant()); // measure the text, not a stored size
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item);
    QAbstractItemDelegate *delegate = itemDelegateForIndex(index);
    return delegate ? delegate->sizeHint(option, index) : QSize();
}

void FileList::resizeItems()
{
    QSize largest;
    for (int i = 0; i < count(); ++i)
        largest = largest.expandedTo(naturalSize(item(i)));
    m_itemSize = largest;
    for (int i = 0; i < count(); ++i)
        item(i)->setSizeHint(m_itemSize);
}

void FileList::changeEvent(QEvent *event)
{
    QListWidget::changeEvent(event);
    // Another font or style gives the names other sizes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        resizeItems();
}

int FileList::rowOf(const QString &name, bool *found) const
{
    int low = 0;
    int high = count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (sortsBefore(item(mid)->text(), name))
            low = mid + 1;
        else
            high = mid;
    }
    *found = low < count() && item(low)->text() == name;
    return low;
}

void FileList::stopWatching()
{
#ifdef Q_OS_LINUX
    if (m_notices >= 0)
        ::close(m_notices);
#endif
    m_notices = -1;
    m_watching = false;
}
