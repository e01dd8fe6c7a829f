// port_mgr: a crash in its second thread, the port poller, while the main
// thread waits for it.
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>

struct port {
    unsigned state;
};

static struct port *ports[4];  // port 3 never set up

__attribute__((noinline)) static void port_state_update(unsigned n) {
    ports[n]->state = 1;  // the fault for n == 3
}

static void *port_poll(void *arg) {
    (void)arg;
    for (unsigned n = 0; n < 4; ++n) port_state_update(n);
    return NULL;
}

static struct port up[3];

int main(void) {
    for (unsigned n = 0; n < 3; ++n) ports[n] = &up[n];
    pthread_t poller;
    if (pthread_create(&poller, NULL, port_poll, NULL) != 0) return 1;
    (void)pthread_join(poller, NULL);
    puts("port_mgr: ports polled");
    return 0;
}
