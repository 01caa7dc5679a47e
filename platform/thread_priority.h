// Thread priorities: a thread that plays in the background asks for the
// lowest the system gives, so that the user-interface thread always wins.
#pragma once

namespace korvan {

// Lowers the calling thread to the lowest priority it may have (the idle
// scheduling class where allowed, else the highest nice value). True when the
// system took it.
bool LowerCurrentThreadPriority();

}  // namespace korvan
