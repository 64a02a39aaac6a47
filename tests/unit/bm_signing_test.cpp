// VerifyBM and SetSignState. SignBM runs with Sign in signing_test.cpp (its
// sixth input, its returned codes and its -1 after a failed login), and
// VerifyBM's record there too.
#include <string>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::Return;

class BMSigningTest : public DeviceTest {
 protected:
  int VerifyBM() { return device->VerifyBM(&context, Handle(), session, &info); }
  VerifyBMInfo info;
};

TEST_F(BMSigningTest, VerifyBMReturnsTheProvidersCode) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);  // not even after 512
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  EXPECT_EQ(VerifyBM(), 0);
  EXPECT_FALSE(context.HasError());
  const struct {
    int provider;
    int host;
  } rows[] = {{512, 0x2000027}, {1, 0x2000026}, {7, 0x2000016}, {10, 0x2000028}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    provider->fake().FailNext("VerifyBM", row.provider);
    EXPECT_EQ(VerifyBM(), row.provider);
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "fake error " + std::to_string(row.provider) + " in VerifyBM");
    EXPECT_EQ(context.OESErrorCode(), row.provider);
  }
  EXPECT_EQ(provider->fake().Calls("VerifyBM"), 5);
}

TEST_F(BMSigningTest, VerifyBMWithoutValuesIsRefused) {
  EXPECT_EQ(device->VerifyBM(&context, Handle(), session, nullptr), -1);
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
  EXPECT_EQ(provider->fake().Calls("VerifyBM"), 0);
}

TEST_F(BMSigningTest, VerifyBMFlagByte) {
  for (unsigned char flag : {0x00, 0x01, 0x80}) {
    SCOPED_TRACE(int(flag));
    info.flag = flag;
    EXPECT_CALL(*provider, VerifyBM(session, _)).WillOnce([&](OESSESSION_HANDLE, ProviderVerifyRecord& record) {
      EXPECT_EQ(record.firstFlag, flag != 0);
      EXPECT_FALSE(record.secondFlag);
      return 0;
    });
    EXPECT_EQ(VerifyBM(), 0);
  }
}

TEST_F(BMSigningTest, SetSignStatePassesTextUpToTheFirstZeroByte) {
  const struct {
    CCA_String state;
    std::string expected;
  } rows[] = {{CCA_String("AB\0CD", 5), "AB"}, {CCA_String("signed"), "signed"}, {CCA_String("\0x", 2), ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_CALL(*provider, SetSignState(session, row.expected)).WillOnce(Return(0));
    EXPECT_EQ(device->SetSignState(&context, Handle(), session, row.state), 0);
  }
  EXPECT_FALSE(context.HasError());
}

TEST_F(BMSigningTest, SetSignStateReportsUnderVerifyBM) {
  InstallCallback();
  EXPECT_CALL(callback, GetExtendParam(_, _, _)).Times(0);
  EXPECT_CALL(callback, CallbackLogin(_, _, _)).Times(0);
  const struct {
    int provider;
    int host;
  } rows[] = {{10, 0x2000028}, {1, 0x2000026}, {-3, 0x2000016}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.provider);
    provider->fake().FailNext("SetSignState", row.provider);
    EXPECT_CALL(*provider, GetErrMessage(session, row.provider, std::string("VerifyBM")));
    EXPECT_EQ(device->SetSignState(&context, Handle(), session, "state"), row.provider);
    EXPECT_EQ(context.ErrorCode(), row.host);
    EXPECT_EQ(context.ErrorText(), "fake error " + std::to_string(row.provider) + " in VerifyBM");
  }
  EXPECT_EQ(provider->fake().Calls("SetSignState"), 3);
}

}  // namespace
}  // namespace oestest
