// The page scan: a received page, in any encoding and of any size up to the page bound,
// decoded as it arrives and scanned for links. Whatever the page holds, every listed entry
// is requested over http or https, and every file gets a safe local name or is refused.

#include "FuzzSupport.h"

#include "core/ParserView.h"
#include "core/RemoteEntryModel.h"
#include "core/TransferRules.h"
#include "core/WebUrl.h"
#include "core/clsParser.h"
#include "net/HTTPClient.h"
#include "net/PageTextDecoder.h"

#include <QUrl>

namespace {

class QuietView final : public ParserView
{
public:
    qint16 mode = 2;
    void letEventsRun() override {}
    qint16 displayMode() const override { return mode; }
    void setStatus(const QString &) override {}
    void setBusy(bool) override {}
    void enableCopy() override {}
    void storeRecentSite(const QString &) override {}
    void showSource(const QString &) override {}
};

// The charsets a server may name; the first byte of the input picks one.
const char *const Charsets[] = {"",         "utf-8",    "iso-8859-1", "windows-1252", "utf-16",
                                "utf-16be", "utf-16le", "utf-32",     "bogus",        "koi8-r"};
const char *const PageUrls[] = {"http://127.0.0.1/dir/page.html", "https://example.test/",
                                "http://host:8080/a/b/", "https://h/x/index.htm?q=1"};
const char *const Filters[] = {"", "zip", "*.zip", "*.", "*"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quietPrompts(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || qint64(size) > HTTPClient::MaxPageBytes)
        return 0;
    const uint8_t pick = data[0];
    const uint8_t how = data[1];
    const QByteArray body = fuzz::bytes(data + 2, size - 2);

    // The body arrives in blocks; where it is cut must not matter.
    PageTextDecoder decoder(Charsets[pick % std::size(Charsets)]);
    const qsizetype cut = body.isEmpty() ? 0 : (how * 7919) % (body.size() + 1);
    QString page = decoder.decode(QByteArrayView(body).first(cut));
    page += decoder.decode(QByteArrayView(body).sliced(cut));
    page += decoder.finish();

    const QString pageUrl = QString::fromLatin1(PageUrls[(pick >> 4) % std::size(PageUrls)]);
    clsParser parser;
    parser.setAccuracy(qint16(how % 4));
    QuietView view;
    view.mode = (how & 0x10) ? 1 : 2;
    RemoteEntryModel list;
    list.setBaseUrl(QUrl(pageUrl));
    parser.GetDirectory(list, page, pageUrl,
                        QString::fromLatin1(Filters[(how >> 5) % std::size(Filters)]), pageUrl,
                        view);

    for (int row = 0; row < list.count(); ++row) {
        const RemoteEntry &e = list.at(row);
        // What is listed is what is sent: an address a browser reads as it stands.
        const std::optional<WebUrl> url = WebUrl::parse(list.requestUrl(row));
        fuzz::check(url.has_value(), "a listed URL is not http or https", list.requestUrl(row));
        fuzz::check(url->requestText() == list.requestUrl(row), "a listed URL reads as another",
                    list.requestUrl(row));
        fuzz::check(!url->host().isEmpty(), "a listed URL has no host", list.requestUrl(row));
        fuzz::check(!fuzz::hasControl(list.data(list.index(row, 0), Qt::DisplayRole).toString()),
                    "a shown name holds a control character", e.text);
        fuzz::check(!fuzz::hasControl(list.requestUrl(row)),
                    "a listed URL holds a control character", list.requestUrl(row));
        if (e.icon != IconKind::File)
            continue;
        try {
            fuzz::checkLocalName(TransferRules::localName(e.text), e.text);
        } catch (const TrapError &error) {
            fuzz::check(error.number() == ErrNo::BadFileName, "a name refused with another error",
                        error.description());
        }
    }
    return 0;
}
