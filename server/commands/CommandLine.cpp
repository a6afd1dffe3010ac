#include "server/commands/CommandLine.h"

#include "server/commands/DemoCommand.h"
#include "server/commands/FetchWorkerCommand.h"
#include "server/http/HttpService.h"
#include "server/commands/KeysCommand.h"
#include "server/commands/LibraryCommand.h"
#include "server/commands/ReleaseCommand.h"
#include "server/commands/ServeCommand.h"
#include "server/commands/UserCommand.h"

#include <cstdio>

namespace server {

std::string usageText()
{
    return "usage:\n"
           "  pelorin-service serve --data DIR [--database URL] [--listen HOST:PORT] [--public-host HOST:PORT]\n"
           "                        [--threads N] [--max-connections N] [--connections-per-address N]\n"
           "                        [--head-timeout SECONDS] [--login-limit N] [--address-login-limit N]\n"
           "                        [--captcha-limit N] [--signup-limit N] [--report-limit N]\n"
           "                        [--retrieval-limit N] [--code-check-seconds N]\n"
           "                        [--trusted-proxy ADDRESS] [--accel-redirect] [--no-video-hosts]\n"
           "                        [--quiet] [--test-captcha TEXT] [--video-host HOST:PORT]...\n"
           "                        [--fetch [FETCH OPTIONS]]\n"
           "  pelorin-service fetch-worker --database URL --fetch-dir DIR [--listen HOST:PORT]\n"
           "                        [--public-host HOST:PORT] [--lease-seconds N] [--fetch-jobs N]\n"
           "                        [--connections-per-address N] [--quiet] [FETCH OPTIONS]\n"
           "  pelorin-service user --data DIR [--database URL] add EMAIL PASSWORD [--vip] [--permanent-vip]\n"
           "                        [--vip-until YYYY-MM-DD]\n"
           "  pelorin-service user --data DIR [--database URL] set EMAIL [--password PASSWORD] [--vip] [--no-vip]\n"
           "                        [--permanent-vip] [--vip-until YYYY-MM-DD]\n"
           "  pelorin-service user --data DIR [--database URL] list\n"
           "  pelorin-service user --data DIR [--database URL] remove EMAIL\n"
           "  pelorin-service library --data DIR [--database URL] add FILE.torrent PAYLOAD_DIR [--vip-only]\n"
           "  pelorin-service library --data DIR [--database URL] list\n"
           "  pelorin-service library --data DIR [--database URL] remove HASH\n"
           "  pelorin-service library --data DIR [--database URL] address HASH INDEX [--host HOST:PORT]\n"
           "  pelorin-service library --data DIR [--database URL] fetch MAGNET|FILE.torrent|HASH [FETCH OPTIONS]\n"
           "  pelorin-service demo --data DIR [--database URL] [--clip-seconds N] [--ffmpeg PATH] [--public-host HOST:PORT]\n"
           "  pelorin-service release --data DIR [--database URL] PACKAGE VERSION NOTES\n"
           "  pelorin-service hash INPUT...\n"
           "  pelorin-service torrent create PAYLOAD OUT.torrent [--piece-length BYTES]\n"
           "  pelorin-service keys --data DIR --database URL list|rotate\n"
           "  pelorin-service config --data DIR [--database URL] show NAME | set NAME FILE.json\n"
           "URL: postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE (a database several instances share);\n"
           "     without --database, SQLite in DIR/service.db\n"
           "FETCH OPTIONS: [--fetch-dir DIR] [--fetch-quota SIZE] [--fetch-listen HOST:PORT[,HOST:PORT]]\n"
           "               [--dht-bootstrap HOST:PORT]... [--no-dht] [--tracker URL]... [--fetch-vip-only]\n"
           "               [--fetch-list-wait SECONDS] [--fetch-piece-wait SECONDS]\n"
           "               [--fetch-peer HOST:PORT]... (tests only: a peer given to every fetch)\n";
}

int runCommandLine(const std::vector<std::string> &arguments)
{
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        std::fputs(usageText().c_str(), arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == "serve")
        return runServeCommand(rest);
    if (arguments[0] == "fetch-worker")
        return runFetchWorkerCommand(rest);
    if (arguments[0] == "user")
        return runUserCommand(rest);
    if (arguments[0] == "library")
        return runLibraryCommand(rest);
    if (arguments[0] == "demo")
        return runDemoCommand(rest);
    if (arguments[0] == "release")
        return runReleaseCommand(rest);
    if (arguments[0] == "keys")
        return runKeysCommand(rest);
    if (arguments[0] == "config")
        return runConfigCommand(rest);
    if (arguments[0] == "hash")
        return runHashCommand(rest);
    if (arguments[0] == "torrent")
        return runTorrentCommand(rest);
    std::fprintf(stderr, "unknown command: %s\n%s", arguments[0].c_str(), usageText().c_str());
    return 2;
}

} // namespace server
