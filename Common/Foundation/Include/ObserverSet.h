#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tavrelo {

// The observers of one object. Deliveries run outside the lock, so an
// observer may add or remove observers from inside its callback. Remove waits
// for a delivery to that observer running on another thread, so the caller may
// destroy the observer as soon as Remove returns.
template <typename T>
class ObserverSet {
public:
    ObserverSet() = default;
    ObserverSet(const ObserverSet&) = delete;
    ObserverSet& operator=(const ObserverSet&) = delete;

    // False when the observer was there already.
    bool Add(T* observer)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_observers.insert(observer).second;
    }

    // False when the observer was not there. nowEmpty, when given, tells
    // whether this removed the last observer.
    bool Remove(T* observer, bool* nowEmpty = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const bool removed = m_observers.erase(observer) != 0;
        if (nowEmpty != nullptr) {
            *nowEmpty = removed && m_observers.empty();
        }
        // Inside its own callback, the delivery that waits is this thread's.
        const std::thread::id self = std::this_thread::get_id();
        m_done.wait(lock, [&] {
            return std::none_of(m_deliveries.begin(), m_deliveries.end(),
                                [&](const Delivery& d) { return d.observer == observer && d.thread != self; });
        });
        return removed;
    }

    // Empties the set and hands back what it held, for an owner that keeps a
    // reference to each observer. Waits, as Remove does, for deliveries on
    // other threads.
    std::vector<T*> TakeAll()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        std::vector<T*> taken(m_observers.begin(), m_observers.end());
        m_observers.clear();
        const std::thread::id self = std::this_thread::get_id();
        m_done.wait(lock, [&] {
            return std::none_of(m_deliveries.begin(), m_deliveries.end(),
                                [&](const Delivery& d) { return d.thread != self; });
        });
        return taken;
    }

    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_observers.empty();
    }

    // Calls call(observer) for each observer, skipping one removed while
    // the others were called.
    template <typename Call>
    void ForEach(Call&& call)
    {
        std::vector<T*> snapshot;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            snapshot.assign(m_observers.begin(), m_observers.end());
        }
        for (T* observer : snapshot) {
            DeliveryScope scope(*this, observer);
            if (scope.Started()) {
                call(observer);
            }
        }
    }

private:
    struct Delivery {
        T* observer;
        std::thread::id thread;
    };

    // Registers one delivery while the observer is still present, and ends it
    // even when the callback throws.
    class DeliveryScope {
    public:
        DeliveryScope(ObserverSet& set, T* observer) : m_set(set), m_observer(observer)
        {
            std::lock_guard<std::mutex> lock(m_set.m_lock);
            if (m_set.m_observers.count(observer) != 0) {
                m_set.m_deliveries.push_back({observer, std::this_thread::get_id()});
                m_started = true;
            }
        }
        ~DeliveryScope()
        {
            if (!m_started) {
                return;
            }
            std::lock_guard<std::mutex> lock(m_set.m_lock);
            const std::thread::id self = std::this_thread::get_id();
            auto it = std::find_if(m_set.m_deliveries.begin(), m_set.m_deliveries.end(),
                                   [&](const Delivery& d) { return d.observer == m_observer && d.thread == self; });
            if (it != m_set.m_deliveries.end()) {
                m_set.m_deliveries.erase(it);
            }
            m_set.m_done.notify_all();
        }
        DeliveryScope(const DeliveryScope&) = delete;
        DeliveryScope& operator=(const DeliveryScope&) = delete;
        bool Started() const { return m_started; }

    private:
        ObserverSet& m_set;
        T* m_observer;
        bool m_started = false;
    };

    mutable std::mutex m_lock;
    std::condition_variable m_done;
    std::set<T*> m_observers;
    std::vector<Delivery> m_deliveries;
};

}  // namespace tavrelo
