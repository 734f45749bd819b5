#include "ui/LocalLists.h"

#include "ui/Icons.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {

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
}

QStringList FileList::ordinaryFiles(const QString &directory)
{
    // Without QDir::Hidden and QDir::System: dot files and special files are left out.
    return QDir(directory).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
}

void FileList::setPath(const QString &path)
{
    const QString clean = absoluteClean(path);
    if (clean != m_path) {
        // A selection made in another directory must not pick files of the same name
        // here (the Delete key acts on the selection).
        clear();
        m_path = clean;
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
    const QStringList selected = selectedNames();
    const QString current = highlighted();
    clear();
    if (m_path.isEmpty())
        return;
    addItems(ordinaryFiles(m_path));
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        if (it->text() == current)
            setCurrentItem(it, QItemSelectionModel::NoUpdate);
        if (selected.contains(it->text()))
            it->setSelected(true);
    }
}
