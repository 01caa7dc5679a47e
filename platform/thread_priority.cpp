#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvan {

bool LowerCurrentThreadPriority() {
    sched_param none{};
    none.sched_priority = 0;
    const bool idle = pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0;
    // On Linux a nice value belongs to the thread, named by its own id.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    const bool nice = ::setpriority(PRIO_PROCESS, self, 19) == 0;
    return idle || nice;
}

}  // namespace korvan
