#pragma once
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tarnel {

// SHA-1 over bytes that arrive in pieces.
class Sha1Stream {
 public:
  Sha1Stream();
  ~Sha1Stream();
  Sha1Stream(const Sha1Stream&) = delete;
  Sha1Stream& operator=(const Sha1Stream&) = delete;
  void update(std::string_view bytes);
  // Lower-case hexadecimal digest of everything given so far.
  std::string finish_hex();

 private:
  evp_md_ctx_st* ctx_;
};

// Lower-case hexadecimal SHA-1 / SHA-256 of `bytes`.
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// The digest rule of downloads: same length, equal when ASCII case is ignored.
bool digest_matches(std::string_view actual_lower_hex, std::string_view expected);

}  // namespace tarnel
