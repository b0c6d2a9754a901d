/*
 * Runs an HTTPS test server on loopback, with certificates from a per-process test CA. The CA
 * lives in a static CaState created on first use, together with its own scratch folder.
 * make_server_identity signs a fresh leaf certificate for the given names and writes its PEM files
 * there. HttpsServer binds a cpp-httplib SSLServer and sends every method through dispatch, which
 * records each request and calls the handler registered for its method and path. The serve_
 * helpers register handlers that answer with bodies, statuses, redirects, or truncated, slow or
 * stalled streams. DroppingListener accepts each connection and closes it at once.
 */
#include "https_server.hpp"

#include "support/fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tarnel::test {
namespace {

struct KeyAndCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
};

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) throw std::runtime_error("test CA: key generation failed");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are set on the context so that values such as "hash" and "keyid:always" can
  // be computed from the certificates' keys.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) throw std::runtime_error("test CA: bad extension " + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // notBefore is set an hour in the past so the certificate is valid at once, even with a small
  // clock difference.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  // With no issuer, the certificate names itself as issuer and becomes self-signed once the caller
  // signs it with its own key. The caller always does the signing.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  (void)issuer_key;
  return cert;
}

void write_pem_cert(const std::filesystem::path& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || !PEM_write_X509(f, cert)) throw std::runtime_error("test CA: cannot write " + path.string());
  std::fclose(f);
}

void write_pem_key(const std::filesystem::path& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr))
    throw std::runtime_error("test CA: cannot write " + path.string());
  std::fclose(f);
}

struct CaState {
  ScratchFolder folder;
  TestCa files;
  KeyAndCert ca;
  std::mutex mutex;
  // Serial 1 belongs to the CA, so leaf serials start at 2. next_file numbers the server-N.pem and
  // server-N.key pairs.
  long next_serial = 2;
  int next_file = 0;

  CaState() {
    files.folder = folder.path();
    files.cert_file = files.folder / "ca.pem";
    ca.key = make_key();
    ca.cert = make_cert(ca.key, "Tarnel Test CA", nullptr, nullptr, 1);
    // CA:TRUE and keyCertSign let clients accept this certificate as the issuer of the leaves. Its
    // subject key identifier is what a leaf's "keyid:always" authority key identifier points back
    // to.
    add_extension(ca.cert, ca.cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.cert, ca.cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(ca.cert, ca.cert, NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.cert, ca.key, EVP_sha256())) throw std::runtime_error("test CA: signing failed");
    write_pem_cert(files.cert_file, ca.cert);
  }
};

CaState& ca_state() {
  // A function-local static is built once, on first use, even when several threads reach it
  // together.
  static CaState state;
  return state;
}

bool is_ip_address(const std::string& name) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

RecordedRequest record_of(const httplib::Request& request) {
  RecordedRequest r;
  r.method = request.method;
  r.path = request.path;
  auto q = request.target.find('?');
  if (q != std::string::npos) r.query = request.target.substr(q + 1);
  r.host = request.get_header_value("Host");
  r.headers = request.headers;
  r.body = request.body;
  return r;
}

}  // namespace

void wait_until_running(httplib::Server& server) {
  // Polls every millisecond for up to about 60 seconds, because listen_after_bind starts the
  // server on another thread.
  for (int i = 0; i < 60000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server.is_running()) throw std::runtime_error("https server: did not start");
}

const TestCa& test_ca() { return ca_state().files; }

ServerIdentity make_server_identity(const std::vector<std::string>& names) {
  CaState& state = ca_state();
  // The lock keeps serials and file numbers unique when servers are created from several threads.
  std::lock_guard lock(state.mutex);
  EVP_PKEY* key = make_key();
  X509* cert = make_cert(key, names.empty() ? "localhost" : names.front(), state.ca.cert, state.ca.key,
                         state.next_serial++);
  std::string alt;
  for (const auto& name : names) {
    if (!alt.empty()) alt += ",";
    alt += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  add_extension(cert, state.ca.cert, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, state.ca.cert, NID_ext_key_usage, "serverAuth");
  add_extension(cert, state.ca.cert, NID_subject_alt_name, alt);
  add_extension(cert, state.ca.cert, NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(cert, state.ca.key, EVP_sha256())) throw std::runtime_error("test CA: signing failed");
  int index = state.next_file++;
  ServerIdentity identity{state.files.folder / ("server-" + std::to_string(index) + ".pem"),
                          state.files.folder / ("server-" + std::to_string(index) + ".key")};
  write_pem_cert(identity.cert_file, cert);
  write_pem_key(identity.key_file, key);
  // The key and certificate now live in the PEM files, so the in-memory objects are freed.
  X509_free(cert);
  EVP_PKEY_free(key);
  return identity;
}

const std::vector<std::string>& default_hosts() {
  static const std::vector<std::string> hosts{
      "login.microsoftonline.com", "user.auth.xboxlive.com", "xsts.auth.xboxlive.com", "api.minecraftservices.com",
      "minecraft.net", "piston-meta.mojang.com", "piston-data.mojang.com", "libraries.minecraft.net",
      "resources.download.minecraft.net", "meta.fabricmc.net", "maven.fabricmc.net", "meta.quiltmc.org",
      "maven.quiltmc.org", "maven.minecraftforge.net", "maven.neoforged.net", "api.modrinth.com", "cdn.modrinth.com",
      "api.curseforge.com", "edge.forgecdn.net", "api.adoptium.net", "github.com", "objects.githubusercontent.com",
      "tarnel-mc.io", "download.test", "localhost", "127.0.0.1"};
  return hosts;
}

HttpsServer::HttpsServer(std::vector<std::string> hosts) : hosts_(std::move(hosts)) {
  ServerIdentity identity = make_server_identity(hosts_);
  server_ = std::make_unique<httplib::SSLServer>(identity.cert_file.c_str(), identity.key_file.c_str());
  if (!server_->is_valid()) throw std::runtime_error("https server: invalid TLS setup");
  server_->set_keep_alive_max_count(100000);
  server_->set_keep_alive_timeout(30);
  server_->set_tcp_nodelay(true);
  // A pool of 16 threads serves connections, so a handler blocked by serve_silence or
  // serve_stalled_body holds up only one of them.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
  // The ".*" patterns route every path of these five methods to dispatch. The real routing
  // therefore happens in handlers_, which tests may change while the server runs.
  server_->Get(".*", route);
  server_->Post(".*", route);
  server_->Put(".*", route);
  server_->Delete(".*", route);
  server_->Patch(".*", route);
  // Binding here, before listen_after_bind runs on the thread, makes port_ known by the time the
  // constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("https server: cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  wait_until_running(*server_);
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(hold_mutex_);
    // ending_ is set under hold_mutex_ and every waiter is woken before stop. Handlers parked in
    // hold_until_ending then return, so the workers can finish and the join can end.
    ending_ = true;
  }
  held_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> HttpsServer::connect_to() const {
  std::vector<std::string> entries;
  for (const auto& host : hosts_) {
    // Each entry maps name:443 to this server's loopback port in libcurl CONNECT_TO form; IP
    // addresses get no entry.
    if (is_ip_address(host)) continue;
    entries.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
  }
  return entries;
}

std::string HttpsServer::connect_to_env() const {
  std::string joined;
  for (const auto& entry : connect_to()) {
    if (!joined.empty()) joined += ",";
    joined += entry;
  }
  return joined;
}

void HttpsServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[{method, path}] = std::move(handler);
}

void HttpsServer::on_any_get(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_get_ = std::move(handler);
}

void HttpsServer::dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(record_of(request));
    // The lookup matches the exact method and path, without the query. An unmatched GET falls back
    // to fallback_get_, and anything else ends in 404. The request is recorded even when it gets
    // 404.
    auto it = handlers_.find({request.method, request.path});
    if (it != handlers_.end()) {
      handler = it->second;
    } else if (request.method == "GET" && fallback_get_) {
      handler = fallback_get_;
    }
  }
  // The handler is copied out and run after the lock is released, so a handler that blocks, or
  // that calls into this server, does not hold mutex_.
  if (!handler) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  handler(request, response);
}

void HttpsServer::serve_bytes(const std::string& path, std::string body, const std::string& content_type) {
  // The body sits behind a shared_ptr, so every copy of the handler shares one string instead of
  // holding its own.
  auto shared = std::make_shared<std::string>(std::move(body));
  on_get(path, [shared, content_type](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content(*shared, content_type.c_str());
  });
}

void HttpsServer::serve_status(const std::string& path, int status, std::string body) {
  on_get(path, [status, body](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "text/plain");
  });
}

void HttpsServer::serve_short_body(const std::string& path, std::string body, std::size_t sent) {
  auto shared = std::make_shared<std::string>(std::move(body));
  on_get(path, [shared, sent](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // Content-Length announces the full size, but the provider writes only the first `sent` bytes
    // and then returns false, which ends the response early. For example, with a 1000-byte body
    // and sent 400, the client is promised 1000 bytes and receives 400.
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared, sent](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset >= sent) return false;
                               sink.write(shared->data() + offset, sent - offset);
                               return true;
                             });
  });
}

void HttpsServer::serve_redirect(const std::string& path, const std::string& location, int status) {
  on_get(path, [location, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
  });
}

void HttpsServer::serve_slow(const std::string& path, std::string body, std::size_t chunk,
                             std::chrono::milliseconds pause) {
  auto shared = std::make_shared<std::string>(std::move(body));
  on_get(path, [shared, chunk, pause](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared, chunk, pause](size_t offset, size_t, httplib::DataSink& sink) {
                               // Each call after the first waits `pause`, then writes at most
                               // `chunk` bytes. For example, 10 bytes in chunks of 4 go out as 4,
                               // 4 and 2, with a pause before the second and the third.
                               if (offset > 0) std::this_thread::sleep_for(pause);
                               size_t n = std::min(chunk, shared->size() - offset);
                               sink.write(shared->data() + offset, n);
                               return true;
                             });
  });
}

void HttpsServer::serve_closed_connection(const std::string& path, std::size_t announced) {
  on_get(path, [announced](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    // It announces `announced` bytes and writes none; returning false ends the response at once.
    res.set_content_provider(announced, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
  });
}

void HttpsServer::hold_until_ending() {
  std::unique_lock lock(hold_mutex_);
  held_.wait(lock, [this] { return ending_; });
}

void HttpsServer::serve_silence(const std::string& path) {
  // The handler blocks until the server is being destroyed, so the client gets no reply until
  // then; the 503 is set only afterwards.
  on_get(path, [this](const httplib::Request&, httplib::Response& res) {
    hold_until_ending();
    res.status = 503;
  });
}

void HttpsServer::serve_stalled_body(const std::string& path, std::string body, std::size_t sent) {
  auto shared = std::make_shared<std::string>(std::move(body));
  on_get(path, [this, shared, sent](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [this, shared, sent](size_t offset, size_t, httplib::DataSink& sink) {
                               // After the first `sent` bytes, the provider blocks until
                               // destruction, leaving the connection open with the body
                               // incomplete.
                               if (offset < sent) return sink.write(shared->data() + offset, sent - offset);
                               hold_until_ending();
                               return false;
                             });
  });
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpsServer::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : requests_) n += r.path == path ? 1 : 0;
  return n;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

DroppingListener::DroppingListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 16) != 0)
    throw std::runtime_error("dropping listener: cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Each accepted connection is closed without reading, so a client sees the connection end before
  // any reply.
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) ::close(client);
      }
    }
  });
}

DroppingListener::~DroppingListener() {
  // The thread checks stop_ between 50 ms polls, so the join returns within about one poll period.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tarnel::test
