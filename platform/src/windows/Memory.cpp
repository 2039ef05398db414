/*
 * Gives the C runtime heap's unused memory back to the system through _heapmin.
 */
#include <malloc.h>

#include "platform/Process.h"

namespace platform {

void ReleaseFreeMemory() {
    _heapmin();
}

}  // namespace platform
