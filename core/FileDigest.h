#pragma once

#include <QByteArray>
#include <QString>

// A digest a file is expected to have: which algorithm, the raw bytes, and where it was
// published (a checksum list's name, a response header), for the log.
struct FileDigest {
    enum class Algorithm { None, Md5, Sha1, Sha256, Sha512 };

    Algorithm algorithm = Algorithm::None;
    QByteArray digest; // raw bytes, of the algorithm's length
    QString source;

    bool isValid() const
    {
        return algorithm != Algorithm::None && digest.size() == length(algorithm);
    }

    // "SHA-256", as the log and the report name it.
    static QString name(Algorithm algorithm);
    // Bytes of a digest of the algorithm; 0 for None.
    static int length(Algorithm algorithm);
    // Which of two published digests of a file is taken: the higher (SHA-256 first, then
    // SHA-512, SHA-1, MD5; None lowest).
    static int preference(Algorithm algorithm);
    // The algorithm whose digests are this long in hexadecimal (32, 40, 64, 128 digits).
    static Algorithm fromHexLength(qsizetype digits);
};
