#pragma once
// Asks a Yes/No question or shows a message on the UI thread from a worker
// thread, and waits.

#include <stop_token>
#include <string>

#include "shell/platform/dialogs.h"
#include "shell/platform/window_shell.h"

namespace tw::shell {

// True for Yes. False for No, or when `stop` is requested before the answer; a
// question still queued then is never shown.
bool ask_yes_no_on_ui(WindowShell& shell, Dialogs& dialogs, const std::string& title,
                      const std::string& message, std::stop_token stop);

// Returns once the message was closed, or when `stop` is requested first.
void tell_on_ui(WindowShell& shell, Dialogs& dialogs, const std::string& title,
                const std::string& message, std::stop_token stop);

}  // namespace tw::shell
