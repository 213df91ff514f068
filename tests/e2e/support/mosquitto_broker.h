#pragma once
// A mosquitto broker of the test's own on 127.0.0.1 with a free port and a configuration file
// in a temporary folder, and a mosquitto_sub that records what the broker delivers. Nothing of
// the machine's own mosquitto service is used or changed.

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class MosquittoBroker {
public:
    struct Options {
        QString user;      // with a user, anonymous clients are refused
        QString password;
        bool tls = false;  // the listener speaks TLS with serverCert()
    };

    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts on port() (chosen once, kept across restarts); false with why set when it cannot.
    bool start(const Options &options, QString *why);
    bool restart(QString *why) { return start(m_options, why); }
    // SIGKILL: the broker vanishes without a goodbye.
    void kill();
    int port() const { return m_port; }

    // A self-signed certificate for 127.0.0.1 (the TLS listener's) and an unrelated CA, made
    // with openssl in the broker's folder; empty when openssl failed.
    QString serverCert() const { return m_root.filePath(QStringLiteral("server.pem")); }
    QString otherCa() const { return m_root.filePath(QStringLiteral("other-ca.pem")); }

    static int freePort();

private:
    bool makeCertificates(QString *why);

    QTemporaryDir m_root;
    QProcess m_broker;
    Options m_options;
    int m_port = 0;
    QString m_output;
};

// mosquitto_sub on every topic; the retained and live messages it has received.
class MqttSubscriber {
public:
    ~MqttSubscriber();
    // Subscribes to "#" on 127.0.0.1:port; true once the broker acknowledged.
    bool start(int port);
    void stop();

    struct Message {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };
    // Reads what arrived; call before looking at the lists (QTRY conditions do).
    void poll();
    QList<Message> messages;
    QHash<QString, QByteArray> last;  // by topic, the latest payload
    QStringList lines;                // as mosquitto_sub printed them

private:
    QProcess m_sub;
    QByteArray m_pending;
};

// mosquitto_pub of one message (kept by the broker with retain); true when it was delivered.
bool MqttPublish(int port, const QString &topic, const QByteArray &payload, bool retain = false);
