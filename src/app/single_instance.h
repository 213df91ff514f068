#pragma once
// One running copy per data folder. A second start finds the lock held and ends
// silently; a lock left behind by a crashed copy (its process is gone) is taken over.

#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstance {
public:
    enum class Result {
        Acquired,      // this process is the one copy
        HeldByOther,   // another live copy runs on the same data folder
        Unavailable,   // the lock file cannot be made (temp folder missing or read-only)
    };

    // The lock file of a data folder: <temp>/PVMON-<hash of the canonical folder>.lock.
    static QString LockFilePath(const QString &dataDir);

    explicit SingleInstance(const QString &dataDir);
    // On Acquired the lock is kept until this object is destroyed or the process ends.
    Result TryAcquire();
    bool IsHeld() const;
    QString LockFile() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
