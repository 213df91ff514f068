#pragma once
// A Firebird server of the test's own: the Debian server binary started on 127.0.0.1 with a
// free port, its configuration and security database in a temporary folder, and stopped
// when the object goes. Nothing of the machine's own Firebird service is used or changed.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class FirebirdServer {
public:
    FirebirdServer();
    ~FirebirdServer();
    FirebirdServer(const FirebirdServer &) = delete;
    FirebirdServer &operator=(const FirebirdServer &) = delete;

    // Starts the server; false with `why` set when it cannot.
    bool start(QString *why);
    void stop();
    // Stops it and starts it again on the same port, with the same files.
    bool restart(QString *why);

    int port() const { return m_port; }
    QString password() const { return QStringLiteral("srv-Secret7"); }
    // A folder the server may create database files in.
    QString dataFolder() const;

    // A port on 127.0.0.1 that nothing listens on right now.
    static int freePort();

private:
    bool launch(QString *why);

    QTemporaryDir m_root;
    QProcess m_server;
    int m_port = 0;
};
