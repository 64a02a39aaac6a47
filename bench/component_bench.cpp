// The whole road host -> plug-in module -> sign-wrapper adapter -> C
// component, each operation beside the same C functions called directly
// through their PFN_* pointers on the same loaded library.
//
// The reference host loads the built module with OES_HOME naming a
// directory that holds two copies of the benchmarks' own component
// (bench_component.c; one copy per payload size, each with its own global
// state), each used through its V4 and its V2 set by module files, and
// softoes with a store made by the tests' own code. The trace is off unless
// OES_TRACE is set.
//
// A baseline makes exactly the C calls the road makes (an OES_TRACE run
// lists them: the extended-parameter exchange asks OESV4_GetParamNameList
// before GetSealList, GetSeal, GetSealImage and Sign), plus the copies the
// interfaces force on anyone who calls them: the C prototypes take
// non-const input buffers, so each input is copied once (oescomp::In, as the
// adapters do); an output the component writes into our buffer, a string of
// the length it answered, which then moves into the host's type; an output
// of unknown length (signed values, digests) goes into a buffer kept from
// call to call, as large as the adapters hand out, and is copied out at its
// length.
//
// softoes' Sign and Verify also run beside OpenSSL alone signing and
// verifying the same digest, on stores of 1 and of 100 signers.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/ca_sync.h"
#include "bench_pairs.h"
#include "component_call.h"
#include "component_library.h"
#include "host/oes_callback.h"
#include "host/zmapi_oes_dev.h"
#include "softoes/store_cache.h"
#include "softoes_fixture.h"
#include "support/component_host.h"
#include "utility/zmjson.h"
#include "zmofdapi/zm_context.h"
#include "zmofdapi/zm_host_device.h"
#include "zmofdapi/zm_plugin_loader.h"

namespace bench {
namespace {

constexpr int kOneMiB = 1 << 20;
constexpr char kSealId[] = "bench-seal-1";

// The host's callback: the components list no extended parameters, so the
// exchange hands over none; a login gives softoes its signer's PIN.
class RoadCallback : public OESCallback {
 public:
  int GetExtendParam(const CCA_String&, const CCA_String&, CCA_String& value) override {
    value = CCA_String();
    return 0;
  }
  int CallbackLogin(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session) override {
    return device->Login(context, provider, session, CCA_String(softoes_test::kSignerPin), CCA_String()) == 0 ? 0 : 1;
  }
  IZMApiOES_Dev* device = nullptr;
};

// One provider as the host reaches it, and the same library as the
// baselines reach it.
struct Component {
  OESPLUGIN_HANDLE handle = nullptr;
  OESSESSION_HANDLE session = nullptr;  // the host's, through the plug-in
  std::shared_ptr<oescomp::ComponentLibrary> library;
  oescomp::V4Functions v4;
  oescomp::V2Functions v2;
  OES_HANDLE direct = nullptr;  // V4: the baselines' own session
};

enum class Which { kV4OneMiB, kV2OneMiB, kV4SixteenMiB, kV2SixteenMiB, kSoftoes, kCount };

struct Setup {
  const char* provider;
  const char* library;  // in the component directory
  const char* interface;
  int payload;
};
const Setup kSetups[] = {
    {"Bench_V4_1MiB", "libbench_1MiB.so", "v4", kOneMiB},
    {"Bench_V2_1MiB", "libbench_1MiB.so", "v2", kOneMiB},
    {"Bench_V4_16MiB", "libbench_16MiB.so", "v4", 16 * kOneMiB},
    {"Bench_V2_16MiB", "libbench_16MiB.so", "v2", 16 * kOneMiB},
    {"softoes", "libsoftoes.so", nullptr, 0},
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "component benchmarks: %s\n", what.c_str());
  std::exit(1);
}

class Road {
 public:
  static Road& Get() {
    static Road road;
    return road;
  }

  IZMApiOES_Dev& Device() { return *m_device; }
  IZMApiContext* Context() { return &m_context; }
  Component& Of(Which which) { return m_components[static_cast<int>(which)]; }
  const softoes_test::TestStore& Store() const { return m_store; }

  ~Road() {
    Component& softoes = Of(Which::kSoftoes);
    if (softoes.direct != nullptr) softoes.v4.OESV4_CloseSession(softoes.direct);
    m_loader.Unload();
  }

 private:
  Road() {
    const std::string home = m_dir.Sub("components");
    for (const Setup& setup : kSetups) {
      if (setup.interface == nullptr) continue;
      const std::string library = "components/" + std::string(setup.library);
      if (!std::filesystem::exists(m_dir / library)) m_dir.Copy(BENCH_COMPONENT_PATH, library);
      const std::string module = std::string(R"({"library": ")") + setup.library + R"(", "name": ")" + setup.provider +
                                 R"(", "interface": ")" + setup.interface + R"(", "init": {"payload": )" +
                                 std::to_string(setup.payload) + "}}";
      m_dir.Write("components/" + std::string(setup.provider) + ".module", module);
    }
    m_dir.Link(SOFTOES_LIBRARY_PATH, "components/libsoftoes.so");
    setenv("SOFTOES_DIR", m_store.dir().c_str(), 1);
    setenv("OES_HOME", home.c_str(), 1);

    // A host logs to its own sinks; the benchmarks' output stays readable.
    // Warnings and errors only: the pairs measure the plug-in and the
    // adapter, not the reference logger formatting the pool's info lines
    // (the module benchmarks measure logging).
    m_host.Logger().SetStderr(false);
    m_host.Logger().SetThreshold(ZMLOG_WARNING);
    m_host.Config().Set("signwrapper/localmode", "false");
    std::string error;
    if (!m_loader.Load(OESPLUGIN_MODULE_PATH, m_host, &error)) Fail("cannot load the plug-in: " + error);
    m_device = m_loader.GetOESDevice();
    if (m_device == nullptr) Fail("the plug-in registered no OES device");
    m_callback.device = m_device;
    m_device->SetOESCallback(&m_context, &m_callback);

    for (int i = 0; i < static_cast<int>(Which::kCount); ++i) Attach(kSetups[i], m_components[i], home);
    LogInSoftoes();
  }

  // The provider and a session through the plug-in; the same library, as
  // the plug-in loaded it, with its functions.
  void Attach(const Setup& setup, Component& component, const std::string& home) {
    component.handle = m_device->GetOESPlugin(&m_context, CCA_String(setup.provider), nullptr);
    if (component.handle == nullptr) Fail(std::string("the plug-in has no provider ") + setup.provider);
    component.session = m_device->OpenOESSession(&m_context, component.handle);
    if (component.session == nullptr) Fail(std::string("no session with ") + setup.provider);
    const std::string path = home + "/" + setup.library;
    void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (loaded == nullptr) Fail(path + " is not the library the plug-in loaded");
    dlclose(loaded);
    std::string error;
    component.library = oescomp::ComponentLibrary::Open(path, error);
    if (!component.library) Fail(path + ": " + error);
    component.library->Resolve(component.v4);
    component.library->Resolve(component.v2);
  }

  // softoes signs once its signer has logged in: the host's session through
  // the plug-in, and a session of the baselines' own.
  void LogInSoftoes() {
    Component& softoes = Of(Which::kSoftoes);
    const CCA_String pin(softoes_test::kSignerPin);
    if (m_device->Login(&m_context, softoes.handle, softoes.session, pin, CCA_String()) != 0) {
      Fail("softoes refused the login through the plug-in");
    }
    if (softoes.v4.OESV4_OpenSession(&softoes.direct) != 0) Fail("softoes opened no session");
    oescomp::In secret(softoes_test::kSignerPin);
    if (softoes.v4.OESV4_Login(softoes.direct, secret.p(), secret.n()) != 0) Fail("softoes refused the login");
  }

  softoes_test::TestStore m_store;
  oestest::TempDir m_dir{"oes-bench"};
  ZMHostDevice m_host;
  ZMPluginLoader m_loader;
  ZMCallContext m_context;
  RoadCallback m_callback;
  IZMApiOES_Dev* m_device = nullptr;
  Component m_components[static_cast<int>(Which::kCount)];
};

// --- The baselines' pieces ---

// The output of a query call: its length, then its bytes into a string of
// that length.
template <typename Call>
std::string Fetched(Call&& call) {
  int length = 0;
  call(nullptr, &length);
  std::string bytes(static_cast<size_t>(length), '\0');
  call(reinterpret_cast<unsigned char*>(&bytes[0]), &length);
  bytes.resize(static_cast<size_t>(length));
  return bytes;
}

// The output of a call that starts with a large buffer: into the buffer
// kept from call to call, copied out at the length answered.
template <typename Call>
std::string Generous(int capacity, Call&& call) {
  static std::vector<unsigned char> kept;
  kept.resize(static_cast<size_t>(capacity));
  int length = capacity;
  call(kept.data(), &length);
  return std::string(reinterpret_cast<const char*>(kept.data()), static_cast<size_t>(length));
}

// The exchange before an operation: the V4 set lists its parameters (none).
void ParamNames(Component& component, OES_HANDLE session) {
  int length = 0;
  component.v4.OESV4_GetParamNameList(session, nullptr, &length);
}

// "ID\0Name\0...\0" into the host's list of pairs.
void ToHostList(const std::string& bytes, StringPairArray& list) {
  CCA_ArrayLock<StringPair> lock(list);
  size_t start = 0;
  std::vector<std::string> items;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    if (end == start) break;
    items.push_back(bytes.substr(start, end - start));
    start = end == std::string::npos ? bytes.size() : end + 1;
  }
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    list.Add(StringPair{CCA_String(std::move(items[i])), CCA_String(std::move(items[i + 1]))});
  }
}

// The V4 calls take the component's session: the one the plug-in holds for
// the road is the adapter's, so the baselines open their own once.
OES_HANDLE DirectSession(Component& component) {
  if (component.direct == nullptr && component.v4.OESV4_OpenSession(&component.direct) != 0) {
    Fail("the component opened no session");
  }
  return component.direct;
}

// --- Bodies ---

// The road: `call(device, context, handle, session)` once per iteration.
template <typename Call>
void Through(benchmark::State& state, Which which, Call&& call) {
  Road& road = Road::Get();
  Component& component = road.Of(which);
  for (auto _ : state) call(road.Device(), road.Context(), component.handle, component.session);
}

// The baseline: `call(component, session)` once per iteration, `session`
// being the baselines' own (null for the V2 set).
template <typename Call>
void Direct(benchmark::State& state, Which which, bool v4, Call&& call) {
  Component& component = Road::Get().Of(which);
  OES_HANDLE session = v4 ? DirectSession(component) : nullptr;
  for (auto _ : state) call(component, session);
}

void RoadGetSealList(benchmark::State& state, Which which) {
  StringPairArray list;
  Through(state, which,
          [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            device.GetSealList(context, handle, session, list);
            benchmark::DoNotOptimize(list.GetData());
            list.SetSize(0);
          });
}

void DirectGetSealList(benchmark::State& state, Which which, bool v4) {
  StringPairArray list;
  Direct(state, which, v4, [&](Component& c, OES_HANDLE session) {
    std::string bytes;
    if (v4) {
      ParamNames(c, session);
      bytes = Fetched([&](unsigned char* b, int* n) { return c.v4.OESV4_GetSealList(session, b, n); });
    } else {
      bytes = Fetched([&](unsigned char* b, int* n) { return c.v2.OES_GetSealList(b, n); });
    }
    ToHostList(bytes, list);
    benchmark::DoNotOptimize(list.GetData());
    list.SetSize(0);
  });
}

void RoadGetSignMethod(benchmark::State& state, Which which) {
  Through(state, which,
          [](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            CCA_String method;
            device.GetSignMethod(context, handle, session, method);
            benchmark::DoNotOptimize(method.c_str());
          });
}

void DirectGetSignMethod(benchmark::State& state, Which which, bool v4) {
  Direct(state, which, v4, [v4](Component& c, OES_HANDLE session) {
    CCA_String method(Fetched([&](unsigned char* b, int* n) {
      return v4 ? c.v4.OESV4_GetSignMethod(session, b, n) : c.v2.OES_GetSignMethod(b, n);
    }));
    benchmark::DoNotOptimize(method.c_str());
  });
}

// Eleven outputs, three of them 64-byte blocks, into the host's thirteen
// strings.
void RoadGetSealInfo(benchmark::State& state, Which which) {
  const CCA_String id(kSealId);
  CCA_String info[13];
  Through(state, which,
          [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            device.GetSealInfo(context, handle, session, CCA_String(), CCA_String(), id, info);
            benchmark::DoNotOptimize(info[0].c_str());
          });
}

void DirectGetSealInfo(benchmark::State& state, Which which) {
  CCA_String info[13];
  Direct(state, which, true, [&](Component& c, OES_HANDLE session) {
    oescomp::In id(kSealId);
    int n[11] = {};
    unsigned char* b[11] = {};
    auto call = [&] {
      c.v4.OESV4_GetSealInfoById(session, id.p(), id.n(), b[0], &n[0], b[1], &n[1], b[2], &n[2], b[3], &n[3], b[4],
                                 &n[4], b[5], &n[5], b[6], &n[6], b[7], &n[7], b[8], &n[8], b[9], &n[9], b[10], &n[10]);
    };
    call();
    std::string values[11];
    for (int i = 0; i < 11; ++i) {
      values[i].assign(static_cast<size_t>(n[i]), '\0');
      b[i] = reinterpret_cast<unsigned char*>(&values[i][0]);
    }
    call();
    for (int i = 0; i < 11; ++i) info[i] = CCA_String(std::move(values[i]));
    info[11] = CCA_String(id.bytes());
    benchmark::DoNotOptimize(info[0].c_str());
  });
}

// An OFD document's SM3 digest is 32 bytes.
const std::string& DigestInput() {
  static const std::string digest = oestest::TestDigest();
  return digest;
}
const CCA_String& DigestMethod() {
  static const CCA_String method("1.2.156.10197.1.401");
  return method;
}

void RoadDigest(benchmark::State& state, Which which) {
  const CCA_String data = oestest::Text(DigestInput());
  Through(state, which,
          [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            CCA_String digest;
            device.Digest(context, handle, session, data, DigestMethod(), digest);
            benchmark::DoNotOptimize(digest.c_str());
          });
}

void DirectDigest(benchmark::State& state, Which which, bool v4) {
  Direct(state, which, v4, [v4](Component& c, OES_HANDLE session) {
    oescomp::In data(DigestInput()), method(DigestMethod().Bytes());
    CCA_String digest(Generous(oescomp::kSmallCapacity, [&](unsigned char* b, int* n) {
      return v4 ? c.v4.OESV4_Digest(session, data.p(), data.n(), method.p(), method.n(), b, n)
                : c.v2.OES_Digest(data.p(), data.n(), method.p(), method.n(), b, n);
    }));
    benchmark::DoNotOptimize(digest.c_str());
  });
}

oestest::SignInputs SignInputsFor(Which which) {
  const std::string sealId = which == Which::kSoftoes ? Road::Get().Store().sealV4() : std::string(kSealId);
  return oestest::MakeSignInputs(sealId, DigestInput());
}

void RoadSign(benchmark::State& state, Which which) {
  const oestest::SignInputs inputs = SignInputsFor(which);
  Through(state, which,
          [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            CCA_String value;
            if (!device.Sign(context, handle, session, inputs.field, value)) state.SkipWithError("Sign failed");
            benchmark::DoNotOptimize(value.c_str());
          });
}

// The V4 set signs with the seal ID, the document property and the digest.
std::string DirectSignV4(Component& c, OES_HANDLE session, const oestest::SignInputs& inputs) {
  ParamNames(c, session);
  oescomp::In id(inputs.field[0].Bytes()), doc(inputs.field[1].Bytes()), digest(inputs.field[2].Bytes());
  unsigned long result = 0;
  std::string value = Generous(oescomp::kSignedValueCapacity, [&](unsigned char* b, int* n) {
    result = c.v4.OESV4_Sign(session, id.p(), id.n(), doc.p(), doc.n(), digest.p(), digest.n(), b, n);
    return 0;
  });
  return oescomp::Code32(result) == 0 ? value : std::string();
}

void DirectSign(benchmark::State& state, Which which) {
  const oestest::SignInputs inputs = SignInputsFor(which);
  Direct(state, which, true, [&](Component& c, OES_HANDLE session) {
    CCA_String value(DirectSignV4(c, session, inputs));
    if (value.IsEmpty()) state.SkipWithError("Sign failed");
    benchmark::DoNotOptimize(value.c_str());
  });
}

// A host that keeps what it signed: the signed values of 256 calls, held
// until the run ends, beside the same values made directly.
constexpr int kKeptValues = 256;

void RoadSignedValuesKept(benchmark::State& state) {
  Road& road = Road::Get();
  Component& component = road.Of(Which::kV4OneMiB);
  const oestest::SignInputs inputs = SignInputsFor(Which::kV4OneMiB);
  CCA_String warm;  // the first call's own allocations are not the host's
  road.Device().Sign(road.Context(), component.handle, component.session, inputs.field, warm);
  for (auto _ : state) {
    std::vector<CCA_String> kept(kKeptValues);
    const double before = ResidentKiB();
    for (CCA_String& value : kept) {
      road.Device().Sign(road.Context(), component.handle, component.session, inputs.field, value);
    }
    state.counters["rss_growth_KiB"] = ResidentKiB() - before;
  }
}

void DirectSignedValuesKept(benchmark::State& state) {
  Component& component = Road::Get().Of(Which::kV4OneMiB);
  const oestest::SignInputs inputs = SignInputsFor(Which::kV4OneMiB);
  OES_HANDLE session = DirectSession(component);
  DirectSignV4(component, session, inputs);
  for (auto _ : state) {
    std::vector<CCA_String> kept(kKeptValues);
    const double before = ResidentKiB();
    for (CCA_String& value : kept) value = CCA_String(DirectSignV4(component, session, inputs));
    state.counters["rss_growth_KiB"] = ResidentKiB() - before;
  }
}

// softoes verifies a value it signed, offline.
const std::string& SoftoesSignedValue() {
  static const std::string value = [] {
    Component& softoes = Road::Get().Of(Which::kSoftoes);
    return DirectSignV4(softoes, softoes.direct, SignInputsFor(Which::kSoftoes));
  }();
  if (value.empty()) Fail("softoes signed nothing");
  return value;
}

void RoadVerify(benchmark::State& state) {
  const std::string& value = SoftoesSignedValue();
  Through(
      state, Which::kSoftoes,
      [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
        if (!oestest::VerifyThrough(&device, context, handle, session, value, std::string(), DigestInput(), false)) {
          state.SkipWithError("Verify failed");
        }
      });
}

void DirectVerify(benchmark::State& state) {
  const std::string& value = SoftoesSignedValue();
  Direct(state, Which::kSoftoes, true, [&](Component& c, OES_HANDLE session) {
    oescomp::In digest(DigestInput()), signedValue(value);
    const unsigned long result =
        c.v4.OESV4_Verify(session, digest.p(), digest.n(), signedValue.p(), signedValue.n(), OES_V4_OFFLINE);
    if (oescomp::Code32(result) != 0) state.SkipWithError("Verify failed");
  });
}

// --- softoes beside bare SM2: the road's Sign and Verify of a 32-byte
// digest beside OpenSSL signing and verifying the same digest with the
// signer's key, nothing else. A store with 1 signer and one with 100 show
// that nothing per call grows with the identities. ---

// A store of its own, its session through the plug-in (logged in by its
// first Sign, as a host's login callback does it), its signer's key and
// certificate for the baselines and the values to verify.
class SoftoesStore {
 public:
  explicit SoftoesStore(int signers) : m_store(signers) {
    Road& road = Road::Get();
    Component& softoes = road.Of(Which::kSoftoes);
    softoes_test::ScopedEnv dir("SOFTOES_DIR", m_store.dir().u8string());
    session = road.Device().OpenOESSession(road.Context(), softoes.handle);
    if (session == nullptr) Fail("no session with softoes");
    CCA_String value;
    const oestest::SignInputs inputs = oestest::MakeSignInputs(m_store.sealV4(), DigestInput());
    if (!road.Device().Sign(road.Context(), softoes.handle, session, inputs.field, value)) {
      Fail("softoes did not sign through the plug-in");
    }
    seen = oestest::Bytes(value);
    signerKey = m_store.Key(softoes_test::kSignerId, softoes_test::kSignerPin);
    signerCert = m_store.Cert(softoes_test::kSignerId);
    m_makerKey = m_store.Key(softoes_test::kCaId, softoes_test::kCaPin);
    m_seal = *zmses::ParseSeal(m_store.SealDer(m_store.sealV4()));
  }

  const std::filesystem::path& Dir() const { return m_store.dir(); }
  const std::string& SealId() const { return m_store.sealV4(); }

  // Values whose seals softoes has never seen: the store's seal renamed and
  // signed again by its maker, each time with another name.
  std::vector<std::string> NewSealValues(std::size_t count) {
    std::vector<std::string> values;
    const zmses::Bytes digest(DigestInput().begin(), DigestInput().end());
    for (std::size_t i = 0; i < count; ++i) {
      zmses::SesSeal seal = m_seal;
      seal.name = "Bench Seal " + std::to_string(++m_renamed);
      if (!zmses::SignSeal(seal, m_makerKey.get())) Fail("cannot make a seal");
      const zmses::SesSignature value = softoes_test::MakeSignature(
          seal.der, static_cast<std::int64_t>(std::time(nullptr)), digest, signerCert, signerKey.get());
      values.emplace_back(value.der.begin(), value.der.end());
    }
    return values;
  }

  OESSESSION_HANDLE session = nullptr;
  std::string seen;  // a value softoes signed
  zmses::PkeyPtr signerKey;
  zmses::Bytes signerCert;

 private:
  softoes_test::TestStore m_store;
  zmses::PkeyPtr m_makerKey;
  zmses::SesSeal m_seal;
  long m_renamed = 0;
};

SoftoesStore& StoreWithSigners(int signers) {
  static SoftoesStore* stores[2] = {};
  SoftoesStore*& store = stores[signers == 1 ? 0 : 1];
  if (store == nullptr) {
    store = new SoftoesStore(signers);
    // softoes trusts the stamps of files older than its settling time
    // only: until then it reads them at every call.
    std::this_thread::sleep_for(softoes::StoreCache::kSettleTime);
  }
  return *store;
}

void RoadSoftoesSign(benchmark::State& state, int signers) {
  SoftoesStore& store = StoreWithSigners(signers);
  softoes_test::ScopedEnv dir("SOFTOES_DIR", store.Dir().u8string());
  Road& road = Road::Get();
  const OESPLUGIN_HANDLE handle = road.Of(Which::kSoftoes).handle;
  const oestest::SignInputs inputs = oestest::MakeSignInputs(store.SealId(), DigestInput());
  for (auto _ : state) {
    CCA_String value;
    if (!road.Device().Sign(road.Context(), handle, store.session, inputs.field, value)) {
      state.SkipWithError("Sign failed");
    }
    benchmark::DoNotOptimize(value.c_str());
  }
}

// Each iteration verifies one of `values`, in turn.
void RoadSoftoesVerify(benchmark::State& state, SoftoesStore& store, const std::vector<std::string>& values) {
  softoes_test::ScopedEnv dir("SOFTOES_DIR", store.Dir().u8string());
  Road& road = Road::Get();
  const OESPLUGIN_HANDLE handle = road.Of(Which::kSoftoes).handle;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& value = values[next++ % values.size()];
    if (!oestest::VerifyThrough(&road.Device(), road.Context(), handle, store.session, value, std::string(),
                                DigestInput(), false)) {
      state.SkipWithError("Verify failed");
    }
  }
}

void RoadSoftoesVerifySeen(benchmark::State& state, int signers) {
  SoftoesStore& store = StoreWithSigners(signers);
  RoadSoftoesVerify(state, store, {store.seen});
}

// A run of a fixed number of iterations, each value made before it.
void RoadSoftoesVerifyNewSeal(benchmark::State& state, int signers) {
  SoftoesStore& store = StoreWithSigners(signers);
  RoadSoftoesVerify(state, store, store.NewSealValues(static_cast<std::size_t>(state.max_iterations)));
}

// SM2 with SM3 under the user ID of every softoes signature, with OpenSSL
// alone: one context, its user ID, one signature (or check) of the digest.
void BareSign(benchmark::State& state, int signers) {
  SoftoesStore& store = StoreWithSigners(signers);
  const std::string& digest = DigestInput();
  std::vector<unsigned char> signature(static_cast<size_t>(EVP_PKEY_get_size(store.signerKey.get())));
  for (auto _ : state) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* key = nullptr;
    size_t length = signature.size();
    if (EVP_DigestSignInit(context, &key, EVP_sm3(), nullptr, store.signerKey.get()) != 1 ||
        EVP_PKEY_CTX_set1_id(key, zmses::kSm2UserId, zmses::kSm2UserIdLength) != 1 ||
        EVP_DigestSign(context, signature.data(), &length, reinterpret_cast<const unsigned char*>(digest.data()),
                       digest.size()) != 1) {
      state.SkipWithError("SM2 sign failed");
    }
    EVP_MD_CTX_free(context);
    benchmark::DoNotOptimize(signature.data());
  }
}

void BareVerify(benchmark::State& state, int signers) {
  SoftoesStore& store = StoreWithSigners(signers);
  const zmses::Bytes digest(DigestInput().begin(), DigestInput().end());
  const zmses::Bytes signature = *zmses::Sm2Sign(store.signerKey.get(), digest);
  for (auto _ : state) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_PKEY_CTX* key = nullptr;
    if (EVP_DigestVerifyInit(context, &key, EVP_sm3(), nullptr, store.signerKey.get()) != 1 ||
        EVP_PKEY_CTX_set1_id(key, zmses::kSm2UserId, zmses::kSm2UserIdLength) != 1 ||
        EVP_DigestVerify(context, signature.data(), signature.size(), digest.data(), digest.size()) != 1) {
      state.SkipWithError("SM2 verify failed");
    }
    EVP_MD_CTX_free(context);
  }
}

// --- Payloads ---

void RoadGetSeal(benchmark::State& state, Which which) {
  const CCA_String id(kSealId);
  Through(state, which,
          [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            CCA_String data;
            device.GetSeal(context, handle, session, id, data);
            benchmark::DoNotOptimize(data.c_str());
          });
}

void DirectGetSeal(benchmark::State& state, Which which) {
  Direct(state, which, false, [](Component& c, OES_HANDLE) {
    oescomp::In id(kSealId);
    CCA_String data(Fetched([&](unsigned char* b, int* n) { return c.v2.OES_GetSeal(id.p(), id.n(), b, n); }));
    benchmark::DoNotOptimize(data.c_str());
  });
}

void RoadGetSealImage(benchmark::State& state, Which which) {
  const CCA_String id(kSealId);
  Through(state, which,
          [&](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            SealImage image;
            device.GetSealImage(context, handle, session, id, 0, &image);
            benchmark::DoNotOptimize(image.imageData.c_str());
          });
}

void DirectGetSealImage(benchmark::State& state, Which which) {
  Direct(state, which, true, [](Component& c, OES_HANDLE session) {
    ParamNames(c, session);
    oescomp::In id(kSealId);
    int lengths[2] = {0, 0};
    int width = 0;
    int height = 0;
    c.v4.OESV4_GetSealImageById(session, id.p(), id.n(), nullptr, &lengths[0], nullptr, &lengths[1], &width, &height);
    std::string image(static_cast<size_t>(lengths[0]), '\0');
    std::string type(static_cast<size_t>(lengths[1]), '\0');
    c.v4.OESV4_GetSealImageById(session, id.p(), id.n(), reinterpret_cast<unsigned char*>(&image[0]), &lengths[0],
                                reinterpret_cast<unsigned char*>(&type[0]), &lengths[1], &width, &height);
    SealImage out;
    out.imageData = CCA_String(std::move(image));
    out.secondOutput = CCA_String(std::move(type));
    out.width = width;
    out.height = height;
    benchmark::DoNotOptimize(out.imageData.c_str());
  });
}

// The buffer form: the picture of 64 bytes of seal data into buffers the
// host releases with delete[].
const unsigned char* SealDataInput() {
  static const unsigned char input[64] = {0x30, 0x3E};
  return input;
}

void RoadGetSealImage2(benchmark::State& state, Which which) {
  Through(state, which,
          [](IZMApiOES_Dev& device, IZMApiContext* context, OESPLUGIN_HANDLE handle, OESSESSION_HANDLE session) {
            unsigned char* image = nullptr;
            unsigned char* type = nullptr;
            int imageLength = 0;
            int typeLength = 0;
            int width = 0;
            int height = 0;
            device.GetSealImage2(context, handle, session, SealDataInput(), 64, 0, 0, 0, &image, &imageLength, &type,
                                 &typeLength, &width, &height);
            benchmark::DoNotOptimize(image);
            delete[] image;
            delete[] type;
          });
}

// The picture goes into buffers kept from call to call (the plug-in keeps
// its own the same way), then into the host's.
void DirectGetSealImage2(benchmark::State& state, Which which) {
  std::string kept[2];
  Direct(state, which, true, [&](Component& c, OES_HANDLE session) {
    oescomp::In data(std::string(reinterpret_cast<const char*>(SealDataInput()), 64)), extend("{RenderFlag:0}");
    int lengths[2] = {0, 0};
    int width = 0;
    int height = 0;
    c.v4.OESV4_GetSealImage(session, data.p(), data.n(), extend.p(), extend.n(), nullptr, &lengths[0], nullptr,
                            &lengths[1], &width, &height);
    for (int i = 0; i < 2; ++i) kept[i].resize(static_cast<size_t>(lengths[i]));
    c.v4.OESV4_GetSealImage(session, data.p(), data.n(), extend.p(), extend.n(),
                            reinterpret_cast<unsigned char*>(&kept[0][0]), &lengths[0],
                            reinterpret_cast<unsigned char*>(&kept[1][0]), &lengths[1], &width, &height);
    unsigned char* host[2];
    for (int i = 0; i < 2; ++i) {
      host[i] = new unsigned char[kept[i].size()];
      std::memcpy(host[i], kept[i].data(), kept[i].size());
    }
    benchmark::DoNotOptimize(host[0]);
    delete[] host[0];
    delete[] host[1];
  });
}

// --- Sessions: open and close through the pool, each pair reaching the
// component (the close removes the session), beside the component's own pair
// under a lock taken as the pool takes its session lock. ---

std::vector<OESSESSION_HANDLE>& BusySessions() {
  static std::vector<OESSESSION_HANDLE> sessions;
  return sessions;
}

const ZMSharedPtr<ZMJson>& RemoveOption() {
  static const ZMSharedPtr<ZMJson> remove = ZMJsonFactory::ParseJsonString("{\"IsRemove\":true}", -1);
  return remove;
}

void HoldBusy(int count) {
  Road& road = Road::Get();
  const OESPLUGIN_HANDLE handle = road.Of(Which::kV4OneMiB).handle;
  road.Device().SetSessionManagerConf(road.Context(), 5000, 5, nullptr);
  std::vector<OESSESSION_HANDLE>& busy = BusySessions();
  while (static_cast<int>(busy.size()) < count) busy.push_back(road.Device().OpenOESSession(road.Context(), handle));
  while (static_cast<int>(busy.size()) > count) {
    road.Device().CloseOESSession(road.Context(), handle, busy.back(), RemoveOption());
    busy.pop_back();
  }
}

void RoadSessionPair(benchmark::State& state, int busy) {
  Road& road = Road::Get();
  const OESPLUGIN_HANDLE handle = road.Of(Which::kV4OneMiB).handle;
  if (state.thread_index() == 0) HoldBusy(busy);
  ZMCallContext context;  // one per thread, as a host has
  for (auto _ : state) {
    OESSESSION_HANDLE session = road.Device().OpenOESSession(&context, handle);
    road.Device().CloseOESSession(&context, handle, session, RemoveOption());
  }
}

void DirectSessionPair(benchmark::State& state) {
  static CCA_MutexObject lock;
  Component& c = Road::Get().Of(Which::kV4OneMiB);
  for (auto _ : state) {
    OES_HANDLE session = nullptr;
    {
      CCA_MutexLock open(lock);
      c.v4.OESV4_OpenSession(&session);
    }
    {
      CCA_MutexLock close(lock);
      c.v4.OESV4_CloseSession(session);
    }
  }
}

void Microseconds(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond); }

}  // namespace

void RegisterComponentBenchmarks() {
  const std::string direct = "vs the same C calls made directly, with the copies the interfaces force";
  struct Set {
    const char* name;
    Which which;
    bool v4;
  };
  for (const Set& set : {Set{"V4", Which::kV4OneMiB, true}, Set{"V2", Which::kV2OneMiB, false}}) {
    const std::string prefix = std::string(set.name) + "/";
    const Which which = set.which;
    const bool v4 = set.v4;
    AddPair(
        prefix + "GetSealList", 1.2, direct, [which](benchmark::State& s) { RoadGetSealList(s, which); },
        [which, v4](benchmark::State& s) { DirectGetSealList(s, which, v4); });
    AddPair(
        prefix + "GetSignMethod", 1.2, direct, [which](benchmark::State& s) { RoadGetSignMethod(s, which); },
        [which, v4](benchmark::State& s) { DirectGetSignMethod(s, which, v4); });
    AddPair(
        prefix + "Digest/32B", 1.2, direct, [which](benchmark::State& s) { RoadDigest(s, which); },
        [which, v4](benchmark::State& s) { DirectDigest(s, which, v4); });
  }
  AddPair(
      "V4/GetSealInfo", 1.2, direct, [](benchmark::State& s) { RoadGetSealInfo(s, Which::kV4OneMiB); },
      [](benchmark::State& s) { DirectGetSealInfo(s, Which::kV4OneMiB); });
  AddPair(
      "V4/Sign", 1.2, direct, [](benchmark::State& s) { RoadSign(s, Which::kV4OneMiB); },
      [](benchmark::State& s) { DirectSign(s, Which::kV4OneMiB); });

  AddMemoryPair("V4/Sign/kept:" + std::to_string(kKeptValues), 1024, "signed values of 712 bytes that a host keeps",
                RoadSignedValuesKept, DirectSignedValuesKept);

  struct Size {
    const char* name;
    Which v4;
    Which v2;
    int bytes;
  };
  for (const Size& size : {Size{"1MiB", Which::kV4OneMiB, Which::kV2OneMiB, kOneMiB},
                           Size{"16MiB", Which::kV4SixteenMiB, Which::kV2SixteenMiB, 16 * kOneMiB}}) {
    const std::string suffix = std::string("/") + size.name;
    const Which v4 = size.v4;
    const Which v2 = size.v2;
    const size_t bytes = static_cast<size_t>(size.bytes);
    const Body memcpyBody = [bytes](benchmark::State& s) { MemcpyOf(s, bytes); };
    const std::string memcpyGoal = "vs one memcpy of the payload";
    AddPair(
        "V2/GetSeal" + suffix, 1.2, direct, [v2](benchmark::State& s) { RoadGetSeal(s, v2); },
        [v2](benchmark::State& s) { DirectGetSeal(s, v2); }, Microseconds);
    AddPair(
        "V2/GetSeal" + suffix + "/memcpy", 1.2, memcpyGoal, [v2](benchmark::State& s) { RoadGetSeal(s, v2); },
        memcpyBody, Microseconds);
    AddPair(
        "V4/GetSealImage" + suffix, 1.2, direct, [v4](benchmark::State& s) { RoadGetSealImage(s, v4); },
        [v4](benchmark::State& s) { DirectGetSealImage(s, v4); }, Microseconds);
    AddPair(
        "V4/GetSealImage" + suffix + "/memcpy", 1.2, memcpyGoal, [v4](benchmark::State& s) { RoadGetSealImage(s, v4); },
        memcpyBody, Microseconds);
    AddPair(
        "V4/GetSealImage2" + suffix, 1.2, direct, [v4](benchmark::State& s) { RoadGetSealImage2(s, v4); },
        [v4](benchmark::State& s) { DirectGetSealImage2(s, v4); }, Microseconds);
  }

  for (int busy : {0, 1000}) {
    AddPair(
        "V4/sessions/busy:" + std::to_string(busy), 1.5,
        "open+close through the pool vs the component's pair under a lock taken twice",
        [busy](benchmark::State& s) { RoadSessionPair(s, busy); }, DirectSessionPair,
        [](benchmark::internal::Benchmark* b) { b->Threads(1)->Threads(2)->UseRealTime(); });
  }

  const std::string crypto = "vs the same C calls made directly: the SM2 work dominates";
  AddPair(
      "softoes/Sign", 1.1, crypto, [](benchmark::State& s) { RoadSign(s, Which::kSoftoes); },
      [](benchmark::State& s) { DirectSign(s, Which::kSoftoes); }, Microseconds);
  AddPair("softoes/Verify", 1.1, crypto, RoadVerify, DirectVerify, Microseconds);

  // Runs of new seals have a fixed length: each value is made before the run.
  const int newSeals = 200;
  for (int signers : {1, 100}) {
    const std::string suffix = "/signers:" + std::to_string(signers);
    const std::string store = "; a store of " + std::to_string(signers) + (signers == 1 ? " signer" : " signers");
    AddPair(
        "softoes/Sign/bare" + suffix, 1.15, "vs one bare SM2 sign of the digest" + store,
        [signers](benchmark::State& st) { RoadSoftoesSign(st, signers); },
        [signers](benchmark::State& st) { BareSign(st, signers); }, Microseconds);
    AddPair(
        "softoes/Verify/bare/seen" + suffix, 1.15, "vs one bare SM2 verify, the seal verified before" + store,
        [signers](benchmark::State& st) { RoadSoftoesVerifySeen(st, signers); },
        [signers](benchmark::State& st) { BareVerify(st, signers); }, Microseconds);
    AddPair(
        "softoes/Verify/bare/new-seal" + suffix, 2.2, "vs one bare SM2 verify, a seal never seen" + store,
        [signers](benchmark::State& st) { RoadSoftoesVerifyNewSeal(st, signers); },
        [signers](benchmark::State& st) { BareVerify(st, signers); },
        [newSeals](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMicrosecond)->Iterations(newSeals); });
  }
}

}  // namespace bench

int main(int argc, char** argv) {
  bench::RegisterComponentBenchmarks();
  return bench::Main(argc, argv);
}
