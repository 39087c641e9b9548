#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace os {

// Starts program with the argument vector {program, args...}; no shell ever sees the texts.
// A program name without "/" is looked up on PATH. The child starts with every signal at its
// default action and nothing blocked, whatever this process ignores or blocks.
// Returns the child's id, or -1 with errno set when it could not be started (a failed exec included).
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& args);

// Waits until the child ends and returns its wait status; -1 when it is not our child.
int waitProcess(pid_t pid);

// Collects the child once it ends, on a thread of its own, so that it leaves no zombie behind.
// False when no thread could be started for it.
bool reapWhenDone(pid_t pid);

// Ends the process at once (SIGKILL). Refuses ids below 1, which would name process groups.
bool killProcess(pid_t pid);

pid_t currentProcessId();

}
