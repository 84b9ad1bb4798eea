// An elastic thread pool: a job never waits for a busy thread while the pool is below its cap, so
// jobs that block for a long time (engine calls, renders, batch jobs) cannot starve short ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovra {

class TaskPool {
public:
    // Threads are started on demand, up to `max_threads`, and kept until the pool is destroyed.
    explicit TaskPool(std::size_t max_threads);
    // Runs every job already submitted, then joins the threads.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a job. A job that throws is dropped (callers wrap their own error handling). Throws
    // std::system_error, without queueing the job, when no thread exists and none can be started.
    void submit(std::function<void()> job);

    // Blocks until no job is queued or running.
    void wait_idle();

    std::size_t thread_count();

private:
    void worker();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable work_cv_;
    std::condition_variable idle_cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t waiting_ = 0;  // threads waiting for a job
    std::size_t running_ = 0;  // jobs being run
    bool stopping_ = false;
};

}  // namespace ovra
