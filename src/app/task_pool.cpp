#include "task_pool.hpp"

#include <system_error>

namespace ovra {

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void TaskPool::submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (waiting_ < jobs_.size() + 1 && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { worker(); });
        } catch (const std::system_error&) {
            // Out of threads: a busy thread takes the job later; with none at all it would never run.
            if (threads_.empty()) throw;
        }
    }
    jobs_.push_back(std::move(job));
    work_cv_.notify_one();
}

void TaskPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_cv_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

std::size_t TaskPool::thread_count() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void TaskPool::worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        work_cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --waiting_;
        if (jobs_.empty()) return;  // stopping, nothing left
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        job = nullptr;  // release captures outside the lock
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0) idle_cv_.notify_all();
    }
}

}  // namespace ovra
