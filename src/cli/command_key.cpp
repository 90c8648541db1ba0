/*
 * "key new" makes a signing key pair with NewPrivateKey and writes NAME.key and NAME.pub with
 * WriteKeyPair. It reports the files on err and prints only the public key's fingerprint on out.
 * The owner defaults to the user name and host name.
 */
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <memory>
#include <ostream>

#include "base/process_identity.h"
#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "release/signing_key.h"

namespace pellar::cli {
namespace {

struct KeyOptions {
  std::string name;
  std::string owner;
};

std::string DefaultOwner() {
  const char* user = std::getenv("USER");
  // The user comes from $USER. When it is unset or empty, "someone" is used, which gives
  // "someone@" followed by the host name.
  return std::string(user != nullptr && *user != '\0' ? user : "someone") + "@" + ThisHost();
}

int NewKey(CliEnvironment& environment, const KeyOptions& options) {
  std::optional<PrivateKey> key = NewPrivateKey(options.owner.empty() ? DefaultOwner() : options.owner);
  // The preset text is what gets reported when no key was made, because NewPrivateKey gives no
  // reason of its own.
  std::string error = "OpenSSL could not make a key";
  if (!key || !WriteKeyPair(*key, options.name, &error)) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return kExitFailed;
  }
  environment.err << "pellar-cli: wrote " << EscapeForTerminal(options.name)
                  << ".key (private: keep it to yourself) and " << EscapeForTerminal(options.name)
                  << ".pub (for the stations' /etc/pellar/keys.d/), owner \"" << EscapeForTerminal(key->owner)
                  << "\"\n";
  // The fingerprint is the only thing on out, so a script can capture it apart from the messages
  // on err.
  environment.out << key->Public()->Fingerprint() << '\n';
  return kExitOk;
}

}  // namespace

void AddKeyCommands(CLI::App& app, CommandRegistry& commands) {
  CLI::App* key = app.add_subcommand("key", "Make the keys that sign releases");
  key->require_subcommand(1);
  // Shared so the action lambda keeps the parsed name and owner alive after this function returns.
  auto options = std::make_shared<KeyOptions>();
  CLI::App* make = key->add_subcommand(
      "new",
      "Write NAME.key (the private key, mode 0600; never over an existing file) and NAME.pub (the public key a "
      "station trusts), an Ed25519 pair, and print the key's fingerprint (SHA-256 of the public key)");
  make->add_option("NAME", options->name, "The key files' name, without .key or .pub")->required();
  make->add_option("--owner", options->owner,
                   "Who holds the key, written into both files (default: your user name and this computer's name)")
      ->type_name("TEXT");
  commands.Add(make, [options](CliEnvironment& environment) { return NewKey(environment, *options); });
}

}  // namespace pellar::cli
