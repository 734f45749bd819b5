#include "ui/SoundPlayer.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <functional>

namespace {

// Loading a short clip takes milliseconds; a back end that never reports is given up on.
constexpr int loadLimitMs = 3000;
// Slack after the clip's own length before the wait is given up.
constexpr int playSlackMs = 1500;

quint32 le32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// Waits, letting window events run, until `done` holds or `limitMs` has passed.
template <typename Signal>
void waitFor(QSoundEffect *effect, Signal signal, const std::function<bool()> &done, int limitMs)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(effect, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(effect, &QSoundEffect::statusChanged, &loop, [&] {
        if (effect->status() == QSoundEffect::Error)
            loop.quit();
    });
    limit.start(limitMs);
    loop.exec();
}

} // namespace

SoundPlayer::SoundPlayer(QObject *parent) : QObject(parent) {}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::hasAudioOutput()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

qint64 SoundPlayer::clipLength(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    quint32 byteRate = 0;
    // Walk the chunks: "fmt " gives the byte rate, "data" the sound's size.
    for (;;) {
        const QByteArray chunk = f.read(8);
        if (chunk.size() < 8)
            return -1;
        const quint32 size = le32(chunk, 4);
        if (chunk.startsWith("fmt ")) {
            const QByteArray fmt = f.read(size);
            if (fmt.size() < 16 || le16(fmt, 0) != 1) // PCM only
                return -1;
            byteRate = le32(fmt, 8);
            if (size % 2 && !f.skip(1))
                return -1;
        } else if (chunk.startsWith("data")) {
            if (byteRate == 0)
                return -1;
            // A header that claims more than the file holds counts what is there.
            const qint64 size64 = qMin<qint64>(size, f.size() - f.pos());
            return size64 * 1000 / byteRate;
        } else if (!f.skip(qint64(size) + (size % 2))) {
            return -1;
        }
    }
}

bool SoundPlayer::playToEnd(const QString &file)
{
    const qint64 length = clipLength(file);
    // Qt's sound effect without an output device never reports an end: do not start it.
    if (length < 0 || !hasAudioOutput())
        return false;
    delete m_effect;
    m_effect = new QSoundEffect(this);
    QSoundEffect *effect = m_effect;
    effect->setSource(QUrl::fromLocalFile(file));
    waitFor(
        effect, &QSoundEffect::statusChanged,
        [effect] {
            return effect->status() != QSoundEffect::Loading &&
                   effect->status() != QSoundEffect::Null;
        },
        loadLimitMs);
    if (effect->status() != QSoundEffect::Ready)
        return false;
    // Done once it has been heard playing and then stopped; never later than its length.
    bool heard = effect->isPlaying();
    connect(effect, &QSoundEffect::playingChanged, effect,
            [&heard, effect] { heard = heard || effect->isPlaying(); });
    effect->play();
    waitFor(
        effect, &QSoundEffect::playingChanged,
        [&heard, effect] { return heard && !effect->isPlaying(); },
        int(qMin<qint64>(length + playSlackMs, 10 * 60 * 1000)));
    disconnect(effect, &QSoundEffect::playingChanged, effect, nullptr);
    const bool ended = heard && !effect->isPlaying() && effect->status() != QSoundEffect::Error;
    effect->stop();
    return ended;
}
