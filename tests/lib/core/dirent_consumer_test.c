/* filename_select from a C consumer, built twice: with the package's
 * large-file interfaces, and with the host's defaults (DEFAULT_DIRENT: the
 * package's definitions undone before any header), as a consumer that
 * never asked for them.  Either way the filter reads the consumer's own
 * struct dirent, from its readdir and as its scandir's filter, and answers
 * as the library's own listing does.  Runs in the sandbox
 * (scripts/sandbox.sh), in a folder of its fresh /tmp. */
#ifdef DEFAULT_DIRENT
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#endif
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sysmgrcmi.h"
#include "sysmgrsim.h"

static int failures;

static void check(int ok, const char *what, const char *name) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s: %s\n", what, name);
        ++failures;
    }
}

/* The names of the core directory and whether the filter accepts each
 * once a GET of module 1's "zone" has set its patterns ("zone", "0x1"). */
static const struct {
    const char *name;
    int accepted;
} names[] = {
    {"core_0x102_zone_log.2201.tar.gz", 1},
    {"core_0x102_zone_log.2250.tar.gz", 1},
    {"c_0x1_zone.tar.gz", 1},
    {"core_0x102_zone_log.2260.tar.gz.done", 0},
    {"core_0x202_zone_log.2270.tar.gz", 0},
    {"core_0x102_fspf_log.2280.tar.gz", 0},
    {"core0x102zone.tar.gz", 0},
    {"core_0x102_zone_log.2290.tgz", 0},
};
#define NAME_COUNT (sizeof names / sizeof names[0])

static int expected_of(const char *name) {
    size_t i;
    for (i = 0; i < NAME_COUNT; ++i)
        if (strcmp(names[i].name, name) == 0) return names[i].accepted;
    return -1;
}

int main(void) {
    char dir[] = "/tmp/dirent-consumer-XXXXXX";
    char path[512];
    size_t i;
    int accepted = 0, seen = 0, count;
    DIR *stream;
    struct dirent *e, **list = NULL;
    sysmgrcmi_core_entry core;

    if (mkdtemp(dir) == NULL) return perror("mkdtemp"), 1;
    for (i = 0; i < NAME_COUNT; ++i) {
        int fd;
        snprintf(path, sizeof path, "%s/%s", dir, names[i].name);
        fd = open(path, O_CREAT | O_WRONLY, 0644);
        if (fd < 0) return perror(path), 1;
        close(fd);
        accepted += names[i].accepted;
    }
    printf("struct dirent: %u bytes, d_name at %u\n",
           (unsigned)sizeof(struct dirent),
           (unsigned)offsetof(struct dirent, d_name));

    /* The library's own listing sets the patterns: module 1 is entity
     * index 22 on the simulated switch. */
    sim_set_directory(6, dir);
    memset(&core, 0, sizeof core);
    check(sysmgrcmi_get_core_entry(1, 22, "zone", 3, SYSMGRCMI_CORE_GET,
                                   &core) == 0 &&
              core.pid == 2250,
          "the library's listing", "GET zone 3");

    stream = opendir(dir);
    if (stream == NULL) return perror(dir), 1;
    errno = 0;
    while ((e = readdir(stream)) != NULL) {
        int expected = expected_of(e->d_name);
        if (expected < 0) continue; /* . and .. */
        ++seen;
        check(filename_select(e) == expected, "readdir entry", e->d_name);
    }
    check(errno == 0, "readdir", strerror(errno));
    closedir(stream);
    check(seen == (int)NAME_COUNT, "readdir saw every name", dir);

    count = scandir(dir, &list, filename_select, alphasort);
    check(count == accepted, "scandir's count", dir);
    for (i = 0; count > 0 && i < (size_t)count; ++i) {
        check(expected_of(list[i]->d_name) == 1, "scandir kept",
              list[i]->d_name);
        free(list[i]);
    }
    free(list);

    for (i = 0; i < NAME_COUNT; ++i) {
        snprintf(path, sizeof path, "%s/%s", dir, names[i].name);
        unlink(path);
    }
    rmdir(dir);
    return failures == 0 ? 0 : 1;
}
