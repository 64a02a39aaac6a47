#include <gtest/gtest.h>

#include <memory>

#include "zmofdapi/zm_host_device.h"

namespace {

// A device that counts its destructions.
class CountingDevice : public IZMApi_DevInterface {
 public:
  explicit CountingDevice(int* destroyed) : IZMApi_DevInterface(1, ZMDocType_OFD), m_destroyed(destroyed) {}
  ~CountingDevice() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

// An OES device that does nothing; only its type matters here.
class StubOESDevice : public IZMApiOES_Dev {
 public:
  explicit StubOESDevice(int* destroyed) : IZMApiOES_Dev(2, ZMDocType_OFD), m_destroyed(destroyed) {}
  ~StubOESDevice() override { ++*m_destroyed; }

  void InitCapabilities() override {}
  bool OES_Init(IZMApiContext*, OESPLUGIN_HANDLE, ZMSharedPtr<ZMJson>) override { return false; }
  void GetOESPlugins(IZMApiContext*, CCA_StringArray&, ZMSharedPtr<ZMJson>) override {}
  OESPLUGIN_HANDLE GetOESPlugin(IZMApiContext*, const CCA_String&, ZMSharedPtr<ZMJson>) override { return {}; }
  OESSESSION_HANDLE OpenOESSession(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  bool GetOESSession(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE&) override { return false; }
  bool CloseOESSession(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, ZMSharedPtr<ZMJson>) override { return false; }
  bool GetSealList(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, StringPairArray&) override { return false; }
  bool GetUserSealList(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, StringPairArray&) override { return false; }
  bool GetSeal(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, CCA_String&) override { return false; }
  bool GetSealImage(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, int, SealImage*) override { return false; }
  bool GetSealInfo(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&, const CCA_String&, CCA_String*) override { return false; }
  bool Sign(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String*, CCA_String&) override { return false; }
  bool Verify(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_String, CCA_String, CCA_String, CCA_String, CCA_String, CCA_String, CCA_String, CCA_String, bool) override { return false; }
  bool VerifySignatureInFile(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const unsigned char*, int, int) override { return false; }
  bool GetSignDateTime(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_String&) override { return false; }
  bool GetSignMethod(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_String&) override { return false; }
  bool GetDigestMethod(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_String&) override { return false; }
  bool Digest(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&, CCA_String&) override { return false; }
  bool Degist_Init(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, int, const CCA_String&) override { return false; }
  bool Degist_Update(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, int, const CCA_String&) override { return false; }
  bool Degist_Final(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, int, CCA_String&) override { return false; }
  bool GetPKCS1Info(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, void*, void*, void*) override { return false; }
  bool PrintCheck(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, int) override { return false; }
  bool RegisterDoc(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&, const CCA_String&, const CCA_String&, const CCA_String&) override { return false; }
  bool OES_SetOesEnv(IZMApiContext*, OESPLUGIN_HANDLE, const void*, int) override { return false; }
  bool OES_CancelSeal(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const void*, int) override { return false; }
  bool OES_ProtectSign(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&, int, const CCA_String&) override { return false; }
  bool IsExistOES_ProtectSign(IZMApiContext*, OESPLUGIN_HANDLE) override { return false; }
  bool GetSignInfo(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, SignatureInfo*) override { return false; }
  bool GetProtocolVersion(IZMApiContext*, OESPLUGIN_HANDLE, int*) override { return false; }
  bool GetCertList(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, StringPairArray&) override { return false; }
  bool GetCert(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, CCA_String&) override { return false; }
  bool GetRawSignInfo(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, SignatureInfo*) override { return false; }
  bool RawSign(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String*, CCA_String&) override { return false; }
  bool GetTimeStamp(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, CCA_String&) override { return false; }
  bool GetTimeStampInfo(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, CCA_String*) override { return false; }
  bool GetTimeStampInfo(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, CCA_String&, CCA_String&, CCA_String&) override { return false; }
  bool VerifyTimeStamp(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&, int) override { return false; }
  bool GetESLSealImage(IZMApiContext*, OESPLUGIN_HANDLE, const unsigned char*, int, const unsigned char*, int, unsigned char**, int*, unsigned char**, int*, int*, int*) override { return false; }
  int GetESLSealImage(IZMApiContext*, OESPLUGIN_HANDLE, const CCA_String&, const CCA_String&, SealImage*) override { return 0; }
  bool IsNeedLogout(IZMApiContext*, OESPLUGIN_HANDLE) override { return false; }
  int GetOESType(IZMApiContext*, OESPLUGIN_HANDLE) override { return 0; }
  void SetHandler(IZMApiContext*, OESPLUGIN_HANDLE, void*) override {}
  CCA_String GetVersion(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  CCA_String GetName(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  CCA_String GetCompany(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  CCA_String GetDescription(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  CCA_String GetWebsite(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  CCA_String GetDllPath(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  CCA_String GetExtend(IZMApiContext*, OESPLUGIN_HANDLE) override { return {}; }
  int GetSealImageFromSealData(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, int, SealImage*) override { return 0; }
  bool GetSealImage2(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const unsigned char*, int, int, int, int, unsigned char**, int*, unsigned char**, int*, int*, int*) override { return false; }
  int GetSealImageFromSignValue(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, int, SealImage*) override { return 0; }
  bool GetSignImage(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const unsigned char*, int, int, int, int, unsigned char**, int*, unsigned char**, int*, int*, int*) override { return false; }
  int GetSignedValueType(IZMApiContext*, OESPLUGIN_HANDLE, const unsigned char*, int) override { return 0; }
  void SetOESCallback(IZMApiContext*, OESCallback*) override {}
  bool CheckFuncExistEx(IZMApiContext*, OESPLUGIN_HANDLE, int) override { return false; }
  int Login(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&) override { return 0; }
  int Logout(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE) override { return 0; }
  int GetParamNameList(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_String&) override { return 0; }
  int SetExtendParam(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&) override { return 0; }
  int GetImageListByID(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, ImageListArray&) override { return 0; }
  int SignBM(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String*, CCA_String&) override { return 0; }
  int VerifyBM(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const VerifyBMInfo*) override { return 0; }
  int SetSignState(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&) override { return 0; }
  int VerifyCertChains(IZMApiContext*, const CCA_String&, const CCA_String&, const CCA_String&, const CCA_String&, int, CCA_StringArray*, int*) override { return 0; }
  int VerifyCertCRL(IZMApiContext*, const CCA_String&, const CCA_String&, const CCA_String&, CCA_String&, CCA_String&, CCA_String&, int) override { return 0; }
  int ImportTrustCert(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_StringArray*, int) override { return 0; }
  int DeleteTrustCert(IZMApiContext*, OESPLUGIN_HANDLE, CCA_StringArray*) override { return 0; }
  bool QueryTrustCert(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&) override { return false; }
  int GetTrustCertChains(IZMApiContext*, OESPLUGIN_HANDLE, StringIntArray*) override { return 0; }
  bool GetTrustCertFromStore(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, CCA_StringArray*) override { return false; }
  int UpdateTrustCertChains(IZMApiContext*, OESPLUGIN_HANDLE, int, int) override { return 0; }
  void SetSessionManagerConf(IZMApiContext*, int, int, ZMSharedPtr<ZMJson>) override {}
  bool AddDrawImageInfo(IZMApiContext*, OESPLUGIN_HANDLE, DrawImageInfo) override { return false; }
  bool ClearDrawImageInfo(IZMApiContext*, OESPLUGIN_HANDLE) override { return false; }
  bool IsSaveSealData(IZMApiContext*, OESPLUGIN_HANDLE) override { return false; }
  bool VerifyPKCS1(IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, const CCA_String&, const CCA_String&, const CCA_String&) override { return false; }
 private:
  int* m_destroyed;
};

TEST(HostDeviceTest, RegistrationResultDecidesWhetherTheDeviceIsKept) {
  const struct {
    ZMErrorCode result;
    bool kept;
  } cases[] = {
      {0, true},
      {1, true},  // not an error: no error bit
      {0x1FFFFFF, true},
      {ZM_ERROR_BIT, false},
      {ZM_ERROR_BIT | 0x123, false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.result);
    int destroyed = 0;
    {
      ZMHostDevice host;
      IZMApiPluginCommon plugin(&host, "p");
      host.SetRegistrationResult(entry.result);
      auto* device = new CountingDevice(&destroyed);
      EXPECT_EQ(plugin.RegisterInterface(device), entry.result);
      EXPECT_EQ(host.RegisteredCount(), entry.kept ? 1 : 0);
      if (!entry.kept) {
        EXPECT_EQ(destroyed, 0);  // the plug-in destroys it, not the host
        delete device;
      }
    }
    EXPECT_EQ(destroyed, 1);  // exactly once, by whoever owned it
  }
}

TEST(HostDeviceTest, UnregisterDestroysOnlyThatPluginsDevices) {
  int destroyedA = 0;
  int destroyedB = 0;
  {
    ZMHostDevice host;
    IZMApiPluginCommon pluginA(&host, "a");
    IZMApiPluginCommon pluginB(&host, "b");
    ASSERT_EQ(pluginA.RegisterInterface(new CountingDevice(&destroyedA)), 0);
    ASSERT_EQ(pluginB.RegisterInterface(new CountingDevice(&destroyedB)), 0);
    ASSERT_EQ(pluginA.RegisterInterface(new CountingDevice(&destroyedA)), 0);
    ASSERT_EQ(host.RegisteredCount(), 3);

    pluginA.UnregisterAllInterface();
    EXPECT_EQ(destroyedA, 2);
    EXPECT_EQ(destroyedB, 0);
    EXPECT_EQ(host.RegisteredCount(), 1);

    pluginA.UnregisterAllInterface();  // nothing left to destroy
    EXPECT_EQ(destroyedA, 2);
  }
  // The host destroys what is still registered.
  EXPECT_EQ(destroyedB, 1);
}

TEST(HostDeviceTest, RegisteringTwiceKeepsOneEntry) {
  int destroyed = 0;
  {
    ZMHostDevice host;
    IZMApiPluginCommon plugin(&host, "p");
    auto* device = new CountingDevice(&destroyed);
    plugin.RegisterInterface(device);
    plugin.RegisterInterface(device);
    EXPECT_EQ(host.RegisteredCount(), 1);
    EXPECT_EQ(plugin.RegisterInterface(nullptr), 0);
    EXPECT_EQ(host.RegisteredCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(HostDeviceTest, GetOESDeviceFindsTheFirstOESDevice) {
  int destroyed = 0;
  ZMHostDevice host;
  IZMApiPluginCommon plugin(&host, "p");
  EXPECT_EQ(host.GetOESDevice(), nullptr);

  plugin.RegisterInterface(new CountingDevice(&destroyed));
  EXPECT_EQ(host.GetOESDevice(), nullptr);

  auto* first = new StubOESDevice(&destroyed);
  auto* second = new StubOESDevice(&destroyed);
  plugin.RegisterInterface(first);
  plugin.RegisterInterface(second);
  EXPECT_EQ(host.GetOESDevice(), first);

  plugin.UnregisterAllInterface();
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(host.GetOESDevice(), nullptr);
}

TEST(HostDeviceTest, OwnsLoggerAndConfig) {
  ZMHostDevice host;
  EXPECT_EQ(host.GetLogger(), &host.Logger());
  EXPECT_EQ(host.GetConfig(), &host.Config());
  host.Config().Set("signwrapper/localmode", "on");
  EXPECT_TRUE(host.GetConfig()->GetBool("signwrapper/localmode"));
}

}  // namespace
