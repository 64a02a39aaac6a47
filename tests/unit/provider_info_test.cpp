// Provider information: the seven text operations, the OES type filter and
// the protocol version.
#include <string>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::Return;

// Every provider call that reached the fake so far.
int FakeCalls(FakeProvider& fake) {
  int calls = 0;
  for (const std::string& operation : FakeProvider::OperationNames()) calls += fake.Calls(operation);
  return calls;
}

using TextOperation = CCA_String (OESPlugin_OES::*)(IZMApiContext*, OESPLUGIN_HANDLE);
// Makes the provider's own text call answer once; null for the operations
// that never ask the provider.
using ExpectText = void (*)(MockProvider&, const std::string& answer);

struct TextRow {
  const char* name;
  TextOperation operation;
  ExpectText expect;
  const char* logLine;
};

const TextRow kTextRows[] = {
    {"GetVersion", &OESPlugin_OES::GetVersion,
     [](MockProvider& p, const std::string& a) { EXPECT_CALL(p, GetVersion()).WillOnce(Return(a)); },
     "OESPlugin_OES::GetVersion"},
    {"GetName", &OESPlugin_OES::GetName,
     [](MockProvider& p, const std::string& a) { EXPECT_CALL(p, GetName()).WillOnce(Return(a)); },
     "OESPlugin_OES::GetName"},
    {"GetCompany", &OESPlugin_OES::GetCompany,
     [](MockProvider& p, const std::string& a) { EXPECT_CALL(p, GetCompany()).WillOnce(Return(a)); },
     "OESPlugin_OES::GetCompany"},
    {"GetDescription", &OESPlugin_OES::GetDescription, nullptr, "OESPlugin_OES::GetDescription"},
    {"GetWebsite", &OESPlugin_OES::GetWebsite, nullptr, "OESPlugin_OES::GetWebsite"},
    {"GetDllPath", &OESPlugin_OES::GetDllPath,
     [](MockProvider& p, const std::string& a) { EXPECT_CALL(p, GetDllPath()).WillOnce(Return(a)); },
     "OESPlugin_OES::GetDllPath"},
    {"GetExtend", &OESPlugin_OES::GetExtend,
     [](MockProvider& p, const std::string& a) { EXPECT_CALL(p, GetExtend()).WillOnce(Return(a)); },
     "OESPlugin_OES::GetExtend"},
};

class ProviderTextTest : public DeviceTest, public ::testing::WithParamInterface<TextRow> {
 protected:
  CCA_String Run(IZMApiContext* ctx, OESPLUGIN_HANDLE handle) { return ((*device).*GetParam().operation)(ctx, handle); }
};

TEST_P(ProviderTextTest, AnswersTheProviderTextUpToItsFirstZeroByte) {
  const TextRow& row = GetParam();
  if (row.expect != nullptr) row.expect(*provider, std::string("Name\0Tail", 9));
  const int before = FakeCalls(provider->fake());
  const CCA_String text = Run(&context, Handle());
  EXPECT_EQ(text, row.expect != nullptr ? CCA_String("Name") : CCA_String());
  // Only the operation's own provider call ran (it was answered by the
  // expectation, not the fake).
  EXPECT_EQ(FakeCalls(provider->fake()), before);
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG).back(), row.logLine);
  EXPECT_FALSE(context.HasError());
}

TEST_P(ProviderTextTest, MissingContextOrHandle) {
  const int before = FakeCalls(provider->fake());
  EXPECT_EQ(Run(nullptr, Handle()), CCA_String());
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(context.HasError());

  EXPECT_EQ(Run(&context, nullptr), CCA_String());
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_EQ(FakeCalls(provider->fake()), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, ProviderTextTest, ::testing::ValuesIn(kTextRows),
                         [](const ::testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

using ProviderInfoTest = DeviceTest;

TEST_F(ProviderInfoTest, GetOESTypePassesOnlyTwoToFive) {
  const struct {
    int provider;
    int host;
  } rows[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 0}, {-1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    EXPECT_CALL(*provider, GetOESType()).WillOnce(Return(row.provider));
    EXPECT_EQ(device->GetOESType(&context, Handle()), row.host);
  }
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG).back(), "OESPlugin_OES::GetOESType");
}

TEST_F(ProviderInfoTest, GetOESTypeMissingContextOrHandle) {
  EXPECT_CALL(*provider, GetOESType()).Times(0);
  EXPECT_EQ(device->GetOESType(nullptr, Handle()), 0);
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(device->GetOESType(&context, nullptr), 0);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

TEST_F(ProviderInfoTest, GetProtocolVersionIsTrueWithoutLookingAtAnything) {
  const int before = FakeCalls(provider->fake());
  const size_t errors = LinesAt(ZMLOG_ERROR).size();
  EXPECT_TRUE(device->GetProtocolVersion(nullptr, nullptr, nullptr));
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG).back(), "OESPlugin_OES::GetProtocolVersion");
  EXPECT_EQ(LinesAt(ZMLOG_ERROR).size(), errors);

  int version = 7;
  EXPECT_TRUE(device->GetProtocolVersion(&context, Handle(), &version));
  EXPECT_EQ(version, 7);
  EXPECT_FALSE(context.HasError());
  EXPECT_EQ(FakeCalls(provider->fake()), before);
}

}  // namespace
}  // namespace oestest
