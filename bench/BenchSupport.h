#pragma once

// What the window benchmarks share: an offscreen application with throw-away settings and
// a prompt that answers every box (the report, a question) without a window.

#include "core/IniSettingsStore.h"
#include "core/Prompt.h"
#include "ui/modClient.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace bench {

class AnsweringPrompt final : public Prompt
{
public:
    int boxes = 0;
    Answer message(const QString &, Buttons buttons, Icon, const QString &) override
    {
        ++boxes;
        return buttons == YesNo ? Yes : buttons == AbortRetryIgnore ? Abort : Ok;
    }
    std::optional<QString> input(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    QString openFile(const QString &, const QString &, bool) override { return {}; }
};

// Everything a window benchmark needs before its main window is created.
struct WindowBench
{
    QTemporaryDir settingsDir;
    std::unique_ptr<IniSettingsStore> store;
    AnsweringPrompt answers;

    WindowBench()
    {
        QStandardPaths::setTestModeEnabled(true);
        store = std::make_unique<IniSettingsStore>(settingsDir.path());
        setSettingsStore(store.get());
        setPrompt(&answers);
        CreateGlobals();
    }
};

// The offscreen platform unless the caller chose one.
inline void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
