// port_mgr: a crash in its second thread, the port poller, while the main
// thread waits for it (the poller starts once the main thread is about to
// join it, so that the main thread is never caught inside the thread's
// creation).
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdio.h>

struct port {
    unsigned state;
};

static struct port *ports[4];  // port 3 never set up

__attribute__((noinline)) static void port_state_update(unsigned n) {
    ports[n]->state = 1;  // the fault for n == 3
}

static atomic_int joining;

static void *port_poll(void *arg) {
    (void)arg;
    while (!atomic_load(&joining)) sched_yield();
    for (unsigned n = 0; n < 4; ++n) port_state_update(n);
    return NULL;
}

static struct port up[3];

int main(void) {
    for (unsigned n = 0; n < 3; ++n) ports[n] = &up[n];
    pthread_t poller;
    if (pthread_create(&poller, NULL, port_poll, NULL) != 0) return 1;
    atomic_store(&joining, 1);
    (void)pthread_join(poller, NULL);
    puts("port_mgr: ports polled");
    return 0;
}
