/*
 * Reads a link, absolute or relative to a base, into scheme, login, host, port, path segments,
 * query and fragment, and joins those parts into text again. Characters pass one by one through a
 * state machine that can move its position back, so a new state sees the same character again or a
 * whole host is read a second time. The end of the input is fed in as a character too, which lets
 * a state finish its part there. Login, path, query and fragment are stored escaped, so the
 * writers only join them. A Parser serves one run, as its buffer and flags are not reset.
 */
#include "core/WebUrl.h"

#include "core/WebHost.h"

#include <string>

namespace {

// Above the last code point, 0x10FFFF, so no character of the text equals it, and it fails the
// ASCII tests like any other foreign character.
constexpr char32_t Eof = 0xFFFFFFFF;

bool isAsciiAlpha(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool isAsciiHex(char32_t c)
{
    return isAsciiDigit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

char32_t asciiLower(char32_t c)
{
    return (c >= U'A' && c <= U'Z') ? c + 32 : c;
}

// Which characters each part of a URL escapes (beyond controls and non-ASCII, which every
// part escapes).
enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo };

bool inSet(char32_t c, EncodeSet set)
{
    // Only 0x20 to 0x7E gets past this line, so a character that is kept unescaped fits in one
    // QChar.
    if (c <= 0x1F || c > 0x7E)
        return true;
    switch (set) {
    case EncodeSet::Fragment:
        return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
    // A query escapes the apostrophe and keeps the backtick; fragment and path do the reverse.
    case EncodeSet::SpecialQuery:
        return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>' || c == U'\'';
    case EncodeSet::Path:
        return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>' || c == U'?' ||
               c == U'^' || c == U'`' || c == U'{' || c == U'}';
    // Escaping ":", "/" and "@" keeps a stored login unambiguous when requestText() joins it with
    // those marks.
    case EncodeSet::Userinfo:
        return inSet(c, EncodeSet::Path) || c == U'/' || c == U':' || c == U';' || c == U'=' ||
               c == U'@' || (c >= U'[' && c <= U'^') || c == U'|';
    }
    return false;
}

// Expects a value below 0x100; a larger one would index past the digit table.
void appendByte(QString &out, unsigned byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += u'%';
    out += QLatin1Char(digits[byte >> 4]);
    out += QLatin1Char(digits[byte & 0xF]);
}

// One character, escaped as UTF-8 %XX when the set asks for it.
void appendEncoded(QString &out, char32_t c, EncodeSet set)
{
    if (!inSet(c, set)) {
        out += QChar(char16_t(c));
        return;
    }
    if (c < 0x80) {
        appendByte(out, c);
    } else if (c < 0x800) {
        // For U+00FC: 0xC0 | 3 is C3 and 0x80 | 0x3C is BC, so "%C3%BC" is written.
        appendByte(out, 0xC0 | (c >> 6));
        appendByte(out, 0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        appendByte(out, 0xE0 | (c >> 12));
        appendByte(out, 0x80 | ((c >> 6) & 0x3F));
        appendByte(out, 0x80 | (c & 0x3F));
    } else {
        appendByte(out, 0xF0 | (c >> 18));
        appendByte(out, 0x80 | ((c >> 12) & 0x3F));
        appendByte(out, 0x80 | ((c >> 6) & 0x3F));
        appendByte(out, 0x80 | (c & 0x3F));
    }
}

bool equalsNoCase(QStringView text, QLatin1StringView lower)
{
    return text.compare(lower, Qt::CaseInsensitive) == 0;
}

bool isSingleDot(QStringView segment)
{
    return segment == u"." || equalsNoCase(segment, QLatin1String("%2e"));
}

// Segments keep their escapes, so the escaped spellings have to be compared as well: "/a/%2E%2e/b"
// becomes "/b".
bool isDoubleDot(QStringView segment)
{
    return segment == u".." || equalsNoCase(segment, QLatin1String(".%2e")) ||
           equalsNoCase(segment, QLatin1String("%2e.")) ||
           equalsNoCase(segment, QLatin1String("%2e%2e"));
}

int defaultPort(const QString &scheme)
{
    return scheme == u"https" ? 443 : 80;
}

// The input as code points: outer controls and blanks stripped, tabs and newlines
// dropped (a link wrapped over two lines of a page is one link). A lone surrogate is
// U+FFFD, as in a browser.
std::u32string preprocessed(QStringView input)
{
    const QList<uint> ucs4 = input.toUcs4();
    qsizetype first = 0;
    qsizetype last = ucs4.size();
    // Text of blanks alone ends up empty, which the parser reads as an empty relative link.
    while (first < last && ucs4[first] <= 0x20)
        ++first;
    while (last > first && ucs4[last - 1] <= 0x20)
        --last;
    std::u32string out;
    out.reserve(last - first);
    for (qsizetype i = first; i < last; ++i) {
        const char32_t c = ucs4[i];
        if (c != 0x09 && c != 0x0A && c != 0x0D)
            out += c;
    }
    return out;
}

} // namespace

// The basic URL parser's state machine, limited to the two schemes fetched here.
class WebUrl::Parser final
{
public:
    Parser(QStringView input, const WebUrl *base) : m_in(preprocessed(input)), m_base(base) {}

    std::optional<WebUrl> run()
    {
        const qsizetype n = qsizetype(m_in.size());
        for (m_p = 0;; ++m_p) {
            if (!step(m_p < n ? m_in[m_p] : Eof))
                return std::nullopt;
            if (m_p >= n)
                break;
        }
        return m_url;
    }

private:
    enum class State {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Relative,
        RelativeSlash,
        Authority,
        Host,
        Port,
        PathStart,
        Path,
        Query,
        Fragment,
    };

    // Look-ahead may run past the end; Eof is no slash and no hex digit, so such tests simply
    // fail.
    char32_t at(qsizetype i) const { return i >= 0 && i < qsizetype(m_in.size()) ? m_in[i] : Eof; }

    // A "%" is passed on as it stands when it begins a %XX escape, else written as "%25".
    void appendPart(QString &out, char32_t c, qsizetype pos, EncodeSet set) const
    {
        // pos must be the index of c in m_in, as the two characters after it are examined: "50%"
        // becomes "50%25" while "%41" stays as it is, not escaped twice.
        if (c == U'%' && !(isAsciiHex(at(pos + 1)) && isAsciiHex(at(pos + 2))))
            out += QLatin1String("%25");
        else
            appendEncoded(out, c, set);
    }

    // Needs a base: Relative and RelativeSlash are entered only once one is known to exist. The
    // values are already escaped and normalised, so they are copied as they are.
    void copyAuthority()
    {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    // Does nothing on an empty path, so ".." cannot climb above the root.
    void shortenPath()
    {
        if (!m_url.m_path.isEmpty())
            m_url.m_path.removeLast();
    }

    static bool endsAuthority(char32_t c)
    {
        return c == Eof || c == U'/' || c == U'\\' || c == U'?' || c == U'#';
    }

    // False refuses the whole link. c is the character at m_p, or Eof; a state that does not want
    // to consume it lowers m_p before returning.
    bool step(char32_t c)
    {
        switch (m_state) {
        case State::SchemeStart:
            if (isAsciiAlpha(c)) {
                m_buffer += c;
                m_state = State::Scheme;
            } else {
                m_state = State::NoScheme;
                --m_p;
            }
            return true;
        case State::Scheme:
            if (isAsciiAlpha(c) || isAsciiDigit(c) || c == U'+' || c == U'-' || c == U'.') {
                m_buffer += c;
            } else if (c == U':') {
                // Whatever stands before the colon counts as a scheme, even where a host was
                // meant: "localhost:8080/a" is refused, with or without a base.
                QString scheme;
                for (char32_t s : m_buffer)
                    scheme += QChar(char16_t(asciiLower(s)));
                m_buffer.clear();
                // Only http and https are fetched: every other scheme names no request.
                if (scheme != u"http" && scheme != u"https")
                    return false;
                m_url.m_scheme = scheme;
                // With a base of the same scheme, "http:page" is a relative link; otherwise "page"
                // is read as its host.
                m_state = m_base && m_base->m_scheme == scheme ? State::SpecialRelativeOrAuthority
                                                               : State::SpecialAuthoritySlashes;
            } else {
                // No scheme after all: read the whole text again as a relative link.
                m_buffer.clear();
                m_state = State::NoScheme;
                // The loop in run() adds one, so reading starts again at index 0. This happens at
                // Eof too, for a link such as "page".
                m_p = -1;
            }
            return true;
        case State::NoScheme:
            // A relative link without a base names nothing.
            if (!m_base)
                return false;
            m_state = State::Relative;
            --m_p;
            return true;
        case State::SpecialRelativeOrAuthority:
            if (c == U'/' && at(m_p + 1) == U'/') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                // Skips the second slash; the loop skips the first.
                ++m_p;
            } else {
                m_state = State::Relative;
                --m_p;
            }
            return true;
        case State::SpecialAuthoritySlashes:
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == U'/' && at(m_p + 1) == U'/')
                ++m_p;
            else
                --m_p;
            return true;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != U'/' && c != U'\\') {
                m_state = State::Authority;
                --m_p;
            }
            return true;
        case State::Relative:
            return relative(c);
        case State::RelativeSlash:
            // A second slash starts a new host under the base's scheme. A single one keeps the
            // base's login, host and port but none of its path.
            if (c == U'/' || c == U'\\') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else {
                copyAuthority();
                m_state = State::Path;
                --m_p;
            }
            return true;
        case State::Authority:
            return authority(c);
        case State::Host:
            return host(c);
        case State::Port:
            return port(c);
        case State::PathStart:
            m_state = State::Path;
            if (c != U'/' && c != U'\\')
                --m_p;
            return true;
        case State::Path:
            path(c);
            return true;
        case State::Query:
            if (c == U'#') {
                // Kept apart from the text so that href() writes the "#" even when nothing follows
                // it.
                m_url.m_hasFragment = true;
                m_state = State::Fragment;
            } else if (c != Eof) {
                appendPart(m_url.m_query, c, m_p, EncodeSet::SpecialQuery);
            }
            return true;
        case State::Fragment:
            if (c != Eof)
                appendPart(m_url.m_fragment, c, m_p, EncodeSet::Fragment);
            return true;
        }
        return false;
    }

    bool relative(char32_t c)
    {
        m_url.m_scheme = m_base->m_scheme;
        if (c == U'/' || c == U'\\') {
            m_state = State::RelativeSlash;
            return true;
        }
        copyAuthority();
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        m_url.m_hasQuery = m_base->m_hasQuery;
        if (c == U'?') {
            m_url.m_query.clear();
            m_url.m_hasQuery = true;
            m_state = State::Query;
        } else if (c == U'#') {
            m_url.m_hasFragment = true;
            m_state = State::Fragment;
        } else if (c != Eof) {
            m_url.m_query.clear();
            m_url.m_hasQuery = false;
            // Drops the base's last segment, which the link replaces, then hands its first
            // character to Path.
            shortenPath();
            m_state = State::Path;
            --m_p;
        }
        return true;
    }

    // Collects text until it is known to be a login, ended by "@", or the host. A host is not
    // parsed here but read again by the Host state.
    bool authority(char32_t c)
    {
        if (c == U'@') {
            // Only the last "@" ends the login; an earlier one is part of it.
            if (m_atSignSeen)
                m_buffer.insert(0, U"%40");
            m_atSignSeen = true;
            for (size_t i = 0; i < m_buffer.size(); ++i) {
                const char32_t b = m_buffer[i];
                // Only the first colon divides name and password; later ones are escaped into the
                // password, so "u:p:q@" stores "p%3Aq".
                if (b == U':' && !m_passwordTokenSeen) {
                    m_passwordTokenSeen = true;
                    continue;
                }
                QString &part = m_passwordTokenSeen ? m_url.m_password : m_url.m_username;
                // Looks ahead in m_buffer, whose indexes differ from those of m_in, so
                // appendPart() cannot be used. The "%40" put in front counts as an escape and
                // passes unchanged.
                const bool escape = i + 2 < m_buffer.size() && isAsciiHex(m_buffer[i + 1]) &&
                                    isAsciiHex(m_buffer[i + 2]);
                if (b == U'%' && !escape)
                    part += QLatin1String("%25");
                else
                    appendEncoded(part, b, EncodeSet::Userinfo);
            }
            m_buffer.clear();
        } else if (endsAuthority(c)) {
            if (m_atSignSeen && m_buffer.empty())
                return false;
            m_p -= qsizetype(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::Host;
        } else {
            m_buffer += c;
        }
        return true;
    }

    // Empties the buffer whether or not WebHost accepts the text; callers have already refused an
    // empty host.
    bool setHost()
    {
        const QString text = QString::fromUcs4(m_buffer.data(), qsizetype(m_buffer.size()));
        m_buffer.clear();
        const std::optional<QString> parsed = WebHost::parse(text);
        if (!parsed)
            return false;
        m_url.m_host = *parsed;
        return true;
    }

    bool host(char32_t c)
    {
        // Colons within brackets belong to an IPv6 address and do not start a port.
        if (c == U':' && !m_insideBrackets) {
            if (m_buffer.empty() || !setHost())
                return false;
            m_state = State::Port;
        } else if (endsAuthority(c)) {
            // Leaves the ending character for PathStart. It ends the host even within brackets, so
            // "[::1/" reaches WebHost unclosed and is refused.
            --m_p;
            if (m_buffer.empty() || !setHost())
                return false;
            m_state = State::PathStart;
        } else {
            if (c == U'[')
                m_insideBrackets = true;
            else if (c == U']')
                m_insideBrackets = false;
            m_buffer += c;
        }
        return true;
    }

    bool port(char32_t c)
    {
        if (isAsciiDigit(c)) {
            // Kept just past the largest port, so a long number cannot wrap round.
            m_portValue = qMin(m_portValue * 10 + int(c - U'0'), 65536);
            m_portDigits = true;
            return true;
        }
        // A port holds digits only: "80a" refuses the link.
        if (!endsAuthority(c))
            return false;
        if (m_portDigits) {
            if (m_portValue > 65535)
                return false;
            m_url.m_port = m_portValue == defaultPort(m_url.m_scheme) ? -1 : m_portValue;
        }
        m_state = State::PathStart;
        --m_p;
        return true;
    }

    // Builds m_segment and files it at each separator or at the end, resolving dot segments as
    // they close. Empty segments are kept, so "/a//b" keeps both slashes.
    void path(char32_t c)
    {
        const bool slash = c == U'/' || c == U'\\';
        if (c == Eof || slash || c == U'?' || c == U'#') {
            if (isDoubleDot(m_segment)) {
                shortenPath();
                // The empty segment keeps the final slash: "/a/b/.." gives "/a/". When a slash
                // follows, the next segment takes that place, as "/a/b/../c" gives "/a/c".
                if (!slash)
                    m_url.m_path.append(QString());
            } else if (isSingleDot(m_segment)) {
                if (!slash)
                    m_url.m_path.append(QString());
            } else {
                m_url.m_path.append(m_segment);
            }
            m_segment.clear();
            if (c == U'?') {
                m_url.m_query.clear();
                m_url.m_hasQuery = true;
                m_state = State::Query;
            } else if (c == U'#') {
                m_url.m_hasFragment = true;
                m_state = State::Fragment;
            }
            return;
        }
        appendPart(m_segment, c, m_p, EncodeSet::Path);
    }

    const std::u32string m_in;
    // Not owned and may be null; it must outlive run().
    const WebUrl *const m_base;
    WebUrl m_url;
    State m_state = State::SchemeStart;
    // Signed, because a restart sets it to -1.
    qsizetype m_p = 0;
    // Raw scheme, login or host text; emptied before the next of these is collected.
    std::u32string m_buffer;
    QString m_segment;
    int m_portValue = 0;
    bool m_portDigits = false;
    bool m_atSignSeen = false;
    bool m_passwordTokenSeen = false;
    bool m_insideBrackets = false;
};

std::optional<WebUrl> WebUrl::parse(QStringView input, const WebUrl *base)
{
    return Parser(input, base).run();
}

// A base that cannot be parsed counts as none: absolute links still work, relative ones give
// std::nullopt.
std::optional<WebUrl> WebUrl::parse(QStringView input, QStringView base)
{
    // Held in a local because the parser keeps only a pointer to it.
    const std::optional<WebUrl> baseUrl = parse(base);
    return parse(input, baseUrl ? &*baseUrl : nullptr);
}

// A slash goes before each segment, so an empty last one gives the final slash: "a" and "" make
// "/a/".
QString WebUrl::path() const
{
    QString out;
    for (const QString &segment : m_path) {
        out += u'/';
        out += segment;
    }
    return out;
}

QString WebUrl::requestText() const
{
    if (m_username.isEmpty() && m_password.isEmpty())
        return sentText();
    QString out = m_scheme + QLatin1String("://") + m_username;
    if (!m_password.isEmpty())
        out += u':' + m_password;
    out += u'@';
    // Cuts the scheme and "://" off, seven characters for http, since they were written before the
    // login.
    return out + sentText().mid(m_scheme.size() + 3);
}

QString WebUrl::sentText() const
{
    QString out = m_scheme + QLatin1String("://");
    out += m_host;
    if (m_port >= 0)
        out += u':' + QString::number(m_port);
    out += path();
    // The flag, not the text, decides, so a bare "?" at the end survives.
    if (m_hasQuery)
        out += u'?' + m_query;
    return out;
}

QString WebUrl::href() const
{
    return m_hasFragment ? requestText() + u'#' + m_fragment : requestText();
}
