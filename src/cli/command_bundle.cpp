/*
 * Makes, signs, verifies and shows signed release bundles. The four subcommands write into one
 * shared BundleOptions, which works because exactly one of them is parsed per run. Create and sign
 * need a private key and write a bundle file. Verify loads the trusted keys and checks the bundle
 * against them, the current time and this program's version. Info only checks the bundle's
 * structure. Results go to out, progress and problems to err.
 */
#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>

#include "base/process_identity.h"
#include "base/program_version.h"
#include "base/terminal_text.h"
#include "cli/cli_app.h"
#include "cli/release_output.h"
#include "link/link_options_cli.h"
#include "release/bundle_builder.h"
#include "release/bundle_check.h"
#include "release/bundle_open.h"
#include "release/trusted_keys.h"

namespace pellar::cli {
namespace {

struct BundleOptions {
  BundleRequest request;
  // Zero means --max-units was not given. The option is checked to be positive, so only a value
  // the operator typed replaces the request's own.
  std::int64_t max_units = 0;
  std::string expires;
  std::string key_path;
  std::string output;
  std::string bundle;
  std::string keys_folder;
  bool json = false;
};

// Options arrive by value, so the copies of --max-units and --expires into the request below
// change this copy, not the shared options.
int Create(CliEnvironment& environment, BundleOptions options) {
  // Exactly one of --profile and --list is needed, and --match goes only with --list. For example,
  // --list with --match passes both tests. --profile with --match fails the second (false ==
  // false). --list alone fails the second too (true == true).
  if (options.request.profile_path.empty() == options.request.list_path.empty() ||
      (options.request.profile_path.empty() == options.request.match.empty())) {
    environment.err << "pellar-cli: bundle create takes --profile FILE, or --list FILE with --match VID:PID\n";
    return kExitUsage;
  }
  std::optional<PrivateKey> key = ReadPrivateKeyFile(options.key_path, environment.err);
  // A key that cannot be read is a usage error; ReadPrivateKeyFile writes its own message to err.
  if (!key) return kExitUsage;
  // Only options the operator gave replace the request's values: zero units and an empty date
  // leave them as they were.
  if (options.max_units > 0) options.request.max_units = options.max_units;
  if (!options.expires.empty()) options.request.expires = options.expires;
  std::string error;
  std::optional<std::string> bytes = CreateBundle(options.request, *key, environment.link.codec(), &error);
  if (!bytes) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return kExitUsage;
  }
  // Failing to write the file counts as a failure rather than a usage error, because the request
  // itself was accepted.
  if (!WriteBundleFile(options.output, *bytes, &error)) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return kExitFailed;
  }
  // The bytes just written are read back through CheckBundle, only to report the release label and
  // member count.
  std::optional<BundleContents> contents = CheckBundle(*bytes, &error);
  environment.err << "pellar-cli: wrote " << EscapeForTerminal(options.output) << ": release "
                  << EscapeForTerminal(contents->manifest.Label()) << ", " << contents->manifest.members.size()
                  << " members, signed by " << SignerText(*key->Public()) << '\n';
  return kExitOk;
}

int Sign(CliEnvironment& environment, const BundleOptions& options) {
  std::optional<PrivateKey> key = ReadPrivateKeyFile(options.key_path, environment.err);
  if (!key) return kExitUsage;
  std::string error;
  std::optional<std::string> bytes = ReadBundleFile(options.bundle, &error);
  // AddSignature runs only on bytes that were read. A failure in reading, signing or writing
  // leaves its reason in error, and all three end in the message below.
  if (bytes) bytes = AddSignature(*bytes, *key, &error);
  // The signed bytes replace the bundle file in place.
  if (!bytes || !WriteBundleFile(options.bundle, *bytes, &error)) {
    environment.err << "pellar-cli: " << EscapeForTerminal(error) << '\n';
    return kExitFailed;
  }
  environment.err << "pellar-cli: " << EscapeForTerminal(options.bundle) << " signed by " << SignerText(*key->Public())
                  << '\n';
  return kExitOk;
}

// Exit 0 when the bundle would be run here, 1 when it would be refused, saying why.
int Verify(CliEnvironment& environment, const BundleOptions& options) {
  // Without --keys, the trust check uses the system key folder, as a station would.
  const std::string folder = options.keys_folder.empty() ? kSystemKeysFolder : options.keys_folder;
  std::string refusal;
  std::optional<std::vector<PublicKey>> keys = LoadTrustedKeys(folder, &refusal);
  // Each step runs only when the one before succeeded, so refusal holds the reason from the first
  // step that failed.
  std::optional<std::string> bytes = keys ? ReadBundleFile(options.bundle, &refusal) : std::nullopt;
  std::optional<VerifiedBundle> verified;
  // Validity is judged against the trusted keys, the current time in milliseconds and this
  // program's version.
  if (bytes) verified = VerifyBundle(*bytes, TrustPolicy{*keys, NowMilliseconds(), kPellarVersion}, &refusal);
  if (options.json) {
    // Every JSON answer has "bundle" and "valid". A valid bundle adds its release and signers; a
    // refused one adds "problem".
    nlohmann::ordered_json json = {{"bundle", options.bundle}, {"valid", verified.has_value()}};
    if (verified) {
      json["release"] = BundleJson(verified->contents);
      json["signers"] = nlohmann::ordered_json::array();
      for (const PublicKey& key : verified->signers)
        json["signers"].push_back({{"key", key.Fingerprint()}, {"owner", key.owner}});
    } else {
      json["problem"] = refusal;
    }
    environment.out << json.dump(2) << '\n';
  } else if (verified) {
    environment.out << EscapeForTerminal(options.bundle) << ": verified, release "
                    << EscapeForTerminal(verified->contents.manifest.Label()) << ", signed by";
    for (const PublicKey& key : verified->signers) environment.out << ' ' << EscapeForTerminal(SignerText(key));
    environment.out << '\n';
  } else {
    // A refusal goes to err, so out stays empty unless --json was given.
    environment.err << "pellar-cli: " << EscapeForTerminal(options.bundle)
                    << " is refused: " << EscapeForTerminal(refusal) << '\n';
  }
  return verified ? kExitOk : kExitFailed;
}

int Info(CliEnvironment& environment, const BundleOptions& options) {
  std::string error;
  std::optional<std::string> bytes = ReadBundleFile(options.bundle, &error);
  std::optional<BundleContents> contents = bytes ? CheckBundle(*bytes, &error) : std::nullopt;
  if (!contents) {
    environment.err << "pellar-cli: " << EscapeForTerminal(options.bundle) << ": " << EscapeForTerminal(error) << '\n';
    return kExitFailed;
  }
  if (options.json) environment.out << BundleJson(*contents).dump(2) << '\n';
  else PrintBundle(*contents, environment.out);
  return kExitOk;
}

// Create's options feed options->request directly, so the request is filled in during the parse;
// Create later adds --max-units and --expires.
void AddCreate(CLI::App& bundle, CommandRegistry& commands, const std::shared_ptr<BundleOptions>& options) {
  CLI::App* create = bundle.add_subcommand(
      "create",
      "Make a signed release: one file holding the profile, its list and every file the list names, a manifest "
      "of their sizes and SHA-256 and the signature over it");
  BundleRequest& request = options->request;
  create->add_option("--profile", request.profile_path, "The station profile; its list and files come with it")
      ->type_name("FILE");
  create->add_option("--list", request.list_path, "The update list, for a release without a profile")
      ->type_name("FILE");
  create->add_option("--match", request.match, "The devices of a release without a profile")->type_name("VID:PID");
  create->add_option("--key", options->key_path, "The private key that signs")->required()->type_name("KEY");
  create->add_option("-o,--output", options->output, "The bundle to write")->required()->type_name("OUT.pbundle");
  create->add_option("--name", request.name, "The release's name (default: the profile's name or the list's)");
  create->add_option("--version", request.version, "The release's version (default: 1)")->type_name("V");
  // CLI::PositiveNumber rejects zero and negatives at parse time, which keeps zero free to mean
  // "not given".
  create->add_option("--max-units", options->max_units, "The most units the release may program, on every station")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  create->add_option("--expires", options->expires, "The last day (UTC) the release may run")->type_name("DATE");
  // The number of signatures a station needs must be between 1 and 100.
  create->add_option("--min-signers", request.min_signers, "How many trusted signatures a station requires")
      ->type_name("N")
      ->check(CLI::Range(1, 100));
  commands.Add(create, [options](CliEnvironment& environment) { return Create(environment, *options); });
}

}  // namespace

void AddBundleCommands(CLI::App& app, CommandRegistry& commands) {
  CLI::App* bundle = app.add_subcommand("bundle", "Make, sign, verify and show signed releases");
  // A bare "bundle" with no subcommand fails the parse.
  bundle->require_subcommand(1);
  // The options are shared because each lambda below keeps them alive after this function returns.
  // CLI11 writes into them during the parse, and the actions read them afterwards.
  auto options = std::make_shared<BundleOptions>();
  AddCreate(*bundle, commands, options);

  CLI::App* sign = bundle->add_subcommand("sign", "Add a signature to a bundle, leaving its manifest as it is");
  sign->add_option("BUNDLE", options->bundle, "The bundle")->required();
  sign->add_option("--key", options->key_path, "The private key that signs")->required()->type_name("KEY");
  commands.Add(sign, [options](CliEnvironment& environment) { return Sign(environment, *options); });

  CLI::App* verify = bundle->add_subcommand(
      "verify", "Check a bundle as a station does before it runs one: exit 0 when valid, 1 when refused");
  verify->add_option("BUNDLE", options->bundle, "The bundle")->required();
  verify->add_option("--keys", options->keys_folder, "The folder of trusted public keys (default: /etc/pellar/keys.d)")
      ->type_name("DIR");
  verify->add_flag("--json", options->json, "Print a JSON object");
  commands.Add(verify, [options](CliEnvironment& environment) { return Verify(environment, *options); });

  CLI::App* info = bundle->add_subcommand("info", "Show a bundle's manifest and signers without trusting it");
  info->add_option("BUNDLE", options->bundle, "The bundle")->required();
  info->add_flag("--json", options->json, "Print a JSON object");
  commands.Add(info, [options](CliEnvironment& environment) { return Info(environment, *options); });
}

}  // namespace pellar::cli
