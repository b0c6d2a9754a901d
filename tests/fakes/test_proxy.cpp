// The tests' loopback CONNECT proxy (tests/support/connect_proxy.hpp) as a program, for the
// window suites: tarnel-test-proxy HOST=PORT... prints its port on its first line; then each
// line "tunnels" on its input answers the CONNECT targets received so far, as one JSON array
// of strings a line. Ends with its input.
#include <iostream>
#include <map>
#include <string>

#include "support/connect_proxy.hpp"

int main(int argc, char** argv) {
  std::map<std::string, int> hosts;
  for (int i = 1; i < argc; ++i) {
    std::string mapping = argv[i];
    auto equals = mapping.find('=');
    if (equals == std::string::npos) return 2;
    hosts[mapping.substr(0, equals)] = std::stoi(mapping.substr(equals + 1));
  }
  tarnel::test::ConnectProxy proxy(hosts);
  std::cout << proxy.port() << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line != "tunnels") continue;
    std::string out = "[";
    for (const auto& tunnel : proxy.tunnels()) out += (out.size() > 1 ? ",\"" : "\"") + tunnel + "\"";
    std::cout << out << "]" << std::endl;
  }
  return 0;
}
