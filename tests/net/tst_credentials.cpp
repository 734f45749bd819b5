#include "ScriptedPrompt.h"
#include "TestHttpServer.h"

#include "net/CredentialStore.h"
#include "net/HTTPClient.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"

#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Login = Prompt::Login;
using Scheme = CredentialStore::Scheme;
using Answers = QList<std::optional<Login>>;

const Login Right{QStringLiteral("ann"), QStringLiteral("s3cret:&@")};
const Login Wrong{QStringLiteral("ann"), QStringLiteral("guess")};
const QString Realm = QStringLiteral("Private \"files\"");

// One transfer run to its end on `engine`; its body kept.
struct Run {
    Run(TransferEngine &engine, const QUrl &url) : transfer(&engine)
    {
        transfer.setUrl(url);
        QObject::connect(&transfer, &Transfer::headersReceived, &transfer, [this] { ++headers; });
        QObject::connect(&transfer, &Transfer::finished, &transfer, [this] {
            body = transfer.takeBody();
            ++ends;
        });
        transfer.start();
    }
    bool wait()
    {
        return QTest::qWaitFor([this] { return ends > 0; }, 15000);
    }
    Transfer transfer;
    QByteArray body;
    int headers = 0;
    int ends = 0;
};

TestHttpServer::Handler protectedRoute(TestHttpServer &server, const QString &scheme,
                                       const TestHttpServer::Response &ok)
{
    return scheme == QLatin1String("Digest")
               ? server.digestAuth(Realm, Right.user, Right.password, ok)
               : server.basicAuth(Realm, Right.user, Right.password, ok);
}

QByteArrayList authorizations(const TestHttpServer &server)
{
    QByteArrayList out;
    for (const TestHttpServer::Request &r : server.requests())
        out << r.header("Authorization");
    return out;
}

} // namespace

// Logins for protected sites at the level of the engine: the challenge, the question, the
// retry, the store shared by the transfers, and where a login may go.
class tst_credentials final : public QObject
{
    Q_OBJECT

private slots:
    void challengeOf_data();
    void challengeOf();
    void originOf_data();
    void originOf();
    void loginGoesToItsOriginOnly_data();
    void loginGoesToItsOriginOnly();
    void askedThroughThePrompt_data();
    void askedThroughThePrompt();
    void questionText();
    void loginInTheAddress_data();
    void loginInTheAddress();
    void noLoginAfterARedirectToAnotherHost_data();
    void noLoginAfterARedirectToAnotherHost();
    void oneQuestionForConcurrentTransfers_data();
    void oneQuestionForConcurrentTransfers();
    void questionRunsANestedEventLoop();
    void abortWhileWaiting();
    void httpClientKeepsTheLoginOutOfItsTexts();
};

void tst_credentials::challengeOf_data()
{
    QTest::addColumn<QByteArrayList>("fields");
    QTest::addColumn<int>("scheme");
    QTest::addColumn<QString>("realm");
    const int basic = int(Scheme::Basic), digest = int(Scheme::Digest), none = int(Scheme::Unknown);
    QTest::addRow("basic") << QByteArrayList{"Basic realm=\"Files\""} << basic << "Files";
    QTest::addRow("basic, token realm, charset")
        << QByteArrayList{"basic realm=Files, charset=\"UTF-8\""} << basic << "Files";
    QTest::addRow("digest") << QByteArrayList{"Digest realm=\"Vault\", qop=\"auth\", nonce=\"a\""}
                            << digest << "Vault";
    QTest::addRow("digest preferred, same field")
        << QByteArrayList{"Basic realm=\"B\", Digest realm=\"D\", nonce=\"x\", qop=\"auth\""}
        << digest << "D";
    QTest::addRow("digest preferred, two fields")
        << QByteArrayList{"Basic realm=\"B\"", "Digest nonce=\"x\", realm=\"D\""} << digest << "D";
    QTest::addRow("escaped quote and comma in realm")
        << QByteArrayList{"Basic realm=\"a \\\"b\\\", c\""} << basic << "a \"b\", c";
    QTest::addRow("utf-8 realm") << QByteArrayList{"Basic realm=\"Caf\xC3\xA9\""} << basic
                                 << QStringLiteral("Caf\u00E9");
    QTest::addRow("unknown schemes only")
        << QByteArrayList{"Bearer realm=\"api\"", "Negotiate abc=="} << none << "";
    QTest::addRow("token68 before basic")
        << QByteArrayList{"Negotiate abc==, Basic realm=\"R\""} << basic << "R";
    QTest::addRow("no field") << QByteArrayList{} << none << "";
}

void tst_credentials::challengeOf()
{
    QFETCH(QByteArrayList, fields);
    QFETCH(int, scheme);
    QFETCH(QString, realm);
    const CredentialStore::Challenge c = CredentialStore::challengeOf(fields);
    QCOMPARE(int(c.scheme), scheme);
    QCOMPARE(c.realm, realm);
}

void tst_credentials::originOf_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("origin");
    QTest::addRow("default http port") << "http://Example.COM/a"
                                       << "http://example.com:80";
    QTest::addRow("default https port") << "HTTPS://example.com/"
                                        << "https://example.com:443";
    QTest::addRow("own port, login dropped") << "http://u:p@127.0.0.1:8080/x?y"
                                             << "http://127.0.0.1:8080";
    QTest::addRow("ipv6") << "http://[::1]:81/"
                          << "http://[::1]:81";
    QTest::addRow("ftp: none") << "ftp://example.com/"
                               << "";
    QTest::addRow("no host: none") << "http:///a"
                                   << "";
}

void tst_credentials::originOf()
{
    QFETCH(QString, url);
    QFETCH(QString, origin);
    QCOMPARE(CredentialStore::originOf(QUrl(url)), origin);
}

// Scheme, host and port all decide: a login given over https never goes to plain http,
// not even on the same host and port.
void tst_credentials::loginGoesToItsOriginOnly_data()
{
    QTest::addColumn<QString>("givenFor");
    QTest::addColumn<QString>("askedFor");
    QTest::addColumn<bool>("found");
    QTest::addRow("same origin, other path") << "https://h.example/a/"
                                             << "https://h.example:443/b/c" << true;
    QTest::addRow("https to http, same host") << "https://h.example/"
                                              << "http://h.example/" << false;
    QTest::addRow("https to http, same host and port") << "https://h.example:8443/"
                                                       << "http://h.example:8443/" << false;
    QTest::addRow("http to https, same host") << "http://h.example/"
                                              << "https://h.example/" << false;
    QTest::addRow("other port") << "http://h.example/"
                                << "http://h.example:8080/" << false;
    QTest::addRow("other host") << "http://h.example/"
                                << "http://files.h.example/" << false;
    QTest::addRow("host name letter case") << "http://H.Example/"
                                           << "http://h.example/" << true;
}

void tst_credentials::loginGoesToItsOriginOnly()
{
    QFETCH(QString, givenFor);
    QFETCH(QString, askedFor);
    QFETCH(bool, found);
    CredentialStore store;
    store.remember(QUrl(givenFor), QStringLiteral("R"), Right);
    QCOMPARE(store.find(QUrl(askedFor), QStringLiteral("R")).has_value(), found);
    QCOMPARE(store.preferred(QUrl(askedFor)).has_value(), found);
    // Another realm of the same origin has no login of its own.
    QVERIFY(!store.find(QUrl(givenFor), QStringLiteral("Other")).has_value());
}

void tst_credentials::askedThroughThePrompt_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<int>("status");
    for (const QString scheme : {QStringLiteral("Basic"), QStringLiteral("Digest")}) {
        QTest::addRow("%s right", qPrintable(scheme)) << scheme << Answers{Right} << 200;
        QTest::addRow("%s wrong then right", qPrintable(scheme))
            << scheme << Answers{Wrong, Right} << 200;
        QTest::addRow("%s wrong user then right", qPrintable(scheme))
            << scheme << Answers{Login{QStringLiteral("bob"), Right.password}, Right} << 200;
        QTest::addRow("%s three wrong", qPrintable(scheme))
            << scheme << Answers{Wrong, Wrong, Wrong} << 401;
        QTest::addRow("%s cancel", qPrintable(scheme)) << scheme << Answers{std::nullopt} << 401;
        QTest::addRow("%s wrong then cancel", qPrintable(scheme))
            << scheme << Answers{Wrong, std::nullopt} << 401;
    }
}

// The question goes through the program's prompt; a wrong answer asks again, three times
// at most; Cancel gives the 401 as the document's answer. A right answer serves the next
// transfer to that origin without a question.
void tst_credentials::askedThroughThePrompt()
{
    QFETCH(QString, scheme);
    QFETCH(Answers, answers);
    QFETCH(int, status);
    TestHttpServer server;
    const QByteArray secret = "the protected bytes";
    server.route(QStringLiteral("/f"),
                 protectedRoute(server, scheme, TestHttpServer::file(secret)));
    server.route(QStringLiteral("/g"), protectedRoute(server, scheme, TestHttpServer::file("g")));
    TransferEngine engine;
    ScriptedPrompt prompt;
    for (const auto &a : answers)
        prompt.expectLogin(a);

    Run run(engine, server.url(QStringLiteral("/f")));
    QVERIFY(run.wait());
    VERIFY_PROMPT(prompt);
    QCOMPARE(run.transfer.statusCode(), status);
    QCOMPARE(run.transfer.error(), Transfer::Error::None);
    QCOMPARE(run.ends, 1);
    QCOMPARE(run.headers, 1); // only the last response is reported
    QCOMPARE(run.body, status == 200 ? secret : QByteArray());
    QCOMPARE(engine.credentials()->questionsAsked(), int(answers.size()));
    // Every question after a refused answer says so and offers the user name tried.
    for (int i = 0; i < prompt.loginTexts.size(); ++i)
        QCOMPARE(prompt.loginTexts[i].startsWith(QLatin1String("The user name or password was "
                                                               "not accepted.")),
                 i > 0);
    // The server let exactly the one request with the right login through.
    QCOMPARE(int(server.requests().size()) - server.refusedLogins(), status == 200 ? 1 : 0);

    // The next transfer to the same origin: the kept answer, no question.
    server.clearRequests();
    Run next(engine, server.url(QStringLiteral("/g")));
    QVERIFY(next.wait());
    if (status == 200) {
        VERIFY_PROMPT(prompt);
        QCOMPARE(next.transfer.statusCode(), 200);
        QCOMPARE(next.body, QByteArray("g"));
        QCOMPARE(engine.credentials()->questionsAsked(), int(answers.size()));
        // Basic goes with the first request once the site is known to ask for it.
        if (scheme == QLatin1String("Basic"))
            QCOMPARE(server.requests().size(), 1);
    } else {
        // Nothing was kept: the next transfer asks anew (and is refused here).
        QCOMPARE(next.transfer.statusCode(), 401);
        QCOMPARE(prompt.unexpected.size(), 1);
    }
}

void tst_credentials::questionText()
{
    CredentialStore::Question q;
    q.origin = QUrl(QStringLiteral("https://files.example:443"));
    q.realm = QStringLiteral("Staff\nonly\x01");
    QCOMPARE(CredentialStore::questionText(q),
             QStringLiteral("The site https://files.example asks for a user name and a password.\n"
                            "Realm: Staff%0Aonly%01"));
    q.origin = QUrl(QStringLiteral("http://127.0.0.1:8080"));
    q.realm.clear();
    q.again = true;
    QCOMPARE(CredentialStore::questionText(q),
             QStringLiteral("The user name or password was not accepted.\n"
                            "The site http://127.0.0.1:8080 asks for a user name and a password."));
}

void tst_credentials::loginInTheAddress_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addRow("Basic") << "Basic";
    QTest::addRow("Digest") << "Digest";
}

// "http://user:pw@host/": used for that request without a question, shown nowhere (the
// transfer's address has none), and kept nowhere: another transfer asks.
void tst_credentials::loginInTheAddress()
{
    QFETCH(QString, scheme);
    TestHttpServer server;
    server.route(QStringLiteral("/f"), protectedRoute(server, scheme, TestHttpServer::file("ok")));
    TransferEngine engine;
    ScriptedPrompt prompt;
    QUrl url = server.url(QStringLiteral("/f"));
    url.setUserName(Right.user);
    url.setPassword(Right.password);
    Run run(engine, url);
    QVERIFY(run.wait());
    VERIFY_PROMPT(prompt);
    QCOMPARE(run.transfer.statusCode(), 200);
    QCOMPARE(run.body, QByteArray("ok"));
    QCOMPARE(run.transfer.url(), server.url(QStringLiteral("/f")));
    QVERIFY(run.transfer.url().userInfo().isEmpty());
    QVERIFY(!engine.credentials()->find(server.url(), Realm));

    // A wrong one in the address: asked, and the user name offered is the one tried.
    url.setPassword(Wrong.password);
    prompt.expectLogin(Right);
    Run again(engine, url);
    QVERIFY(again.wait());
    VERIFY_PROMPT(prompt);
    QCOMPARE(again.transfer.statusCode(), 200);
    QVERIFY(prompt.loginTexts.value(0).startsWith(QLatin1String("The user name or password")));
}

void tst_credentials::noLoginAfterARedirectToAnotherHost_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("inAddress");
    QTest::addRow("Basic, kept login") << "Basic" << false;
    QTest::addRow("Basic, login in the address") << "Basic" << true;
    QTest::addRow("Digest, kept login") << "Digest" << false;
}

// A protected page redirects to another server (another port of 127.0.0.1: another
// origin). The login goes to the first only, also when Basic is sent with the first request.
void tst_credentials::noLoginAfterARedirectToAnotherHost()
{
    QFETCH(QString, scheme);
    QFETCH(bool, inAddress);
    TestHttpServer first;
    TestHttpServer other;
    other.route(QStringLiteral("/landing"), TestHttpServer::file("landed"));
    other.route(QStringLiteral("/again"),
                TestHttpServer::redirect(first.url(QStringLiteral("/known")).toEncoded()));
    first.route(QStringLiteral("/known"),
                protectedRoute(first, scheme, TestHttpServer::file("first")));
    first.route(QStringLiteral("/go"),
                protectedRoute(
                    first, scheme,
                    TestHttpServer::redirect(other.url(QStringLiteral("/landing")).toEncoded())));
    TransferEngine engine;
    ScriptedPrompt prompt;
    QUrl start = first.url(QStringLiteral("/go"));
    if (inAddress) {
        start.setUserName(Right.user);
        start.setPassword(Right.password);
    } else {
        engine.credentials()->remember(first.url(), QString(), Right);
        // The site's scheme learnt, so that Basic goes with the first request.
        Run known(engine, first.url(QStringLiteral("/known")));
        QVERIFY(known.wait());
        QCOMPARE(known.transfer.statusCode(), 200);
    }
    first.clearRequests();
    Run run(engine, start);
    QVERIFY(run.wait());
    VERIFY_PROMPT(prompt);
    QCOMPARE(run.transfer.statusCode(), 200);
    QCOMPARE(run.body, QByteArray("landed"));
    QCOMPARE(run.transfer.url(), other.url(QStringLiteral("/landing")));
    QVERIFY(authorizations(first).last().startsWith(scheme.toLatin1()));
    QCOMPARE(authorizations(other), QByteArrayList{QByteArray()});

    // And back again: the first host's own login goes to it after a redirect from another.
    if (!inAddress) {
        first.clearRequests();
        Run back(engine, other.url(QStringLiteral("/again")));
        QVERIFY(back.wait());
        VERIFY_PROMPT(prompt);
        QCOMPARE(back.body, QByteArray("first"));
        QCOMPARE(authorizations(other).last(), QByteArray());
    }
}

void tst_credentials::oneQuestionForConcurrentTransfers_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<Answers>("answers");
    QTest::addRow("Basic") << "Basic" << Answers{Right};
    QTest::addRow("Digest") << "Digest" << Answers{Right};
    QTest::addRow("Basic, wrong then right") << "Basic" << Answers{Wrong, Right};
    QTest::addRow("Digest, wrong then right") << "Digest" << Answers{Wrong, Right};
    QTest::addRow("Basic, cancelled") << "Basic" << Answers{std::nullopt};
}

// Several transfers started together meet the same challenge: one question, and all of
// them go on with its answer (or end with the 401 when it is cancelled). A transfer
// started later asks nothing, unless the question was cancelled.
void tst_credentials::oneQuestionForConcurrentTransfers()
{
    QFETCH(QString, scheme);
    QFETCH(Answers, answers);
    TestHttpServer server;
    const int count = 8;
    for (int i = 0; i < count + 1; ++i) {
        TestHttpServer::Response file =
            TestHttpServer::file(TestHttpServer::generatedData(i * 11, 20'000 + i));
        file.keepAlive = i % 2;
        server.route(QStringLiteral("/f%1").arg(i), protectedRoute(server, scheme, file));
    }
    TransferEngine engine;
    engine.setMaxHostConnections(4); // some wait for a connection, as in a queue
    int asked = 0;
    engine.credentials()->setAsker([&](const CredentialStore::Question &q) {
        [&] {
            QCOMPARE(q.realm, Realm);
            QCOMPARE(q.origin, QUrl(CredentialStore::originOf(server.url())));
        }();
        return answers.value(asked++);
    });
    std::vector<std::unique_ptr<Run>> runs;
    for (int i = 0; i < count; ++i)
        runs.push_back(std::make_unique<Run>(engine, server.url(QStringLiteral("/f%1").arg(i))));
    for (auto &r : runs)
        QVERIFY(r->wait());
    QCOMPARE(asked, int(answers.size()));
    const bool answered = answers.last().has_value();
    for (int i = 0; i < count; ++i) {
        QCOMPARE(runs[i]->transfer.statusCode(), answered ? 200 : 401);
        QCOMPARE(runs[i]->body,
                 answered ? TestHttpServer::generatedData(i * 11, 20'000 + i) : QByteArray());
    }
    Run later(engine, server.url(QStringLiteral("/f%1").arg(count)));
    QVERIFY(later.wait());
    QCOMPARE(later.transfer.statusCode(), answered ? 200 : 401);
    QCOMPARE(asked, int(answers.size()) + (answered ? 0 : 1));
}

// The question may run a nested event loop (a modal box): other transfers go on meanwhile,
// and it is never asked from inside libcurl (the engine would refuse to start transfers).
void tst_credentials::questionRunsANestedEventLoop()
{
    TestHttpServer server;
    server.route(QStringLiteral("/p"),
                 server.basicAuth(Realm, Right.user, Right.password, TestHttpServer::file("p")));
    TestHttpServer::Response slow = TestHttpServer::file(TestHttpServer::generatedData(0, 40'000));
    slow.chunkSize = 4000;
    slow.chunkDelayMs = 10;
    server.route(QStringLiteral("/open"), slow);
    TransferEngine engine;
    std::unique_ptr<Run> open;
    bool openEndedDuringQuestion = false;
    engine.credentials()->setAsker([&](const CredentialStore::Question &) {
        open = std::make_unique<Run>(engine, server.url(QStringLiteral("/open")));
        QEventLoop loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        QObject::connect(&open->transfer, &Transfer::finished, &loop, &QEventLoop::quit);
        loop.exec();
        openEndedDuringQuestion = open->ends == 1;
        return std::optional<Login>(Right);
    });
    Run run(engine, server.url(QStringLiteral("/p")));
    QVERIFY(run.wait());
    QVERIFY(openEndedDuringQuestion);
    QCOMPARE(open->body, TestHttpServer::generatedData(0, 40'000));
    QCOMPARE(run.transfer.statusCode(), 200);
    QCOMPARE(run.body, QByteArray("p"));
}

// Transfers that end while they wait are never answered: a question nobody waits for any
// more is not asked, and the answer to one being asked still serves the others.
void tst_credentials::abortWhileWaiting()
{
    TestHttpServer first;
    TestHttpServer other;
    for (TestHttpServer *s : {&first, &other})
        for (const QString path : {QStringLiteral("/a"), QStringLiteral("/b")})
            s->route(path,
                     s->basicAuth(Realm, Right.user, Right.password, TestHttpServer::file("ok")));
    TransferEngine engine;
    CredentialStore &store = *engine.credentials();
    std::unique_ptr<Run> a, b, c;
    QList<QUrl> asked;
    store.setAsker([&](const CredentialStore::Question &q) {
        asked << q.origin;
        // All three wait: two on this question, one on the other host's, not yet asked.
        [&] { QTRY_COMPARE(store.waitingTransfers(), 3); }();
        b->transfer.abort();
        c->transfer.abort();
        return std::optional<Login>(Right);
    });
    a = std::make_unique<Run>(engine, first.url(QStringLiteral("/a")));
    b = std::make_unique<Run>(engine, first.url(QStringLiteral("/b")));
    c = std::make_unique<Run>(engine, other.url(QStringLiteral("/a")));
    QVERIFY(a->wait());
    QCOMPARE(a->transfer.statusCode(), 200);
    QCOMPARE(asked, QList<QUrl>{QUrl(CredentialStore::originOf(first.url()))});
    QCOMPARE(store.waitingTransfers(), 0);
    QVERIFY(!store.isAsking());
    QCOMPARE(b->ends + c->ends, 0);
    QVERIFY(!b->transfer.isRunning() && !c->transfer.isRunning());
    QCOMPARE(store.questionsAsked(), 1);
}

// The HTTP client's document, its URL and its errors never carry a login from the address.
void tst_credentials::httpClientKeepsTheLoginOutOfItsTexts()
{
    TestHttpServer server;
    server.route(QStringLiteral("/d/"),
                 server.basicAuth(Realm, Right.user, Right.password,
                                  TestHttpServer::page("<a href=\"x\">x</a>")));
    ScriptedPrompt prompt;
    HTTPClient client;
    QList<QUrl> urls;
    connect(&client, &HTTPClient::DocOutput, this,
            [&](const HTTPClient::DocumentOutput &doc) { urls << doc.Url; });
    QUrl url = server.url(QStringLiteral("/d/"));
    url.setUserName(Right.user);
    url.setPassword(Right.password);
    client.setBlocking(true);
    client.GetDoc(url.toString());
    VERIFY_PROMPT(prompt);
    QVERIFY(client.LastSucceeded());
    QCOMPARE(client.FinalUrl(), server.url(QStringLiteral("/d/")));
    for (const QUrl &u : urls)
        QVERIFY2(!u.toString().contains(Right.user), qPrintable(u.toString()));

    // A refused address: its error text has no login either.
    client.GetDoc(QStringLiteral("ftp://ann:topsecret@127.0.0.1/"));
    QVERIFY(!client.LastSucceeded());
    QVERIFY2(!client.LastErrorText().contains(QLatin1String("topsecret")),
             qPrintable(client.LastErrorText()));
    QVERIFY(client.LastErrorText().contains(QLatin1String("ftp://127.0.0.1/")));
}

QTEST_GUILESS_MAIN(tst_credentials)
#include "tst_credentials.moc"
