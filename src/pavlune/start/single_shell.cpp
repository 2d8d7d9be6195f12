/*
 * Keeps one shell per session. take either claims the session lock or asks the lock's holder over
 * a local socket to raise its window, and retries until a deadline when nobody answers. After
 * listen, the holder answers each "front" line by calling the stored callback and replying
 * "shown". stopListening and endingNow close the server, so a later start waits for the lock
 * instead. A file-scope pointer to the instance constructed most recently lets endingNow reach it
 * without a reference.
 */
#include "pavlune/start/single_shell.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

namespace
{
Q_LOGGING_CATEGORY(lcSingle, "quorvel.shell.single")

const QByteArray frontRequest = "front\n";
const QByteArray frontAnswer = "shown\n";
// Long enough for a shell that is busy starting (its manifest fetch) to answer, and for an
// ending one to let go of the lock.
constexpr int handOverMs = 15000;

// Asks the holder to bring its window to the front; true when it said it did.
bool askHolder()
{
    QLocalSocket socket;
    socket.connectToServer(os::SessionLock::channelName(SingleShell::lockName));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(frontRequest);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QByteArray reply;
    QDeadlineTimer deadline(5000);
    // Reads until a newline arrives or five seconds pass in total, not per read; a partial or
    // different reply counts as no answer.
    while (!reply.contains('\n') && socket.waitForReadyRead(int(deadline.remainingTime())))
        reply += socket.readAll();
    return reply == frontAnswer;
}
} // namespace

const QString SingleShell::lockName = QStringLiteral("pavlune");

namespace
{
SingleShell *running = nullptr;
}

SingleShell::SingleShell(std::unique_ptr<os::SessionLock> lock) : m_lock(std::move(lock))
{
    running = this;
}

SingleShell::~SingleShell()
{
    if (running == this)
        running = nullptr;
}

void SingleShell::endingNow()
{
    if (running)
        running->stopListening();
}

std::unique_ptr<SingleShell> SingleShell::take()
{
    QDeadlineTimer deadline(handOverMs);
    bool told = false;
    // Each round tries the lock first, so a holder that has just ended is replaced at once; the
    // loop sleeps 200 ms between rounds and gives up after handOverMs.
    do {
        if (auto lock = os::SessionLock::tryTake(lockName))
            return std::unique_ptr<SingleShell>(new SingleShell(std::move(lock)));
        if (askHolder()) {
            qCInfo(lcSingle) << "a shell runs in this session already: its window was brought to the front";
            return nullptr;
        }
        if (!told) {
            told = true;
            qCInfo(lcSingle)
                << "the shell that holds the session's lock does not answer: waiting for it to end";
        }
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    qCWarning(lcSingle) << "the shell that holds the session's lock neither answers nor ends: not started";
    return nullptr;
}

void SingleShell::listen(std::function<void()> bringToFront)
{
    m_bringToFront = std::move(bringToFront);
    const QString name = os::SessionLock::channelName(lockName);
    // A socket file that a killed shell left behind: the lock says nobody listens on it.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    // Only the same user may connect to the channel.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name))
        qCWarning(lcSingle) << "cannot listen for later starts:" << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, &SingleShell::answer);
}

void SingleShell::stopListening()
{
    if (m_server)
        m_server->close();
}

void SingleShell::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            // A request that arrives after stopListening closed the server gets no answer, so the
            // asker keeps waiting for the lock.
            if (socket->readLine() == frontRequest && m_server->isListening()) {
                qCInfo(lcSingle) << "a second start: bringing the window to the front";
                m_bringToFront();
                socket->write(frontAnswer);
            }
            socket->disconnectFromServer();
        });
    }
}
