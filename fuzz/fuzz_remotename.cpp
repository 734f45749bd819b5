// A link's name: decoded for showing and storing, partly decoded for requesting. Decoding
// never makes a link that is cut or split differently, a shown text never holds a control
// character, and the local name is safe or refused.

#include "FuzzSupport.h"

#include "core/RemoteName.h"
#include "core/TransferRules.h"

namespace {

// The characters whose escapes decodedLink() must leave escaped.
qsizetype structural(const QString &s)
{
    qsizetype n = 0;
    for (QChar c : s)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') ||
            c == QLatin1Char('#') || c == QLatin1Char('"') || c == QLatin1Char('%') ||
            c.unicode() < 0x20 || c.unicode() == 0x7F)
            ++n;
    return n;
}

qsizetype percentFree(const QString &s)
{
    return structural(s) - s.count(QLatin1Char('%'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString link = fuzz::text(data, size);

    const QString forLink = RemoteName::decodedLink(link);
    // Only whole escapes are decoded, and never one of the structural characters.
    fuzz::check(percentFree(forLink) == percentFree(link),
                "decoding a link made a /, \\, ?, #, quote or control character", forLink);
    fuzz::check(forLink.size() <= link.size(), "a decoded link grew", forLink);

    const QString name = RemoteName::decoded(link);
    fuzz::check(name.size() <= link.size(), "a decoded name grew", name);
    // Decoding what was left escaped gives the same name.
    fuzz::check(RemoteName::decoded(forLink) == name, "the link and the name decode apart", link);

    const QString shown = RemoteName::visible(name);
    fuzz::check(!fuzz::hasControl(shown), "a shown name holds a control character", shown);
    fuzz::check(RemoteName::hasControl(name) == fuzz::hasControl(name),
                "hasControl() misses a control character", name);

    const QString directory = QStringLiteral("/tmp/target");
    try {
        const QString local = TransferRules::localName(name);
        fuzz::checkLocalName(local, name);
        const QString path = TransferRules::localPath(directory, name);
        fuzz::check(path == directory + QLatin1Char('/') + local,
                    "the local path is not directly in the chosen directory", path);
    } catch (const TrapError &error) {
        fuzz::check(error.number() == ErrNo::BadFileName, "a name refused with another error",
                    error.description());
        fuzz::check(!fuzz::hasControl(error.description()),
                    "the refusal's text holds a control character", error.description());
    }
    return 0;
}
