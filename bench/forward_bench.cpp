// Forwarded calls through the loaded module beside the same provider work
// done directly: small calls, large payloads, the buffer forms, signature
// information, start-up and the memory of a long run.
#include <openssl/asn1.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ca_dynlib.h"
#include "bench_pairs.h"
#include "module_host.h"
#include "seal_values.h"
#include "signwrapper/rf_oesplugins.h"

namespace bench {
namespace {

// What the plug-in does around an operation with the extended-parameter
// exchange, done directly: the provider's parameter names go to the host's
// callback as text and its values back to the provider.
void DirectExchange(CheapProvider& provider, OESSESSION_HANDLE session, const CCA_String& function) {
  std::string names;
  provider.GetParamNameList(session, names);
  CCA_String value;
  ModuleHost::Get().Callback().GetExtendParam(function, CCA_String(names.c_str()), value);
  provider.SetExtendParam(session, names, value.Bytes());
}

const CCA_String& SealId() {
  static const CCA_String id("seal-0001-of-the-company");
  return id;
}

// One forwarded call per iteration: `call(device, context, handle, session)`
// on the provider of that payload.
template <typename Call>
void Forwarded(benchmark::State& state, Payload payload, Call&& call) {
  ModuleHost& host = ModuleHost::Get();
  OESPLUGIN_HANDLE handle = host.Handle(payload);
  OESSESSION_HANDLE session = host.Session(payload);
  const long faults = MinorFaults();
  for (auto _ : state) call(host.Device(), host.Context(), handle, session);
  CountFaults(state, faults);
}

// One direct call per iteration: `call(provider, session)` on the small
// provider.
template <typename Call>
void Direct(benchmark::State& state, Call&& call) {
  ModuleHost& host = ModuleHost::Get();
  CheapProvider& provider = host.Provider(Payload::kSmall);
  OESSESSION_HANDLE session = host.Session(Payload::kSmall);
  for (auto _ : state) call(provider, session);
}

// --- Small calls: the baseline is the provider call plus the conversions
// the host's types force on anyone who calls it. ---

void PluginGetSeal(benchmark::State& state, Payload payload) {
  Forwarded(state, payload,
            [](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
              CCA_String data;
              device.GetSeal(context, handle, session, SealId(), data);
              benchmark::DoNotOptimize(data.c_str());
            });
}

void DirectGetSeal(benchmark::State& state) {
  const CCA_String& function = ModuleHost::FunctionName("GetSeal");
  Direct(state, [&](CheapProvider& provider, OESSESSION_HANDLE session) {
    CCA_String data;
    DirectExchange(provider, session, function);
    std::string bytes;
    provider.GetSeal(session, SealId().Bytes(), bytes);
    data = CCA_String(std::move(bytes));
    benchmark::DoNotOptimize(data.c_str());
  });
}

void PluginGetSealList(benchmark::State& state) {
  StringPairArray list;
  Forwarded(state, Payload::kSmall,
            [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
              device.GetSealList(context, handle, session, list);
              benchmark::DoNotOptimize(list.GetData());
              list.SetSize(0);
            });
}

void DirectGetSealList(benchmark::State& state) {
  const CCA_String& function = ModuleHost::FunctionName("GetSealList");
  StringPairArray list;
  Direct(state, [&](CheapProvider& provider, OESSESSION_HANDLE session) {
    DirectExchange(provider, session, function);
    std::vector<std::string> names;
    provider.GetSealList(session, names);
    {
      CCA_ArrayLock<StringPair> lock(list);
      for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
        list.Add(StringPair{CCA_String(names[i].c_str()), CCA_String(names[i + 1].c_str())});
      }
    }
    benchmark::DoNotOptimize(list.GetData());
    list.SetSize(0);
  });
}

const CCA_String* SignInputs() {
  static const CCA_String inputs[5] = {"the document digest of thirty-two", "SM2", "seal-0001-of-the-company",
                                       "20260102030405Z", "the property text of the signature"};
  return inputs;
}

void PluginSign(benchmark::State& state) {
  Forwarded(state, Payload::kSmall,
            [](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
              CCA_String signedValue;
              device.Sign(context, handle, session, SignInputs(), signedValue);
              benchmark::DoNotOptimize(signedValue.c_str());
            });
}

void DirectSign(benchmark::State& state) {
  const CCA_String& function = ModuleHost::FunctionName("Sign");
  Direct(state, [&](CheapProvider& provider, OESSESSION_HANDLE session) {
    CCA_String signedValue;
    // The provider's record holds its own strings: filling it copies.
    ProviderSignRecord record;
    for (int n = 1; n <= 5; ++n) record.Field(n) = SignInputs()[n - 1].Bytes();
    DirectExchange(provider, session, function);
    std::string value;
    provider.Sign(session, record, value);
    signedValue = CCA_String(std::move(value));
    benchmark::DoNotOptimize(signedValue.c_str());
  });
}

const CCA_String& DigestData() {
  static const CCA_String data(std::string(4 * kKiB, 'd').c_str());
  return data;
}

void PluginDigest(benchmark::State& state) {
  Forwarded(state, Payload::kSmall,
            [](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
              CCA_String digest;
              device.Digest(context, handle, session, SealId(), DigestData(), digest);
              benchmark::DoNotOptimize(digest.c_str());
            });
}

void DirectDigest(benchmark::State& state) {
  Direct(state, [](CheapProvider& provider, OESSESSION_HANDLE session) {
    CCA_String digest;
    std::string out;
    provider.Digest(session, SealId().Bytes(), DigestData().Bytes(), out);
    digest = CCA_String(std::move(out));
    benchmark::DoNotOptimize(digest.c_str());
  });
}

// --- Payloads: the baseline is one memcpy of the payload into a buffer
// that is already there. ---

void Memcpy(benchmark::State& state, Payload payload) {
  MemcpyOf(state, ModuleHost::Get().Provider(payload).Payload().size());
}

void PluginGetSealImage(benchmark::State& state, Payload payload) {
  Forwarded(state, payload,
            [](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
              SealImage image;
              device.GetSealImage(context, handle, session, SealId(), 0, &image);
              benchmark::DoNotOptimize(image.imageData.c_str());
            });
}

const unsigned char* SmallInput() {
  static const unsigned char input[64] = {0x30, 0x3E};
  return input;
}

// GetSealImage2, GetSignImage and the buffer form of GetESLSealImage: the
// host releases each buffer as it is done with it.
enum class BufferForm { kSealImage2, kSignImage, kESLSealImage };

void CallBufferForm(IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session,
                    BufferForm form, const unsigned char* input, int inputLength) {
  unsigned char* image = nullptr;
  unsigned char* second = nullptr;
  int imageLength = 0;
  int secondLength = 0;
  int width = 0;
  int height = 0;
  switch (form) {
    case BufferForm::kSealImage2:
      device.GetSealImage2(context, handle, session, input, inputLength, 0, 0, 0, &image, &imageLength, &second,
                           &secondLength, &width, &height);
      break;
    case BufferForm::kSignImage:
      device.GetSignImage(context, handle, session, input, inputLength, 0, 0, 0, &image, &imageLength, &second,
                          &secondLength, &width, &height);
      break;
    case BufferForm::kESLSealImage:
      device.GetESLSealImage(context, handle, input, inputLength, input, inputLength, &image, &imageLength, &second,
                             &secondLength, &width, &height);
      break;
  }
  benchmark::DoNotOptimize(image);
  if (form == BufferForm::kESLSealImage) {
    std::free(image);
    std::free(second);
  } else {
    delete[] image;
    delete[] second;
  }
}

void PluginBufferForm(benchmark::State& state, BufferForm form, Payload payload) {
  Forwarded(state, payload,
            [form](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
              CallBufferForm(device, context, handle, session, form, SmallInput(), 64);
            });
}

// The same forms as a host uses them: the input (seal data or a signed
// value) carries the picture and is as large as it. One call goes first, so
// that what the plug-in keeps from call to call exists, as in a host that
// has drawn before.
void PluginLargeBufferForm(benchmark::State& state, BufferForm form, Payload payload) {
  const std::string& bytes = ModuleHost::Get().Provider(payload).Payload();
  const auto* input = reinterpret_cast<const unsigned char*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  auto call = [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
    CallBufferForm(device, context, handle, session, form, input, length);
  };
  ModuleHost& host = ModuleHost::Get();
  call(host.Device(), host.Context(), host.Handle(payload), host.Session(payload));
  Forwarded(state, payload, call);
}

// Their floor: the three copies of the payload no buffer form can avoid, into
// buffers that are already there: the host's input into the string the
// provider reads, the provider's answer into the string it writes, and that
// answer into the host's buffer.
void ThreeCopies(benchmark::State& state, Payload payload) {
  const std::size_t size = ModuleHost::Get().Provider(payload).Payload().size();
  const std::vector<char> input(size, '\x5A');
  const std::vector<char> answer(size, '\x5A');
  std::vector<char> read(size);
  std::vector<char> written(size);
  std::vector<char> host(size);
  const long faults = MinorFaults();
  for (auto _ : state) {
    std::memcpy(read.data(), input.data(), size);
    std::memcpy(written.data(), answer.data(), size);
    std::memcpy(host.data(), written.data(), size);
    benchmark::DoNotOptimize(read.data());
    benchmark::DoNotOptimize(host.data());
    benchmark::ClobberMemory();
  }
  CountFaults(state, faults);
}

// --- Signature information: the baseline is one bare decode of the value.
void PluginGetSignInfo(benchmark::State& state) {
  ModuleHost& host = ModuleHost::Get();
  OESPLUGIN_HANDLE handle = host.Handle(Payload::kSmall);
  OESSESSION_HANDLE session = host.Session(Payload::kSmall);
  const std::string bytes = SignedValueV4(200 * kKiB);
  const CCA_String value(bytes.data(), static_cast<int>(bytes.size()));
  SignatureInfo info;
  for (auto _ : state) {
    host.Device().GetSignInfo(host.Context(), handle, session, value, &info);
    benchmark::DoNotOptimize(info.extensions.GetCount());
  }
}

// --- Start-up: loading the module, ZMInitPlugin and ZMUninitPlugin, beside
// opening and closing the library alone.
void PluginStartup(benchmark::State& state) {
  std::shared_ptr<CheapProvider> providers[4];
  AddProviders(providers);
  for (auto _ : state) {
    ZMHostDevice host;
    host.Logger().SetStderr(false);
    host.Config().Set("signwrapper/localmode", "true");
    ZMPluginLoader loader;
    std::string error;
    if (!loader.Load(ModulePath(), host, &error)) state.SkipWithError(error.c_str());
    loader.Unload();
  }
}

void DirectStartup(benchmark::State& state) {
  for (auto _ : state) {
    CCA_DynamicLibrary library;
    std::string error;
    if (!library.Open(ModulePath(), &error)) state.SkipWithError(error.c_str());
    library.Close();
  }
}

// --- A long-running host: a million forwarded calls, each of which logs a
// line at the info level, beside a million direct calls.
constexpr int kMillion = 1000000;

void PluginMillionCalls(benchmark::State& state) {
  ModuleHost& host = ModuleHost::Get();
  OESPLUGIN_HANDLE handle = host.Handle(Payload::kSmall);
  OESSESSION_HANDLE session = host.Session(Payload::kSmall);
  for (auto _ : state) {
    SealImage image;
    const double before = ResidentKiB();
    for (int i = 0; i < kMillion; ++i) {
      host.Device().GetSealImageFromSealData(host.Context(), handle, session, SealId(), 0, &image);
    }
    state.counters["rss_growth_KiB"] = ResidentKiB() - before;
  }
}

void DirectMillionCalls(benchmark::State& state) {
  ModuleHost& host = ModuleHost::Get();
  CheapProvider& provider = host.Provider(Payload::kSmall);
  OESSESSION_HANDLE session = host.Session(Payload::kSmall);
  for (auto _ : state) {
    SealImage image;
    const double before = ResidentKiB();
    for (int i = 0; i < kMillion; ++i) {
      std::string data;
      std::string second;
      provider.GetSealImageFromSealData(session, SealId().Bytes(), 0, data, second, image.width, image.height);
      image.imageData = CCA_String(std::move(data));
      image.secondOutput = CCA_String(std::move(second));
    }
    state.counters["rss_growth_KiB"] = ResidentKiB() - before;
  }
}

void Microseconds(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); }

}  // namespace

void RegisterForwardBenchmarks() {
  AddPair("startup", 0, "load, ZMInitPlugin, ZMUninitPlugin and unload vs dlopen and dlclose", PluginStartup,
          DirectStartup, Microseconds);

  const std::string small = "vs the direct provider call and the conversions the host types force";
  AddPair(
      "small/GetSeal", 1.2, small, [](benchmark::State& s) { PluginGetSeal(s, Payload::kSmall); }, DirectGetSeal);
  AddPair("small/GetSealList", 1.2, small, PluginGetSealList, DirectGetSealList);
  AddPair("small/Sign", 1.2, small, PluginSign, DirectSign);
  AddPair("small/Digest", 1.2, small, PluginDigest, DirectDigest);

  struct Size {
    const char* name;
    Payload payload;
  };
  for (const Size& size : {Size{"1MiB", Payload::kOneMiB}, Size{"16MiB", Payload::kSixteenMiB}}) {
    const Payload payload = size.payload;
    const std::string suffix = std::string("/") + size.name;
    Body memcpyBody = [payload](benchmark::State& s) { Memcpy(s, payload); };
    const std::string memcpyGoal = "vs one memcpy of the payload";
    AddPair(
        "GetSeal" + suffix, 1.2, memcpyGoal, [payload](benchmark::State& s) { PluginGetSeal(s, payload); }, memcpyBody,
        Microseconds);
    AddPair(
        "GetSealImage" + suffix, 1.2, memcpyGoal, [payload](benchmark::State& s) { PluginGetSealImage(s, payload); },
        memcpyBody, Microseconds);
    struct Form {
      const char* name;
      BufferForm form;
    };
    for (const Form& form :
         {Form{"GetSealImage2", BufferForm::kSealImage2}, Form{"GetSignImage", BufferForm::kSignImage},
          Form{"GetESLSealImage12", BufferForm::kESLSealImage}}) {
      const BufferForm which = form.form;
      AddPair(
          form.name + suffix, 2.2, memcpyGoal,
          [which, payload](benchmark::State& s) { PluginBufferForm(s, which, payload); }, memcpyBody, Microseconds);
    }
    for (const Form& form :
         {Form{"GetSealImage2", BufferForm::kSealImage2}, Form{"GetSignImage", BufferForm::kSignImage}}) {
      const BufferForm which = form.form;
      AddFaultPair(
          form.name + std::string("/large-input") + suffix, 1.2, 1.0,
          "vs three memcpys of the payload (input, answer, host buffer)",
          [which, payload](benchmark::State& s) { PluginLargeBufferForm(s, which, payload); },
          [payload](benchmark::State& s) { ThreeCopies(s, payload); }, Microseconds);
    }
  }

  AddPair(
      "GetSignInfo/200KiB", 1.5, "vs one bare d2i_ASN1_SEQUENCE_ANY of the signed value", PluginGetSignInfo,
      [](benchmark::State& s) { BareDecode(s, SignedValueV4(200 * kKiB)); }, Microseconds);

  AddMemoryPair("MillionCalls", 1024, "a million forwarded calls that each log an info line", PluginMillionCalls,
                DirectMillionCalls);
}

}  // namespace bench
