// python3's http.server serving a folder on 127.0.0.1, on a port the system
// picks, for tests and benches that download over a real loopback connection.
// Each request is answered on its own thread, after `delayMs` milliseconds (a
// distant server, for the benches of parallel downloads). "/endless" answers with
// zeros that never end (a server that sends within every time-out).
//
// Requires: python3 on PATH. Ensures: `port` is the port the server announced,
// or 0 when it did not start; the server is stopped (SIGTERM, then reaped) when
// the object goes. Its standard error goes to /dev/null.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

extern char** environ;

// argv: root, delay in milliseconds.
inline const char* const kDelayedHttpServer = R"py(
import functools, http.server, sys, time
root, delay = sys.argv[1], float(sys.argv[2]) / 1000
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        time.sleep(delay)
        if self.path == "/endless":
            self.send_response(200)
            self.send_header("Content-Type", "image/jpeg")
            self.end_headers()
            try:
                while True:
                    self.wfile.write(bytes(65536))
            except OSError:
                return
        super().do_GET()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
print("Serving HTTP on 127.0.0.1 port %d" % server.server_address[1], flush=True)
server.serve_forever()
)py";

class LocalHttpServer {
 public:
  explicit LocalHttpServer(const std::string& root, int delayMs = 0) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"python3", "-u", "-c", kDelayedHttpServer, root, std::to_string(delayMs)};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // "Serving HTTP on 127.0.0.1 port 41234"
    std::string banner;
    char c;
    while (pid > 0 && banner.find('\n') == std::string::npos && read(fds[0], &c, 1) == 1) banner += c;
    close(fds[0]);
    std::smatch match;
    if (std::regex_search(banner, match, std::regex("port ([0-9]+)"))) port = std::stoi(match[1]);
  }
  ~LocalHttpServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  pid_t pid = -1;
  int port = 0;
};
