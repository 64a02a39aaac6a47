// The host's JSON options, parsed from the input (an unparsable text gives no
// options), handed to the operations that read them: GetOESPlugin resolves
// only installed providers by the default rules, CloseOESSession pools or
// closes a session but never closes one twice, OES_Init passes the provider's
// answer on, and GetOESPlugins lists every provider.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "support/fake_provider.h"
#include "utility/zmjson.h"
#include "zmofdapi/zm_context.h"

namespace {

struct Providers {
  std::shared_ptr<FakeProvider> fake = std::make_shared<FakeProvider>("FakeOES");
  std::shared_ptr<FakeProvider> placeholder = std::make_shared<FakeProvider>("Default");
  std::shared_ptr<FakeProvider> other = std::make_shared<FakeProvider>("Other_OES");
  std::shared_ptr<FakeProvider> preferred = std::make_shared<FakeProvider>("Zelmar_Sign");

  bool Holds(OESPLUGIN_HANDLE handle) const {
    return handle == nullptr || handle == fake.get() || handle == placeholder.get() || handle == other.get() ||
           handle == preferred.get();
  }
};

void CheckResolution(oesfuzz::Rig& rig, const Providers& providers, const ZMSharedPtr<ZMJson>& options) {
  const bool useDefaults = options && options->GetBool("DefaultProvider", false);
  const std::string defaultName = options ? options->GetString("DefaultName", std::string()).c_str() : "";
  for (const char* name : {"FakeOES", "fakeoes", "Nobody", ""}) {
    ZMCallContext context;
    OESPLUGIN_HANDLE handle = rig.device().GetOESPlugin(&context, name, options);
    FUZZ_CHECK(providers.Holds(handle));
    FUZZ_CHECK(!context.HasError());
    if (std::string(name) == "FakeOES" || std::string(name) == "fakeoes") {
      FUZZ_CHECK(handle == providers.fake.get());
    } else if (!useDefaults) {
      FUZZ_CHECK(handle == nullptr);
    } else if (defaultName.empty()) {
      // No listed name, no default: the first name of the preferred maker.
      FUZZ_CHECK(handle == providers.preferred.get());
    } else {
      FUZZ_CHECK(handle == oesplugin::GlobalData()->Plugins().GetOESPlugin(defaultName));
    }
  }
}

void CheckClose(oesfuzz::Rig& rig, FakeProvider& fake, const ZMSharedPtr<ZMJson>& options) {
  ZMCallContext context;
  OESPLUGIN_HANDLE handle = &fake;
  OESSESSION_HANDLE session = rig.device().OpenOESSession(&context, handle);
  FUZZ_CHECK(session != nullptr && fake.OpenCount() == 1);

  const bool remove = options && options->GetBool("IsRemove", false);
  // The host closing the same session twice must not reach the provider twice.
  FUZZ_CHECK(rig.device().CloseOESSession(&context, handle, session, options));
  FUZZ_CHECK(rig.device().CloseOESSession(&context, handle, session, options));
  FUZZ_CHECK(fake.DoubleCloses() == 0 && fake.UnknownCloses() == 0);
  FUZZ_CHECK(!context.HasError());
  if (remove) {
    FUZZ_CHECK(fake.CloseCount() == 1 && !fake.IsOpen(session));
  } else {
    // Pooled: the next open hands the same session out again.
    FUZZ_CHECK(fake.CloseCount() == 0 && fake.IsOpen(session));
    FUZZ_CHECK(rig.device().OpenOESSession(&context, handle) == session);
    FUZZ_CHECK(fake.OpenCount() == 1);
  }
}

void CheckInit(oesfuzz::Rig& rig, FakeProvider& fake, const ZMSharedPtr<ZMJson>& options) {
  ZMCallContext context;
  FUZZ_CHECK(rig.device().OES_Init(&context, &fake, options));
  fake.FailNext("OES_Init", 0xEEEEEEE);  // the provider's failed initialisation
  FUZZ_CHECK(!rig.device().OES_Init(&context, &fake, options));
  FUZZ_CHECK(fake.Calls("OES_Init") == 2);
  FUZZ_CHECK(!context.HasError());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  oesfuzz::Host();
  ZMSharedPtr<ZMJson> options =
      ZMJsonFactory::ParseJsonString(reinterpret_cast<const char*>(data), static_cast<int>(size));

  Providers providers;
  oesfuzz::Rig rig({providers.fake, providers.placeholder, providers.other, providers.preferred});
  CheckResolution(rig, providers, options);
  CheckClose(rig, *providers.fake, options);
  CheckInit(rig, *providers.fake, options);

  ZMCallContext context;
  CCA_StringArray names;
  rig.device().GetOESPlugins(&context, names, options);
  FUZZ_CHECK(names.GetSize() == 4 && !context.HasError());
  return 0;
}
