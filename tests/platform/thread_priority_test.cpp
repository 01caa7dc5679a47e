// The background thread's priority: after lowering, the thread runs in the
// idle class or at the highest nice value, and the thread that asked for it
// is the only one that changed.
#include "platform/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace korvan {
namespace {

struct Priority {
    int policy = -1;
    int nice = 0;
};

Priority OfThisThread() {
    Priority p;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &p.policy, &param);
    p.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    return p;
}

TEST(ThreadPriority, LoweringTakesOnlyTheCallingThreadDown) {
    const Priority before = OfThisThread();
    bool lowered = false;
    Priority inside;
    std::thread background([&] {
        lowered = LowerCurrentThreadPriority();
        inside = OfThisThread();
    });
    background.join();
    ASSERT_TRUE(lowered);
    EXPECT_TRUE(inside.policy == SCHED_IDLE || inside.nice == 19)
        << "policy " << inside.policy << ", nice " << inside.nice;
    const Priority after = OfThisThread();
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.nice, before.nice);
}

}  // namespace
}  // namespace korvan
