#include "cli/commands.h"

#include <charconv>
#include <ctime>
#include <iostream>

#include "accounts/names.h"
#include "accounts/password.h"
#include "api/sync_api.h"
#include "cli/args.h"
#include "cli/password_input.h"
#include "store/open_store.h"

namespace orvalen::sync::cli {
namespace {

constexpr const char* kMainHelp = R"(orvalen-sync: the Orvalen account and sync service

Usage:
  orvalen-sync serve [options]              run the service
  orvalen-sync user add NAME                create an account
  orvalen-sync user passwd NAME             change an account's password
  orvalen-sync user remove NAME             delete an account and its records
  orvalen-sync user list                    list the accounts
  orvalen-sync versions NAME                list the stored versions of a record
  orvalen-sync restore NAME VERSION         make an old version current again

Every subcommand takes --db PATH-or-postgresql-URL (default: the data
folder's sync.db) and --help.
)";

constexpr const char* kUserHelp = R"(Usage:
  orvalen-sync user add NAME [--password-stdin] [--db DB]
  orvalen-sync user passwd NAME [--password-stdin] [--db DB]
  orvalen-sync user remove NAME [--db DB]
  orvalen-sync user list [--db DB]

The password is read from the terminal (asked twice, not shown), or with
--password-stdin from the first line of standard input. Passwords are kept
only as Argon2id hashes. Changing a password or removing an account ends all
of its sessions; removing an account also deletes its stored versions.

  --db DB   SQLite file path, or postgresql://user:password@host/dbname
)";

constexpr const char* kVersionsHelp = R"(Usage: orvalen-sync versions NAME [--db DB]

Lists the stored versions of NAME's record, newest (current) first: version
number, time saved (UTC) and size.
)";

constexpr const char* kRestoreHelp = R"(Usage: orvalen-sync restore NAME VERSION [--db DB] [--keep-versions N]

Makes VERSION of NAME's record current again by storing it as a new version;
nothing is overwritten. The next pull of any device receives it.
)";

std::string utc_time(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

int fail(const std::string& message) {
  std::cerr << "orvalen-sync: " << message << '\n';
  return 1;
}

int user_command(const std::vector<std::string>& argv) {
  std::string error;
  auto args = parse(argv, {{"--db"}, {"--password-stdin"}}, error);
  if (!args) return usage_error(error, kUserHelp);
  if (args->flag("--help")) {
    std::cout << kUserHelp;
    return 0;
  }
  const auto& w = args->words;
  const std::string action = w.empty() ? "" : w[0];
  const bool needs_name = action == "add" || action == "passwd" || action == "remove";
  if (!(needs_name && w.size() == 2) && !(action == "list" && w.size() == 1))
    return usage_error(w.empty() ? "user needs an action" : "wrong arguments for user " + action, kUserHelp);

  auto store = store::open_store(resolve_db(args->value("--db")), 1);
  if (action == "list") {
    for (const auto& name : store->list_users()) std::cout << name << '\n';
    return 0;
  }
  const std::string& name = w[1];
  if (action == "remove") {
    if (!store->remove_user(name)) return fail("no account named " + name);
    std::cerr << "removed " << name << " with its sessions and versions\n";
    return 0;
  }
  if (action == "add") {
    if (auto problem = accounts::name_problem(name); !problem.empty()) return fail(problem);
    if (store->find_user(name)) return fail("an account named " + name + " exists already");
  } else if (!store->find_user(name)) {
    return fail("no account named " + name);
  }
  auto password = read_new_password(args->flag("--password-stdin"), error);
  if (!password) return fail(error);
  if (auto problem = accounts::password_problem(*password); !problem.empty()) return fail(problem);
  accounts::PasswordHasher hasher(accounts::HashCost::interactive());
  const std::string hash = hasher.hash(*password);
  if (action == "add") {
    if (!store->add_user(name, hash, api::system_seconds())) return fail("an account named " + name + " exists already");
    std::cerr << "added " << name << '\n';
  } else {
    if (!store->set_password(name, hash)) return fail("no account named " + name);
    std::cerr << "changed the password of " << name << "; its sessions have ended\n";
  }
  return 0;
}

int versions_command(const std::vector<std::string>& argv) {
  std::string error;
  auto args = parse(argv, {{"--db"}, {}}, error);
  if (!args) return usage_error(error, kVersionsHelp);
  if (args->flag("--help")) {
    std::cout << kVersionsHelp;
    return 0;
  }
  if (args->words.size() != 1) return usage_error("versions needs one account name", kVersionsHelp);
  auto store = store::open_store(resolve_db(args->value("--db")), 1);
  auto user = store->find_user(args->words[0]);
  if (!user) return fail("no account named " + args->words[0]);
  auto list = store->versions(user->id);
  if (list.empty()) {
    std::cerr << user->name << " has never pushed a record\n";
    return 0;
  }
  std::cout << "VERSION  SAVED (UTC)          BYTES\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%7lld  %s  %lld%s\n", static_cast<long long>(list[i].number),
                  utc_time(list[i].created_at).c_str(), static_cast<long long>(list[i].size), i == 0 ? "  (current)" : "");
    std::cout << line;
  }
  return 0;
}

int restore_command(const std::vector<std::string>& argv) {
  std::string error;
  auto args = parse(argv, {{"--db", "--keep-versions"}, {}}, error);
  if (!args) return usage_error(error, kRestoreHelp);
  if (args->flag("--help")) {
    std::cout << kRestoreHelp;
    return 0;
  }
  long long number = 0, keep = kDefaultKeepVersions;
  if (args->words.size() != 2 || !parse_count(args->words[1], 1, INT64_MAX, number))
    return usage_error("restore needs an account name and a version number", kRestoreHelp);
  if (auto k = args->value("--keep-versions"); k && !parse_count(*k, 1, 100000, keep))
    return usage_error("--keep-versions must be a number from 1 to 100000", kRestoreHelp);
  auto store = store::open_store(resolve_db(args->value("--db")), 1);
  auto user = store->find_user(args->words[0]);
  if (!user) return fail("no account named " + args->words[0]);
  auto made = store->restore(user->id, number, api::system_seconds(), static_cast<int>(keep));
  if (!made) return fail(user->name + " has no version " + args->words[1] + " (see: orvalen-sync versions " + user->name + ")");
  std::cerr << "version " << number << " of " << user->name << " is current again as version " << *made << '\n';
  return 0;
}

}  // namespace

std::string resolve_db(const std::optional<std::string>& given) {
  return given && !given->empty() ? *given : store::default_db_path();
}

bool parse_count(const std::string& text, long long min, long long max, long long& out) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) return false;
  out = value;
  return true;
}

int usage_error(const std::string& message, const char* help) {
  std::cerr << "orvalen-sync: " << message << "\n\n" << help;
  return 2;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage_error("no subcommand", kMainHelp);
  const std::string& command = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (command == "-h" || command == "--help" || command == "help") {
      std::cout << kMainHelp;
      return 0;
    }
    if (command == "serve") return serve(rest);
    if (command == "user") return user_command(rest);
    if (command == "versions") return versions_command(rest);
    if (command == "restore") return restore_command(rest);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return usage_error("unknown subcommand " + command, kMainHelp);
}

}  // namespace orvalen::sync::cli
