// fspf: a stack overflow by unbounded recursion over a path that loops, in
// the thread that computes the routes.  The thread's stack is mapped
// whole-page aligned with a size of its own, so the overflow faults at the
// same instruction in every run; in the main thread the stack's start moves
// by less than a page from run to run, and which instruction first touches
// the guard page (the call, the push or a local's store) with it.
#include <pthread.h>
#include <stdio.h>

static const unsigned next_hop[3] = {1, 2, 0};  // 0 -> 1 -> 2 -> 0 ...

__attribute__((noinline)) static unsigned spf_visit(unsigned node,
                                                    unsigned depth) {
    volatile unsigned cost[4] = {node, depth, 0, 0};
    // Never ends: the path loops, and every visit takes a frame.
    return spf_visit(next_hop[node], depth + 1) + cost[0];  // the fault
}

static void *spf_run(void *arg) {
    (void)arg;
    printf("fspf: %u\n", spf_visit(0, 0));
    return NULL;
}

int main(void) {
    pthread_attr_t attr;
    pthread_t spf;
    if (pthread_attr_init(&attr) != 0 ||
        pthread_attr_setstacksize(&attr, 8u << 20) != 0 ||
        pthread_create(&spf, &attr, spf_run, NULL) != 0)
        return 1;
    (void)pthread_join(spf, NULL);
    return 0;
}
