#pragma once

#include "layers/os/session_lock.h"

#include <QObject>
#include <functional>
#include <memory>

class QLocalServer;

// One shell per user session. The first start holds the session's lock and listens; a later
// start asks it to bring its window to the front and ends without a window of its own.
class SingleShell : public QObject
{
    Q_OBJECT
public:
    // This start's lock, or nullptr when a running shell took the hand-over. A shell that holds
    // the lock but is ending (the old self of a restart, a shell on its way out) answers no
    // hand-over: the start then waits for the lock, a few seconds at most.
    static std::unique_ptr<SingleShell> take();
    ~SingleShell() override;

    // From now on a later start's request calls bringToFront on the window thread.
    void listen(std::function<void()> bringToFront);
    // Answers no more requests: the shell is ending, a start now waits for its lock instead.
    void stopListening();
    // The same for the running shell's instance, if any: before it starts its own restart.
    static void endingNow();

    static const QString lockName;

private:
    explicit SingleShell(std::unique_ptr<os::SessionLock> lock);
    void answer();

    std::unique_ptr<os::SessionLock> m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_bringToFront;
};
