#pragma once

// What every fuzz target shares: a check that aborts (so libFuzzer records the input), the
// input as text, and prompts and error traps that never wait for anyone.

#include "core/ErrorTrap.h"
#include "core/Prompt.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A violated invariant: said on the standard error, then a real abort.
[[noreturn]] inline void fail(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "INVARIANT VIOLATED: %s\n  %s\n", what,
                 detail.left(2000).toUtf8().toPercentEncoding(" /:=\"'<>#?&.,;-_()[]").constData());
    std::abort();
}

inline void check(bool ok, const char *what, const QString &detail = {})
{
    if (!ok)
        fail(what, detail);
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The input as text: read as UTF-8, or, after a first byte with its low bit set, as raw
// UTF-16 (which can hold what UTF-8 cannot: lone surrogates).
inline QString text(const uint8_t *data, size_t size)
{
    if (size > 0 && (data[0] & 1))
        return QString(reinterpret_cast<const QChar *>(data + 1), qsizetype((size - 1) / 2));
    return QString::fromUtf8(reinterpret_cast<const char *>(data + (size > 0)),
                             qsizetype(size > 0 ? size - 1 : 0));
}

// U+0000 to U+001F, U+007F and the C1 controls U+0080 to U+009F, as the program counts them.
inline bool hasControl(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

// A name a file may be stored under in the chosen directory: one path part, no hidden file,
// nothing that could forge a log line.
inline void checkLocalName(const QString &name, const QString &from)
{
    check(!name.isEmpty(), "local name is empty", from);
    check(name != QLatin1String(".") && name != QLatin1String(".."), "local name is . or ..", from);
    check(!name.contains(QLatin1Char('/')), "local name holds /", name);
    check(!hasControl(name), "local name holds a control character", name);
    check(!name.startsWith(QLatin1Char('.')), "local name makes a hidden file", name);
}

// Every box answered with its quiet answer, without a word on the standard error.
class SilentPrompt final : public Prompt
{
public:
    Answer message(const QString &, Buttons buttons, Icon, const QString &) override
    {
        return buttons == YesNo ? No : buttons == AbortRetryIgnore ? Abort : Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    QString openFile(const QString &, const QString &, bool) override { return {}; }
};

// Installs the silent prompt; a failure trapped while outside input is read would be an
// error box in front of the user: a finding, unless the target allows it.
inline void quietPrompts(bool trapIsFinding)
{
    static SilentPrompt silent;
    setPrompt(&silent);
    if (trapIsFinding)
        setTrapAnswerer([](const TrapReport &r) -> TrapAnswer {
            fail("an error trap fired on outside input", r.message());
        });
    else
        setTrapAnswerer([](const TrapReport &) { return TrapAnswer::Abort; });
}

} // namespace fuzz
