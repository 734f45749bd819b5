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
    if (s.rootPath() == QLatin1String("/"))
        return true;
    const QByteArray fs = s.fileSystemType();
    static const QList<QByteArray> pseudo = {"proc",  "sysfs",  "devtmpfs", "devpts", "tmpfs",
                                             "cgroup", "cgroup2", "overlay", "squashfs", "autofs",
                                             "mqueue", "debugfs", "tracefs", "securityfs",
                                             "pstore", "bpf", "configfs", "fusectl", "hugetlbfs",
                                             "binfmt_misc", "efivarfs", "nsfs", "ramfs", "rpc_pipefs"};
    if (pseudo.contains(fs))
        return false;
    const QString root = s.rootPath();
    return !root.startsWith(QLatin1String("/proc")) && !root.startsWith(QLatin1String("/sys")) &&
           !root.startsWith(QLatin1String("/dev")) && !root.startsWith(QLatin1String("/run")) &&
           !root.startsWith(QLatin1String("/snap"));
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

void DriveList::refresh()
{
    const QString chosen = drive();
    m_updating = true;
    clear();
    for (const QStorageInfo &s : QStorageInfo::mountedVolumes()) {
        if (!worthOffering(s))
            continue;
        const QString label = s.rootPath() == QLatin1String("/")
                                  ? QStringLiteral("/")
                                  : s.rootPath() + (s.displayName() != s.rootPath()
                                                        ? QStringLiteral(" [") + s.displayName() +
                                                              QLatin1Char(']')
                                                        : QString());
        addItem(Icons::localDrive(), label, s.rootPath());
    }
    const int i = findData(chosen);
    setCurrentIndex(i >= 0 ? i : 0);
    m_updating = false;
}

void DriveList::setDriveFor(const QString &path)
{
    const QString root = QStorageInfo(path).rootPath();
    int i = findData(root);
    if (i < 0) {
        refresh();
        i = findData(root);
    }
    m_updating = true;
    if (i >= 0)
        setCurrentIndex(i);
    m_updating = false;
}

DirList::DirList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        setPath(item->data(Qt::UserRole).toString());
    });
}

void DirList::setPath(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (clean == m_path)
        return;
    m_path = clean;
    refresh();
    emit pathChanged();
}

QString DirList::highlightedPath() const
{
    const QListWidgetItem *item = currentItem();
    return item ? item->data(Qt::UserRole).toString() : m_path;
}

void DirList::refresh()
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
        const QString name = p == QLatin1String("/") ? QStringLiteral("/") : QFileInfo(p).fileName();
        auto *item = new QListWidgetItem(Icons::localFolder(true),
                                         QString(indent * 2, QLatin1Char(' ')) + name, this);
        item->setData(Qt::UserRole, p);
        ++indent;
    }
    m_currentRow = count() - 1;
    const QFileInfoList subdirs =
        QDir(m_path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : subdirs) {
        auto *item = new QListWidgetItem(Icons::localFolder(false),
                                         QString(indent * 2, QLatin1Char(' ')) + fi.fileName(), this);
        item->setData(Qt::UserRole, fi.absoluteFilePath());
    }
    m_subdirs = int(subdirs.size());
    setCurrentRow(m_currentRow);
}

FileList::FileList(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void FileList::setPath(const QString &path)
{
    m_path = QDir::cleanPath(QDir(path).absolutePath());
    refresh();
}

QString FileList::highlighted() const
{
    const QListWidgetItem *item = currentItem();
    return item ? item->text() : QString();
}

void FileList::refresh()
{
    QStringList selected;
    for (const QListWidgetItem *item : selectedItems())
        selected.append(item->text());
    const QString current = highlighted();
    clear();
    if (m_path.isEmpty())
        return;
    const QStringList names = QDir(m_path).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    addItems(names);
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *it = item(i);
        if (selected.contains(it->text()))
            it->setSelected(true);
        if (it->text() == current)
            setCurrentItem(it, QItemSelectionModel::NoUpdate);
    }
}
