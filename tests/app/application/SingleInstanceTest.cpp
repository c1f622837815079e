// One instance per user: the first start takes the lock and listens; a later one hands over
// (the first one's window comes up) and learns it should end; a lock left by a process that
// is gone doesn't keep the next start out.
#include "app/application/SingleInstance.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/support/ScratchFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSysInfo>
#include <future>
#include <gtest/gtest.h>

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

TEST(SingleInstanceTest, WithoutAnAnswerTheRequestFails) {
    ScratchFolder folder;
    EXPECT_FALSE(SingleInstance::askRunningInstanceToShow(folder.path() + "/nobody.socket"));
}

} // namespace
