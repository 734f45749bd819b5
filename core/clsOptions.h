#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The program's options record and the recent sites, persisted in the settings store
// (sections "Options", "Proxy" and "Favourites" of the application's store). Keys added
// after the first release load with their defaults from a file that lacks them.
class clsOptions final
{
public:
    clsOptions() = default;

    // Ports run to 65535, so the proxy port is held in 32 bits.
    qint32 ProxyPort() const { return m_ProxyPort; }
    void setProxyPort(qint32 iParam) { m_ProxyPort = iParam; }
    QString ProxyHost() const { return m_ProxyHost; }
    void setProxyHost(const QString &sParam) { m_ProxyHost = sParam; }
    bool ProxyEnable() const { return m_ProxyEnable; }
    void setProxyEnable(bool bParam) { m_ProxyEnable = bParam; }
    // What the options dialog can show; a stored value beyond it is taken to the nearest.
    static constexpr qint16 DefaultAccuracy = 2;
    static constexpr qint16 MaxTimeOut = 32766;
    static constexpr qint32 MaxDownloadLimit = 4 * 1024 * 1024;
    qint16 Accuracy() const { return m_Accuracy; }
    void setAccuracy(qint16 iParam) { m_Accuracy = iParam; }
    qint16 TimeOut() const { return m_TimeOut; }
    void setTimeOut(qint16 iParam) { m_TimeOut = iParam; }
    QString SoundFile() const { return m_SoundFile; }
    void setSoundFile(const QString &sParam) { m_SoundFile = sParam; }
    bool PlaySound() const { return m_PlaySound; }
    void setPlaySound(bool bParam) { m_PlaySound = bParam; }
    QString LogFile() const { return m_LogFile; }
    void setLogFile(const QString &sParam) { m_LogFile = sParam; }
    bool Log() const { return m_Log; }
    void setLog(bool bParam) { m_Log = bParam; }
    bool Launch() const { return m_Launch; }
    void setLaunch(bool bParam) { m_Launch = bParam; }
    bool Overwrite() const { return m_Overwrite; }
    void setOverwrite(bool bParam) { m_Overwrite = bParam; }
    bool SkipFile() const { return m_SkipFile; }
    void setSkipFile(bool bParam) { m_SkipFile = bParam; }
    // The fourth existing-file policy: "Replace if newer on the server".
    bool ReplaceNewer() const { return m_ReplaceNewer; }
    void setReplaceNewer(bool bParam) { m_ReplaceNewer = bParam; }
    // Files keep the server's Last-Modified as their modification time.
    bool ServerTimes() const { return m_ServerTimes; }
    void setServerTimes(bool bParam) { m_ServerTimes = bParam; }
    // A file that fails its published checksum is kept as "name.corrupt" (else dropped).
    bool KeepCorrupt() const { return m_KeepCorrupt; }
    void setKeepCorrupt(bool bParam) { m_KeepCorrupt = bParam; }
    // Downloads of all transfers together in KiB/s; 0 = no limit.
    qint32 DownloadLimit() const { return m_DownloadLimit; }
    void setDownloadLimit(qint32 iParam) { m_DownloadLimit = iParam; }
    // Files a batch fetches at once (also the most it asks of one server at once).
    static constexpr qint16 MinSimultaneousTransfers = 1;
    static constexpr qint16 MaxSimultaneousTransfers = 8;
    static constexpr qint16 DefaultSimultaneousTransfers = 4;
    qint16 SimultaneousTransfers() const { return m_SimultaneousTransfers; }
    void setSimultaneousTransfers(qint16 iParam)
    {
        m_SimultaneousTransfers =
            qBound(MinSimultaneousTransfers, iParam, MaxSimultaneousTransfers);
    }
    // Further tries of a file after a failure that may pass (a dropped connection, a busy
    // server).
    static constexpr qint16 MaxRetries = 10;
    static constexpr qint16 DefaultRetries = 3;
    qint16 Retries() const { return m_Retries; }
    void setRetries(qint16 iParam) { m_Retries = qBound(qint16(0), iParam, MaxRetries); }

    // Levels a tree copy goes down: 1 copies a directory's own files only.
    static constexpr qint16 MinTreeDepth = 1;
    static constexpr qint16 MaxTreeDepth = 20;
    static constexpr qint16 DefaultTreeDepth = 5;
    qint16 TreeDepth() const { return m_TreeDepth; }
    void setTreeDepth(qint16 iParam) { m_TreeDepth = qBound(MinTreeDepth, iParam, MaxTreeDepth); }
    void LoadOptions();
    void SaveOptions();

    // Remembers a site URL as the most recent of ten, unless it is stored already.
    void WriteRecentFiles(const QString &OpenFileName);
    // The stored non-blank URLs in the store's order (oldest first); the caller appends
    // them to the site box's list. Any failure ends the list silently.
    QStringList GetRecentFiles() const;

    static QString applicationName();

private:
    bool m_Overwrite = false;
    bool m_SkipFile = false;
    bool m_ReplaceNewer = false;
    bool m_ServerTimes = true;
    bool m_KeepCorrupt = true;
    bool m_Launch = false;
    bool m_Log = false;
    QString m_LogFile;
    bool m_PlaySound = false;
    QString m_SoundFile;
    qint16 m_TimeOut = 0;
    qint16 m_Accuracy = 0;
    bool m_ProxyEnable = false;
    QString m_ProxyHost;
    qint32 m_ProxyPort = 0;
    qint32 m_DownloadLimit = 0;
    qint16 m_SimultaneousTransfers = DefaultSimultaneousTransfers;
    qint16 m_Retries = DefaultRetries;
    qint16 m_TreeDepth = DefaultTreeDepth;
};
