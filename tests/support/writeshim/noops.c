/* Calls that answer success and change nothing, as some servers and FUSE file systems answer what
 * they do not keep, so that only a look afterwards tells:
 *   WRITESHIM_CHOWN_NOOP=1        chown, lchown, fchown and fchownat answer 0 and give no owner
 *                                 or group
 *   WRITESHIM_SETXATTR_NOOP=1     setxattr, lsetxattr and fsetxattr answer 0 and set nothing
 *   WRITESHIM_REMOVEXATTR_NOOP=1  removexattr, lremovexattr and fremovexattr answer 0 and remove
 *                                 nothing
 * A failure that WRITESHIM_CHOWN_ERRNO or WRITESHIM_SETXATTR_ERRNO sets comes first. */
#include "shim.h"

int ChownIgnored(void) { return Setting("WRITESHIM_CHOWN_NOOP") != 0; }
int SetXattrIgnored(void) { return Setting("WRITESHIM_SETXATTR_NOOP") != 0; }
int RemoveXattrIgnored(void) { return Setting("WRITESHIM_REMOVEXATTR_NOOP") != 0; }
