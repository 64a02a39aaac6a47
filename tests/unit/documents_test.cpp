// Document operations: environment, seal cancellation, signature protection,
// print check and document registration.
#include <functional>
#include <string>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::SetArgReferee;

// Adds up the fake's counters for the operations it names. Tests take the sum before and after an
// action and compare the two, so calls made earlier do not matter.
int FakeCalls(FakeProvider& fake) {
  int calls = 0;
  for (const std::string& operation : FakeProvider::OperationNames()) calls += fake.Calls(operation);
  return calls;
}

const char kBlock[] = "blk\0data";  // a zero byte inside
// Counts b, l, k, the zero, d, a, t, a, without the literal's closing zero. A length taken with
// strlen would be 3.
constexpr int kBlockLength = 8;

// The fixture's members are protected, and the lambdas in the table are not members of a test
// class, so the two they use are made public here.
class DocumentsTest : public DeviceTest {
 public:
  // For the table of operations below.
  using DeviceTest::device;
  using DeviceTest::session;
};

// The five forwarded operations, each with plain arguments.
struct DocRow {
  const char* name;
  // Takes the test object as an argument because the table is built before any fixture exists;
  // device and session are looked up when the row runs.
  std::function<bool(DocumentsTest&, IZMApiContext*, OESPLUGIN_HANDLE)> run;
  const char* providerOperation;  // as the fake knows it
  const char* function;           // what GetErrMessage receives
  bool usesSession;               // false: the provider is asked with session 0
  int failure;                    // a provider code and the host code it maps to
  int hostCode;
};

class DocumentRowTest : public DocumentsTest, public ::testing::WithParamInterface<DocRow> {
 protected:
  bool Run(IZMApiContext* ctx, OESPLUGIN_HANDLE handle) { return GetParam().run(*this, ctx, handle); }
};

// The failure codes differ from row to row, so together they cover the mapping: 1 to 0x2000026,
// 512 to 0x2000027, 10 to 0x2000028, and both 2 and 7 to the general 0x2000016.
const DocRow kDocRows[] = {
    {"PrintCheck",
     [](DocumentsTest& t, IZMApiContext* c, OESPLUGIN_HANDLE h) {
       return t.device->PrintCheck(c, h, t.session, "page", 3);
     },
     "PrintCheck", "PrintCheck", true, 2, 0x2000016},
    {"RegisterDoc",
     [](DocumentsTest& t, IZMApiContext* c, OESPLUGIN_HANDLE h) {
       return t.device->RegisterDoc(c, h, t.session, "a", "b", "c", "d", "e");
     },
     "RegisterDoc", "RegisterDoc", true, 512, 0x2000027},
    {"OES_SetOesEnv",
     [](DocumentsTest& t, IZMApiContext* c, OESPLUGIN_HANDLE h) {
       return t.device->OES_SetOesEnv(c, h, kBlock, kBlockLength);
     },
     "OES_SetOesEnv", "OES", false, 10, 0x2000028},
    {"OES_CancelSeal",
     [](DocumentsTest& t, IZMApiContext* c, OESPLUGIN_HANDLE h) {
       return t.device->OES_CancelSeal(c, h, t.session, kBlock, kBlockLength);
     },
     // Without a callback a login request is reported like any failure.
     "OES_CancelSeal", "OES", true, 1, 0x2000026},
    {"OES_ProtectSign",
     [](DocumentsTest& t, IZMApiContext* c, OESPLUGIN_HANDLE h) {
       return t.device->OES_ProtectSign(c, h, t.session, "one", "two", 4, "three");
     },
     "OES_ProtectSign", "OES", true, 7, 0x2000016},
};

TEST_P(DocumentRowTest, SucceedsOnProviderZero) {
  const DocRow& row = GetParam();
  EXPECT_TRUE(Run(&context, Handle()));
  EXPECT_EQ(provider->fake().Calls(row.providerOperation), 1);
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, std::string("OESPlugin_OES::") + row.name));
  EXPECT_FALSE(context.HasError());
}

TEST_P(DocumentRowTest, ReportsProviderFailureUnderItsEntry) {
  const DocRow& row = GetParam();
  provider->fake().FailNext(row.providerOperation, row.failure);
  // OES_SetOesEnv takes no session, so its message is asked for with a null one.
  const OESSESSION_HANDLE asked = row.usesSession ? session : nullptr;
  // The function name can differ from the operation: the three OES_ rows are reported as "OES",
  // although the fake plants their failures under their full names.
  EXPECT_CALL(*provider, GetErrMessage(asked, row.failure, std::string(row.function))).Times(1);
  EXPECT_FALSE(Run(&context, Handle()));
  const std::string message = "fake error " + std::to_string(row.failure) + " in " + row.function;
  // A provider failure leaves two records, the host error with the mapped code and the OES error
  // with the provider's code. Both carry the same message.
  ASSERT_EQ(context.Records().size(), 2u);
  EXPECT_EQ(context.ErrorCode(), row.hostCode);
  EXPECT_EQ(context.ErrorText(), message);
  EXPECT_EQ(context.OESErrorCode(), row.failure);
  EXPECT_EQ(context.OESErrorMessage(), message);
}

TEST_P(DocumentRowTest, MissingContextOrHandle) {
  const int before = FakeCalls(provider->fake());
  // Without a context there is nowhere to record an error, so the log line is the one trace of the
  // refusal.
  EXPECT_FALSE(Run(nullptr, Handle()));
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(context.HasError());

  EXPECT_FALSE(Run(&context, nullptr));
  // One record, not two: the provider was not asked, so there is no OES error to go with the host
  // error.
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  // Neither refusal may reach the provider, so the sum of calls has to be unchanged.
  EXPECT_EQ(FakeCalls(provider->fake()), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, DocumentRowTest, ::testing::ValuesIn(kDocRows),
                         [](const ::testing::TestParamInfo<DocRow>& info) { return std::string(info.param.name); });

TEST_F(DocumentsTest, TextsReachTheProviderWholeAndInOrder) {
  const std::string first("f\0irst", 6), third("th\0ird", 6);
  // Each argument has a different value, so two swapped arguments would fail the match. The first
  // and last hold a zero byte that has to survive the conversion.
  EXPECT_CALL(*provider, RegisterDoc(session, first, std::string("2"), std::string("3"), std::string("4"), third))
      .WillOnce(Return(0));
  EXPECT_TRUE(device->RegisterDoc(&context, Handle(), session, CCA_String(first), "2", "3", "4", CCA_String(third)));

  EXPECT_CALL(*provider, OES_ProtectSign(session, first, std::string("second"), 9, third)).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_ProtectSign(&context, Handle(), session, CCA_String(first), "second", 9, CCA_String(third)));
}

TEST_F(DocumentsTest, PrintCheckKeepsTheHostValue) {
  const std::string text("pr\0int", 6);
  // The provider changes its third argument to 99. That change must stay between device and
  // provider, and the caller's variable keeps 7.
  EXPECT_CALL(*provider, PrintCheck(session, text, ::testing::Eq(7))).WillOnce(DoAll(SetArgReferee<2>(99), Return(0)));
  int hostValue = 7;
  EXPECT_TRUE(device->PrintCheck(&context, Handle(), session, CCA_String(text), hostValue));
  EXPECT_EQ(hostValue, 7);
}

TEST_F(DocumentsTest, BlocksReachTheProviderByTheirLength) {
  const std::string block(kBlock, kBlockLength);
  EXPECT_CALL(*provider, OES_SetOesEnv(block)).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_SetOesEnv(&context, Handle(), kBlock, kBlockLength));
  // A null pointer with length 0 is a valid empty block and reaches the provider as an empty
  // string; null with any other length is refused, as the test of bad blocks shows.
  EXPECT_CALL(*provider, OES_SetOesEnv(std::string())).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_SetOesEnv(&context, Handle(), nullptr, 0));

  EXPECT_CALL(*provider, OES_CancelSeal(session, block)).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_CancelSeal(&context, Handle(), session, kBlock, kBlockLength));
  EXPECT_CALL(*provider, OES_CancelSeal(session, std::string())).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_CancelSeal(&context, Handle(), session, nullptr, 0));
  EXPECT_FALSE(context.HasError());
}

TEST_F(DocumentsTest, BadBlocksAreRefusedBeforeAnyProviderCall) {
  InstallCallback();  // the exchange would ask the provider first if it ran
  // The rows separate the two rules: null data with a positive length, real data with a negative
  // length, and both at once.
  const struct {
    const void* data;
    int length;
  } rows[] = {{nullptr, 4}, {kBlock, -1}, {nullptr, -1}};
  const int before = FakeCalls(provider->fake());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.length);
    for (bool cancel : {false, true}) {
      // Each attempt starts with an empty context, so the single record checked below is its own.
      context.Clear();
      EXPECT_FALSE(cancel ? device->OES_CancelSeal(&context, Handle(), session, row.data, row.length)
                          : device->OES_SetOesEnv(&context, Handle(), row.data, row.length));
      ASSERT_EQ(context.Records().size(), 1u);
      EXPECT_EQ(context.ErrorCode(), 0x2000002);
      EXPECT_EQ(context.ErrorText(), "Parameter error");
    }
  }
  EXPECT_EQ(FakeCalls(provider->fake()), before);
}

TEST_F(DocumentsTest, CancelSealExchangesParametersUnderOES) {
  InstallCallback();
  // The order is the rule here: the provider names its parameters, the callback supplies values,
  // the provider takes them, and only then is the seal cancelled.
  InSequence order;
  EXPECT_CALL(*provider, GetParamNameList(session, _)).Times(1);
  // The callback hears "OES", the same name this operation uses in its error reports, not
  // "OES_CancelSeal".
  EXPECT_CALL(callback, GetExtendParam(CCA_String("OES"), CCA_String("PIN;MODE"), _)).Times(1);
  EXPECT_CALL(*provider, SetExtendParam(session, std::string("PIN;MODE"), std::string(MockCallback::kDefaultValues)))
      .Times(1);
  EXPECT_CALL(*provider, OES_CancelSeal(session, _)).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_CancelSeal(&context, Handle(), session, kBlock, kBlockLength));
  EXPECT_FALSE(context.HasError());
}

TEST_F(DocumentsTest, CancelSealWithoutCallbackWarnsAndGoesOn) {
  // The exchange comes before the call and cannot succeed without a callback. That costs a
  // warning, and the provider is still called once.
  EXPECT_CALL(*provider, OES_CancelSeal(session, _)).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_CancelSeal(&context, Handle(), session, kBlock, kBlockLength));
  EXPECT_TRUE(
      Logged(ZMLOG_WARNING, "errcode: 33554454, errormsg: CRF_OESPlugin::SetExtendParam requires SetExtendParam"));
}

TEST_F(DocumentsTest, CancelSealLogsInAndRetriesOnce) {
  InstallCallback();
  const std::string block(kBlock, kBlockLength);
  EXPECT_CALL(*provider, GetParamNameList(session, _)).Times(1);  // no second exchange
  // The code 3000501 asks for a login. After it the same block is sent again in full, and that
  // second answer decides the result.
  EXPECT_CALL(*provider, OES_CancelSeal(session, block)).WillOnce(Return(3000501)).WillOnce(Return(0));
  // The message for a login request is fetched with an empty function name, unlike the message of
  // a final report.
  EXPECT_CALL(*provider, GetErrMessage(session, 3000501, std::string())).WillOnce(Return("log in first"));
  EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).WillOnce(Return(0));
  EXPECT_TRUE(device->OES_CancelSeal(&context, Handle(), session, kBlock, kBlockLength));
  // The OES error noted before the login stays in the context even though the call succeeds; no
  // host error is added to it.
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.OESErrorCode(), 3000501);
  EXPECT_EQ(context.OESErrorMessage(), "log in first");
}

TEST_F(DocumentsTest, CancelSealFailedLoginEndsTheCall) {
  InstallCallback();
  // One answer means one permitted call: after a failed login the operation must not be repeated.
  EXPECT_CALL(*provider, OES_CancelSeal(session, _)).WillOnce(Return(1));
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).WillOnce(Return(5));
  EXPECT_FALSE(device->OES_CancelSeal(&context, Handle(), session, kBlock, kBlockLength));
  // The two errors tell different things: the host error describes the failed login, while the OES
  // error keeps the provider's 1 that asked for it.
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPlugin_OES::_Login  CallbackLogin failed");
  EXPECT_EQ(context.OESErrorCode(), 1);
}

TEST_F(DocumentsTest, IsExistOESProtectSignIsTrueWithoutChecks) {
  // Lines logged earlier stay in the capture, so the number of error lines is compared with the
  // number before the call.
  const size_t errors = LinesAt(ZMLOG_ERROR).size();
  const int before = FakeCalls(provider->fake());
  // Null context and null handle are both accepted: the answer is true in any case, and the entry
  // line is the only thing logged.
  EXPECT_TRUE(device->IsExistOES_ProtectSign(nullptr, nullptr));
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG).back(), "OESPlugin_OES::IsExistOES_ProtectSign");
  EXPECT_EQ(LinesAt(ZMLOG_ERROR).size(), errors);
  EXPECT_TRUE(device->IsExistOES_ProtectSign(&context, Handle()));
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(FakeCalls(provider->fake()), before);
}

}  // namespace
}  // namespace oestest
