/*
 * Returns free heap memory held by the C allocator to the system.
 */
#include <malloc.h>

#include "platform/Process.h"

namespace platform {

void ReleaseFreeMemory() {
    malloc_trim(0);
}

}  // namespace platform
