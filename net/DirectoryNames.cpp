#include "net/DirectoryNames.h"

#include "core/TransferRules.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>

namespace {

// The directory part of a full path and its name: "/a/b/c" gives "/a/b" and "c".
bool split(const QString &path, QString &directory, QString &name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 >= path.size())
        return false;
    directory = slash == 0 ? QStringLiteral("/") : path.left(slash);
    name = path.mid(slash + 1);
    return true;
}

} // namespace

bool DirectoryNames::exists(const QString &path)
{
    return !knownAbsent(path) && TransferRules::exists(path);
}

bool DirectoryNames::knownAbsent(const QString &path)
{
    QString directory, name;
    if (!split(path, directory, name))
        return false;
    Directory &d = m_directories[directory];
    if (!d.read && ++d.asked == ReadAfter)
        d.read = readNames(directory, d.names);
    return d.read && !d.names.contains(name);
}

void DirectoryNames::touched(const QString &path)
{
    QString directory, name;
    if (!split(path, directory, name))
        return;
    const auto it = m_directories.find(directory);
    if (it != m_directories.end() && it->read)
        it->names.insert(name);
}

void DirectoryNames::tookFile(const QString &path)
{
    QString directory, name;
    if (split(path, directory, name))
        m_takingFiles.insert(directory);
}

bool DirectoryNames::takesFiles(const QString &path) const
{
    QString directory, name;
    return split(path, directory, name) && m_takingFiles.contains(directory);
}

bool DirectoryNames::readNames(const QString &directory, QSet<QString> &names) const
{
    DIR *dir = ::opendir(QFile::encodeName(directory).constData());
    if (!dir)
        return false; // not there yet, or not readable: each name is asked
    bool whole = true;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            whole = errno == 0; // a reading cut short by an error tells nothing
            break;
        }
        if (names.size() >= m_maxNames) {
            whole = false;
            break;
        }
        // A name that is not valid in the local encoding reads with a replacement
        // character: it can only make the answer "ask", never "absent".
        names.insert(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    if (!whole)
        names = QSet<QString>();
    return whole;
}
