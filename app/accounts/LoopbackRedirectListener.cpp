#include "accounts/LoopbackRedirectListener.h"

#include "accounts/LoopbackRedirect.h"
#include "accounts/OAuthCodeContinuation.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// One accepted connection: reads its head, answers once, closes. Deletes itself.
class RedirectConnection : public QObject
{
public:
    RedirectConnection(QTcpSocket *socket, QString expectedState, std::shared_ptr<OAuthCodeContinuation> continuation,
                       std::chrono::milliseconds deadline, QObject *owner)
        : QObject(owner)
        , m_socket(socket)
        , m_expectedState(std::move(expectedState))
        , m_continuation(std::move(continuation))
    {
        m_socket->setParent(this);
        m_deadline.setSingleShot(true);
        m_deadline.setTimerType(Qt::CoarseTimer);
        connect(&m_deadline, &QTimer::timeout, this, [this] { drop(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [this] { peerFinished(); });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                drop();
        });
        m_deadline.start(deadline);
        readMore();
    }

private:
    void readMore()
    {
        if (m_done)
            return;
        while (m_socket->bytesAvailable() > 0) {
            m_buffer.append(m_socket->read(LoopbackRedirect::readChunkBytes));
            switch (LoopbackRedirect::headState(m_buffer)) {
            case LoopbackRedirect::HeadState::tooLarge:
                drop();
                return;
            case LoopbackRedirect::HeadState::complete:
                answer(QString::fromUtf8(m_buffer));
                return;
            case LoopbackRedirect::HeadState::incomplete:
                break;
            }
        }
    }

    void peerFinished()
    {
        readMore();
        if (!m_done)
            drop(); // the peer stopped sending before a whole head
    }

    void answer(const QString &head)
    {
        m_done = true;
        m_deadline.stop();
        QByteArray reply = LoopbackRedirect::badRequestResponse();
        if (const auto callback = LoopbackRedirect::parseRedirect(head, m_expectedState)) {
            if (m_continuation->finish(*callback))
                reply = LoopbackRedirect::completionResponse(*callback);
        }
        m_socket->write(reply);
        // Closes once the answer has been written out.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0)
                close();
        });
        if (m_socket->bytesToWrite() == 0)
            close();
        else
            m_deadline.start(std::chrono::seconds(5)); // a peer that never reads the answer
    }

    void drop()
    {
        m_done = true;
        m_deadline.stop();
        m_socket->abort();
        deleteLater();
    }

    void close()
    {
        m_deadline.stop();
        m_socket->disconnectFromHost();
        deleteLater();
    }

    QTcpSocket *m_socket;
    QString m_expectedState;
    std::shared_ptr<OAuthCodeContinuation> m_continuation;
    QTimer m_deadline;
    QByteArray m_buffer;
    bool m_done = false;
};

}

quint16 LoopbackRedirectListener::drawRandomPort()
{
    return quint16(49152 + QRandomGenerator::system()->bounded(16384));
}

std::unique_ptr<LoopbackRedirectListener> LoopbackRedirectListener::bind(Options options, QObject *connectionOwner)
{
    if (!options.drawPort)
        options.drawPort = &LoopbackRedirectListener::drawRandomPort;
    auto server = std::make_unique<QTcpServer>();
    bool listening = false;
    for (int attempt = 0; attempt < options.randomPortAttempts && !listening; ++attempt)
        listening = server->listen(QHostAddress(QHostAddress::LocalHost), options.drawPort());
    if (!listening)
        listening = server->listen(QHostAddress(QHostAddress::LocalHost), 0);
    if (!listening)
        return nullptr;
    return std::unique_ptr<LoopbackRedirectListener>(
        new LoopbackRedirectListener(server.release(), std::move(options), connectionOwner));
}

LoopbackRedirectListener::LoopbackRedirectListener(QTcpServer *server, Options options, QObject *connectionOwner)
    : m_server(server)
    , m_options(std::move(options))
    , m_connectionOwner(connectionOwner)
{
    m_server->setParent(this);
    m_server->pauseAccepting(); // nothing is accepted before serve()
}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    stop();
}

quint16 LoopbackRedirectListener::port() const
{
    return m_server->serverPort();
}

bool LoopbackRedirectListener::isListening() const
{
    return m_server->isListening();
}

void LoopbackRedirectListener::serve(QString expectedState, std::shared_ptr<OAuthCodeContinuation> continuation)
{
    m_expectedState = std::move(expectedState);
    m_continuation = std::move(continuation);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::acceptPending);
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (m_continuation)
            m_continuation->finish(std::nullopt);
    });
    m_server->resumeAccepting();
    acceptPending();
}

void LoopbackRedirectListener::acceptPending()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        QObject *owner = m_connectionOwner ? m_connectionOwner.data() : this;
        new RedirectConnection(socket, m_expectedState, m_continuation, m_options.requestDeadline, owner);
    }
}

void LoopbackRedirectListener::stop()
{
    if (!m_server->isListening())
        return;
    m_server->close();
}

#include "moc_LoopbackRedirectListener.cpp"
