/*
 * Tests whether count more threads can exist at once by starting them for real with 64 KiB stacks.
 * Each one waits at a shared gate, so all of them are alive together. Once every start has been
 * tried, the gate is opened and all the threads that started are joined.
 */
#include "platform/ThreadRoom.h"

#include <pthread.h>

#include <cerrno>
#include <vector>

namespace vondrel::platform {

namespace {

// Each trial thread holds its place until every one has been started.
struct Gate {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t opened = PTHREAD_COND_INITIALIZER;
    bool open = false;
};

void* WaitAtGate(void* arg) {
    auto* gate = static_cast<Gate*>(arg);
    pthread_mutex_lock(&gate->mutex);
    while (!gate->open) pthread_cond_wait(&gate->opened, &gate->mutex);
    pthread_mutex_unlock(&gate->mutex);
    return nullptr;
}

}  // namespace

bool RoomForThreads(int count) {
    Gate gate;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    std::vector<pthread_t> started;
    int error = 0;
    // The loop stops at the first failure; the threads already started are still released and
    // joined below.
    for (int i = 0; i < count && error == 0; ++i) {
        pthread_t t{};
        error = pthread_create(&t, &attr, WaitAtGate, &gate);
        if (error == 0) started.push_back(t);
    }
    pthread_attr_destroy(&attr);
    pthread_mutex_lock(&gate.mutex);
    gate.open = true;
    pthread_cond_broadcast(&gate.opened);
    pthread_mutex_unlock(&gate.mutex);
    for (const pthread_t t : started) pthread_join(t, nullptr);
    if (error == 0) return true;
    // pthread_create returns its error instead of setting errno, so it is copied into errno here.
    errno = error;
    return false;
}

}  // namespace vondrel::platform
