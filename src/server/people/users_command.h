#pragma once
// `tokenwarden-server users add NAME --role viewer|editor|admin`, `users list`
// and `users remove NAME`: the people of the service whose data folder is
// given, managed from its machine while it runs or not.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tw {

// `args` are the words after "users". Returns the process's exit status.
int run_users_command(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
                      std::ostream& out, std::ostream& err);

}  // namespace tw
