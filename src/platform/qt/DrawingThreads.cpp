#include "platform/qt/DrawingThreads.h"

#include <QSemaphore>
#include <QString>
#include <QThreadPool>
#include <QtGlobal>
#include <cerrno>
#include <cstring>

namespace vondrel::platform {

namespace {

// What the pool's thread starts said while they were made: a thread that
// could not be started is told only as Qt's warning, with the system's
// reason in it.
int g_startError = 0;
QtMessageHandler g_previousHandler = nullptr;

void NoteThreadStartFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("QThread::start: Thread creation error"))) {
        g_startError = message.contains(QString::fromUtf8(std::strerror(ENOMEM))) ? ENOMEM : EAGAIN;
        return;
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

bool StartDrawingThreads(int count, unsigned stackBytes) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(count);
    pool->setExpiryTimeout(-1);
    pool->setStackSize(stackBytes);
    // Each task holds its thread until all have been handed out, so that
    // every one is given a thread of its own: `count` threads started, each
    // start done (or failed) before start() returns. The semaphore outlives
    // the tasks, also one whose thread never started.
    static QSemaphore go;
    g_startError = 0;
    g_previousHandler = qInstallMessageHandler(NoteThreadStartFailure);
    for (int i = 0; i < count; ++i) pool->start([] { go.acquire(); });
    qInstallMessageHandler(g_previousHandler);
    go.release(count);
    if (g_startError == 0) return true;
    errno = g_startError;
    return false;
}

std::string NoDrawingThreadsMessage(int error) {
    return std::string("Vondrel cannot start: the program could not start its threads (") + std::strerror(error) +
           "). Close other programs and try again.";
}

}  // namespace vondrel::platform
