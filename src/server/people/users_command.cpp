/*
 * Runs the `users` subcommand against the database in the given data folder. run_users_command
 * checks the verb and the argument count for list before touching the disk. It then creates the
 * folder, opens the database and hands off to add, list or remove, which write to out or err. Exit
 * status is 0 on success, 2 on a usage error, and 1 on failure or on any exception.
 */
#include "server/people/users_command.h"

#include "common/app_paths.h"
#include "common/time_util.h"
#include "server/people/user_store.h"
#include "server/storage/database.h"
#include "server/storage/database_file.h"

namespace tw {
namespace {

constexpr const char* kUsersUsage =
    "Usage: tokenwarden-server users add NAME --role viewer|editor|admin\n"
    "       tokenwarden-server users list\n"
    "       tokenwarden-server users remove NAME\n"
    "\n"
    "People who may use the service, each with an access token of their own sent in\n"
    "the x-tokenwarden-token header. A viewer reads figures, reports, live activity,\n"
    "guards and trips; an editor also switches models, saves workflows, edits prices,\n"
    "custom models and guard rules and undoes trips; an admin also manages\n"
    "connections, report settings and people. Acts on DASHBOARD_DATA_DIR.\n";

// Exit status for wrong arguments, kept apart from 1, which marks a failed action.
constexpr int kUsageError = 2;

int usage_error(std::ostream& err, const std::string& problem) {
  // The problem comes first, followed by the full usage text, both on the error stream.
  err << "tokenwarden-server users: " << problem << "\n" << kUsersUsage;
  return kUsageError;
}

int add(UserStore& users, const std::vector<std::string>& args, std::ostream& out,
        std::ostream& err) {
  // args still holds the verb, so "add NAME --role ROLE" is exactly four words, with args[0] being
  // "add".
  if (args.size() != 4 || args[2] != "--role")
    return usage_error(err, "add needs NAME --role ROLE");
  const auto role = role_from_name(args[3]);
  if (!role) return usage_error(err, "the role must be viewer, editor or admin");
  // A bad or taken name throws a DomainError here; run_users_command catches it, prints it and
  // returns 1.
  const AddedPerson added = users.add(args[1], *role);
  out << "Added " << added.person.name << " (" << role_name(*role) << ").\n"
      << "Access token, shown this once only:\n"
      << added.token << "\n";
  return 0;
}

int list(UserStore& users, std::ostream& out) {
  const auto people = users.all();
  if (people.empty()) {
    // An empty store is not an error and still exits with 0.
    out << "No people yet: the service asks for TOKENWARDEN_TOKEN alone, if set.\n";
    return 0;
  }
  out << "NAME\tROLE\tCREATED\n";
  for (const Person& person : people) {
    out << person.name << "\t" << role_name(person.role) << "\t"
        << format_iso8601_ms(person.created_at) << "\n";
  }
  return 0;
}

int remove(UserStore& users, const std::vector<std::string>& args, std::ostream& out,
           std::ostream& err) {
  if (args.size() != 2) return usage_error(err, "remove needs NAME");
  // An unknown name is a failed action, giving exit 1, not a usage error.
  if (!users.remove(args[1])) {
    err << "tokenwarden-server users: nobody is named " << args[1] << ".\n";
    return 1;
  }
  out << "Removed " << args[1] << ": their token no longer opens the service.\n";
  return 0;
}

}  // namespace

int run_users_command(const std::vector<std::string>& args, const std::filesystem::path& data_dir,
                      std::ostream& out, std::ostream& err) {
  // Verb checks come before the folder is created, so a mistyped command leaves the disk
  // untouched.
  if (args.empty()) return usage_error(err, "say add, list or remove");
  if (args[0] == "--help" || args[0] == "-h") {
    out << kUsersUsage;
    return 0;
  }
  if (args[0] != "add" && args[0] != "list" && args[0] != "remove") {
    return usage_error(err, "unknown command " + args[0]);
  }
  if (args[0] == "list" && args.size() != 1) return usage_error(err, "list takes no arguments");
  try {
    // The folder is created when missing, so add works on a fresh data directory.
    create_private_folder(data_dir);
    Database db(data_dir / kDatabaseFileName);
    UserStore users(db);
    if (args[0] == "add") return add(users, args, out, err);
    if (args[0] == "list") return list(users, out);
    return remove(users, args, out, err);
  } catch (const std::exception& e) {
    err << "tokenwarden-server users: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tw
