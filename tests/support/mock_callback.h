// MockCallback: the host's callback object. By default GetExtendParam answers
// "PIN=1234;MODE=A" (the values of the fake provider's "PIN;MODE") and
// CallbackLogin succeeds; tests override what they need.
#pragma once

#include <gmock/gmock.h>

#include "base/ca_string.h"
#include "host/oes_callback.h"

class MockCallback : public OESCallback {
 public:
  static constexpr const char* kDefaultValues = "PIN=1234;MODE=A";

  MockCallback() {
    ON_CALL(*this, GetExtendParam)
        .WillByDefault([](const CCA_String&, const CCA_String&, CCA_String& value) {
          value = kDefaultValues;
          return 0;
        });
    ON_CALL(*this, CallbackLogin).WillByDefault(::testing::Return(0));
  }

  MOCK_METHOD(int, GetExtendParam, (const CCA_String& function, const CCA_String& names, CCA_String& value),
              (override));
  MOCK_METHOD(int, CallbackLogin, (IZMApiContext * context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session),
              (override));
};
