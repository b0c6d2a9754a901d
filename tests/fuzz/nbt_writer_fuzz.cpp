// The servers.dat writer: for any name and address the document has exactly the NBT shape
// {servers: [{name, ip}]}, its strings are well-formed modified UTF-8 within 65,535 bytes, and
// valid UTF-8 that fits comes back unchanged.
#include "core/utf8.hpp"
#include "fuzz_support.hpp"
#include "nbt_adapter.hpp"

namespace {

// The cursor over the writer's output checks every read against the bytes left. A short or
// truncated document therefore fails a check instead of reading past the end.
class Reader {
 public:
  explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint8_t byte() {
    FUZZ_CHECK(at_ < bytes_.size());
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::string_view take(std::size_t n) {
    // at_ never passes the size, so this subtraction cannot wrap.
    FUZZ_CHECK(bytes_.size() - at_ >= n);
    auto piece = std::string_view(bytes_).substr(at_, n);
    at_ += n;
    return piece;
  }
  // A length-prefixed modified UTF-8 string, decoded to UTF-8.
  std::string string() {
    // The length is two bytes, high byte first. For example, 0x00 0x07 is followed by the seven
    // bytes of "servers".
    std::size_t length = byte() << 8;
    length |= byte();
    return decode(take(length));
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  // Decoding refuses a raw zero byte, overlong forms and any lead of four bytes or more.
  // Characters above 0xffff must therefore arrive as two surrogates of three bytes each, which
  // to_utf8 then joins.
  static std::string decode(std::string_view text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
      auto lead = static_cast<std::uint8_t>(text[i]);
      auto next = [&](std::size_t k) {
        FUZZ_CHECK(i + k < text.size());
        auto b = static_cast<std::uint8_t>(text[i + k]);
        FUZZ_CHECK((b & 0xc0) == 0x80);
        return static_cast<char16_t>(b & 0x3f);
      };
      FUZZ_CHECK(lead != 0);
      if (lead < 0x80) {
        units.push_back(lead);
        i += 1;
      } else if ((lead & 0xe0) == 0xc0) {
        char16_t unit = static_cast<char16_t>(((lead & 0x1f) << 6) | next(1));
        // A two-byte form may encode 0, which is how a NUL is written here; otherwise it must be
        // at least 0x80. For example, 0xc1 0x81 gives 0x41 and is refused as overlong.
        FUZZ_CHECK(unit == 0 || unit >= 0x80);
        units.push_back(unit);
        i += 2;
      } else {
        FUZZ_CHECK((lead & 0xf0) == 0xe0);
        char16_t unit = static_cast<char16_t>(((lead & 0x0f) << 12) | (next(1) << 6) | next(2));
        // A three-byte form below 0x800 is overlong. For example, 0xe0 0x81 0x81 gives 0x41 and is
        // refused.
        FUZZ_CHECK(unit >= 0x800);
        units.push_back(unit);
        i += 3;
      }
    }
    return to_utf8(units);
  }

  static std::string to_utf8(const std::u16string& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
      std::uint32_t c = units[i];
      // A high surrogate followed by a low one becomes one code point: 0xd83d 0xde00 gives 0x10000
      // + (0x3d << 10) + 0x200 = 0x1f600. A lone surrogate is written as three bytes and will not
      // equal valid input.
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
        c = 0x10000 + ((c - 0xd800) << 10) + (units[++i] - 0xdc00);
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
      } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    return out;
  }

  std::string bytes_;
  std::size_t at_ = 0;
};

// Only input that is already valid UTF-8 and short enough must come back equal. Any other input is
// only required to decode as well-formed.
void check_round_trip(std::string_view given, const std::string& read) {
  // Every UTF-8 byte becomes at most two modified UTF-8 bytes, so this much always fits.
  if (given.size() <= 30000 && tarnel::to_valid_utf8(given) == given) FUZZ_CHECK(read == given);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnel;
  if (size == 0) return 0;
  auto text = fuzz::as_text(data + 1, size - 1);
  // The first byte picks where the name ends. With a first byte of 2 and 10 bytes of text, 514 %
  // 11 = 8, so the name gets 8 bytes and the address 2.
  auto cut = std::min<std::size_t>(data[0] * 257 % (text.size() + 1), text.size());
  auto name = text.substr(0, cut), address = text.substr(cut);

  Reader reader(fuzz::server_list_bytes(name, address));
  // The root compound tag carries an empty name.
  FUZZ_CHECK(reader.byte() == 0x0a && reader.string().empty());
  FUZZ_CHECK(reader.byte() == 0x09 && reader.string() == "servers");
  // The list holds compound elements, and its count is four big-endian bytes equal to 1.
  FUZZ_CHECK(reader.byte() == 0x0a && reader.take(4) == std::string_view("\0\0\0\1", 4));
  FUZZ_CHECK(reader.byte() == 0x08 && reader.string() == "name");
  check_round_trip(name, reader.string());
  FUZZ_CHECK(reader.byte() == 0x08 && reader.string() == "ip");
  check_round_trip(address, reader.string());
  // Two end tags close the server entry and the root, and no byte may follow them.
  FUZZ_CHECK(reader.byte() == 0x00 && reader.byte() == 0x00 && reader.done());
  return 0;
}
