#include "cli/CommandLine.h"

#include "cli/CommandOptions.h"
#include "cli/ConsoleOutput.h"
#include "cli/GetCommand.h"
#include "cli/StopSignals.h"
#include "core/ErrorTrap.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace CommandLine {

int run(int argc, char *argv[])
{
    // An output closed early (`| head`) must not end the run half-way, its log unclosed:
    // a write there fails instead, and the run goes on to its end.
    ::signal(SIGPIPE, SIG_IGN);
    // Qt's own event loop rather than GLib's: GLib wakes its loop each time a socket is
    // watched or let go, which libcurl asks for at every request on a kept connection, and
    // a batch of small files paid an extra pass of the loop per file for it. Asked for only
    // while the application picks its loop, so that nothing started from here inherits it.
    const bool chosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!chosen)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!chosen)
        qunsetenv("QT_NO_GLIB");
    const CommandOptions options = CommandOptions::parse(QCoreApplication::arguments());
    switch (options.action) {
    case CommandOptions::Action::Help:
    case CommandOptions::Action::Version: {
        const QByteArray text = options.message.toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return GetCommand::ExitOk;
    }
    case CommandOptions::Action::UsageError: {
        const QByteArray text = (QStringLiteral("Tessarin: ") + options.message +
                                 QStringLiteral("\nTry 'Tessarin --help' for more.\n"))
                                    .toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return GetCommand::ExitUsage;
    }
    case CommandOptions::Action::Get:
        break;
    }
    ConsoleOutput out(::isatty(STDOUT_FILENO) == 1, options.quiet);
    // No box to ask in: a failing step is told on the standard error and passed over.
    setTrapAnswerer([&out](const TrapReport &report) {
        out.error(report.description + QStringLiteral(" (") + report.location.trimmed() +
                  QLatin1Char(')'));
        return TrapAnswer::Ignore;
    });
    GetCommand get(options, out);
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::stopRequested, &get, &GetCommand::interrupt);
    get.setStopDescriptor(stop.wakeDescriptor());
    const int status = get.run();
    setTrapAnswerer({});
    return status;
}

} // namespace CommandLine
