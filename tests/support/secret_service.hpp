#pragma once
// A private Secret Service for tests of the real libsecret store: a D-Bus session bus of our
// own and gnome-keyring's secrets component with an unlocked, empty-password login keyring,
// in a temporary folder. Both daemons end with the test process.
#include <filesystem>
#include <string>

#include "support/fixture.hpp"

namespace tarnel::test {

class SecretService {
 public:
  // Started once per process on first use; DBUS_SESSION_BUS_ADDRESS of this process then points
  // at the private bus, so libsecret and child processes use it. Throws when it cannot start.
  static const SecretService& shared();
  const std::string& bus_address() const { return bus_address_; }

  // Stops the keyring daemon for the guard's life: the bus still takes calls for the Secret
  // Service, which then never answer until the daemon goes on.
  class Stalled {
   public:
    explicit Stalled(const SecretService& service);
    ~Stalled();
    Stalled(const Stalled&) = delete;
    Stalled& operator=(const Stalled&) = delete;

   private:
    int keyring_pid_;
  };

 private:
  SecretService();
  ~SecretService();
  ScratchFolder folder_;
  std::string bus_address_;
  int keyring_pid_ = -1;
};

}  // namespace tarnel::test
