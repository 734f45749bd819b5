/*
 * Reads the text of a checksum list into a map from file name to expected digest. parse() cuts the
 * text into lines, readLine() splits a line into hash and written name, fromHex() picks the
 * algorithm from the hash length, and ownName() reduces the written name to a plain one or refuses
 * it. What survives goes through add(), which settles duplicates by FileDigest::preference(). A
 * line that fails a step is passed over without an error, so headings and prose in a list do no
 * harm.
 */
#include "core/ChecksumList.h"

#include <QList>

namespace {

// Far more files than any directory page lists; a list past it is cut there.
constexpr qsizetype MaxEntries = 1'000'000;

// Checked before decoding because QByteArray::fromHex() skips characters that are not hexadecimal
// instead of failing. Empty text is refused too, which drops an indented line: its hash part ends
// at the first blank, so it is empty.
bool isHex(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// A hash in hexadecimal, of a length some algorithm has; invalid otherwise.
FileDigest fromHex(QByteArrayView hex, const QString &source)
{
    FileDigest d;
    if (!isHex(hex))
        return d;
    d.algorithm = FileDigest::fromHexLength(hex.size());
    if (d.algorithm == FileDigest::Algorithm::None)
        return d;
    d.digest = QByteArray::fromHex(hex.toByteArray());
    d.source = source;
    return d;
}

// Upper case and no hyphens bring the spellings together: "sha-256" becomes "SHA256" and
// "SHA2-256" becomes "SHA2256". "SHA512-256" becomes "SHA512256", which matches nothing, so it is
// not mistaken for SHA-512.
FileDigest::Algorithm bsdTag(QByteArrayView tag)
{
    const QByteArray t = tag.toByteArray().toUpper().replace('-', "");
    if (t == "MD5")
        return FileDigest::Algorithm::Md5;
    if (t == "SHA1")
        return FileDigest::Algorithm::Sha1;
    if (t == "SHA256" || t == "SHA2256")
        return FileDigest::Algorithm::Sha256;
    if (t == "SHA512" || t == "SHA2512")
        return FileDigest::Algorithm::Sha512;
    return FileDigest::Algorithm::None;
}

// Both views point into the text given to parse(), so a Line must not outlive it.
struct Line {
    QByteArrayView hash;
    QByteArrayView name;
    bool escaped = false;
    FileDigest::Algorithm tag = FileDigest::Algorithm::None; // BSD form only
    bool valid = false;
};

Line readLine(QByteArrayView line)
{
    Line l;
    if (line.startsWith('\\')) {
        l.escaped = true;
        line = line.sliced(1);
    }
    // BSD: "SHA256 (name) = HASH"; the name may hold ") = " itself, the hash never.
    const qsizetype open = line.indexOf(" (");
    // For "MD5 (a.iso) = HASH", open is 3 and close is 10: the name is the 5 characters from 5,
    // the hash starts at 14.
    const qsizetype close = line.lastIndexOf(") = ");
    if (open > 0 && close > open) {
        l.tag = bsdTag(line.first(open));
        // An unknown tag falls through to the plain form. That keeps "HASH  a (1) = b" readable,
        // while for "SHA384 (x) = ..." the first word is no hexadecimal and parse() drops the
        // line.
        if (l.tag != FileDigest::Algorithm::None) {
            l.name = line.sliced(open + 2, close - open - 2);
            l.hash = line.sliced(close + 4).trimmed();
            l.valid = true;
            return l;
        }
    }
    // "HASH  name", "HASH *name", "HASH name", or a hash alone (a file's own sum).
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t')
        ++end;
    l.hash = line.first(end);
    if (end < line.size()) {
        // At most two separator characters are taken off; a third blank belongs to the name.
        qsizetype from = end + 1;
        if (from < line.size() && (line[from] == ' ' || line[from] == '*'))
            ++from;
        l.name = line.sliced(from);
    }
    l.valid = true;
    return l;
}

} // namespace

// The endings come off in this order: "SHA256SUMS.txt" loses ".txt", then the "s", and matches
// "sha256sum". With the steps swapped the "s" would stay. On false, *algorithm is left as it was.
bool ChecksumList::isListName(const QString &fileName, FileDigest::Algorithm *algorithm)
{
    QString base = fileName.toLower();
    if (base.endsWith(QLatin1String(".txt")))
        base.chop(4);
    if (base.endsWith(QLatin1Char('s')))
        base.chop(1);
    static const QList<QPair<QString, FileDigest::Algorithm>> names{
        {QStringLiteral("sha256sum"), FileDigest::Algorithm::Sha256},
        {QStringLiteral("sha512sum"), FileDigest::Algorithm::Sha512},
        {QStringLiteral("sha1sum"), FileDigest::Algorithm::Sha1},
        {QStringLiteral("md5sum"), FileDigest::Algorithm::Md5},
        {QStringLiteral("checksum"), FileDigest::Algorithm::None},
    };
    for (const auto &[name, kind] : names) {
        if (base == name) {
            if (algorithm)
                *algorithm = kind;
            return true;
        }
    }
    return false;
}

// Takes off one ending only, so "x.iso.md5.sha256" is for "x.iso.md5". A name that is nothing but
// the ending, such as ".sha256", is for no file.
QString ChecksumList::sidecarTarget(const QString &fileName)
{
    static const QStringList endings{QStringLiteral(".sha256"), QStringLiteral(".sha512"),
                                     QStringLiteral(".sha1"), QStringLiteral(".md5")};
    for (const QString &ending : endings)
        if (fileName.size() > ending.size() && fileName.endsWith(ending, Qt::CaseInsensitive))
            return fileName.chopped(ending.size());
    return {};
}

QStringList ChecksumList::commonListNames()
{
    return {QStringLiteral("SHA256SUMS"), QStringLiteral("SHA512SUMS"), QStringLiteral("SHA1SUMS"),
            QStringLiteral("MD5SUMS")};
}

// Escapes are undone first, so the checks below see the name as it will be used. A backslash and
// its follower are consumed together: an escaped backslash before an "n" gives a backslash and an
// "n", not a line break. A lone backslash at the end stays.
QString ChecksumList::ownName(QByteArrayView written, bool escaped)
{
    QByteArray name;
    if (escaped) {
        name.reserve(written.size());
        for (qsizetype i = 0; i < written.size(); ++i) {
            const char c = written[i];
            if (c != '\\' || i + 1 == written.size()) {
                name.append(c);
                continue;
            }
            const char next = written[++i];
            name.append(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
        }
    } else {
        name = written.toByteArray();
    }
    // Repeated, so "././x" is "x"; ".//x" leaves "/x", which is refused below.
    while (name.startsWith("./"))
        name.remove(0, 2);
    // Another directory's file (or a way out of this one) is no file of this directory.
    if (name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." || name == "..")
        return {};
    return QString::fromUtf8(name);
}

ChecksumList ChecksumList::parse(QByteArrayView text, const QString &source,
                                 const QString &sidecarFor)
{
    ChecksumList list;
    qsizetype at = 0;
    // The limit counts stored names, not lines: skipped lines and repeated names do not add to it.
    while (at < text.size() && list.m_entries.size() < MaxEntries) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(at, end - at);
        // Moved on before any "continue" below, or a skipped line would be read forever.
        at = end + 1;
        // With CR LF line ends the "\r" would otherwise become part of the name.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const Line l = readLine(line);
        if (!l.valid)
            continue;
        const FileDigest digest = fromHex(l.hash, source);
        // A BSD tag that contradicts the length, such as "MD5 (x) = " before 64 digits, drops the
        // line.
        if (!digest.isValid() ||
            (l.tag != FileDigest::Algorithm::None && l.tag != digest.algorithm))
            continue;
        // Comes before ownName(), so a sum file may hold a bare hash or a name with a path. Lines
        // without a readable hash have been skipped by now, and the first good one ends the
        // reading.
        if (!sidecarFor.isEmpty()) {
            list.add(sidecarFor, digest);
            break;
        }
        const QString name = ownName(l.name, l.escaped);
        if (!name.isEmpty())
            list.add(name, digest);
    }
    return list;
}

// A SHA-256 sum (4) replaces a SHA-512 one (3), and a later MD5 sum (1) changes nothing. The
// digest is not checked for validity here; parse() does that before calling.
void ChecksumList::add(const QString &name, const FileDigest &digest)
{
    const auto it = m_entries.constFind(name);
    if (it != m_entries.constEnd() && FileDigest::preference(it->algorithm) >= FileDigest::preference(digest.algorithm))
        return; // the first of equals stays
    m_entries.insert(name, digest);
}

// On equal preference the sum already in this list stays, so the order of merges decides between
// two lists that disagree.
void ChecksumList::merge(const ChecksumList &other)
{
    for (auto it = other.m_entries.cbegin(); it != other.m_entries.cend(); ++it)
        add(it.key(), it.value());
}
