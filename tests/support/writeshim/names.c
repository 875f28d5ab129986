/* WRITESHIM_NAME_MAX=N: pathconf and fpathconf answer N for _PC_NAME_MAX, as on a file system of
 * shorter names than this machine's (which still takes longer ones: what a program makes of the
 * answer is what shows). */
#define _GNU_SOURCE
#include <unistd.h>

#include "shim.h"

static long NameMax(int name, long answer)
{
    const long max = Setting("WRITESHIM_NAME_MAX");
    return name == _PC_NAME_MAX && max > 0 ? max : answer;
}

long pathconf(const char* path, int name)
{
    return NameMax(name, ((long (*)(const char*, int))Next("pathconf"))(path, name));
}

long fpathconf(int fd, int name) { return NameMax(name, ((long (*)(int, int))Next("fpathconf"))(fd, name)); }
