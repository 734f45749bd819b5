/*
 * Picks one digest out of the two response fields. parse() hands each field to best(), which walks
 * the comma-separated members and keeps the most preferred one that decodes to the right length.
 * The "structured" flag switches both the accepted algorithm names and the expected value syntax.
 */
#include "core/DigestHeader.h"

#include <QByteArray>
#include <QList>

namespace {

FileDigest::Algorithm algorithmOf(const QByteArray &token, bool structured)
{
    const QByteArray t = token.toLower();
    if (t == "sha-256")
        return FileDigest::Algorithm::Sha256;
    if (t == "sha-512")
        return FileDigest::Algorithm::Sha512;
    // The older field's names; the structured one deprecates them.
    if (!structured && t == "sha")
        return FileDigest::Algorithm::Sha1;
    if (!structured && t == "md5")
        return FileDigest::Algorithm::Md5;
    return FileDigest::Algorithm::None;
}

FileDigest best(QByteArrayView value, bool structured, const QString &source)
{
    FileDigest chosen;
    const QList<QByteArray> members = value.toByteArray().split(',');
    for (const QByteArray &member : members) {
        QByteArray m = member.trimmed();
        // Cuts off parameters; neither ";" nor "," occurs in base64, so a digest is not cut.
        const qsizetype params = m.indexOf(';');
        if (params >= 0)
            m.truncate(params);
        // The first "=" is the separator; later ones may be base64 padding.
        const qsizetype eq = m.indexOf('=');
        if (eq <= 0)
            continue;
        const FileDigest::Algorithm algorithm = algorithmOf(m.first(eq).trimmed(), structured);
        // Also skips a repeated algorithm, so the first readable one stays. As chosen changes only
        // after a full decode, a broken sha-256 member leaves an earlier sha-512 in place.
        if (algorithm == FileDigest::Algorithm::None ||
            FileDigest::preference(algorithm) <= FileDigest::preference(chosen.algorithm))
            continue;
        QByteArray encoded = m.sliced(eq + 1).trimmed();
        if (structured) {
            // A byte sequence: ":BASE64:".
            if (encoded.size() < 2 || !encoded.startsWith(':') || !encoded.endsWith(':'))
                continue;
            encoded = encoded.sliced(1, encoded.size() - 2);
        }
        // Without this option, characters outside the alphabet would be skipped and a damaged
        // value could still decode.
        const auto decoded =
            QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != FileDigest::length(algorithm))
            continue;
        chosen.algorithm = algorithm;
        chosen.digest = decoded.decoded;
        chosen.source = source;
    }
    return chosen;
}

} // namespace

namespace DigestHeader {

FileDigest parse(QByteArrayView reprDigest, QByteArrayView digest)
{
    const FileDigest repr = best(reprDigest, true, QStringLiteral("Repr-Digest"));
    // Digest is consulted also when Repr-Digest is present but holds nothing usable.
    if (repr.isValid())
        return repr;
    return best(digest, false, QStringLiteral("Digest"));
}

} // namespace DigestHeader
