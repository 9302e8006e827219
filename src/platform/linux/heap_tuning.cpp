#include "platform/linux/heap_tuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orbanel {

void tune_heap_for_repeated_reads() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
}

}  // namespace orbanel
