#pragma once

#include <atomic>
#include <cstdint>

namespace tavrelo {

// Enforces a rule that a function runs on one thread only. The checker
// belongs to the first thread that checks it (or that binds it); a check on
// any other thread aborts a debug build and, in a release build, logs the
// offence and answers false so that the caller can refuse the call.
class ThreadChecker {
public:
    ThreadChecker() = default;
    ThreadChecker(const ThreadChecker&) = delete;
    ThreadChecker& operator=(const ThreadChecker&) = delete;

    // The calling thread becomes the owner.
    void Bind();
    // No owner until the next check or Bind (a thread that is restarted, a
    // teardown that runs once the owner has ended).
    void Detach();
    // True on the owner; an unowned checker becomes the caller's.
    bool IsCurrent();
    // IsCurrent, with a miss reported as above. Use THREAD_CHECK.
    bool Check(const char* file, int32_t line, const char* function);

private:
    std::atomic<uint32_t> m_owner{0};  // kernel thread id; 0 while unowned
};

}  // namespace tavrelo

// True on the checker's thread; elsewhere aborts (debug) or logs and is false.
#define THREAD_CHECK(checker) (checker).Check(__FILE__, __LINE__, __PRETTY_FUNCTION__)
