#pragma once
// The objects that an export hands out as untyped pointers (loops, pushes),
// kept so that a null, stale or foreign pointer given back is refused instead
// of followed, as device handles and channel blocks are.

#include <mutex>
#include <set>

template <typename T>
class LiveObjects {
public:
    T* Add(T* object)
    {
        if (object) {
            std::lock_guard<std::mutex> g(lock_);
            live_.insert(object);
        }
        return object;
    }
    // True when it was live (and is no longer).
    bool Remove(const void* object)
    {
        std::lock_guard<std::mutex> g(lock_);
        return live_.erase(static_cast<T*>(const_cast<void*>(object))) > 0;
    }
    // The object, or null when `object` is not a live one.
    T* Find(const void* object) const
    {
        std::lock_guard<std::mutex> g(lock_);
        T* t = static_cast<T*>(const_cast<void*>(object));
        return live_.count(t) ? t : nullptr;
    }

private:
    mutable std::mutex lock_;
    std::set<T*> live_;
};
