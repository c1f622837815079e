// One instance per user: the first start takes the lock and listens; a later one hands over
// (the first one's window comes up) and learns it should end; a lock left by a process that
// is gone doesn't keep the next start out.
#include "app/application/SingleInstance.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QSysInfo>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Runs Qt's events until the answer is ready (the first instance answers on this thread).
bool answerOf(std::future<bool>& answer) {
    QDeadlineTimer deadline(20000);
    while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return answer.get();
}

TEST(SingleInstanceTest, ALaterStartHandsOverToTheRunningInstance) {
    ScratchFolder folder;
    SingleInstance first(folder.path());
    int shown = 0;
    ASSERT_EQ(first.start([&] { ++shown; }), SingleInstance::Result::first);

    auto answer = std::async(std::launch::async, [path = first.socketPath()] {
        return SingleInstance::askRunningInstanceToShow(path);
    });
    EXPECT_TRUE(answerOf(answer));
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstanceTest, ALockOfAProcessThatIsGoneIsTakenOver) {
    ScratchFolder folder;
    // A lock file of this machine naming a process id that no process has.
    QFile lockFile(QString::fromStdString(folder.path() + "/" + SingleInstance::lockFileName));
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.write("2147483646\ntovrelle\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lockFile.close();

    SingleInstance next(folder.path());
    EXPECT_EQ(next.start({}), SingleInstance::Result::first);
}

// Nobody listening is known at once, and said in the log: no socket file, or one left by a
// process that is gone (the connection is refused).
TEST(SingleInstanceTest, WithNobodyListeningTheRequestFailsAtOnce) {
    struct Case {
        const char* name;
        bool leaveASocketFile;
    };
    for (const Case& c : {Case{"no socket", false}, Case{"a refusing socket", true}}) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = folder / "tovrelle.socket";
        if (c.leaveASocketFile) {
            // Bound and closed without listening: the file stays, connections are refused.
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(path.size(), sizeof(address.sun_path));
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            close(fd);
            ASSERT_TRUE(std::filesystem::exists(path));
        }
        LogCapture log;
        EXPECT_FALSE(SingleInstance::askRunningInstanceToShow(path));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("nobody listens on '" + path + "'"), std::string::npos) << lines[0];
    }
}

// A listener that takes the connection and never answers costs the whole timeout, then the
// request fails.
TEST(SingleInstanceTest, AListenerThatNeverAnswersFailsTheRequestAtItsTimeout) {
    ScratchFolder folder;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(QString::fromStdString(folder / "tovrelle.socket")));
    LogCapture log;
    EXPECT_FALSE(SingleInstance::askRunningInstanceToShow(folder / "tovrelle.socket", 200));
    EXPECT_TRUE(log.lines().empty()) << "the connection was taken, so someone listens";
}

} // namespace
