#include "command_web.h"

#include <memory>

#include "run_web.h"

namespace orvanta::web {

namespace {

// --tls-cert and --tls-key, one needing the other.
void AddTlsOptions(CLI::App* sub, const std::shared_ptr<WebOptions>& web) {
  CLI::Option* cert = sub->add_option("--tls-cert", web->tlsCert,
                                      "serve the page over https with this certificate (PEM, "
                                      "its chain after it) for the PC's name or address")
                          ->type_name("FILE");
  CLI::Option* key = sub->add_option("--tls-key", web->tlsKey,
                                     "the certificate's private key (PEM), readable by its "
                                     "owner alone")
                         ->type_name("FILE");
  cert->needs(key);
  key->needs(cert);
}

// The common options (host, port, seconds) live in the command line's
// Options; the web's own in web, which the runner and the readers share.
void AddWebCommand(desktop::CommandLine& cli, const std::shared_ptr<WebOptions>& web) {
  desktop::Options& o = cli.options;
  CLI::App* sub = desktop::AddCommand(cli, "web",
                                      "serve the remote as a page to any number of browsers",
                                      desktop::Mode::Other, [web](const desktop::Invocation& call) {
                                        WebOptions options = *web;
                                        options.host = call.options.host;
                                        options.port = call.options.port;
                                        options.seconds = call.options.seconds;
                                        options.quiet = call.options.quiet;
                                        options.json = call.options.json;
                                        return RunWeb(options, call.connect, call.out, call.err);
                                      });
  desktop::AddRead(sub, "--listen,-l",
                   std::string("where the page is served (default ") + DefaultListen +
                       "; :PORT for every address, which needs the printed token)",
                   [web](const std::string& text) {
                     return ParseListen(text, web->listenAddress, web->listenPort)
                                ? std::string()
                                : "bad --listen '" + text + "': give ADDRESS:PORT, for instance " +
                                      DefaultListen;
                   })
      ->type_name("ADDRESS:PORT");
  desktop::AddRead(sub, "--seconds,-t", "stop after N seconds; 0 (the default): until Ctrl-C",
                   [&o](const std::string& text) {
                     return desktop::ParseSeconds(text, o.seconds) ? std::string()
                                                                   : "bad --seconds '" + text + "'";
                   })
      ->type_name("N");
  AddTlsOptions(sub, web);
  sub->add_flag("--lossless,-L", web->lossless,
                "ask the plugin for the player's own samples instead of ADPCM, for every page "
                "and listener of the bridge (ADPCM still, with a plugin that does not send them)");
}

}  // namespace

void RegisterWeb(desktop::CommandLine& cli) { AddWebCommand(cli, std::make_shared<WebOptions>()); }

bool ParseWebOptions(int argc, const char* const* argv, WebOptions& out, std::string& error) {
  desktop::CommandLine cli;
  auto web = std::make_shared<WebOptions>();
  AddWebCommand(cli, web);
  if (!desktop::ParseCommandLine(cli, argc, argv, error)) return false;
  out = *web;
  out.host = cli.options.host;
  out.port = cli.options.port;
  out.seconds = cli.options.seconds;
  out.quiet = cli.options.quiet;
  out.json = cli.options.json;
  return true;
}

}  // namespace orvanta::web
