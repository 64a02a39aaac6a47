// Reading a secret from the controlling terminal without echo (the tool's
// only POSIX-specific call; terminal_posix.cpp).
#pragma once

#include <string>

namespace softoes {
namespace admin {

// False when there is no terminal or the read fails.
bool ReadSecretFromTerminal(const std::string& prompt, std::string* secret);

}  // namespace admin
}  // namespace softoes
