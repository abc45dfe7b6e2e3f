#pragma once
// The command router: the one door from the page to the back end.
#include "shell/invoke.h"

namespace voxantra {

// Recognises the name among the commands of the table and answers through `respond`, exactly once: a call command
// before it returns, a task command from its task on the shared asynchronous run time. Answers false, and answers
// nothing, when the name is no command (the host then answers "Command {} not found"). restart_app ends the process
// instead of answering.
bool invoke_handler(App& app, Invocation invocation, Responder respond);

}  // namespace voxantra
