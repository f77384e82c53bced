#include "app/workers.hpp"

#include <QLoggingCategory>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

Q_LOGGING_CATEGORY(zantiv_workers, "zantiv.workers")

namespace zantiv {

namespace {
std::atomic<int> running{0};
}

bool start_worker(std::function<void()> work) {
    ++running;
    try {
        std::thread([work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& e) {
                qCWarning(zantiv_workers) << "worker ended by an exception:" << e.what();
            } catch (...) {
                qCWarning(zantiv_workers) << "worker ended by an unknown exception";
            }
            --running;
        }).detach();
    } catch (const std::system_error& e) {
        --running;
        qCWarning(zantiv_workers) << "cannot start a thread:" << e.what();
        return false;
    }
    return true;
}

int running_workers() {
    return running;
}

} // namespace zantiv
