#pragma once
// One running copy per data folder. A second start finds the lock held and ends
// silently; a lock left behind by a crashed copy (its process is gone) is taken over.

#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstance {
public:
    // The lock file of a data folder: <temp>/PVMON-<hash of the canonical folder>.lock.
    static QString LockFilePath(const QString &dataDir);

    explicit SingleInstance(const QString &dataDir);
    // True when this process now holds the lock (it keeps it until destroyed or the process ends).
    bool TryAcquire();
    bool IsHeld() const;
    QString LockFile() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
