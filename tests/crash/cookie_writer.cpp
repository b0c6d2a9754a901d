// Sends GET requests through the fetch bridge in a loop, so that every answer's cookies are
// written to the jar, and prints each answer's body (the server's request number) once the jar
// has been saved. Usage: tarnel-crash-cookie-writer <jar file> <url>. Ends when killed.
#include <cstdio>

#include "shell/plugins/http_fetch.hpp"

#ifdef TARNEL_TEST_HOOKS
#include <cstdlib>
#include <sstream>
#endif

int main(int argc, char** argv) {
  using namespace tarnel::shell::plugins;
  if (argc != 3) return 2;
  auto scope = FetchScope::compile({"https://*/*"});
  if (!scope) return 2;
  FetchOptions options{.scope = *scope, .cookie_jar = argv[1]};
#ifdef TARNEL_TEST_HOOKS
  if (const char* connect = std::getenv("TARNEL_TEST_CONNECT_TO")) {
    std::stringstream entries(connect);
    for (std::string entry; std::getline(entries, entry, ',');) options.connect_to.push_back(entry);
  }
  if (const char* ca = std::getenv("TARNEL_TEST_CA_FILE")) options.ca_file = ca;
#endif
  FetchBridge bridge(std::move(options));
  while (true) {
    auto rid = bridge.create({.url = argv[2]});
    if (!rid) return 3;
    auto answer = bridge.send(*rid);
    if (!answer) return 4;
    auto body = bridge.read_body(answer->rid);
    if (!body) return 5;
    std::printf("%s\n", body->data.c_str());
    std::fflush(stdout);
  }
}
