// The component as a host sees it: the shared library opened with
// CCA_DynamicLibrary, every call through the interface's PFN_* types, on a
// store made by the tool's code.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "admin.h"
#include "softoes_library.h"
#include "softoes/softoes_codes.h"
#include "softoes/store_cache.h"
#include "softoes_fixture.h"
#include "support/test_tsa.h"
#include "zmses/signed_data.h"
#if defined(_WIN32)
#include "support/pe_image.h"
#else
#include "support/elf_symbols.h"
#endif

namespace {

using namespace softoes;
using namespace softoes_test;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The interface takes unsigned char* for input as well as output, hence the casts. Tests also pass
// the result as an output buffer, which needs a string that is not const and already has its full
// size. A temporary passed here lives until the end of the call's full expression.
unsigned char* In(const std::string& s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s.data())); }
unsigned char* In(const Bytes& b) { return const_cast<unsigned char*>(b.data()); }
int Len(const std::string& s) { return static_cast<int>(s.size()); }
int Len(const Bytes& b) { return static_cast<int>(b.size()); }

// A V4 session on the test's store, closed at the end.
class V4Session {
 public:
  // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used in
  // a constructor. The handle stays null if opening fails without setting it.
  V4Session() { EXPECT_EQ(OES(OESV4_OpenSession)(&m_handle), 0); }
  ~V4Session() { OES(OESV4_CloseSession)(m_handle); }
  OES_HANDLE h() const { return m_handle; }

  // Asks twice, first for the length and then for the text. Both calls must succeed, also for
  // codes that stand for a detail of the last operation, such as OES_VERIFYINFO.
  std::string ErrMessage(unsigned long code) const {
    int length = 0;
    EXPECT_EQ(OES(OESV4_GetErrMessage)(m_handle, code, nullptr, &length), 0);
    std::string text(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(OES(OESV4_GetErrMessage)(m_handle, code, In(text), &length), 0);
    return text;
  }
  unsigned long Login(const std::string& pin) const { return OES(OESV4_Login)(m_handle, In(pin), Len(pin)); }
  // Sign with a generous buffer, as a careful host does.
  unsigned long Sign(const std::string& sealId, const Bytes& digest, Bytes* value,
                     const std::string& property = "/Doc_0/Signs/Sign_0/Signature.xml") const {
    // The value is sized for the call and then cut to the length reported. After a failure it is
    // empty, so a test cannot go on with bytes of an earlier signature.
    value->assign(4096, 0);
    int length = Len(*value);
    const unsigned long code = OES(OESV4_Sign)(m_handle, In(sealId), Len(sealId), In(property), Len(property),
                                              In(digest), Len(digest), value->data(), &length);
    value->resize(code == 0 ? static_cast<std::size_t>(length) : 0);
    return code;
  }
  unsigned long Verify(const Bytes& digest, const Bytes& value) const {
    // Passes the offline flag; the V2 test passes OES_ONLINE, so both values of the flag are used
    // in this file.
    return OES(OESV4_Verify)(m_handle, In(digest), Len(digest), In(value), Len(value), OES_V4_OFFLINE);
  }

 private:
  OES_HANDLE m_handle = nullptr;
};

// Gives each test its own store and points SOFTOES_DIR at it. The library stays loaded from test
// to test, so what it holds for the V2 functions, which take no session handle, has to be reset by
// hand.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test calls into a library
    // that did not load.
    ASSERT_TRUE(Component::Get().IsOpen()) << Component::Get().Error();
    m_store.reset(new TestStore());
    m_env.reset(new ScopedEnv("SOFTOES_DIR", m_store->dir().u8string()));
    // The V2 login belongs to the component and not to a handle. One left from an earlier test
    // would let OES_Sign succeed where a test expects OES_NEED_PIN.
    OES(OES_Logout)();
  }
  void TearDown() override { OES(OES_Logout)(); }

  static Bytes Digest(const std::string& text = "the document") { return Sm3(ToBytes(text)); }

  std::unique_ptr<TestStore> m_store;
  // Declared after m_store and so destroyed before it: the variable is dealt with while the store
  // it names still exists.
  std::unique_ptr<ScopedEnv> m_env;
};

// Compares the library's export table with the interface's function lists. Sets are compared
// whole, so a missing function and a stray helper symbol both fail the test.
TEST_F(ComponentTest, ExportsBothSetsAndNothingElse) {
  std::set<std::string> expected;
// The function lists are macros that apply their argument to each entry. Here each name is turned
// into a string and collected; the required flag plays no part in this pass.
#define SOFTOES_EXPECTED(name, required, arguments) expected.insert(#name);
  OES_V2_FUNCTIONS(SOFTOES_EXPECTED)
  OES_V4_FUNCTIONS(SOFTOES_EXPECTED)
#undef SOFTOES_EXPECTED
  // Not offered: seal cancelling.
  for (const char* absent : {"OESV4_CancelSeal", "OES_CancelSeal"}) {
    // These two stand in the interface's lists but must not be exported, so an export of either
    // one would show up as an extra name.
    expected.erase(absent);
  }
#if defined(_WIN32)
  // The plain names (no "@N"), and nothing but the system's DLLs imported:
  // the C and C++ run-times and libcrypto are linked in.
  const oestest::PeFile library = oestest::ReadPe(SOFTOES_LIBRARY_PATH);
  EXPECT_EQ(library.ExportNames(), expected);
  for (const std::string& dll : library.ImportedDlls()) EXPECT_TRUE(oestest::IsSystemDll(dll)) << dll;
#else
  EXPECT_EQ(elf_symbols::DefinedDynamicSymbols(SOFTOES_LIBRARY_PATH), expected);
#endif
// The second pass looks names up through the loaded library, as a host would, and not in the
// file's symbol table. Entries marked as not required are skipped, since a lookup for them may
// well find nothing.
#define SOFTOES_REQUIRED(name, required, arguments)                 \
  if (required) {                                                   \
    EXPECT_NE(Component::Get().Fn<void*>(#name), nullptr) << #name; \
  }
  OES_V2_FUNCTIONS(SOFTOES_REQUIRED)
  OES_V4_FUNCTIONS(SOFTOES_REQUIRED)
#undef SOFTOES_REQUIRED
}

// The whole path: list, picture, a Sign that asks for the login, Login, Sign,
// Verify, and a changed digest that verifies as invalid with its reason.
TEST_F(ComponentTest, ListsPicturesSignsAfterLoginAndVerifies) {
  V4Session s;
  int length = 0;
  // The length covers the terminators inside the list as well as the one that closes it, so the
  // string made from it can be compared byte for byte.
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, &length), 0);
  std::string list(static_cast<std::size_t>(length), '\0');
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), In(list), &length), 0);
  // The layout is ID, NUL, name, NUL for each seal and one more NUL at the end. The chain has to
  // start with a std::string: a char added to a plain literal would be pointer arithmetic.
  EXPECT_EQ(list, m_store->sealV4() + '\0' + kSealV4Name + '\0' + m_store->sealV1() + '\0' + kSealV1Name + '\0' +
                      '\0');

  for (const std::string& seal : {m_store->sealV4(), m_store->sealV1()}) {
    SCOPED_TRACE(seal);
    int imageLen = 0, typeLen = 0, width = 0, height = 0;
    // The first pass passes null for the picture and its type and learns both lengths at once.
    // Width and height are plain numbers and need no sizing.
    ASSERT_EQ(OES(OESV4_GetSealImageById)(s.h(), In(seal), Len(seal), nullptr, &imageLen, nullptr, &typeLen, &width,
                                          &height),
              0);
    Bytes image(static_cast<std::size_t>(imageLen));
    std::string type(static_cast<std::size_t>(typeLen), '\0');
    ASSERT_EQ(OES(OESV4_GetSealImageById)(s.h(), In(seal), Len(seal), image.data(), &imageLen, In(type), &typeLen,
                                          &width, &height),
              0);
    EXPECT_EQ(image, TinyPng());
    // Three characters exactly, so the length reported for the type does not count a terminator.
    EXPECT_EQ(type, "PNG");
    EXPECT_EQ(width, kPictureWidthMm);
    EXPECT_EQ(height, kPictureHeightMm);
  }

  Bytes value;
  // Nothing is signed before the login. The message must name the signer, so that a host can tell
  // the user whose PIN is wanted.
  EXPECT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), static_cast<unsigned long>(OES_NEED_PIN));
  EXPECT_NE(s.ErrMessage(OES_NEED_PIN).find(kSignerId), std::string::npos);
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  // One login serves both seals, which differ in layout. The loop runs the same checks on a V4 and
  // a V1 signature.
  for (const std::string& seal : {m_store->sealV4(), m_store->sealV1()}) {
    SCOPED_TRACE(seal);
    ASSERT_EQ(s.Sign(seal, Digest(), &value), 0u);
    std::optional<SesSignature> parsed = ParseSignature(value);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->layout, seal == m_store->sealV4() ? SesLayout::kV4 : SesLayout::kV1);
    // The signature carries the seal's bytes unchanged. An encoding made anew from parsed fields
    // could differ and would break the maker's signature inside it.
    EXPECT_EQ(parsed->seal.der, m_store->SealDer(seal));
    EXPECT_EQ(parsed->dataHash.bytes, Digest());
    EXPECT_EQ(parsed->propertyInfo, "/Doc_0/Signs/Sign_0/Signature.xml");
    EXPECT_EQ(s.Verify(Digest(), value), 0u) << s.ErrMessage(OES_VERIFYINFO);
    // A find result of 0 means that the detail begins with this text. This pins the order of the
    // checks as well as their results, and leaves the rest of the line free.
    EXPECT_EQ(s.ErrMessage(OES_VERIFYINFO).find("dataHash: ok; signature: ok; signerInSeal: ok; seal: ok; certificate: ok"),
              0u);
    // No root has been trusted in this store yet, so the chain is reported as not checked, and
    // Verify still returns 0.
    EXPECT_NE(s.ErrMessage(OES_VERIFYINFO).find("; chain: not-checked"), std::string::npos);
    EXPECT_NE(s.ErrMessage(OES_SIGNINFO).find(kSignerId), std::string::npos);

    // The signature itself is good and only the digest differs, so the code must be the one for
    // the data hash and not the one for a bad signature.
    EXPECT_EQ(s.Verify(Digest("another document"), value), static_cast<unsigned long>(SOFTOES_VERIFY_DATA_HASH));
    EXPECT_EQ(s.ErrMessage(OES_VERIFYINFO).find("dataHash: fail (the digest differs from the signed data hash)"), 0u);
    // Asking by the code gives the fixed text for that code, while OES_VERIFYINFO gives the detail
    // of this one verification.
    EXPECT_EQ(s.ErrMessage(SOFTOES_VERIFY_DATA_HASH), SoftoesCodeMessage(SOFTOES_VERIFY_DATA_HASH));
  }
  // Logout forgets the key.
  ASSERT_EQ(OES(OESV4_Logout)(s.h()), 0);
  EXPECT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), static_cast<unsigned long>(OES_NEED_PIN));
}

// Walks the V2 functions through listing, seal data, picture, login, signing and verification.
// None of them takes a handle, so the login and the last verification's detail are kept by the
// component between the calls.
TEST_F(ComponentTest, TheV2SetSignsAndVerifiesOnItsOneSession) {
  int length = 0;
  ASSERT_EQ(OES(OES_GetSealList)(nullptr, &length), 0);
  std::string list(static_cast<std::size_t>(length), '\0');
  ASSERT_EQ(OES(OES_GetSealList)(In(list), &length), 0);
  EXPECT_EQ(list.substr(0, m_store->sealV4().size()), m_store->sealV4());

  // By ID and by name.
  for (const std::string& key : {m_store->sealV1(), std::string(kSealV1Name)}) {
    // Reset for each key, because the calls of the round before left the seal's size in it.
    length = 0;
    ASSERT_EQ(OES(OES_GetSeal)(In(key), Len(key), nullptr, &length), 0);
    Bytes seal(static_cast<std::size_t>(length));
    ASSERT_EQ(OES(OES_GetSeal)(In(key), Len(key), seal.data(), &length), 0);
    EXPECT_EQ(seal, m_store->SealDer(m_store->sealV1()));
  }
  const Bytes seal = m_store->SealDer(m_store->sealV1());
  int lens[11] = {};
  std::vector<Bytes> fields(11);
  // Makes the eleven-output call in both of its passes. With fill false each buffer is null and
  // the call reports lengths; with fill true it writes into the fields sized from them.
  auto info = [&](bool fill) {
    auto b = [&](int i) { return fill ? fields[i].data() : nullptr; };
    return OES(OES_GetSealInfo)(In(seal), Len(seal), b(0), &lens[0], b(1), &lens[1], b(2), &lens[2], b(3), &lens[3],
                                b(4), &lens[4], b(5), &lens[5], b(6), &lens[6], b(7), &lens[7], b(8), &lens[8], b(9),
                                &lens[9], b(10), &lens[10]);
  };
  ASSERT_EQ(info(false), 0);
  // The extra byte gives even an empty field a buffer that is not null, since the data pointer of
  // an empty vector may be null. The capacity passed is still lens[i], without the extra byte.
  for (int i = 0; i < 11; ++i) fields[i].resize(static_cast<std::size_t>(lens[i]) + 1);
  ASSERT_EQ(info(true), 0);
  // Cuts off the spare byte, so that a comparison sees what the call reported and nothing more.
  auto text = [&](int i) { return std::string(fields[i].begin(), fields[i].begin() + lens[i]); };
  EXPECT_EQ(text(0), m_store->sealV1());
  EXPECT_EQ(text(1), "2");
  EXPECT_EQ(text(2), "softoes");
  EXPECT_EQ(text(3), "2");
  EXPECT_EQ(text(4), kSealV1Name);
  EXPECT_EQ(text(9), "softoes Test Root");
  EXPECT_EQ(text(10), kOidSm2WithSm3);

  int imageLen = 0, width = 0, height = 0;
  ASSERT_EQ(OES(OES_GetSealImage)(In(seal), Len(seal), OES_RENDER_DISPLAY, nullptr, &imageLen, &width, &height), 0);
  EXPECT_EQ(imageLen, Len(TinyPng()));
  EXPECT_EQ(width, kPictureWidthMm);

  const std::string property = "/Doc_0/Signs/Sign_0/Signature.xml";
  const std::string method = kOidSm2WithSm3;
  const Bytes digest = Digest();
  Bytes value(4096);
  // The buffer is cut to the signature's length on success only. The first call below fails for
  // want of a login, so the second one still finds all 4096 bytes.
  auto sign = [&]() {
    int valueLen = Len(value);
    const unsigned long code = OES(OES_Sign)(In(m_store->sealV1()), Len(m_store->sealV1()), In(property),
                                             Len(property), In(digest), Len(digest), In(method), Len(method), nullptr,
                                             0, value.data(), &valueLen);
    if (code == 0) value.resize(static_cast<std::size_t>(valueLen));
    return code;
  };
  EXPECT_EQ(sign(), static_cast<unsigned long>(OES_NEED_PIN));
  // The PIN is passed as two separate temporaries, one for the pointer and one for the length.
  // Both last until the call returns.
  ASSERT_EQ(OES(OES_Login)(In(std::string(kSignerPin)), Len(std::string(kSignerPin))), 0);
  ASSERT_EQ(sign(), 0u);
  // Unlike its V4 counterpart, this call takes the seal, the property and the method from the
  // caller next to the signed value.
  auto verify = [&](const Bytes& d) {
    return OES(OES_Verify)(In(seal), Len(seal), In(property), Len(property), In(d), Len(d), In(method), Len(method),
                           nullptr, 0, In(value), Len(value), OES_ONLINE);
  };
  EXPECT_EQ(verify(digest), 0u);
  EXPECT_EQ(verify(Digest("changed")), static_cast<unsigned long>(SOFTOES_VERIFY_DATA_HASH));
  length = 0;
  // Read without a handle right after the failed verification; another OES_Verify in between would
  // replace the detail.
  ASSERT_EQ(OES(OES_GetErrMessage)(OES_VERIFYINFO, nullptr, &length), 0);
  std::string detail(static_cast<std::size_t>(length), '\0');
  ASSERT_EQ(OES(OES_GetErrMessage)(OES_VERIFYINFO, In(detail), &length), 0);
  EXPECT_EQ(detail.find("dataHash: fail"), 0u) << detail;
  EXPECT_NE(detail.find("; layout: v1;"), std::string::npos) << detail;
}

// Output buffers follow one protocol: null or a capacity of 0 asks for the length, a capacity that
// is too small gives an error and the length, and a sufficient one is filled. Known bytes in and
// behind the buffer show whether anything was written that should not be.
TEST_F(ComponentTest, LengthProtocolNeverWritesPastTheCapacity) {
  V4Session s;
  int length = 0;
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, &length), 0);
  const int needed = length;
  // A capacity of 0 with a buffer is a length query too.
  Bytes buffer(static_cast<std::size_t>(needed) + 8, 0xAB);
  length = 0;
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), buffer.data(), &length), 0);
  EXPECT_EQ(length, needed);
  // The fill pattern is still in the first byte, so the call did not take the non-null pointer as
  // leave to write.
  EXPECT_EQ(buffer[0], 0xAB);
  // One byte short: the code, the length, nothing written.
  length = needed - 1;
  EXPECT_EQ(OES(OESV4_GetSealList)(s.h(), buffer.data(), &length), SOFTOES_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(buffer[0], 0xAB);
  // Set again, because the same variable carries the capacity in and the length out.
  length = needed;
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), buffer.data(), &length), 0);
  // The first byte behind the capacity. The buffer is 8 bytes longer than needed, so a write
  // slightly too long hits this guard and not foreign memory.
  EXPECT_EQ(buffer[static_cast<std::size_t>(needed)], 0xAB);

  // Sign's two calls make one signature: the query's value comes back.
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  const std::string seal = m_store->sealV4();
  const std::string property = "/Doc_0/Signs/Sign_1/Signature.xml";
  const Bytes digest = Digest();
  auto sign = [&](unsigned char* out, int* outLen) {
    return OES(OESV4_Sign)(s.h(), In(seal), Len(seal), In(property), Len(property), In(digest), Len(digest), out,
                           outLen);
  };
  int valueLen = 0;
  // The length query already has to make a signature to know its size. A DER-coded SM2 signature
  // can change in length from one signing to the next, so signing again in the second call could
  // outgrow the buffer.
  ASSERT_EQ(sign(nullptr, &valueLen), 0u);
  Bytes small(10, 0xCD);
  int smallLen = 10;
  // Between the query and the real call, a failed attempt with 10 bytes must neither use up the
  // kept value nor touch the buffer.
  EXPECT_EQ(sign(small.data(), &smallLen), static_cast<unsigned long>(SOFTOES_ERR_BUFFER_TOO_SMALL));
  EXPECT_EQ(smallLen, valueLen);
  EXPECT_EQ(small, Bytes(10, 0xCD));
  Bytes value(static_cast<std::size_t>(valueLen));
  ASSERT_EQ(sign(value.data(), &valueLen), 0u);
  // The length came back unchanged, so the value fills the buffer sized by the query exactly.
  EXPECT_EQ(value.size(), static_cast<std::size_t>(valueLen));
  EXPECT_EQ(s.Verify(digest, value), 0u);

  // Every output of a multi-output call is sized in one null pass.
  int lens[19] = {};
  ASSERT_EQ(OES(OESV4_GetSignInfo)(s.h(), In(value), Len(value), nullptr, &lens[0], nullptr, &lens[1], nullptr,
                                   &lens[2], nullptr, &lens[3], nullptr, &lens[4], nullptr, &lens[5], nullptr, &lens[6],
                                   nullptr, &lens[7], nullptr, &lens[8], nullptr, &lens[9], nullptr, &lens[10], nullptr,
                                   &lens[11], nullptr, &lens[12], nullptr, &lens[13], nullptr, &lens[14], nullptr,
                                   &lens[15], nullptr, &lens[16], nullptr, &lens[17], nullptr, &lens[18]),
            0);
  std::vector<Bytes> f(19);
  // Sized exactly, without spare bytes, so the comparisons below are between whole vectors and
  // also check the lengths.
  for (int i = 0; i < 19; ++i) f[i].resize(static_cast<std::size_t>(lens[i]));
  ASSERT_EQ(OES(OESV4_GetSignInfo)(s.h(), In(value), Len(value), f[0].data(), &lens[0], f[1].data(), &lens[1],
                                   f[2].data(), &lens[2], f[3].data(), &lens[3], f[4].data(), &lens[4], f[5].data(),
                                   &lens[5], f[6].data(), &lens[6], f[7].data(), &lens[7], f[8].data(), &lens[8],
                                   f[9].data(), &lens[9], f[10].data(), &lens[10], f[11].data(), &lens[11],
                                   f[12].data(), &lens[12], f[13].data(), &lens[13], f[14].data(), &lens[14],
                                   f[15].data(), &lens[15], f[16].data(), &lens[16], f[17].data(), &lens[17],
                                   f[18].data(), &lens[18]),
            0);
  // The library's answers are compared with what the test's own parse of the same value finds,
  // wherever the expected bytes are not known beforehand.
  const SesSignature parsed = *ParseSignature(value);
  EXPECT_EQ(f[0], ToBytes("4"));
  EXPECT_EQ(f[1], ToBytes(seal));
  EXPECT_EQ(f[2], ToBytes("4"));
  EXPECT_EQ(f[3], ToBytes("softoes"));
  EXPECT_EQ(f[4], ToBytes("1"));
  EXPECT_EQ(f[5], ToBytes(kSealV4Name));
  // Fields 10 to 12 describe the seal's maker: the certificate, the algorithm and the signature.
  // Fields 16 to 18 give the same three for the signer, so mixing up the two groups fails here.
  EXPECT_EQ(f[10], m_store->Cert(kCaId));
  EXPECT_EQ(f[11], ToBytes(kOidSm2WithSm3));
  EXPECT_EQ(f[12], parsed.seal.makerSignature);
  EXPECT_EQ(f[13], parsed.timeInfo.bytes);
  EXPECT_EQ(f[14], digest);
  EXPECT_EQ(f[15], ToBytes(property));
  EXPECT_EQ(f[16], m_store->Cert(kSignerId));
  EXPECT_EQ(f[17], ToBytes(kOidSm2WithSm3));
  EXPECT_EQ(f[18], parsed.signature);
}

// Follows a key through its tries, the lock and the unlocking. The count runs over consecutive
// wrong PINs and is reported with each refusal.
TEST_F(ComponentTest, WrongPinsLockTheKeyUntilAnAdminUnlocks) {
  V4Session s;
  Bytes value;
  ASSERT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), static_cast<unsigned long>(OES_NEED_PIN));
  // The count of tries left, in the singular once one is left.
  const char* const left[] = {"", "2 tries left", "1 try left"};
  // The table above is written out for three tries. Another limit would make the loop read past
  // its end, so the build stops instead.
  static_assert(kMaxPinTries == 3);
  // The index is the number of wrong PINs so far: after 1 the message says "2 tries left", after 2
  // "1 try left". The third wrong PIN comes after the loop, because it returns another code.
  for (int i = 1; i < kMaxPinTries; ++i) {
    EXPECT_EQ(s.Login("wrong"), static_cast<unsigned long>(SOFTOES_ERR_PIN_INCORRECT));
    EXPECT_NE(s.ErrMessage(SOFTOES_ERR_PIN_INCORRECT).find(left[i]), std::string::npos)
        << s.ErrMessage(SOFTOES_ERR_PIN_INCORRECT);
  }
  EXPECT_EQ(s.Login("wrong"), static_cast<unsigned long>(SOFTOES_ERR_PIN_LOCKED));
  // Locked: the right PIN is refused too, and Sign says so.
  EXPECT_EQ(s.Login(kSignerPin), static_cast<unsigned long>(SOFTOES_ERR_PIN_LOCKED));
  // Signing reports the lock and not OES_NEED_PIN, since asking for a PIN would lead the user
  // nowhere.
  EXPECT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), static_cast<unsigned long>(SOFTOES_ERR_PIN_LOCKED));
  // Unlocking goes through the tool's code and needs the SO PIN. The session opened before it must
  // see the change without being opened again.
  ASSERT_TRUE(admin::Unlock(m_store->dir(), kSignerId, kSoPin).ok());
  EXPECT_EQ(s.Login(kSignerPin), 0u);
  EXPECT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), 0u);
  // An empty PIN is refused without counting.
  EXPECT_EQ(s.Login(""), static_cast<unsigned long>(SOFTOES_ERR_PIN_INVALID));
}

// Checks SM3 through the one-call functions of both sets and through the Init, Update and Final
// steps. The input is the same each time, so the ways are held to one expected digest.
TEST_F(ComponentTest, DigestsInOneCallAndInSteps) {
  V4Session s;
  const std::string data = "abc";
  // Written out and not computed with Sm3(), so that the component is not measured against a
  // result of the same code.
  const Bytes expected = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9, 0xd1, 0xf2, 0xd4, 0x6b, 0xdc, 0x10, 0xe4, 0xe2,
                          0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2, 0xf7, 0xa2, 0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};
  for (const std::string& method : {std::string(kOidSm3), std::string("SM3"), std::string("sm3"), std::string()}) {
    SCOPED_TRACE(method);
    Bytes digest(32);
    int length = 32;
    ASSERT_EQ(OES(OESV4_Digest)(s.h(), In(data), Len(data), In(method), Len(method), digest.data(), &length), 0u);
    EXPECT_EQ(digest, expected);
    // Set again because the call before it wrote the digest's length into the variable.
    length = 32;
    EXPECT_EQ(OES(OES_Digest)(In(data), Len(data), In(method), Len(method), digest.data(), &length), 0u);
    EXPECT_EQ(digest, expected);
  }
  // A foreign digest, the OID of a signature algorithm, and a name with a trailing blank. Names
  // are matched without regard to case, but blanks are not trimmed.
  for (const std::string& method : {std::string("SHA256"), std::string("1.2.156.10197.1.501"), std::string("sm3 ")}) {
    SCOPED_TRACE(method);
    int length = 32;
    Bytes digest(32);
    EXPECT_EQ(OES(OESV4_Digest)(s.h(), In(data), Len(data), In(method), Len(method), digest.data(), &length),
              static_cast<unsigned long>(SOFTOES_ERR_UNSUPPORTED_ALGORITHM));
    OES_HANDLE hash = nullptr;
    // Init refuses the same names at once, so a host does not learn of a wrong method after
    // feeding in all its data.
    EXPECT_EQ(OES(OESV4_Digest_Init)(s.h(), In(method), Len(method), &hash), SOFTOES_ERR_UNSUPPORTED_ALGORITHM);
  }

  OES_HANDLE hash = nullptr;
  // No method is named here, and the result is compared with the same SM3 digest, so SM3 is the
  // default.
  ASSERT_EQ(OES(OESV4_Digest_Init)(s.h(), nullptr, 0, &hash), 0);
  ASSERT_EQ(OES(OESV4_Digest_Update)(s.h(), hash, In(std::string("a")), 1), 0);
  // The data is split into "a" and "bc", so the state has to carry over from one Update to the
  // next to give the digest of "abc".
  ASSERT_EQ(OES(OESV4_Digest_Update)(s.h(), hash, In(std::string("bc")), 2), 0);
  // A length query and a short buffer leave the digest open.
  int length = 0;
  ASSERT_EQ(OES(OESV4_Digest_Final)(s.h(), hash, nullptr, &length), 0);
  EXPECT_EQ(length, 32);
  Bytes digest(32);
  length = 16;
  // Refused with 16 bytes of room. Had this attempt ended the digest, the full-size call further
  // down would fail with the error for an unknown handle.
  EXPECT_EQ(OES(OESV4_Digest_Final)(s.h(), hash, digest.data(), &length), SOFTOES_ERR_BUFFER_TOO_SMALL);
  // Another session does not know the handle.
  {
    // The scope closes this session before the digest is finished, which also shows that closing
    // one session leaves the digests of another alone.
    V4Session other;
    length = 32;
    EXPECT_EQ(OES(OESV4_Digest_Final)(other.h(), hash, digest.data(), &length), SOFTOES_ERR_HASH_HANDLE);
  }
  length = 32;
  ASSERT_EQ(OES(OESV4_Digest_Final)(s.h(), hash, digest.data(), &length), 0);
  EXPECT_EQ(digest, expected);
  // Finished: the handle is gone.
  EXPECT_EQ(OES(OESV4_Digest_Update)(s.h(), hash, In(data), Len(data)), SOFTOES_ERR_HASH_HANDLE);
}

// The time GetSignDateTime answers is the one the next Sign writes, so that a
// host can put it into the document it signs.
TEST_F(ComponentTest, SignsAtTheTimeItAnnounced) {
  V4Session s;
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  // Fifteen characters: a GeneralizedTime of fourteen digits and a closing Z. The buffer is made
  // to size without a query, as the length is fixed.
  std::string time(15, '\0');
  int length = Len(time);
  ASSERT_EQ(OES(OESV4_GetDateTime)(s.h(), In(time), &length), 0);
  Bytes value;
  ASSERT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), 0u);
  // Compares the text as well as the parsed time, because a host that copied the announced text
  // into its document needs the same characters in the signature.
  EXPECT_EQ(ParseSignature(value)->timeInfo.Text(), time);
  EXPECT_EQ(ParseSignature(value)->signTime, ParseTimeText(time));
}

// Asks for what the component tells about itself: versions, methods, the time, the provider and
// the signers' certificates. Where both sets have a function for it, the answers must agree.
TEST_F(ComponentTest, AnswersAboutItself) {
  V4Session s;
  // Wraps the two-call protocol around any function that takes a buffer and a length. The callers
  // bind the remaining arguments, such as the session, in their lambdas.
  auto text = [](auto call) {
    int length = 0;
    EXPECT_EQ(call(nullptr, &length), 0);
    std::string value(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(call(In(value), &length), 0);
    return value;
  };
  EXPECT_EQ(text([](unsigned char* b, int* l) { return OES(OESV4_GetProtocolVersion)(b, l); }), "4");
  EXPECT_EQ(text([&](unsigned char* b, int* l) { return OES(OESV4_GetSignMethod)(s.h(), b, l); }), kOidSm2WithSm3);
  EXPECT_EQ(text([&](unsigned char* b, int* l) { return OES(OESV4_GetDigestMethod)(s.h(), b, l); }), kOidSm3);
  EXPECT_EQ(text([](unsigned char* b, int* l) { return OES(OES_GetSignMethod)(b, l); }), kOidSm2WithSm3);
  EXPECT_EQ(text([](unsigned char* b, int* l) { return OES(OES_GetDigestMethod)(b, l); }), kOidSm3);
  // There are no parameters to name, so the length is 0; the second call inside the helper then
  // has a capacity of 0 and counts as another length query.
  EXPECT_EQ(text([&](unsigned char* b, int* l) { return OES(OESV4_GetParamNameList)(s.h(), b, l); }), "");
  const std::string time = text([&](unsigned char* b, int* l) { return OES(OESV4_GetDateTime)(s.h(), b, l); });
  EXPECT_TRUE(ParseTimeText(time)) << time;
  EXPECT_EQ(time.size(), 15u);
  EXPECT_EQ(time.back(), 'Z');

  int lens[4] = {};
  ASSERT_EQ(OES(OESV4_GetProviderInfo)(nullptr, &lens[0], nullptr, &lens[1], nullptr, &lens[2], nullptr, &lens[3]), 0);
  std::string name(static_cast<std::size_t>(lens[0]), '\0'), company(static_cast<std::size_t>(lens[1]), '\0'),
      version(static_cast<std::size_t>(lens[2]), '\0'), extend(static_cast<std::size_t>(lens[3]), '\0');
  // The lengths come from the V4 function and the texts from the V2 one. This works only if both
  // report the same four values.
  ASSERT_EQ(OES(OES_GetProviderInfo)(In(name), &lens[0], In(company), &lens[1], In(version), &lens[2], In(extend),
                                     &lens[3]),
            0);
  EXPECT_EQ(name, "softoes");
  EXPECT_FALSE(company.empty());
  EXPECT_FALSE(version.empty());
  // The extension text is a JSON object, recognised here by its opening brace alone.
  EXPECT_EQ(extend.front(), '{');

  // Certificates of the signers.
  const std::string list = text([&](unsigned char* b, int* l) { return OES(OESV4_GetCertList)(s.h(), b, l); });
  // The ID is wrapped in a std::string to start the chain. The list holds the two signers and
  // neither the maker's identity nor any other.
  EXPECT_EQ(list, std::string(kSignerId) + '\0' + "Alice Signer" + '\0' + kOtherSignerId + '\0' + "Bob Signer" +
                      '\0' + '\0');
  const std::string cert = text([&](unsigned char* b, int* l) {
    // The 5 is the length of the signer's ID, "alice". The temporary string lasts until the call
    // in this return statement is over.
    return OES(OESV4_GetCertById)(s.h(), In(std::string(kSignerId)), 5, b, l);
  });
  EXPECT_EQ(ToBytes(cert), m_store->Cert(kSignerId));
}

// Runs through the whole table of codes and asks the library for each message, so a code added to
// the table is covered without a change here.
TEST_F(ComponentTest, EveryCodeHasItsOwnMessage) {
  V4Session s;
  std::set<unsigned long> values;
  std::set<std::string> messages;
// An insert that finds its key already there reports false, which catches two codes with one value
// or one text. Values above 1 must also keep clear of the interface's reserved range and of 0x900
// to 0x9FF.
#define SOFTOES_CHECK_CODE(name, value, message)                                                \
  EXPECT_TRUE(values.insert(value).second) << #name;                                            \
  EXPECT_TRUE(messages.insert(message).second) << #name;                                        \
  EXPECT_TRUE(value <= 1 || (value > OES_RESERVED_MAX && (value < 0x900 || value > 0x9FF))) << #name; \
  EXPECT_EQ(s.ErrMessage(value), message) << #name;
  SOFTOES_CODES(SOFTOES_CHECK_CODE)
#undef SOFTOES_CHECK_CODE
  EXPECT_EQ(s.ErrMessage(0x7777), "unknown code 0x7777");
  // Asked before any Verify in this session; the answer is a fixed text and not an empty string or
  // an error.
  EXPECT_EQ(s.ErrMessage(OES_VERIFYINFO), "no verification in this session");
}

// Sends handles, pointers, names and values that do not fit, and expects a distinct code for each
// kind. The calls share one session, so it must stay usable after every refusal.
TEST_F(ComponentTest, BadHandlesAndArguments) {
  // Not null, but never handed out. The component has to look the handle up among its own and must
  // not follow it as a pointer.
  OES_HANDLE bogus = reinterpret_cast<OES_HANDLE>(static_cast<std::uintptr_t>(0x1234));
  int length = 0;
  EXPECT_EQ(OES(OESV4_GetSealList)(bogus, nullptr, &length), SOFTOES_ERR_SESSION);
  EXPECT_EQ(OES(OESV4_CloseSession)(bogus), SOFTOES_ERR_SESSION);
  EXPECT_EQ(OES(OESV4_OpenSession)(nullptr), SOFTOES_ERR_ARGUMENT);
  OES_HANDLE closed = nullptr;
  ASSERT_EQ(OES(OESV4_OpenSession)(&closed), 0);
  ASSERT_EQ(OES(OESV4_CloseSession)(closed), 0);
  // Closing twice is an error and not a silent success, so a host learns that it lost track of its
  // handles.
  EXPECT_EQ(OES(OESV4_CloseSession)(closed), SOFTOES_ERR_SESSION);

  V4Session s;
  EXPECT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, nullptr), SOFTOES_ERR_ARGUMENT);
  // A null pointer with a length of 5 must be refused before anything is read through it.
  EXPECT_EQ(OES(OESV4_GetSealImageById)(s.h(), nullptr, 5, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
            SOFTOES_ERR_ARGUMENT);
  const std::string unknown = "no such seal";
  EXPECT_EQ(OES(OESV4_GetSealImageById)(s.h(), In(unknown), Len(unknown), nullptr, &length, nullptr, nullptr, nullptr,
                                        nullptr),
            SOFTOES_ERR_SEAL_NOT_FOUND);
  Bytes value;
  EXPECT_EQ(s.Sign(unknown, Digest(), &value), static_cast<unsigned long>(SOFTOES_ERR_SEAL_NOT_FOUND));
  // Signing needs a digest: an empty one is an error of the caller, found although nobody has
  // logged in.
  EXPECT_EQ(s.Sign(m_store->sealV4(), Bytes(), &value), static_cast<unsigned long>(SOFTOES_ERR_ARGUMENT));
  const std::string name = "Anything";
  EXPECT_EQ(OES(OESV4_SetExtendParam)(s.h(), In(name), Len(name), In(name), Len(name)), SOFTOES_ERR_UNKNOWN_PARAMETER);
  const Bytes garbage = ToBytes("not a signed value");
  EXPECT_EQ(s.Verify(Digest(), garbage), static_cast<unsigned long>(SOFTOES_ERR_SIGNATURE_DAMAGED));
  // Searched for and not expected at the start, because the entry for the data hash comes first.
  // The text after the colon is the parser's reason and is left open.
  EXPECT_NE(s.ErrMessage(OES_VERIFYINFO).find("; signature: fail (not a signed value: "), std::string::npos)
      << s.ErrMessage(OES_VERIFYINFO);
  // The same bytes are given as a signature here and as a seal below. The code tells which of the
  // two the component failed to read.
  EXPECT_EQ(OES(OESV4_GetSignImage)(s.h(), In(garbage), Len(garbage), nullptr, 0, nullptr, &length, nullptr, nullptr,
                                    nullptr, nullptr),
            SOFTOES_ERR_SIGNATURE_DAMAGED);
  EXPECT_EQ(OES(OESV4_GetSealImage)(s.h(), In(garbage), Len(garbage), nullptr, 0, nullptr, &length, nullptr, nullptr,
                                    nullptr, nullptr),
            SOFTOES_ERR_SEAL_DAMAGED);
}

// Every Verify leaves a detail in the verify-detail grammar: the data codes
// name the check they stopped, a value that is empty or no signed value
// fails the signature, and a call without a digest decides nothing.
TEST_F(ComponentTest, EveryVerifyLeavesItsDetail) {
  V4Session s;
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  Bytes good;
  ASSERT_EQ(s.Sign(m_store->sealV4(), Digest(), &good), 0u);
  // The signer's own key, so that the altered values below can be signed again outside the
  // component.
  const PkeyPtr key = m_store->Key(kSignerId, kSignerPin);
  // The good value with one field changed, signed again.
  auto changed = [&](void (*change)(SesSignature&)) {
    SesSignature signature = *ParseSignature(good);
    change(signature);
    // Encoding first rebuilds tbsDer from the changed fields, and that is what gets signed. The
    // second encoding puts the new signature into the finished value. Without the first, the
    // signature would cover the old fields, and the rows would all fail for that reason.
    EXPECT_TRUE(EncodeSignature(signature));
    signature.signature = *Sm2Sign(key.get(), signature.tbsDer);
    EXPECT_TRUE(EncodeSignature(signature));
    return signature.der;
  };
  // One row is one Verify call: code is what it returns, while check, state and reason describe a
  // single entry of the detail it leaves. The other entries are not compared.
  const struct {
    const char* what;
    Bytes digest;
    Bytes value;
    unsigned long code;
    DetailCheck check;
    DetailState state;
    const char* reason;
  } rows[] = {
      {"valid", Digest(), good, SOFTOES_OK, DetailCheck::kCertificate, DetailState::kOk, "valid at the sign time"},
      {"another algorithm", Digest(),
       changed([](SesSignature& v) { v.algorithm = "1.2.840.10045.4.3.2"; }), SOFTOES_ERR_FOREIGN_ALGORITHM,
       DetailCheck::kSignature, DetailState::kUnsupported,
       "the signer's algorithm 1.2.840.10045.4.3.2 is not SM2 with SM3"},
      {"a damaged signer certificate", Digest(),
       changed([](SesSignature& v) { v.signerCert.resize(v.signerCert.size() / 2); }), SOFTOES_ERR_CERT_DAMAGED,
       DetailCheck::kSignature, DetailState::kFail, "the signer's certificate does not decode"},
      {"a seal the maker did not sign", Digest(),
       changed([](SesSignature& v) {
         // The signer signs over the changed seal, so the outer signature holds. What fails is the
         // maker's signature, which still covers the old name.
         v.seal.name = "Forged";
         EXPECT_TRUE(EncodeSeal(v.seal));  // the maker's signature as it was
       }),
       SOFTOES_VERIFY_SEAL_SIGNATURE, DetailCheck::kSeal, DetailState::kFail, "the maker's signature does not verify"},
      {"an unreadable sign time", Digest(),
       changed([](SesSignature& v) { v.timeInfo.bytes = {'n', 'o', 'w'}; }), SOFTOES_ERR_SIGN_TIME, DetailCheck::kSeal,
       DetailState::kFail, "the sign time cannot be read"},
      {"no signed value", Digest(), Bytes(), SOFTOES_ERR_SIGNATURE_DAMAGED, DetailCheck::kSignature,
       DetailState::kFail, "the signed value is empty"},
      {"no digest", Bytes(), good, SOFTOES_ERR_ARGUMENT, DetailCheck::kDataHash, DetailState::kNotChecked,
       "no digest to check against"},
  };
  // Twice: the second time the maker's checks and the certificates come
  // from what the component kept, with the same answers.
  for (int pass = 0; pass < 2; ++pass) {
    // A row that fails must not disturb the next. The rows run in the same order in both passes,
    // so the second also shows that a kept result does not slip into another row.
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      SCOPED_TRACE(pass);
      EXPECT_EQ(s.Verify(row.digest, row.value), row.code);
      const std::string text = s.ErrMessage(OES_VERIFYINFO);
      // The detail is taken apart by the project's own parser, so each text must follow the
      // grammar and not merely contain the expected words.
      const std::optional<VerifyDetail> detail = ParseVerifyDetail(text);
      ASSERT_TRUE(detail) << text;
      const DetailOutcome* outcome = detail->Find(row.check);
      ASSERT_NE(outcome, nullptr) << text;
      EXPECT_EQ(outcome->state, row.state) << text;
      EXPECT_EQ(outcome->reason, row.reason) << text;
      // Only a call without a digest leaves every check open.
      EXPECT_EQ(detail->DecidesAnyCheck(), !row.digest.empty()) << text;
    }
  }
}

// A handle stays refused once its session is closed, however many sessions
// open after it: a host that keeps it never signs with a newer session's
// login. The same for the digest handles of a session.
TEST_F(ComponentTest, ClosedHandlesStayRefusedAfterNewOnesOpen) {
  std::set<OES_HANDLE> closed;
  Bytes value;
  for (int round = 0; round < 8; ++round) {
    OES_HANDLE session = nullptr;
    ASSERT_EQ(OES(OESV4_OpenSession)(&session), 0);
    // The set holds the handles of the rounds before, which are all closed by now; a handle found
    // in it would have been given out twice.
    EXPECT_EQ(closed.count(session), 0u) << "a closed handle was handed out again";
    // Each session logs in before it is closed. If its handle came up again, an old copy of it
    // would reach a session with an open key.
    ASSERT_EQ(OES(OESV4_Login)(session, In(std::string(kSignerPin)), Len(std::string(kSignerPin))), 0);
    ASSERT_EQ(OES(OESV4_CloseSession)(session), 0);
    closed.insert(session);
  }
  V4Session live;
  ASSERT_EQ(live.Login(kSignerPin), 0u);
  const std::string seal = m_store->sealV4();
  const std::string property = "/Doc_0/Signs/Sign_0/Signature.xml";
  const Bytes digest = Digest();
  // These calls are made while a logged-in session exists, so a stale handle that led to it would
  // sign and not be refused.
  for (OES_HANDLE stale : closed) {
    int length = 0;
    EXPECT_EQ(OES(OESV4_Sign)(stale, In(seal), Len(seal), In(property), Len(property), In(digest), Len(digest),
                              nullptr, &length),
              static_cast<unsigned long>(SOFTOES_ERR_SESSION));
  }
  // The live session still signs after the refused calls, which shows that they failed because of
  // their handles and not because of the login or the seal.
  EXPECT_EQ(live.Sign(seal, digest, &value), 0u);

  std::set<OES_HANDLE> finished;
  for (int round = 0; round < 8; ++round) {
    OES_HANDLE hash = nullptr;
    // The digest is finished in the same round without any data, because only its handle matters
    // here.
    ASSERT_EQ(OES(OESV4_Digest_Init)(live.h(), nullptr, 0, &hash), 0);
    EXPECT_EQ(finished.count(hash), 0u) << "a finished digest's handle was handed out again";
    Bytes out(32);
    int length = 32;
    ASSERT_EQ(OES(OESV4_Digest_Final)(live.h(), hash, out.data(), &length), 0);
    finished.insert(hash);
  }
}

// Makes a seal whose time is over and signs with it. The seal is otherwise complete, with a maker,
// a picture and a signer, so that its age is the one thing left to object to.
TEST_F(ComponentTest, ExpiredSealIsNotUsedForSigning) {
  admin::SealRequest request;
  request.name = "Expired";
  request.validStart = 1000000000;  // 2001
  // 86400 seconds after the start, so the seal was valid for one day.
  request.validEnd = 1000086400;
  request.picture = TinyPng();
  request.makerId = kCaId;
  request.makerPin = kCaPin;
  request.signerIds = {kSignerId};
  std::string expired;
  ASSERT_TRUE(admin::MakeSeal(m_store->dir(), request, &expired).ok());
  V4Session s;
  // Logged in first, so that the refusal cannot be a request for the PIN.
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  Bytes value;
  EXPECT_EQ(s.Sign(expired, Digest(), &value), static_cast<unsigned long>(SOFTOES_ERR_SEAL_EXPIRED));
}

// Damages the store step by step and never repairs it, so the order matters: each step must be
// reached by its call before the damage done earlier gets in the way. The value signed at the
// start is reused for the verifications.
TEST_F(ComponentTest, StoreProblemsHaveTheirOwnCodes) {
  V4Session s;
  Bytes value;
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  ASSERT_EQ(s.Sign(m_store->sealV4(), Digest(), &value), 0u);

  // A seal file changed behind the tool's back.
  const auto sealFile = m_store->File("seals/" + m_store->sealV4() + ".seal");
  Bytes seal = ReadBytes(sealFile);
  // One bit in the middle changes and the size stays the same, so the digest recorded in the index
  // is what gives the change away.
  seal[seal.size() / 2] ^= 1;
  WriteBytes(sealFile, seal);
  Bytes again;
  EXPECT_EQ(s.Sign(m_store->sealV4(), Digest("other"), &again), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
  // The message must name the seal's file, so that whoever looks after the store knows where to
  // search.
  EXPECT_NE(s.ErrMessage(SOFTOES_ERR_STORE_CHANGED).find(m_store->sealV4()), std::string::npos);

  // A trusted root changed: verification fails rather than skip the chain.
  ASSERT_TRUE(admin::TrustAddIdentity(m_store->dir(), kCaId, nullptr).ok());
  EXPECT_EQ(s.Verify(Digest(), value), 0u);
  // Checked before the roots are altered. Without it, the failure below could come from a chain
  // that never worked.
  EXPECT_NE(s.ErrMessage(OES_VERIFYINFO).find("chain: ok"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(m_store->File("trust"))) {
    Bytes root = ReadBytes(entry.path());
    // A single byte appended is enough: the file is compared as a whole, no matter whether a
    // certificate could still be decoded from it.
    root.push_back(0);
    WriteBytes(entry.path(), root);
  }
  EXPECT_EQ(s.Verify(Digest(), value), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));

  // A key file removed.
  std::filesystem::remove(m_store->File(std::string("identities/") + kSignerId + ".key"));
  // The session is already logged in, yet a new Login reads the key file again and finds it gone.
  EXPECT_EQ(s.Login(kSignerPin), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));

  // A damaged index.
  WriteBytes(m_store->File("store.json"), ToBytes("{\"format\": \"softoes-store-1\""));
  int length = 0;
  // The index text lacks its closing brace. An index that cannot be parsed has its own code, apart
  // from the one for a changed file.
  EXPECT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, &length), SOFTOES_ERR_STORE_DAMAGED);

  // No store at all: lists fail, verification still runs (without a chain).
  ScopedEnv none("SOFTOES_DIR", (m_store->dir() / "missing").u8string());
  EXPECT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, &length), SOFTOES_ERR_STORE_MISSING);
  // Contrast this with the changed root above: a store that is absent names no roots, so there is
  // no chain to check, whereas a root that is named but altered makes Verify fail.
  EXPECT_EQ(s.Verify(Digest(), value), 0u);
}

// The component keeps the store between calls. Once its files are older
// than the cache's settling time the calls below start from what was kept,
// and each change made between two calls is seen at the next one.
TEST_F(ComponentTest, AStoreChangedBetweenTwoCallsIsSeenAtTheNextCall) {
  V4Session s;
  ASSERT_EQ(s.Login(kSignerPin), 0u);
  // Until the settling time has passed, the files are read again at each call and nothing would
  // come from what was kept. The extra 100 ms keep the test away from the exact limit.
  std::this_thread::sleep_for(StoreCache::kSettleTime + std::chrono::milliseconds(100));
  const std::string seal = m_store->sealV4();
  Bytes value;
  // The first round reads the settled files and records their stamps; the second can then be
  // served from memory.
  for (const char* document : {"first", "second"}) {
    ASSERT_EQ(s.Sign(seal, Digest(document), &value), 0u);
    ASSERT_EQ(s.Verify(Digest(document), value), 0u);
  }
  // Keeps the file's size, so the change has to be noticed by something other than the length.
  auto flipOneByte = [](const std::filesystem::path& file) {
    Bytes bytes = ReadBytes(file);
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(file, bytes);
  };

  auto certList = [&] {
    int length = 0;
    EXPECT_EQ(OES(OESV4_GetCertList)(s.h(), nullptr, &length), 0);
    std::string list(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(OES(OESV4_GetCertList)(s.h(), In(list), &length), 0);
    return list;
  };
  // Only asks for the length. The code is what the tests below look at, and a changed certificate
  // must already fail this query.
  auto certById = [&](const std::string& id) {
    int length = 0;
    return OES(OESV4_GetCertById)(s.h(), In(id), Len(id), nullptr, &length);
  };

  // Files changed behind the tool's back are reported until they are put
  // back: the seal (Sign, its picture) and the signer's certificate (Sign,
  // GetCertById).
  for (const std::string& relative : {"seals/" + seal + ".seal", std::string("identities/") + kSignerId + ".crt"}) {
    SCOPED_TRACE(relative);
    const Bytes original = ReadBytes(m_store->File(relative));
    flipOneByte(m_store->File(relative));
    // Asked twice, because a refusal must not wear off. The failed read leaves the kept entry with
    // its old stamp, so the second call finds the stamps different again and goes back to the
    // disk.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(s.Sign(seal, Digest(), &value), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
    }
    EXPECT_NE(s.ErrMessage(SOFTOES_ERR_STORE_CHANGED).find(relative + " was changed"), std::string::npos);
    // Putting the bytes back gives the file a new stamp, so it is read once more; its digest now
    // agrees with the index and signing works again.
    WriteBytes(m_store->File(relative), original);
    EXPECT_EQ(s.Sign(seal, Digest(), &value), 0u);
  }
  int length = 0;
  flipOneByte(m_store->File(std::string("identities/") + kOtherSignerId + ".crt"));
  EXPECT_EQ(certById(kOtherSignerId), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
  // The other signer's certificate is still damaged at this point. The seal's picture does not
  // need it, so the call succeeds: one bad file does not close the whole store.
  EXPECT_EQ(
      OES(OESV4_GetSealImageById)(s.h(), In(seal), Len(seal), nullptr, &length, nullptr, nullptr, nullptr, nullptr), 0);

  // A new seal of the tool is listed and signs.
  const std::string added = m_store->AddSeal("Made Between Calls");
  length = 0;
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, &length), 0);
  std::string list(static_cast<std::size_t>(length), '\0');
  ASSERT_EQ(OES(OESV4_GetSealList)(s.h(), In(list), &length), 0);
  // Looks for the ID and the name with the NUL between them, which ties the new name to the new ID
  // and does not depend on the place in the list.
  EXPECT_NE(list.find(added + '\0' + "Made Between Calls"), std::string::npos);
  EXPECT_EQ(s.Sign(added, Digest(), &value), 0u);
  EXPECT_EQ(s.Verify(Digest(), value), 0u);

  // The key locked by wrong PINs in another session: a session that has not
  // unlocked it is told so; unlocked by the SO, the PIN is asked again.
  {
    // A session of its own, because the first one has already opened the key and would not be
    // asked for the PIN.
    V4Session other;
    Bytes none;
    EXPECT_EQ(other.Sign(seal, Digest(), &none), static_cast<unsigned long>(OES_NEED_PIN));
    // The codes are ignored here; the Sign after the loop shows that the key is locked. Both the
    // lock and its removal change the store between calls.
    for (int i = 0; i < kMaxPinTries; ++i) other.Login("wrong-pin");
    EXPECT_EQ(other.Sign(seal, Digest(), &none), static_cast<unsigned long>(SOFTOES_ERR_PIN_LOCKED));
    ASSERT_TRUE(admin::Unlock(m_store->dir(), kSignerId, kSoPin).ok());
    EXPECT_EQ(other.Sign(seal, Digest(), &none), static_cast<unsigned long>(OES_NEED_PIN));
  }

  // An identity gone from the index (an older index put back by hand).
  EXPECT_NE(certList().find(kOtherSignerId), std::string::npos);
  const Bytes index = ReadBytes(m_store->File("store.json"));
  // The ordered kind of JSON keeps the keys in their sequence, so the edited index differs from
  // the old one in the removed identity and not in its order.
  nlohmann::ordered_json edited = nlohmann::ordered_json::parse(index.begin(), index.end());
  edited["identities"].erase(kOtherSignerId);
  const std::string text = edited.dump(2) + "\n";
  WriteBytes(m_store->File("store.json.new"), ToBytes(text));
  // The new text is written under another name and moved into place, so the index changes in one
  // step and is not seen half written.
  std::filesystem::rename(m_store->File("store.json.new"), m_store->File("store.json"));
  EXPECT_EQ(certList().find(kOtherSignerId), std::string::npos);
  // Its certificate file is still there and still altered. The code for an unknown identity shows
  // that the index is asked first.
  EXPECT_EQ(certById(kOtherSignerId), static_cast<unsigned long>(SOFTOES_ERR_IDENTITY_NOT_FOUND));

  // A root trusted, and then changed behind the tool's back.
  ASSERT_TRUE(admin::TrustAddIdentity(m_store->dir(), kCaId, nullptr).ok());
  EXPECT_EQ(s.Verify(Digest(), value), 0u);
  EXPECT_NE(s.ErrMessage(OES_VERIFYINFO).find("chain: ok"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(m_store->File("trust"))) flipOneByte(entry.path());
  // The root was read and used a moment ago. Verification has to notice the altered file and must
  // not carry on with the certificate it has in memory.
  EXPECT_EQ(s.Verify(Digest(), value), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
}

// Names the store through the options of OES_Init and not through the environment, then sends
// options that must be refused.
TEST_F(ComponentTest, InitOptionsNameTheStore) {
  m_env.reset();  // SOFTOES_DIR unset: the options decide
  ScopedEnv unset("SOFTOES_DIR", "");
  // Built with the JSON library, so that backslashes in a Windows path are escaped properly. The
  // second key is unknown to the component and must be ignored, not refused.
  const std::string options = nlohmann::json{{"store", m_store->dir().u8string()}, {"other", 1}}.dump();
  // Takes no handle, so the setting holds for the component as a whole. The session is opened
  // afterwards and finds its store through it.
  ASSERT_EQ(OES(OES_Init)(In(options), Len(options)), 0);
  V4Session s;
  int length = 0;
  EXPECT_EQ(OES(OESV4_GetSealList)(s.h(), nullptr, &length), 0);
  EXPECT_GT(length, 64);
  // An array in place of an object, a number where the path belongs, and a text that ends too
  // early: each is valid in part and must still be refused.
  for (const std::string& bad : {std::string("[1]"), std::string("{\"store\": 5}"), std::string("{")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(OES(OES_Init)(In(bad), Len(bad)), SOFTOES_ERR_INIT_OPTIONS);
  }
  const std::string none = "{\"store\": \"\"}";
  EXPECT_EQ(OES(OES_Init)(In(none), Len(none)), 0);
}

// Signs and verifies from several threads at once, each with its own session, while they share one
// store and what the component keeps of it.
TEST_F(ComponentTest, SessionsSignInParallel) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  // Counted here and compared after the join, so the threads only add to one number.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable is copied into the lambda, because it moves on while the thread runs; the
    // rest is shared by reference and outlives the threads.
    threads.emplace_back([&, t] {
      V4Session s;
      if (s.Login(kSignerPin) != 0) ++failures;
      for (int r = 0; r < kRounds; ++r) {
        // Gives each signature its own document: thread 2 in round 1 signs number 2 * 3 + 1 = 7,
        // and the twelve numbers run from 0 to 11 without a repeat.
        const Bytes digest = Digest("document " + std::to_string(t * kRounds + r));
        Bytes value;
        // Rounds 0 and 2 use the V4 seal and round 1 the V1 seal, so both layouts are in use side
        // by side.
        if (s.Sign(r % 2 == 0 ? m_store->sealV4() : m_store->sealV1(), digest, &value) != 0 ||
            s.Verify(digest, value) != 0) {
          ++failures;
        }
      }
    });
  }
  // All threads must have ended before the count is read and before the store they use goes away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---- RawSign, SignedData and time-stamps ----

namespace rawsign {

// RawSign with a generous buffer.
unsigned long RawSign(const V4Session& session, const std::string& certId, const Bytes& digest, Bytes* value) {
  const std::string property = "/Doc_0/Signs/Sign_0/Signature.xml";
  // Twice the room V4Session::Sign gives, since the value carries the signer's certificate and,
  // when the store asks for it, a time-stamp token.
  value->assign(8192, 0);
  int length = Len(*value);
  const unsigned long code = OES(OESV4_RawSign)(session.h(), In(certId), Len(certId), In(property), Len(property),
                                                In(digest), Len(digest), value->data(), &length);
  value->resize(code == 0 ? static_cast<std::size_t>(length) : 0);
  return code;
}

// A token over `content` with the two-call protocol.
int GetTimeStamp(const V4Session& session, const Bytes& content, Bytes* token) {
  int length = 0;
  int code = OES(OESV4_GetTimeStamp)(session.h(), In(content), Len(content), nullptr, &length);
  // An error already shows at the length query, and the token is left untouched. A caller that
  // reuses its token must therefore look at the code first.
  if (code != 0) return code;
  token->assign(static_cast<std::size_t>(length), 0);
  code = OES(OESV4_GetTimeStamp)(session.h(), In(content), Len(content), token->data(), &length);
  // The second call reports how much it wrote, and the token is cut to that.
  token->resize(static_cast<std::size_t>(length));
  return code;
}

}  // namespace rawsign

// Adds a time-stamp authority to the fixture's store. Making the TSA and telling the store to use
// it are separate steps, so a test can look at the state in between.
class RawSignTest : public ComponentTest {
 protected:
  void MakeTsa() { m_store->AddTsa(); }
  // The source is either an identity of the store or a URL; the tests leave the other one empty.
  // With onSign the store also wants a token for each signature, and without it tokens are made on
  // request.
  void TimeStampsFrom(const std::string& identity, const std::string& url, bool onSign) {
    m_store->TimeStampsFrom(identity, url, onSign);
  }
  // The TSA's count of wrong PINs in the store.
  int TsaFailures() const {
    std::unique_ptr<Store> store;
    EXPECT_TRUE(Store::Open(m_store->dir(), Store::Access::kRead, &store).ok());
    return store ? store->FindIdentity(kTsaId)->failures : -1;
  }
  // The PIN of the store's TSA where the store says the component finds it.
  ScopedEnv m_tsaPin{kTsaPinVariable, kTsaPin};
  // A logged-in session's SignedData over `digest`.
  Bytes Signed(const V4Session& session, const Bytes& digest) {
    Bytes value;
    // Expects the session to be logged out and asserts that the first attempt asks for the PIN. On
    // return the session is logged in, and the tests rely on that.
    EXPECT_EQ(rawsign::RawSign(session, kSignerId, digest, &value), SOFTOES_NEED_PIN);
    EXPECT_EQ(session.Login(kSignerPin), 0u);
    EXPECT_EQ(rawsign::RawSign(session, kSignerId, digest, &value), 0u);
    return value;
  }
};

// Takes one RawSign value apart, verifies it, spoils it in several ways and reads its fields
// through the interface. The store asks for no tokens here, so the value is the plainest one
// RawSign makes.
TEST_F(RawSignTest, SignsAGmSignedDataOverTheDigestThatVerifies) {
  V4Session session;
  const Bytes digest = Digest();
  const Bytes value = Signed(session, digest);
  std::string why;
  const std::optional<SignedData> parsed = ParseSignedData(value, &why);
  ASSERT_TRUE(parsed) << why;
  EXPECT_FALSE(parsed->ber);
  EXPECT_EQ(parsed->outerType, kOidGmSignedData);
  EXPECT_EQ(parsed->contentType, kOidGmData);
  // The content is the digest itself and not the document it was taken from.
  EXPECT_EQ(parsed->content, digest);
  EXPECT_EQ(parsed->certificates, std::vector<Bytes>{m_store->Cert(kSignerId)});
  ASSERT_EQ(parsed->signers.size(), 1u);
  // Without authenticated attributes there is no signed time either, which is why the detail below
  // judges the certificate as of now.
  EXPECT_FALSE(parsed->signers.front().hasAuthenticated);
  EXPECT_TRUE(parsed->signers.front().unauthenticated.empty());
  EXPECT_NE(session.ErrMessage(OES_RAWSIGNINFO).find("format: SignedData; signer: alice"), std::string::npos);

  EXPECT_EQ(session.Verify(digest, value), 0u);
  // The full text is compared. A value without a seal still has its entries for the seal, marked
  // as not present, so the line keeps the same shape as for a seal's signature.
  EXPECT_EQ(session.ErrMessage(OES_VERIFYINFO),
            "dataHash: ok; signature: ok; signerInSeal: not-present (no seal); seal: not-present (no seal); "
            "certificate: ok (valid now, the value names no signing time); timeStamp: not-present; format: "
            "SignedData; chain: not-checked");
  struct Case {
    const char* what;
    Bytes digest;
    Bytes value;
    unsigned long code;
  };
  const Case cases[] = {
      {"another document", Digest("another"), value, SOFTOES_VERIFY_DATA_HASH},
      {"cut short", digest, Bytes(value.begin(), value.end() - 7), SOFTOES_ERR_SIGNATURE_DAMAGED},
      {"a changed signature", digest,
       [&] {
         Bytes changed = value;
         // With no unauthenticated attributes, the signature is the last field of the value, so a
         // bit changed three bytes from the end lies inside it. The structure still parses, and
         // the code is for a bad signature and not for a damaged value.
         changed[changed.size() - 3] ^= 0x40;
         return changed;
       }(),
       SOFTOES_VERIFY_SIGNATURE},
  };
  for (const Case& c : cases) {
    // The cut value loses 7 bytes, so its outer length no longer fits. It must be called damaged,
    // since there is no signature left to judge.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(session.Verify(c.digest, c.value), c.code) << session.ErrMessage(OES_VERIFYINFO);
  }
  // With the root trusted, the chain is checked too.
  ASSERT_TRUE(admin::TrustAddIdentity(m_store->dir(), kCaId, nullptr).ok());
  EXPECT_EQ(session.Verify(digest, value), 0u);
  EXPECT_NE(session.ErrMessage(OES_VERIFYINFO).find("chain: ok"), std::string::npos);

  // Its information, field by field.
  std::string fields[7];
  int lengths[7] = {0};
  // Called twice with the same lengths array: the first pass fills it with null buffers, and the
  // second sizes the strings from it before taking their pointers.
  auto call = [&](bool sized) {
    std::vector<unsigned char*> b(7, nullptr);
    if (sized) {
      for (int i = 0; i < 7; ++i) {
        fields[i].assign(static_cast<std::size_t>(lengths[i]), '\0');
        b[i] = In(fields[i]);
      }
    }
    return OES(OESV4_GetRawSignInfo)(session.h(), In(value), Len(value), b[0], &lengths[0], b[1], &lengths[1], b[2],
                                     &lengths[2], b[3], &lengths[3], b[4], &lengths[4], b[5], &lengths[5], b[6],
                                     &lengths[6]);
  };
  ASSERT_EQ(call(false), 0);
  ASSERT_EQ(call(true), 0);
  EXPECT_EQ(fields[0], "1");
  // The content handed back is the digest that was signed. Fields 1 and 3 are not compared here.
  EXPECT_EQ(fields[2], std::string(digest.begin(), digest.end()));
  const Bytes cert = m_store->Cert(kSignerId);
  EXPECT_EQ(fields[4], std::string(cert.begin(), cert.end()));
  EXPECT_EQ(fields[5], kOidSm2);
  EXPECT_EQ(fields[6], std::string(parsed->signers.front().signature.begin(), parsed->signers.front().signature.end()));
}

// RawSign takes an identity's ID and not a seal's. The login comes first, so that each refusal is
// about the identity or the digest and not about the PIN.
TEST_F(RawSignTest, RefusesWhatIsNotASignersCertificate) {
  V4Session session;
  ASSERT_EQ(session.Login(kSignerPin), 0u);
  Bytes value;
  // The CA exists in the store and has a certificate, but it is no signer. That is a different
  // error from the unknown name in the next call.
  EXPECT_EQ(rawsign::RawSign(session, kCaId, Digest(), &value), SOFTOES_ERR_NOT_A_SIGNER);
  EXPECT_EQ(rawsign::RawSign(session, "nobody", Digest(), &value), SOFTOES_ERR_IDENTITY_NOT_FOUND);
  EXPECT_EQ(rawsign::RawSign(session, kSignerId, Bytes(), &value), SOFTOES_ERR_ARGUMENT);
  // The certificate list names the signers, each handed out by ID.
  int length = 0;
  ASSERT_EQ(OES(OESV4_GetCertList)(session.h(), nullptr, &length), 0);
  std::string list(static_cast<std::size_t>(length), '\0');
  ASSERT_EQ(OES(OESV4_GetCertList)(session.h(), In(list), &length), 0);
  // The terminator is part of the search, so a longer ID that merely begins with this one does not
  // count as found.
  EXPECT_NE(list.find(std::string(kSignerId) + '\0'), std::string::npos);
  EXPECT_EQ(list.find(std::string(kCaId) + '\0'), std::string::npos);
  const std::string id = kSignerId;
  ASSERT_EQ(OES(OESV4_GetCertById)(session.h(), In(id), Len(id), nullptr, &length), 0);
  EXPECT_EQ(static_cast<std::size_t>(length), m_store->Cert(kSignerId).size());
}

// Has the store's own TSA stamp some bytes, then checks the token with the test's code and with
// the interface, and reads its fields.
TEST_F(RawSignTest, TimeStampsFromTheStoresTsa) {
  V4Session session;
  const Bytes content = ToBytes("the bytes to stamp");
  Bytes token;
  // The store names no source of time-stamps yet, and that has its own code.
  EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_NO_TSA));
  MakeTsa();
  // With onSign false a token can still be requested by hand; the flag concerns signing.
  TimeStampsFrom(kTsaId, "", false);
  ASSERT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
  // Checked apart from the component, against the CA as the trusted root, so that the library is
  // not the only judge of its own token.
  const TimeStampCheck check = CheckTimeStampToken(token, content, {m_store->Cert(kCaId)});
  EXPECT_EQ(check.outcome.state, CheckState::kOk) << check.outcome.reason;

  EXPECT_EQ(OES(OESV4_VerifyTimeStamp)(session.h(), In(content), Len(content), In(token), Len(token)), 0);
  const Bytes other = ToBytes("other bytes");
  // The token is sound but made for other bytes, so it fails as a check. The next call passes
  // bytes that are no token at all and gets the code for a damaged one.
  EXPECT_EQ(OES(OESV4_VerifyTimeStamp)(session.h(), In(other), Len(other), In(token), Len(token)),
            static_cast<int>(SOFTOES_VERIFY_TIME_STAMP));
  EXPECT_EQ(session.ErrMessage(OES_VERIFYINFO), "timeStamp: fail (the time-stamp is over other data)");
  EXPECT_EQ(OES(OESV4_VerifyTimeStamp)(session.h(), In(content), Len(content), In(other), Len(other)),
            static_cast<int>(SOFTOES_ERR_TIME_STAMP_DAMAGED));

  int lengths[3] = {0, 0, 0};
  ASSERT_EQ(OES(OESV4_GetTimeStampInfo)(session.h(), In(token), Len(token), nullptr, &lengths[0], nullptr, &lengths[1],
                                        nullptr, &lengths[2]),
            0);
  std::string fields[3];
  for (int i = 0; i < 3; ++i) fields[i].assign(static_cast<std::size_t>(lengths[i]), '\0');
  ASSERT_EQ(OES(OESV4_GetTimeStampInfo)(session.h(), In(token), Len(token), In(fields[0]), &lengths[0], In(fields[1]),
                                        &lengths[1], In(fields[2]), &lengths[2]),
            0);
  // The token holds the SM3 digest of the content and not the content, so this is what the first
  // field must give back.
  const Bytes imprint = Sm3(content);
  EXPECT_EQ(fields[0], std::string(imprint.begin(), imprint.end()));
  // The expected time comes from the test's own parse of the token, since the moment of stamping
  // is not known beforehand.
  EXPECT_EQ(fields[1], FormatGeneralizedTime(check.info->genTime));
  const Bytes tsaCert = m_store->Cert(kTsaId);
  EXPECT_EQ(fields[2], std::string(tsaCert.begin(), tsaCert.end()));
}

// With the store asking for them, Sign and RawSign add a token over the
// signature, and Verify judges validity at its time.
TEST_F(RawSignTest, SigningAddsATokenWhenTheStoreAsks) {
  MakeTsa();
  // Set before the session opens, so that every signature in this test falls under it except for
  // the limit of the old layout shown at the end.
  TimeStampsFrom(kTsaId, "", true);
  V4Session session;
  const Bytes digest = Digest();
  const Bytes signedData = Signed(session, digest);
  Bytes sesValue;
  ASSERT_EQ(session.Sign(m_store->sealV4(), digest, &sesValue), 0u);
  std::optional<SesSignature> ses = ParseSignature(sesValue);
  ASSERT_TRUE(ses && ses->timeStamp);
  // The token covers the signature value and not the document. No roots are passed here, and the
  // check still comes out as good.
  EXPECT_EQ(CheckTimeStampToken(*ses->timeStamp, ses->signature, {}).outcome.state, CheckState::kOk);
  std::optional<SignedData> parsed = ParseSignedData(signedData);
  ASSERT_TRUE(parsed);
  const Bytes* token = parsed->signers.front().UnauthenticatedValue(kOidTimeStampToken);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(CheckTimeStampToken(*token, parsed->signers.front().signature, {}).outcome.state, CheckState::kOk);
  // One pointer is to const and the other is not. The cast gives the braced list a single type,
  // without which the loop could not deduce one.
  for (const Bytes* value : {&signedData, static_cast<const Bytes*>(&sesValue)}) {
    EXPECT_EQ(session.Verify(digest, *value), 0u);
    const std::string detail = session.ErrMessage(OES_VERIFYINFO);
    // Judged at the token's time and not at the present one, for both kinds of value.
    EXPECT_NE(detail.find("certificate: ok (valid at the time-stamp's time); timeStamp: ok (at "), std::string::npos)
        << detail;
  }
  // The old layout has no place for a token.
  ASSERT_EQ(session.Sign(m_store->sealV1(), digest, &sesValue), 0u);
  ses = ParseSignature(sesValue);
  ASSERT_TRUE(ses);
  // Signing with the V1 seal succeeds and leaves the token out, although the store asks for one.
  EXPECT_FALSE(ses->timeStamp);
}

// RawSign, the time-stamps and the Verify of SignedData read the store
// through what the component keeps, as Sign does: once the files settled,
// a change of the tool is seen at the next call, and a file changed behind
// its back is reported at each call until it is put back. The TSA's key file
// is read when a session opens the key, as a signer's is at Login.
TEST_F(RawSignTest, TheNewPathsSeeTheStoresChangesAtTheNextCall) {
  MakeTsa();
  TimeStampsFrom(kTsaId, "", false);
  V4Session session;
  const Bytes digest = Digest();
  // Kept apart from the later values, so that at the end a signature made before any root was
  // trusted is the one verified.
  const Bytes first = Signed(session, digest);
  const Bytes content = ToBytes("the bytes to stamp");
  Bytes token;
  ASSERT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
  std::this_thread::sleep_for(StoreCache::kSettleTime + std::chrono::milliseconds(100));
  auto verifyTimeStamp = [&] {
    return static_cast<unsigned long>(
        OES(OESV4_VerifyTimeStamp)(session.h(), In(content), Len(content), In(token), Len(token)));
  };
  Bytes value;
  // The first round may still read files, the second starts from what was kept. Both must give the
  // same answers before any file is altered.
  for (int again = 0; again < 2; ++again) {
    ASSERT_EQ(rawsign::RawSign(session, kSignerId, digest, &value), 0u);
    ASSERT_EQ(session.Verify(digest, value), 0u);
    ASSERT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
    ASSERT_EQ(verifyTimeStamp(), 0u);
  }

  auto flipOneByte = [](const std::filesystem::path& file) {
    Bytes bytes = ReadBytes(file);
    bytes[bytes.size() / 2] ^= 1;
    WriteBytes(file, bytes);
  };
  // Changed behind the tool's back: the signer's certificate (RawSign), the
  // TSA's certificate and key (GetTimeStamp).
  // The TSA's key file (GetTimeStamp of a session that has not opened the
  // key yet).
  V4Session fresh;
  // Each row names a file and a call that needs it, along with the session in which to look for
  // the message. The key file needs the fresh session, because the other one has opened the TSA's
  // key already and would not read the file again.
  const struct {
    std::string relative;
    const V4Session* on;
    std::function<unsigned long()> call;
  } files[] = {
      {std::string("identities/") + kSignerId + ".crt", &session,
       [&] { return rawsign::RawSign(session, kSignerId, digest, &value); }},
      {std::string("identities/") + kTsaId + ".crt", &session,
       [&] { return static_cast<unsigned long>(rawsign::GetTimeStamp(session, content, &token)); }},
      {std::string("identities/") + kTsaId + ".key", &fresh,
       [&] { return static_cast<unsigned long>(rawsign::GetTimeStamp(fresh, content, &token)); }},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.relative);
    const Bytes original = ReadBytes(m_store->File(file.relative));
    flipOneByte(m_store->File(file.relative));
    // Twice, so that a kept copy cannot answer the second call after the first one has reported
    // the change.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(file.call(), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
    }
    EXPECT_NE(file.on->ErrMessage(SOFTOES_ERR_STORE_CHANGED).find(file.relative + " was changed"), std::string::npos);
    WriteBytes(m_store->File(file.relative), original);
    // After the repair the same call has to work. For the last row this is also when the fresh
    // session opens the TSA's key.
    EXPECT_EQ(file.call(), 0u);
  }

  // The tool asks for tokens on signing: the next RawSign carries one.
  TimeStampsFrom(kTsaId, "", true);
  // The session has been open all along, so the new setting reaches it through the index and not
  // through a new login.
  ASSERT_EQ(rawsign::RawSign(session, kSignerId, digest, &value), 0u);
  std::optional<SignedData> parsed = ParseSignedData(value);
  ASSERT_TRUE(parsed);
  EXPECT_NE(parsed->signers.front().UnauthenticatedValue(kOidTimeStampToken), nullptr);

  // A root trusted: both verifications check the chain; then changed behind
  // the tool's back, both fail.
  ASSERT_TRUE(admin::TrustAddIdentity(m_store->dir(), kCaId, nullptr).ok());
  // A trusted root changes how an older value is verified: the value itself stays the same and the
  // chain is now part of the check.
  EXPECT_EQ(session.Verify(digest, first), 0u);
  EXPECT_NE(session.ErrMessage(OES_VERIFYINFO).find("chain: ok"), std::string::npos);
  EXPECT_EQ(verifyTimeStamp(), 0u);
  EXPECT_EQ(session.ErrMessage(OES_VERIFYINFO).find("not checked against trusted roots"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(m_store->File("trust"))) flipOneByte(entry.path());
  EXPECT_EQ(session.Verify(digest, first), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
  EXPECT_EQ(verifyTimeStamp(), static_cast<unsigned long>(SOFTOES_ERR_STORE_CHANGED));
}

// The TSA's key opens with the PIN in the variable the store names, on the
// first time-stamp a session needs: a variable not set is named in the
// error, a wrong PIN counts against the TSA and locks it as any key's, and
// the session keeps the key it opened until Logout.
TEST_F(RawSignTest, TheTsasKeyOpensWithThePinInTheVariableTheStoreNames) {
  MakeTsa();
  TimeStampsFrom(kTsaId, "", true);
  const Bytes content = ToBytes("the bytes to stamp");
  Bytes token;
  const std::string missing = std::string(SoftoesCodeMessage(SOFTOES_ERR_PIN_ENV_MISSING)) + ": " + kTsaPinVariable;
  {
    // Removes the variable the fixture had set. It is put back by hand after this block, because
    // the fixture's own object knows nothing of the removal.
    oestest::UnsetEnv(kTsaPinVariable);
    V4Session session;
    EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_PIN_ENV_MISSING));
    EXPECT_EQ(session.ErrMessage(SOFTOES_ERR_PIN_ENV_MISSING), missing);
    // Signing asks for a token on the same terms.
    ASSERT_EQ(session.Login(kSignerPin), 0u);
    Bytes value;
    // The signer has logged in, so what is missing is the TSA's PIN alone. Signing fails as a
    // whole and does not return a value without the token the store wants.
    EXPECT_EQ(rawsign::RawSign(session, kSignerId, Digest(), &value),
              static_cast<unsigned long>(SOFTOES_ERR_PIN_ENV_MISSING));
    EXPECT_EQ(session.Sign(m_store->sealV4(), Digest(), &value),
              static_cast<unsigned long>(SOFTOES_ERR_PIN_ENV_MISSING));
    // A variable that is not set is no wrong PIN, so three such calls must not bring the TSA
    // nearer to its lock.
    EXPECT_EQ(TsaFailures(), 0);
  }
  oestest::SetEnv(kTsaPinVariable, kTsaPin);
  {
    ScopedEnv wrong(kTsaPinVariable, "not-the-tsa-pin");
    for (int tried = 1; tried <= kMaxPinTries; ++tried) {
      SCOPED_TRACE(tried);
      // A new session for each try. The count still goes up, so it lives in the store and not in
      // the session.
      V4Session session;
      const bool locks = tried == kMaxPinTries;
      const unsigned long code = locks ? SOFTOES_ERR_PIN_LOCKED : SOFTOES_ERR_PIN_INCORRECT;
      EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(code));
      EXPECT_EQ(TsaFailures(), tried);
      if (!locks) {
        // With a limit of 3, the first wrong PIN leaves 3 - 1 = 2 tries and the second leaves 1,
        // where the wording turns to the singular. The third locks the key and has another
        // message.
        EXPECT_EQ(session.ErrMessage(code), std::string("the PIN is incorrect: tsa: ") +
                                                (kMaxPinTries - tried == 1 ? "1 try" : "2 tries") +
                                                " left (the PIN in " + kTsaPinVariable + ")");
      }
    }
  }
  V4Session session;
  // Locked: the right PIN is refused too, until the SO unlocks the TSA.
  EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_PIN_LOCKED));
  ASSERT_TRUE(admin::Unlock(m_store->dir(), kTsaId, kSoPin).ok());
  // Opens the TSA's key in this session. The block below depends on that, since the variable no
  // longer holds the PIN there.
  ASSERT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
  EXPECT_EQ(CheckTimeStampToken(token, content, {m_store->Cert(kCaId)}).outcome.state, CheckState::kOk);
  {
    // Opened, the key serves the session without the variable; after
    // Logout it is opened again.
    ScopedEnv gone(kTsaPinVariable, "");
    ASSERT_EQ(session.Login(kSignerPin), 0u);
    Bytes value;
    ASSERT_EQ(rawsign::RawSign(session, kSignerId, Digest(), &value), 0u);
    EXPECT_NE(ParseSignedData(value)->signers.front().UnauthenticatedValue(kOidTimeStampToken), nullptr);
    // Logout drops the TSA's key together with the signer's, so the next request needs the
    // variable again.
    EXPECT_EQ(OES(OESV4_Logout)(session.h()), 0);
    EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_PIN_ENV_MISSING));
    // An rfind that starts at position 0 can match only there, so this tests that the message
    // begins with the expected text.
    EXPECT_EQ(session.ErrMessage(SOFTOES_ERR_PIN_ENV_MISSING).rfind(missing, 0), 0u);
  }
  // The variable has its value back after the block, and the same session opens the key once more.
  EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
}

// A TSA made before TSAs had PINs keeps its key in the clear: the component
// refuses it, saying how to mend it; set-pin gives it its first PIN, and
// once the store names the variable that holds it the TSA serves again.
TEST_F(RawSignTest, ATsaKeyKeptInTheClearIsRefused) {
  m_store->AddTsaInTheClear();
  const Bytes content = ToBytes("the bytes to stamp");
  Bytes token;
  V4Session session;
  // The signer's key is open, so the refusals that follow can only concern the TSA's key.
  ASSERT_EQ(session.Login(kSignerPin), 0u);
  Bytes value;
  EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_KEY_UNENCRYPTED));
  EXPECT_EQ(session.ErrMessage(SOFTOES_ERR_KEY_UNENCRYPTED),
            std::string(SoftoesCodeMessage(SOFTOES_ERR_KEY_UNENCRYPTED)) + ": tsa");
  EXPECT_NE(session.ErrMessage(SOFTOES_ERR_KEY_UNENCRYPTED).find("softoes-util set-pin --id ID"), std::string::npos);
  // With a TSA it may not use, the component refuses to sign and does not quietly leave the token
  // out.
  EXPECT_EQ(session.Sign(m_store->sealV4(), Digest(), &value), static_cast<unsigned long>(SOFTOES_ERR_KEY_UNENCRYPTED));
  EXPECT_EQ(rawsign::RawSign(session, kSignerId, Digest(), &value),
            static_cast<unsigned long>(SOFTOES_ERR_KEY_UNENCRYPTED));

  // The old PIN is passed as empty, because the key has none yet.
  ASSERT_TRUE(admin::SetPin(m_store->dir(), kTsaId, "", kTsaPin).ok());
  // The key is now protected, but the store does not say where its PIN is found. Until it does,
  // the component counts this as having no TSA, and the message gives the command to run.
  EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_NO_TSA));
  EXPECT_NE(session.ErrMessage(SOFTOES_ERR_NO_TSA).find("softoes-util timestamp --identity tsa --pin-env NAME"),
            std::string::npos);
  TimeStampsFrom(kTsaId, "", true);
  ASSERT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
  EXPECT_EQ(CheckTimeStampToken(token, content, {m_store->Cert(kCaId)}).outcome.state, CheckState::kOk);
  ASSERT_EQ(session.Sign(m_store->sealV4(), Digest(), &value), 0u);
  const std::optional<SesSignature> ses = ParseSignature(value);
  EXPECT_TRUE(ses && ses->timeStamp);
}

// Gets tokens from a TSA run as a separate program and reached over HTTP: one that answers, one
// that refuses, and one that has gone away.
TEST_F(RawSignTest, TimeStampsFromATsaOverHttp) {
  MakeTsa();
  TempDir temp;
  const std::string key = (temp.path() / "tsa.pem").u8string();
  // The program is given its key as a PEM file without a PIN, so the store's key is decrypted for
  // it into a temporary directory.
  const std::string pem = m_store->KeyInTheClear(kTsaId, kTsaPin);
  WriteBytes(std::filesystem::u8path(key), Bytes(pem.begin(), pem.end()));
  const std::string cert = m_store->File("identities/tsa.crt").u8string();
  V4Session session;
  const Bytes content = ToBytes("stamped over HTTP");
  Bytes token;
  {
    // Runs for the length of this block. The next block starts another one, whose URL must be set
    // in the store again.
    oestest::TestTsa tsa(OES_TEST_TSA_PROGRAM, key, cert);
    ASSERT_FALSE(tsa.Url().empty());
    TimeStampsFrom("", tsa.Url(), false);
    ASSERT_EQ(rawsign::GetTimeStamp(session, content, &token), 0);
    // The outside TSA uses the certificate of the store's own TSA, so its tokens lead to the same
    // CA.
    const TimeStampCheck check = CheckTimeStampToken(token, content, {m_store->Cert(kCaId)});
    EXPECT_EQ(check.outcome.state, CheckState::kOk) << check.outcome.reason;
  }
  {
    // Has the program answer with status 2, a rejection in the time-stamp protocol. The answer
    // arrives whole and carries no token, which is why the code differs from that for a TSA that
    // cannot be reached.
    oestest::TestTsa refusing(OES_TEST_TSA_PROGRAM, key, cert, {"--status", "2"});
    ASSERT_FALSE(refusing.Url().empty());
    TimeStampsFrom("", refusing.Url(), false);
    EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_TSA_ANSWER));
    EXPECT_NE(session.ErrMessage(SOFTOES_ERR_TSA_ANSWER).find("the TSA refused (status 2"), std::string::npos);
  }
  // The refusing TSA is gone: nothing listens on its port any more.
  EXPECT_EQ(rawsign::GetTimeStamp(session, content, &token), static_cast<int>(SOFTOES_ERR_TSA_UNREACHABLE));
}

}  // namespace
