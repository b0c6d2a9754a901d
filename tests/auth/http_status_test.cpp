#include "auth/http_status.hpp"

#include <gtest/gtest.h>

#include "net/http_client.hpp"

namespace tarnel::auth {
namespace {

// Sign-in messages use the registry's names, which differ from the HTTPS client's in a few codes.
TEST(StatusText, NamesCodesAsTheRegistryDoes) {
  struct Case {
    long status;
    const char* text;
  };
  for (const auto& c : {Case{400, "400 Bad Request"}, Case{429, "429 Too Many Requests"},
                        Case{203, "203 Non-Authoritative Information"}, Case{413, "413 Content Too Large"},
                        Case{422, "422 Unprocessable Content"}, Case{425, "425 Too Early"},
                        Case{418, "418 <unknown status code>"}, Case{599, "599 <unknown status code>"}}) {
    EXPECT_EQ(status_text(c.status), c.text);
  }
  EXPECT_EQ(http::status_text(413), "413 Payload Too Large");  // the client's own name stays
}

}  // namespace
}  // namespace tarnel::auth
