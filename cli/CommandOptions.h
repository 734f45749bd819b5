#pragma once

#include "core/TransferRules.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a command line asks for, read from the program's arguments by the usual rules
// ("--name value", "--name=value", "-j4", "--" before URLs that begin with "-"). Reading
// them touches nothing: the settings, the network and the files come later.
struct CommandOptions {
    enum class Action { Get, Help, Version, UsageError };

    Action action = Action::UsageError;
    QString message; // the help or version text, or what is wrong

    QStringList urls;
    QString directory = QStringLiteral(".");
    QString inputFile; // "-": standard input
    bool fromPage = false;
    bool tree = false;
    std::optional<int> depth;
    QString accept;
    std::optional<TransferRules::Policy> existing;
    std::optional<int> simultaneous;
    std::optional<int> retries;
    std::optional<qint64> limitRate; // bytes per second
    std::optional<int> timeoutSeconds;
    std::optional<QString> proxyHost; // empty: no proxy
    int proxyPort = 0;
    std::optional<QString> logFile;
    bool quiet = false;
    QString user;
    QString passwordEnv;

    // `arguments` as main() got them, the program's name first.
    static CommandOptions parse(const QStringList &arguments);
    static QString helpText();
    static QString versionText();

    // The policy names of --existing and what each stands for: one row per policy.
    struct PolicyName {
        const char *name;
        TransferRules::Policy policy;
    };
    static const QList<PolicyName> &policyNames();
    // "123", "64K", "2M" (K = 1024); nullopt for anything else.
    static std::optional<qint64> byteRate(const QString &text);
};
