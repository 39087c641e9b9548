#include "framework/platform/desktop.h"

#include "framework/platform/process.h"

namespace os {

bool openWithDesktop(const std::string& target)
{
    const pid_t pid = spawnProcess("xdg-open", { target });
    if (pid < 0)
        return false;
    // Without a reaper the opener stays a zombie until we exit; it was started all the same.
    reapWhenDone(pid);
    return true;
}

}
