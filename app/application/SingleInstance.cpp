/*
 * Keeps one instance per user with a lock file in the folder and a local socket beside it: start()
 * takes the lock and listens, and answer() serves each later start's request. When the lock is
 * held by someone else, start() sends that request through askRunningInstanceToShow() instead.
 * lock_ and server_ hold the lock and the listener for the object's life.
 */
#include "app/application/SingleInstance.h"

#include "platform/base/SystemLog.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <cstdlib>
#include <filesystem>

std::string SingleInstance::defaultFolder() {
    // An empty variable counts as unset; e.g. XDG_CONFIG_HOME=/x with no runtime folder gives
    // "/x/Tovrelle", and with nothing set and no HOME, "./.config/Tovrelle".
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/Tovrelle";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/Tovrelle";
}

SingleInstance::SingleInstance(std::string folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

std::string SingleInstance::socketPath() const {
    return folder_ + "/" + socketFileName;
}

SingleInstance::Result SingleInstance::start(std::function<void()> onAnotherStart) {
    std::error_code error;
    // The error here isn't checked; a folder that can't be made shows up when the lock file can't
    // be created below.
    std::filesystem::create_directories(folder_, error);
    auto lock = std::make_unique<QLockFile>(QString::fromStdString(folder_ + "/" + lockFileName));
    // A lock whose holder is gone is stale at once (QLockFile looks for its process).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        // Only LockFailedError means another process holds the lock; any other error (the file
        // can't be made) gives failed without asking anyone.
        if (lock->error() != QLockFile::LockFailedError) {
            platform::systemLogFormat("Tovrelle: can't create the lock file in '%s'",
                                      folder_.c_str());
            return Result::failed;
        }
        if (askRunningInstanceToShow(socketPath())) return Result::handedOver;
        platform::systemLog("Tovrelle: another instance is running but didn't answer");
        return Result::failed;
    }
    lock_ = std::move(lock);
    onAnotherStart_ = std::move(onAnotherStart);
    // A socket file left by a crashed instance would keep the name from being taken.
    QLocalServer::removeServer(QString::fromStdString(socketPath()));
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, [this] { answer(); });
    // A failed listen is logged but still answers first: the program runs, only later starts can't
    // reach it.
    if (!server_->listen(QString::fromStdString(socketPath())))
        platform::systemLogFormat("Tovrelle: can't listen on '%s': %s", socketPath().c_str(),
                                  server_->errorString().toStdString().c_str());
    return Result::first;
}

void SingleInstance::answer() {
    // Takes every waiting connection; each one deletes itself once the other side disconnects.
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        QObject::connect(connection, &QLocalSocket::disconnected, connection,
                         &QObject::deleteLater);
        QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection] {
            // Part of a line waits for the next readyRead; a full line other than "show" is closed
            // without an answer, and the asking side then returns false.
            if (!connection->canReadLine()) return;
            const QByteArray line = connection->readLine().trimmed();
            if (line == "show") {
                connection->write("ok\n");
                connection->flush();
                if (onAnotherStart_) onAnotherStart_();
            }
            connection->disconnectFromServer();
        });
    }
}

bool SingleInstance::askRunningInstanceToShow(const std::string& socketPath,
                                              int timeoutMilliseconds) {
    // One deadline covers connecting, writing and reading: with 5000 ms, a connection that took
    // 1000 ms leaves 4000 ms for the rest.
    QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    // A missing socket or a refused connection means nobody listens: no wait helps then.
    // Only a listener that takes the connection and never answers costs the whole deadline.
    socket.connectToServer(QString::fromStdString(socketPath));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        platform::systemLogFormat("Tovrelle: nobody listens on '%s': %s", socketPath.c_str(),
                                  socket.errorString().toStdString().c_str());
        return false;
    }
    socket.write("show\n");
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
    while (!socket.canReadLine())
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    return socket.readLine().trimmed() == "ok";
}
