// Checksum lists and stated digests: whatever a server publishes, every sum read is a
// whole digest of its algorithm, every name it covers is a name of the list's own directory
// (one path part, never "." or ".."), and the first line of a sum file names its file alone.

#include "FuzzSupport.h"

#include "core/ChecksumList.h"
#include "core/DigestHeader.h"
#include "core/TransferRules.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

namespace {

void checkDigest(const FileDigest &d, const char *what)
{
    fuzz::check(d.isValid(), what);
    fuzz::check(d.digest.size() == FileDigest::length(d.algorithm), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    const ChecksumList list = ChecksumList::parse(text, QStringLiteral("SHA256SUMS"));
    // Each line covers at most one name.
    fuzz::check(list.size() <= text.count('\n') + 1, "more sums than lines");

    // Every name a line can give is one of this directory's, or none.
    qsizetype at = 0;
    while (at <= text.size()) {
        qsizetype end = text.indexOf('\n', at);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(at, end - at);
        at = end + 1;
        for (const bool escaped : {false, true}) {
            const QString name = ChecksumList::ownName(line, escaped);
            if (name.isEmpty())
                continue;
            fuzz::check(!name.contains(QLatin1Char('/')), "a name with a path", name);
            fuzz::check(name != QLatin1String(".") && name != QLatin1String(".."),
                        "a name that leaves the directory", name);
            fuzz::check(!name.contains(QChar(0)), "a name with a NUL", name);
            const FileDigest d = list.find(name);
            if (d.algorithm != FileDigest::Algorithm::None)
                checkDigest(d, "a sum of the wrong length");
            // A name the list covers joins the directory as any name from outside does: as
            // a file inside it, or refused.
            try {
                const QString path = TransferRules::localPath(QStringLiteral("/d"), name);
                fuzz::check(path.startsWith(QLatin1String("/d/")) &&
                                !path.mid(3).contains(QLatin1Char('/')),
                            "a covered name outside its directory", path);
            } catch (...) {
            }
        }
        if (end == text.size())
            break;
    }

    const ChecksumList sidecar =
        ChecksumList::parse(text, QStringLiteral("x.sha256"), QStringLiteral("x"));
    fuzz::check(sidecar.size() <= 1, "a sum file covers more than its file");
    if (sidecar.size() == 1)
        checkDigest(sidecar.find(QStringLiteral("x")), "a sum file's sum of the wrong length");

    // The same bytes as response fields.
    const qsizetype half = text.size() / 2;
    const FileDigest stated = DigestHeader::parse(text.first(half), text.sliced(half));
    if (stated.algorithm != FileDigest::Algorithm::None)
        checkDigest(stated, "a stated digest of the wrong length");
    return 0;
}
