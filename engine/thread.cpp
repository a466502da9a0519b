#include "engine/thread.h"

#include <unistd.h>
#include <ctime>

#include "engine/sync.h"

namespace {
struct StartRecord {
    dbThread::Function function;
    void* argument;
};

void* threadBody(void* record) {
    StartRecord start = *static_cast<StartRecord*>(record);
    delete static_cast<StartRecord*>(record);
    start.function(start.argument);
    return nullptr;
}
}  // namespace

dbThread::~dbThread() {
    if (started) pthread_detach(thread);
}

void dbThread::start(Function function, void* argument) {
    dbSyncCheck(!started);
    auto* record = new StartRecord{function, argument};
    int rc = pthread_create(&thread, nullptr, threadBody, record);
    if (rc != 0) delete record;
    dbSyncCheck(rc == 0);
    started = true;
}

void dbThread::join() {
    if (!started) return;
    dbSyncCheck(pthread_join(thread, nullptr) == 0);
    started = false;
}

namespace {
// gettid is a system call and lock requests ask for the id on every call, so
// each thread keeps its own. A forked child's only thread is the one that
// forked and inherits its cached id, so the child forgets it at once.
thread_local uint32_t cachedThreadId = 0;
void forgetThreadIdInChild() { cachedThreadId = 0; }
const int threadIdForkHandler = pthread_atfork(nullptr, nullptr, forgetThreadIdInChild);
}  // namespace

uint32_t dbThreadId() {
    (void)threadIdForkHandler;
    if (cachedThreadId == 0) cachedThreadId = uint32_t(gettid());
    return cachedThreadId;
}

uint32_t dbTickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

int dbProcessorCount() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}
