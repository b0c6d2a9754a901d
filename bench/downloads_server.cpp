// Loopback HTTPS file server for bench/downloads.py: /small/<n> answers 16 KiB, /big/<n> 8 MiB.
// Prints one JSON line (port, CA file, the two SHA-1 digests), then serves until stdin ends.
#include <openssl/evp.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "support/https_server.hpp"

namespace {

std::string pattern(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed;
  for (auto& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return out;
}

std::string sha1(const std::string& bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha1(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    out += b;
  }
  return out;
}

}  // namespace

int main() {
  const std::string small = pattern(16 * 1024, 1);
  const std::string big = pattern(8 * 1024 * 1024, 2);
  tarnel::test::HttpsServer server;
  server.on_any_get([&](const httplib::Request& req, httplib::Response& res) {
    const std::string& body = req.path.starts_with("/big/") ? big : small;
    res.set_content_provider(body.size(), "application/octet-stream",
                             [&body](size_t offset, size_t length, httplib::DataSink& sink) {
                               sink.write(body.data() + offset, std::min<size_t>(length, 256 * 1024));
                               return true;
                             });
  });
  std::cout << "{\"port\":" << server.port() << ",\"ca\":\"" << server.ca_file() << "\",\"small_sha1\":\""
            << sha1(small) << "\",\"big_sha1\":\"" << sha1(big) << "\"}" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
