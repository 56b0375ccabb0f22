#pragma once

#include "IRefCount.h"

#include <cstdint>

namespace tavrelo {

// Holds one reference to an object of interface T (which has IRefCount as a
// virtual base). Not thread-safe: one holder is used by one thread at a time.
template <class T>
class RefHolder {
public:
    RefHolder() = default;
    RefHolder(const RefHolder& other) : m_ptr(nullptr) { *this = other; }
    RefHolder(RefHolder&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    ~RefHolder() { Reset(); }

    // Takes over a reference the caller already owns (from a factory or a
    // getter) without adding one.
    void Attach(T* p)
    {
        T* old = m_ptr;
        m_ptr = p;
        if (old != nullptr) {
            AsRefCount(old)->Release();
        }
    }

    // Gives up the held reference; returns what Release returned (0 if empty).
    int32_t Reset()
    {
        if (m_ptr == nullptr) {
            return 0;
        }
        T* old = m_ptr;
        m_ptr = nullptr;
        return AsRefCount(old)->Release();
    }

    // Stores p with a reference of the holder's own. The new reference is
    // taken before the old one is released, so re-assigning the held object
    // never destroys it.
    RefHolder& operator=(T* p)
    {
        if (p != nullptr) {
            AsRefCount(p)->AddRef();
        }
        T* old = m_ptr;
        m_ptr = p;
        if (old != nullptr) {
            AsRefCount(old)->Release();
        }
        return *this;
    }

    RefHolder& operator=(const RefHolder& other) { return *this = other.m_ptr; }
    // Moves the reference over without counting.
    RefHolder& operator=(RefHolder&& other) noexcept
    {
        if (this != &other) {
            Attach(other.m_ptr);
            other.m_ptr = nullptr;
        }
        return *this;
    }

    T* Get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    static IRefCount* AsRefCount(T* p) { return static_cast<IRefCount*>(p); }

    T* m_ptr = nullptr;
};

}  // namespace tavrelo
