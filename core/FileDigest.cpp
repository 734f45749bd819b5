/*
 * Holds the fixed facts about each algorithm: its name, digest length, rank and hexadecimal
 * length. The switches must agree, so a new algorithm needs a case in each of them.
 */
#include "core/FileDigest.h"

QString FileDigest::name(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Md5:
        return QStringLiteral("MD5");
    case Algorithm::Sha1:
        return QStringLiteral("SHA-1");
    case Algorithm::Sha256:
        return QStringLiteral("SHA-256");
    case Algorithm::Sha512:
        return QStringLiteral("SHA-512");
    case Algorithm::None:
        break;
    }
    return {};
}

// isValid() compares the stored bytes with this. The 0 for None matches an empty digest, which is
// why isValid() tests for None separately.
int FileDigest::length(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Md5:
        return 16;
    case Algorithm::Sha1:
        return 20;
    case Algorithm::Sha256:
        return 32;
    case Algorithm::Sha512:
        return 64;
    case Algorithm::None:
        break;
    }
    return 0;
}

// Only the order counts; 0 for None lets any real algorithm replace an unset digest.
int FileDigest::preference(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::Sha256:
        return 4;
    case Algorithm::Sha512:
        return 3;
    case Algorithm::Sha1:
        return 2;
    case Algorithm::Md5:
        return 1;
    case Algorithm::None:
        break;
    }
    return 0;
}

// Two digits per byte, so these are twice the values of length(): 32 digits are the 16 bytes of
// MD5.
FileDigest::Algorithm FileDigest::fromHexLength(qsizetype digits)
{
    switch (digits) {
    case 32:
        return Algorithm::Md5;
    case 40:
        return Algorithm::Sha1;
    case 64:
        return Algorithm::Sha256;
    case 128:
        return Algorithm::Sha512;
    default:
        return Algorithm::None;
    }
}
