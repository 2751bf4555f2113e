#include "zv_pool.h"

ZV_POOL::ZV_POOL(int threads) {
    for (int w = 1; w < threads; ++w) {
        workers_.emplace_back([this, w] { work(w); });
    }
}

ZV_POOL::~ZV_POOL() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) {
        t.join();
    }
}

// Items one at a time off the shared counter: a few large plots do not hold
// up a thread while the others wait.
void ZV_POOL::take(int worker) {
    for (;;) {
        size_t i = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= n_) {
                return;
            }
            i = next_++;
        }
        (*fn_)(i, worker);
    }
}

void ZV_POOL::work(int worker) {
    unsigned seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) {
                return;
            }
            seen = round_;
            ++busy_;
        }
        take(worker);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        done_.notify_all();
    }
}

void ZV_POOL::run(size_t n, const std::function<void(size_t, int)>& fn) {
    run(n, fn, {});
}

void ZV_POOL::run(size_t n, const std::function<void(size_t, int)>& fn,
                  const std::function<void()>& beside) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        fn_ = &fn;
        next_ = 0;
        n_ = n;
        ++round_;
    }
    start_.notify_all();
    if (beside) {
        beside();
    }
    take(0);
    std::unique_lock<std::mutex> lock(mutex_);
    // Every item handed out has finished once no worker is inside a round.
    done_.wait(lock, [&] { return busy_ == 0 && next_ >= n_; });
    fn_ = nullptr;
}
