// Loopback HTTPS file server for bench/downloads.py: distinct files of realistic sizes, like the
// objects and libraries of a Minecraft install. /small/<n> (n < small count) answers one of a
// log-uniform 1-100 KB, /big/<n> one of a log-uniform 0.1-20 MB, each set then scaled to the split
// of a vanilla 1.20.1 install (176 MiB of asset objects, 77 MiB of jars); every file's bytes
// differ. The bytes are made while they are sent, so the server holds no file in memory.
//
// Usage: bench_downloads_server [small count] [big count] [list file]
// Writes the list of files (one JSON array of {path, size, sha1}) to the list file, prints one
// JSON line (port, CA file), then serves until stdin ends. Enough threads for every connection
// a client may open, so the server never makes a client wait for a free thread.
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/https_server.hpp"

namespace {

struct File {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t seed = 0;
};

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Bytes [offset, offset + length) of a file: 8-byte words of a counter-based generator, so any
// range can be made without the bytes before it.
void fill(const File& file, std::uint64_t offset, char* out, std::size_t length) {
  std::uint64_t word_index = offset / 8;
  std::size_t skip = offset % 8;
  std::size_t written = 0;
  while (written < length) {
    std::uint64_t state = file.seed + word_index * 0x9e3779b97f4a7c15ull;
    std::uint64_t word = splitmix(state);
    auto* bytes = reinterpret_cast<const char*>(&word);
    std::size_t take = std::min<std::size_t>(8 - skip, length - written);
    std::copy(bytes + skip, bytes + skip + take, out + written);
    written += take;
    skip = 0;
    ++word_index;
  }
}

std::string sha1_of(const File& file) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha1(), nullptr);
  std::vector<char> chunk(1 << 20);
  for (std::uint64_t offset = 0; offset < file.size; offset += chunk.size()) {
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), file.size - offset));
    fill(file, offset, chunk.data(), length);
    EVP_DigestUpdate(context, chunk.data(), length);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(context, digest, &n);
  EVP_MD_CTX_free(context);
  std::string hex;
  char pair[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Log-uniform sizes in [low, high], the same for every run.
std::vector<File> make_files(const std::string& kind, int count, double low, double high, std::uint64_t seed) {
  std::vector<File> files;
  std::uint64_t state = seed;
  for (int i = 0; i < count; ++i) {
    double unit = static_cast<double>(splitmix(state) >> 11) / 9007199254740992.0;
    auto size = static_cast<std::uint64_t>(std::exp(std::log(low) + unit * (std::log(high) - std::log(low))));
    files.push_back({"/" + kind + "/" + std::to_string(i), size, splitmix(state)});
  }
  return files;
}

// Scales the sizes of `files` so that they add up to `total` bytes, keeping their shape.
void scale_to(std::vector<File>& files, double total) {
  double sum = 0;
  for (const File& file : files) sum += static_cast<double>(file.size);
  if (sum <= 0) return;
  for (File& file : files) file.size = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(file.size) * total / sum));
}

constexpr double kMiB = 1024.0 * 1024.0;

}  // namespace

int main(int argc, char** argv) {
  int small_count = argc > 1 ? std::stoi(argv[1]) : 3500;
  int big_count = argc > 2 ? std::stoi(argv[2]) : 60;
  std::string list_file = argc > 3 ? argv[3] : "files.json";

  std::vector<File> files = make_files("small", small_count, 1e3, 100e3, 1);
  scale_to(files, 176 * kMiB);
  auto big = make_files("big", big_count, 100e3, 20e6, 2);
  scale_to(big, 77 * kMiB);
  files.insert(files.end(), big.begin(), big.end());
  std::vector<std::string> digests(files.size());
  {
    std::vector<std::thread> workers;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (std::size_t i = t; i < files.size(); i += threads) digests[i] = sha1_of(files[i]);
      });
    }
    for (auto& worker : workers) worker.join();
  }
  std::ofstream list(list_file);
  list << "[";
  for (std::size_t i = 0; i < files.size(); ++i) {
    list << (i ? "," : "") << "{\"path\":\"" << files[i].path << "\",\"size\":" << files[i].size << ",\"sha1\":\""
         << digests[i] << "\"}";
  }
  list << "]\n";
  list.close();

  auto identity = tarnel::test::make_server_identity(tarnel::test::default_hosts());
  httplib::SSLServer server(identity.cert_file.c_str(), identity.key_file.c_str());
  server.new_task_queue = [] { return new httplib::ThreadPool(512); };
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  server.set_keep_alive_timeout(30);
  std::unordered_map<std::string, const File*> by_path;
  for (const auto& file : files) by_path.emplace(file.path, &file);
  server.Get(R"(/.*)", [&](const httplib::Request& request, httplib::Response& response) {
    auto it = by_path.find(request.path);
    if (it == by_path.end()) {
      response.status = 404;
      return;
    }
    const File& file = *it->second;
    response.set_content_provider(static_cast<std::size_t>(file.size), "application/octet-stream",
                                  [&file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    char chunk[64 * 1024];
                                    std::size_t n = std::min(length, sizeof chunk);
                                    fill(file, offset, chunk, n);
                                    sink.write(chunk, n);
                                    return true;
                                  });
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  tarnel::test::wait_until_running(server);
  std::cout << "{\"port\":" << port << ",\"ca\":\"" << tarnel::test::test_ca().cert_file.string() << "\"}"
            << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  serving.join();
  return 0;
}
