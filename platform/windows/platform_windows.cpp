// The Windows build takes the whole platform from the system libraries; this
// translation unit only checks that the platform header compiles on its own.
#include "platform/platform.h"
