#pragma once
// A database file made unreadable where it stands, as on a failing disk: moved aside, with a
// folder of its name in its place. Put back by restore(), or at the end of the scope.

#include <QDir>
#include <QFile>
#include <QString>

class BlockedFile {
public:
    explicit BlockedFile(const QString &path) : m_path(path) {}
    ~BlockedFile() { restore(); }
    BlockedFile(const BlockedFile &) = delete;
    BlockedFile &operator=(const BlockedFile &) = delete;

    // False when the file could not be moved aside or the folder not made.
    bool block()
    {
        m_blocked = QFile::rename(m_path, aside());
        return m_blocked && QDir().mkpath(m_path);
    }
    // True once the file is back in its place.
    bool restore()
    {
        if (!m_blocked)
            return true;
        QDir(m_path).removeRecursively();
        m_blocked = !QFile::rename(aside(), m_path);
        return !m_blocked;
    }

private:
    QString aside() const { return m_path + QStringLiteral(".good"); }

    QString m_path;
    bool m_blocked = false;
};
