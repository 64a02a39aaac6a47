// The device object as the host sees it: the order of its operations (the
// host calls them by table position), the function-name table, the
// capability flags and CheckFuncExistEx.
#include <cstddef>
#include <cstring>
#include <string>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::Return;

// ---------------------------------------------------------------------------
// Operation order.
//
// Under the Itanium C++ ABI a pointer to a virtual member function holds, in
// its first word, 1 + the byte offset of the function's slot in the table of
// virtual functions.

struct Slot {
  int number;  // position in the host's list, the destructor being 1
  const char* name;
  std::ptrdiff_t word;
};

template <typename Member>
Slot At(int number, const char* name, Member member) {
  static_assert(sizeof(Member) >= sizeof(std::ptrdiff_t), "member pointer holds at least one word");
  Slot slot{number, name, 0};
  std::memcpy(&slot.word, &member, sizeof slot.word);
  return slot;
}

#define OES_SLOT(number, name) At(number, #name, &IZMApiOES_Dev::name)

using TimeStampInfo5 = bool (IZMApiOES_Dev::*)(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE,
                                               const CCA_String&, CCA_String*);
using TimeStampInfo7 = bool (IZMApiOES_Dev::*)(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE,
                                               const CCA_String&, CCA_String&, CCA_String&, CCA_String&);
using ESLSealImage12 = bool (IZMApiOES_Dev::*)(IZMApiContext*, OESPLUGIN_HANDLE, const unsigned char*, int,
                                               const unsigned char*, int, unsigned char**, int*, unsigned char**,
                                               int*, int*, int*);
using ESLSealImage5 = int (IZMApiOES_Dev::*)(IZMApiContext*, OESPLUGIN_HANDLE, const CCA_String&,
                                             const CCA_String&, SealImage*);

TEST(OperationOrderTest, HostListMatchesTheTableOfVirtualFunctions) {
#if !defined(__GXX_ABI_VERSION) || defined(__arm__) || defined(__aarch64__)
  GTEST_SKIP() << "the member pointer layout read here is that of the Itanium ABI on x86";
#endif
  const Slot slots[] = {
      OES_SLOT(2, InitCapabilities),
      OES_SLOT(3, OES_Init),
      OES_SLOT(4, GetOESPlugins),
      OES_SLOT(5, GetOESPlugin),
      OES_SLOT(6, OpenOESSession),
      OES_SLOT(7, GetOESSession),
      OES_SLOT(8, CloseOESSession),
      OES_SLOT(9, GetSealList),
      OES_SLOT(10, GetUserSealList),
      OES_SLOT(11, GetSeal),
      OES_SLOT(12, GetSealImage),
      OES_SLOT(13, GetSealInfo),
      OES_SLOT(14, Sign),
      OES_SLOT(15, Verify),
      OES_SLOT(16, VerifySignatureInFile),
      OES_SLOT(17, GetSignDateTime),
      OES_SLOT(18, GetSignMethod),
      OES_SLOT(19, GetDigestMethod),
      OES_SLOT(20, Digest),
      OES_SLOT(21, Degist_Init),
      OES_SLOT(22, Degist_Update),
      OES_SLOT(23, Degist_Final),
      OES_SLOT(24, GetPKCS1Info),
      OES_SLOT(25, PrintCheck),
      OES_SLOT(26, RegisterDoc),
      OES_SLOT(27, OES_SetOesEnv),
      OES_SLOT(28, OES_CancelSeal),
      OES_SLOT(29, OES_ProtectSign),
      OES_SLOT(30, IsExistOES_ProtectSign),
      OES_SLOT(31, GetSignInfo),
      OES_SLOT(32, GetProtocolVersion),
      OES_SLOT(33, GetCertList),
      OES_SLOT(34, GetCert),
      OES_SLOT(35, GetRawSignInfo),
      OES_SLOT(36, RawSign),
      OES_SLOT(37, GetTimeStamp),
      At(38, "GetTimeStampInfo (five arguments)", static_cast<TimeStampInfo5>(&IZMApiOES_Dev::GetTimeStampInfo)),
      At(39, "GetTimeStampInfo (seven arguments)", static_cast<TimeStampInfo7>(&IZMApiOES_Dev::GetTimeStampInfo)),
      OES_SLOT(40, VerifyTimeStamp),
      At(41, "GetESLSealImage (twelve arguments)", static_cast<ESLSealImage12>(&IZMApiOES_Dev::GetESLSealImage)),
      At(42, "GetESLSealImage (five arguments)", static_cast<ESLSealImage5>(&IZMApiOES_Dev::GetESLSealImage)),
      OES_SLOT(43, IsNeedLogout),
      OES_SLOT(44, GetOESType),
      OES_SLOT(45, SetHandler),
      OES_SLOT(46, GetVersion),
      OES_SLOT(47, GetName),
      OES_SLOT(48, GetCompany),
      OES_SLOT(49, GetDescription),
      OES_SLOT(50, GetWebsite),
      OES_SLOT(51, GetDllPath),
      OES_SLOT(52, GetExtend),
      OES_SLOT(53, GetSealImageFromSealData),
      OES_SLOT(54, GetSealImage2),
      OES_SLOT(55, GetSealImageFromSignValue),
      OES_SLOT(56, GetSignImage),
      OES_SLOT(57, GetSignedValueType),
      OES_SLOT(58, SetOESCallback),
      OES_SLOT(59, CheckFuncExistEx),
      OES_SLOT(60, Login),
      OES_SLOT(61, Logout),
      OES_SLOT(62, GetParamNameList),
      OES_SLOT(63, SetExtendParam),
      OES_SLOT(64, GetImageListByID),
      OES_SLOT(65, SignBM),
      OES_SLOT(66, VerifyBM),
      OES_SLOT(67, SetSignState),
      OES_SLOT(68, VerifyCertChains),
      OES_SLOT(69, VerifyCertCRL),
      OES_SLOT(70, ImportTrustCert),
      OES_SLOT(71, DeleteTrustCert),
      OES_SLOT(72, QueryTrustCert),
      OES_SLOT(73, GetTrustCertChains),
      OES_SLOT(74, GetTrustCertFromStore),
      OES_SLOT(75, UpdateTrustCertChains),
      OES_SLOT(76, SetSessionManagerConf),
      OES_SLOT(77, AddDrawImageInfo),
      OES_SLOT(78, ClearDrawImageInfo),
      OES_SLOT(79, IsSaveSealData),
      OES_SLOT(80, VerifyPKCS1),
  };
  static_assert(sizeof(slots) / sizeof(slots[0]) == 79, "every operation but the destructor");

  const std::ptrdiff_t wordSize = static_cast<std::ptrdiff_t>(sizeof(void*));
  int expected = 2;
  for (const Slot& slot : slots) {
    SCOPED_TRACE(slot.name);
    EXPECT_EQ(slot.number, expected++);  // the list itself is numbered without gaps
    ASSERT_EQ(slot.word % 2, 1) << "not a virtual function";
    // The base's only virtual function is its destructor, which takes slots 0
    // and 1; host number n is slot n.
    EXPECT_EQ((slot.word - 1) % wordSize, 0);
    EXPECT_EQ((slot.word - 1) / wordSize, slot.number);
  }
}

#undef OES_SLOT

// ---------------------------------------------------------------------------
// Function-name table.

// Entry n, exactly as providers and the error JSON receive it.
const char* const kExpectedNames[] = {
    "OESPlugin", "GetOESPlugins", "GetOESPlugin", "OpenOESSession", "GetOESSession", "CloseOESSession",
    "GetSealList", "GetUserSealList", "GetSeal", "GetSealImage",  // 0..9
    "GetSealInfo", "Sign", "Verify", "VerifySignatureInFile", "GetSignDateTime", "GetSignMethod",
    "GetDigestMethod", "Digest", "PrintCheck", "RegisterDoc",  // 10..19
    "OES", "OES", "OES", "IsExistOES", "GetSignInfo", "GetProtocolVersion", "GetCertList", "GetCert",
    "GetRawSignInfo", "RawSign",  // 20..29
    "GetTimeStamp", "GetTimeStampInfo", "VerifyTimeStamp", "GetESLSealImage", "IsNeedLogout", "GetOESType",
    "SetHandler", "GetVersion", "GetName", "GetCompany",  // 30..39
    "GetDescription", "GetWebsite", "GetDllPath", "GetExtend", "GetSealImageFromSealData", "GetSealImage2",
    "GetSignedValueType", "AddDrawImageInfo", "ClearDrawImageInf", "SetOESCallback",  // 40..49
    "CheckFuncExistEx", "Login", "Logout", "GetParamNameList", "SetExtendParam", "SignBM", "VerifyBM",
    "SetSessionManagerConf", "GetSealImageFromSignValue", "GetSignImage",  // 50..59
    "VerifyCertChains", "VerifyCertCRL", "GetImageListByID", "", "IsSaveSealData", "VerifyPKCS1",
    "ImportTrustCert", "DeleteTrustCert", "QueryTrustCert", "GetTrustCertChains",  // 60..69
    "GetTrustCertFromStore", "UpdateTrustCertChains", "GetPKCS1Info", "T0VT",  // 70..73
};
static_assert(sizeof(kExpectedNames) / sizeof(kExpectedNames[0]) == 74, "74 entries");

using DeviceObjectTest = DeviceTest;

TEST_F(DeviceObjectTest, FunctionNameTableHoldsTheProvidersNames) {
  EXPECT_EQ(OESPlugin_OES::kFunctionNameCount, 74);
  for (int entry = 0; entry < OESPlugin_OES::kFunctionNameCount; ++entry) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(device->FunctionName(entry), CCA_String(kExpectedNames[entry]));
  }
  // The entries that differ from their operation's name.
  for (int entry : {20, 21, 22}) EXPECT_EQ(device->FunctionName(entry), "OES");
  EXPECT_EQ(device->FunctionName(23), "IsExistOES");
  EXPECT_EQ(device->FunctionName(48), "ClearDrawImageInf");
  EXPECT_TRUE(device->FunctionName(63).IsEmpty());
  EXPECT_EQ(device->FunctionName(73), "T0VT");
}

// ---------------------------------------------------------------------------
// Capability flags.

bool IsSetCapability(int index) {
  return (index >= 1 && index <= 21) || index == 23 || (index >= 25 && index <= 34) ||
         (index >= 36 && index <= 57) || (index >= 63 && index <= 70);
}

TEST_F(DeviceObjectTest, CapabilityFlagsBeforeAndAfterInitCapabilities) {
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "after InitCapabilities" : "after construction");
    if (again) device->InitCapabilities();
    int set = 0;
    for (int index = 0; index < IZMApi_DevInterface::kCapabilityCount; ++index) {
      SCOPED_TRACE(index);
      EXPECT_EQ(device->GetCapability(index), IsSetCapability(index) ? 1 : 0);
      set += device->GetCapability(index);
    }
    EXPECT_EQ(set, 62);
  }
}

// ---------------------------------------------------------------------------
// CheckFuncExistEx.

TEST_F(DeviceObjectTest, CheckFuncExistExMissingContextOrHandle) {
  EXPECT_CALL(*provider, CheckFuncExist).Times(0);
  const size_t errors = LinesAt(ZMLOG_ERROR).size();
  EXPECT_FALSE(device->CheckFuncExistEx(nullptr, Handle(), 1));
  ASSERT_EQ(LinesAt(ZMLOG_ERROR).size(), errors + 1);
  EXPECT_EQ(LinesAt(ZMLOG_ERROR).back(), "IZMApiContext is NULL");
  EXPECT_FALSE(context.HasError());

  EXPECT_FALSE(device->CheckFuncExistEx(&context, nullptr, 1));
  ASSERT_EQ(context.Records().size(), 1u);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

TEST_F(DeviceObjectTest, CheckFuncExistExPassesTheNumberUnchanged) {
  // Numbers outside the function-name table: the number is the caller's own.
  EXPECT_CALL(*provider, CheckFuncExist(100000)).WillOnce(Return(true));
  EXPECT_TRUE(device->CheckFuncExistEx(&context, Handle(), 100000));
  EXPECT_CALL(*provider, CheckFuncExist(-3)).WillOnce(Return(false));
  EXPECT_FALSE(device->CheckFuncExistEx(&context, Handle(), -3));
  EXPECT_EQ(LinesAt(ZMLOG_DEBUG).back(), "OESPlugin_OES::CheckFuncExistEx");
  EXPECT_FALSE(context.HasError());
}

}  // namespace
}  // namespace oestest
