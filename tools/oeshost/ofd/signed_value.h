// What a SignedValue file holds, told by its outline: the format library's
// classification (zmses/signed_value.h), under oeshost's own names.
#pragma once

#include "zmses/signed_value.h"

namespace oeshost {

using zmses::ClassifySignedValue;
using zmses::ValueKind;
using zmses::ValueKindName;
using zmses::ValueShape;

}  // namespace oeshost
