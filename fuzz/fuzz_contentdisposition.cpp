// Content-Disposition: whatever a server sends, the name it gives is one path part, and
// the local name is safe or empty (the file then fails).

#include "FuzzSupport.h"

#include "core/ContentDisposition.h"
#include "core/TransferRules.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray value = fuzz::bytes(data, size);
    const QString name = ContentDisposition::fileName(value);
    fuzz::check(!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')),
                "the given name is more than its last path part", name);
    fuzz::check(name.size() <= value.size(), "the given name is longer than the value", name);

    const QString local = ContentDisposition::localName(value);
    if (local.isEmpty())
        return 0;
    fuzz::checkLocalName(local, name);
    // The same rules as every name from outside.
    fuzz::check(TransferRules::localName(name) == local,
                "the local name differs from the rules of every other name", local);
    return 0;
}
