/* Win32-style auto-reset events as eventfd descriptors, shared in C with the fake driver runtimes.
   A handle is the descriptor plus one, so that a null handle means none. */
#ifndef QUILLMARSH_PLATFORM_COMPLETION_EVENT_H
#define QUILLMARSH_PLATFORM_COMPLETION_EVENT_H

#include <stdint.h>
#include <unistd.h>

static inline int quillmarsh_event_fd(void* event) { return (int)((intptr_t)event - 1); }

/* SetEvent: wakes one wait; the wait's read resets the event. Returns 0 on success. */
static inline int quillmarsh_set_event(void* event) {
    uint64_t one = 1;
    return write(quillmarsh_event_fd(event), &one, sizeof one) == (ssize_t)sizeof one ? 0 : -1;
}

#endif
