#include "bench/executor_probe.h"

#include <atomic>
#include <stdexcept>

#include "engine/database.h"

namespace {

std::atomic<bool> standInCalled{false};

}  // namespace

namespace executorProbe {

bool missing() { return standInCalled.load(); }

}  // namespace executorProbe

__attribute__((weak)) void dbDatabase::selectByQuery(dbAnyCursor&, dbQuery&) {
    standInCalled = true;
    throw std::runtime_error("the query executor is not built yet");
}
