#include "net/PageTextDecoder.h"

#include <QList>

namespace {

// Length of the UTF-8 sequence a lead byte starts (0: not a lead byte), and the range
// its second byte must fall in, so overlong forms and surrogates count as invalid.
int sequenceLength(uchar lead, uchar &low, uchar &high)
{
    low = 0x80;
    high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
        return 4;
    }
    return 0;
}

bool isContinuation(uchar c)
{
    return c >= 0x80 && c <= 0xBF;
}

} // namespace

PageTextDecoder::PageTextDecoder(const QByteArray &charset)
{
    const QByteArray name = charset.trimmed().toLower();
    if (name.isEmpty() || name == "utf-8" || name == "utf8")
        return;
    QStringDecoder named(name.constData());
    if (named.isValid())
        m_named.emplace(std::move(named));
}

QByteArray PageTextDecoder::charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray p = params[i].trimmed();
        const qsizetype eq = p.indexOf('=');
        if (eq < 0 || p.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = p.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

QString PageTextDecoder::decode(QByteArrayView block)
{
    if (m_named)
        return m_named->decode(block);
    return decodeUtf8(block);
}

QString PageTextDecoder::finish()
{
    QString tail;
    if (!m_named)
        tail = QString::fromLatin1(m_pending);
    m_pending.clear();
    return tail;
}

QString PageTextDecoder::decodeUtf8(QByteArrayView block)
{
    QByteArray joined;
    if (!m_pending.isEmpty()) {
        joined = m_pending + block.toByteArray();
        m_pending.clear();
        block = joined;
    }
    const auto *s = reinterpret_cast<const uchar *>(block.data());
    const qsizetype n = block.size();
    qsizetype i = 0;
    if (m_atStart && n > 0) {
        if (n < 3 && QByteArrayView("\xEF\xBB\xBF").startsWith(block)) {
            m_pending = block.toByteArray(); // might still become a byte order mark
            return {};
        }
        m_atStart = false;
        if (block.startsWith("\xEF\xBB\xBF"))
            i = 3;
    }

    QString out;
    out.reserve(n - i);
    qsizetype runStart = i; // start of the current run of valid UTF-8
    auto flushRun = [&](qsizetype end) {
        // QString::fromUtf8() drops a byte order mark at the start of what it is given: one
        // inside the page (a run may start anywhere) is a character like any other.
        while (end - runStart >= 3 && QByteArrayView(s + runStart, 3) == "\xEF\xBB\xBF") {
            out += QChar(0xFEFF);
            runStart += 3;
        }
        if (end > runStart)
            out += QString::fromUtf8(reinterpret_cast<const char *>(s) + runStart, end - runStart);
    };
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        uchar low, high;
        const int len = sequenceLength(c, low, high);
        bool valid = len > 0;
        qsizetype k = 1;
        for (; valid && k < len && i + k < n; ++k) {
            const uchar b = s[i + k];
            valid = k == 1 ? (b >= low && b <= high) : isContinuation(b);
        }
        if (valid && i + len > n) {
            // A sequence cut off by the end of the block: keep it for the next one.
            flushRun(i);
            m_pending = QByteArray(reinterpret_cast<const char *>(s) + i, n - i);
            return out;
        }
        if (valid) {
            i += len;
            continue;
        }
        flushRun(i);
        out += QChar(c); // not UTF-8: the byte as Latin-1
        ++i;
        runStart = i;
    }
    flushRun(n);
    return out;
}
