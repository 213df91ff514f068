#include "link/serial_transport.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSerialPort>

#include <atomic>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The open port's descriptor, for ReleaseOpenPortExclusive.
std::atomic<int> OpenDescriptor{-1};

// QSerialPort reports a device that another program holds (EBUSY, a lock file) as a
// permission error too; only a device this user may not read and write counts as denied.
bool deviceRefusesUser(const QString &deviceName)
{
    const QString path = deviceName.startsWith(QLatin1Char('/')) ? deviceName : QStringLiteral("/dev/") + deviceName;
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

// The lock file QSerialPort keeps for the device ("LCK.." and the name below /dev with '/' as
// '_'), when it belongs to another account: such a file, even one a dead program left, may not
// be taken over, and the open fails as a permission error.
QString foreignLockOf(const QString &deviceName)
{
    QString name = deviceName;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *dir : {"/var/lock", "/run/lock"}) {
        const QFileInfo lock(QLatin1String(dir) + QLatin1String("/LCK..") + name);
        if (lock.exists() && lock.ownerId() != uint(::geteuid()))
            return lock.filePath();
    }
    return {};
}

}  // namespace

SerialTransport::SerialTransport(QObject *parent) : LinkTransport(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &LinkTransport::dataArrived);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

SerialTransport::~SerialTransport()
{
    close();
}

bool SerialTransport::open(const QString &deviceName)
{
    if (m_port->isOpen())
        m_port->close();
    m_port->setPortName(deviceName);
    m_lostReported = false;
    ++m_generation;
    m_lastError.clear();
    m_openDenied = false;
    m_heldByLock.clear();
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_lastError = m_port->errorString();
        m_openDenied = m_port->error() == QSerialPort::PermissionError && deviceRefusesUser(deviceName);
        if (m_port->error() == QSerialPort::PermissionError && !m_openDenied)
            m_heldByLock = foreignLockOf(deviceName);
        return false;
    }
    const bool ok = m_port->setBaudRate(QSerialPort::Baud9600) && m_port->setDataBits(QSerialPort::Data8)
        && m_port->setParity(QSerialPort::NoParity) && m_port->setStopBits(QSerialPort::OneStop)
        && m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        m_lastError = m_port->errorString();
        m_port->close();
        return false;
    }
    m_port->clear();
    OpenDescriptor = int(m_port->handle());
    return true;
}

void SerialTransport::close()
{
    if (m_port->isOpen()) {
        OpenDescriptor = -1;
        m_port->close();  // takes the exclusive mode off (TIOCNXCL) before the descriptor goes
    }
}

void ReleaseOpenPortExclusive() noexcept
{
    const int fd = OpenDescriptor.load();
    if (fd >= 0)
        ::ioctl(fd, TIOCNXCL);
}

bool SerialTransport::isOpen() const
{
    return m_port->isOpen();
}

bool SerialTransport::write(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return false;
    return m_port->write(bytes) == bytes.size();
}

QByteArray SerialTransport::readAll()
{
    return m_port->readAll();
}

QString SerialTransport::errorString() const
{
    return m_lastError.isEmpty() ? m_port->errorString() : m_lastError;
}

void SerialTransport::onError(int error)
{
    const auto e = QSerialPort::SerialPortError(error);
    if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError)
        return;
    m_lastError = m_port->errorString();
    // Errors while opening are answered by open() itself; only a device that
    // fails under an open port counts as lost. The port is closed from the event
    // loop (not inside the port's own notifier) so a hung-up device stops
    // signalling at once and cannot make the loop spin.
    const bool fatal = e == QSerialPort::ResourceError || e == QSerialPort::ReadError
        || e == QSerialPort::WriteError || e == QSerialPort::PermissionError
        || e == QSerialPort::DeviceNotFoundError;
    if (!fatal || !m_port->isOpen() || m_lostReported)
        return;
    m_lostReported = true;
    const QString reason = m_lastError;
    QMetaObject::invokeMethod(
        this,
        [this, reason, gen = m_generation] {
            if (gen != m_generation)
                return;  // reopened meanwhile: that loss belonged to the old device
            close();
            emit deviceLost(reason);
        },
        Qt::QueuedConnection);
}
