// softoes works in the format library's terms: its bytes, OpenSSL holders,
// seals, signed values, checks and verify detail are those of zmses.
#pragma once

#include "zmses/crypto.h"
#include "zmses/ses.h"

namespace softoes {
using namespace zmses;
}  // namespace softoes
