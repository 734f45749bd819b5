#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The per-user settings store: string values addressed by application, section and key.
class SettingsStore
{
public:
    using Entries = QList<QPair<QString, QString>>;
    virtual ~SettingsStore() = default;
    // A missing application, section or key reads as the empty string.
    virtual QString read(const QString &app, const QString &section, const QString &key) = 0;
    // Creates what is missing and replaces the value; raises through the trap on failure.
    virtual void save(const QString &app, const QString &section, const QString &key,
                      const QString &value) = 0;
    // The section's keys in the order they were first created; a missing section raises.
    virtual Entries enumerate(const QString &app, const QString &section) = 0;
    // Runs `saves` (calls of save(), and reads, which see them) and stores their result
    // at once at the end: one write per logical save instead of one per key. A failure
    // raises once, and then nothing of the batch is stored: the store is as before it.
    // A batch inside a batch is part of the outer one.
    virtual void saveTogether(const std::function<void()> &saves) = 0;
};

// The store every part of the program uses. Until one is installed, an INI file store
// in the per-user configuration directory.
SettingsStore &settingsStore();
// Installs a store (not owned); nullptr restores the default.
void setSettingsStore(SettingsStore *store);
