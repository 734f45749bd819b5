#pragma once

#include <QObject>
#include <QString>

class QSoundEffect;

// The main window's wave-audio player: plays a file to its end while window events keep
// running. Without an audio output, or with a file that is no playable wave file, it
// returns at once and silently; the wait is bounded by the clip's length in any case.
class SoundPlayer final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SoundPlayer)

public:
    explicit SoundPlayer(QObject *parent = nullptr);
    ~SoundPlayer() override;

    // True when the sound was played to its end.
    bool playToEnd(const QString &file);

    // Length of a PCM wave file's sound in milliseconds; -1 when it is no such file.
    static qint64 clipLength(const QString &file);
    static bool hasAudioOutput();

private:
    QSoundEffect *m_effect = nullptr;
};
