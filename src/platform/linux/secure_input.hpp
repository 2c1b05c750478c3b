#pragma once
// Secure input on Linux desktops: a password field has the keyboard focus. Followed through the
// accessibility bus (AT-SPI focus events) on the main loop; without an accessibility bus
// input is never considered secure. Never grabs the keyboard.
#include <atomic>

namespace nimbalo {

class SecureInputWatch {
  public:
    SecureInputWatch();
    bool focused_password_field() const { return password_focused_.load(); }

  private:
    std::atomic<bool> password_focused_{false};
};

}  // namespace nimbalo
