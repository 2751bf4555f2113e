// A fixed pool of threads for work whose items are independent: run(n, fn)
// calls fn(i, worker) once for each i below n, spread over the threads, and
// returns when every call has returned. worker (0 to threads - 1) names the
// thread, so that each can own its buffers; the calling thread is worker 0.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ZV_POOL {
  public:
    explicit ZV_POOL(int threads);
    ~ZV_POOL();
    ZV_POOL(const ZV_POOL&) = delete;
    ZV_POOL& operator=(const ZV_POOL&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    void run(size_t n, const std::function<void(size_t i, int worker)>& fn);
    // The same, the calling thread doing beside first while the others start
    // on the items: work that must stay on one thread, such as output that
    // keeps its order, and whose large buffers then stay in that thread's heap.
    void run(size_t n, const std::function<void(size_t i, int worker)>& fn,
             const std::function<void()>& beside);

  private:
    void work(int worker);
    void take(int worker);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(size_t, int)>* fn_ = nullptr;
    size_t next_ = 0, n_ = 0;
    unsigned round_ = 0;
    int busy_ = 0;
    bool stop_ = false;
};
