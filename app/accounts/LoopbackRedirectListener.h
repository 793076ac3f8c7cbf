#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class OAuthCodeContinuation;
class QTcpServer;

// The loopback HTTP listener of one browser sign-in. It binds 127.0.0.1 only
// (never another interface, never SO_REUSEPORT, so no other process can share the
// port) at a port drawn from 49152-65535, and when that port is taken it tries
// others, then any free port, instead of failing the sign-in.
//
// Each accepted connection reads one request head (at most 64 KiB, in 8 KiB
// pieces) and must finish it within `requestDeadline`, or it is closed without an
// answer. An acceptable redirect finishes the attempt's continuation and gets the
// completion page; everything else gets the 400 refusal, and the attempt goes on
// waiting. Stopping the listener stops new connections; those already accepted
// are still answered, each on its own, and then closed.
//
// Lives on the main thread; connections belong to `connectionOwner`, so they may
// outlive the listener.
class LoopbackRedirectListener : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        std::chrono::milliseconds requestDeadline{10000};
        // Random ports tried before the kernel is asked for any free one.
        int randomPortAttempts = 8;
        // Draws the next port to try; the default draws uniformly from 49152-65535.
        std::function<quint16()> drawPort;
    };

    // A listening listener, or nothing when not even a free port could be bound.
    static std::unique_ptr<LoopbackRedirectListener> bind(Options options, QObject *connectionOwner);
    ~LoopbackRedirectListener() override;

    quint16 port() const;
    bool isListening() const;

    // Starts serving connections for this attempt. A failure of the listener
    // finishes the continuation with nothing.
    void serve(QString expectedState, std::shared_ptr<OAuthCodeContinuation> continuation);
    // Stops accepting connections (idempotent).
    void stop();

    static quint16 drawRandomPort();

private:
    LoopbackRedirectListener(QTcpServer *server, Options options, QObject *connectionOwner);
    void acceptPending();

    QTcpServer *m_server;
    Options m_options;
    QPointer<QObject> m_connectionOwner;
    QString m_expectedState;
    std::shared_ptr<OAuthCodeContinuation> m_continuation;
};
