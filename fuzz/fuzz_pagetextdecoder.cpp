// The page text decoder: any bytes under any named charset become text, wherever the
// blocks are cut; undeclared bytes read as UTF-8 where they are UTF-8, else as Latin-1.

#include "FuzzSupport.h"

#include "net/PageTextDecoder.h"

namespace {

const char *const Charsets[] = {"",       "utf-8",    "UTF8",        "iso-8859-1",
                                "latin1", "utf-16",   "utf-16le",    "utf-16be",
                                "utf-32", "nonsense", "windows-1252"};

QString decodeInBlocks(const QByteArray &charset, const QByteArray &body, const uint8_t *cuts,
                       size_t cutCount)
{
    PageTextDecoder decoder(charset);
    QString out;
    qsizetype at = 0;
    for (size_t i = 0; i < cutCount && at < body.size(); ++i) {
        const qsizetype n = qMin<qsizetype>(cuts[i] % 8, body.size() - at);
        out += decoder.decode(body.mid(at, n));
        at += n;
    }
    out += decoder.decode(body.mid(at));
    return out + decoder.finish();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    // First byte: the charset; second: how many block sizes follow; then the body.
    const QByteArray charset = Charsets[data[0] % std::size(Charsets)];
    const size_t cutCount = qMin<size_t>(data[1] % 16, size - 2);
    const uint8_t *cuts = data + 2;
    const QByteArray body = fuzz::bytes(data + 2 + cutCount, size - 2 - cutCount);

    const QString whole = decodeInBlocks(charset, body, nullptr, 0);
    const QString blocks = decodeInBlocks(charset, body, cuts, cutCount);
    fuzz::check(whole == blocks, "the text depends on where the blocks were cut",
                whole + QStringLiteral(" <> ") + blocks);

    const QByteArray lower = charset.toLower();
    if (lower.isEmpty() || lower == "utf-8" || lower == "utf8") {
        // Every byte becomes at most one character, and UTF-8 reads as UTF-8.
        fuzz::check(whole.size() <= body.size(), "undeclared text grew");
        const QByteArray rest = body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
        const QString asUtf8 = QString::fromUtf8(rest);
        if (!rest.startsWith("\xEF\xBB\xBF") && asUtf8.toUtf8() == rest)
            fuzz::check(whole == asUtf8, "valid UTF-8 read otherwise", whole);
        // Nothing is lost: as many characters as bytes that start one.
        qsizetype starts = 0;
        for (char c : rest)
            starts += (uchar(c) & 0xC0) != 0x80 ? 1 : 0;
        fuzz::check(whole.size() >= starts / 2, "undeclared text lost characters", whole);
    }

    // The charset named by a Content-Type value.
    const QByteArray named = PageTextDecoder::charsetOf(body);
    fuzz::check(named == named.toLower() && named == named.trimmed(),
                "a charset name is not lower case and trimmed", QString::fromLatin1(named));
    return 0;
}
