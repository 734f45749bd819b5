#pragma once

#include "core/FileDigest.h"

#include <QByteArrayView>

// The digest of the whole file a server states in its response: Repr-Digest
// ("sha-256=:BASE64:", structured fields) or the older Digest ("SHA-256=BASE64", also
// "SHA" for SHA-1 and "MD5"). Of several, the one with the strongest preference (SHA-256,
// SHA-512, SHA-1, MD5); Repr-Digest before Digest. Values that do not decode to a digest of
// the algorithm's length are passed over.
namespace DigestHeader {

FileDigest parse(QByteArrayView reprDigest, QByteArrayView digest);

} // namespace DigestHeader
