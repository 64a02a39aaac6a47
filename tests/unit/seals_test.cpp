// Seal lists, seal data and seal information.
#include <functional>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::SetArgReferee;

// --- GetSealList and GetUserSealList share one shape ---

// One answer of the provider's list call: fills the list it is given.
using ListAnswer = std::function<int(std::vector<std::string>&)>;

struct ListOp {
  const char* name;  // function name and entry text
  bool (*run)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, StringPairArray&);
  // The provider's list call answers these, one call each, in order.
  void (*expect)(MockProvider&, OESSESSION_HANDLE, const std::vector<ListAnswer>&);
};

const std::string kUser("user\0two", 8);

const ListOp kListOps[] = {
    {"GetSealList",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, StringPairArray& l) {
       return d.GetSealList(c, h, s, l);
     },
     [](MockProvider& p, OESSESSION_HANDLE s, const std::vector<ListAnswer>& answers) {
       auto& call = EXPECT_CALL(p, GetSealList(s, _)).Times(static_cast<int>(answers.size()));
       for (const ListAnswer& a : answers)
         call.WillOnce([a](OESSESSION_HANDLE, std::vector<std::string>& l) { return a(l); });
     }},
    {"GetUserSealList",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, StringPairArray& l) {
       return d.GetUserSealList(c, h, s, CCA_String(kUser), l);
     },
     [](MockProvider& p, OESSESSION_HANDLE s, const std::vector<ListAnswer>& answers) {
       // The user reaches the provider by its full length.
       auto& call = EXPECT_CALL(p, GetUserSealList(s, kUser, _)).Times(static_cast<int>(answers.size()));
       for (const ListAnswer& a : answers) {
         call.WillOnce([a](OESSESSION_HANDLE, const std::string&, std::vector<std::string>& l) { return a(l); });
       }
     }},
};

ListAnswer Answer(std::vector<std::string> strings, int code = 0) {
  return [strings, code](std::vector<std::string>& list) {
    list.insert(list.end(), strings.begin(), strings.end());
    return code;
  };
}

StringPairArray ListOf(std::vector<std::pair<std::string, std::string>> pairs) {
  StringPairArray list;
  for (const auto& p : pairs) list.Add(StringPair{CCA_String(p.first), CCA_String(p.second)});
  return list;
}

void ExpectList(const StringPairArray& list, const std::vector<std::pair<std::string, std::string>>& expected) {
  ASSERT_EQ(list.GetSize(), static_cast<int>(expected.size()));
  for (int i = 0; i < list.GetSize(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].first.Bytes(), expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(list[i].second.Bytes(), expected[static_cast<size_t>(i)].second);
  }
}

class SealListTest : public DeviceTest, public ::testing::WithParamInterface<ListOp> {
 protected:
  bool Run(StringPairArray& list) { return GetParam().run(*device, &context, Handle(), session, list); }
  void Expect(const std::vector<ListAnswer>& answers) { GetParam().expect(*provider, session, answers); }
};

TEST_P(SealListTest, WalksPairsAndAppends) {
  // (C,"") and ("",D) are skipped, "H" has no partner, and the pairs are read
  // as text: ("E\0x", "F\0y") reaches the host as ("E", "F").
  Expect({Answer({"A", "B", "C", "", "", "D", std::string("E\0x", 3), std::string("F\0y", 3), "H"})});
  StringPairArray list = ListOf({{"old", "kept"}});
  EXPECT_TRUE(Run(list));
  ExpectList(list, {{"old", "kept"}, {"A", "B"}, {"E", "F"}});
  EXPECT_FALSE(context.HasError());
}

TEST_P(SealListTest, SecondCallDoublesTheList) {
  StringPairArray list;
  EXPECT_TRUE(Run(list));
  EXPECT_TRUE(Run(list));
  ExpectList(list, {{"seal-001", "Company Seal"},
                    {"seal-002", "Finance Seal"},
                    {"seal-001", "Company Seal"},
                    {"seal-002", "Finance Seal"}});
}

TEST_P(SealListTest, FewerThanTwoStringsAddNothing) {
  Expect({Answer({"lonely"})});
  StringPairArray list;
  EXPECT_TRUE(Run(list));
  EXPECT_EQ(list.GetSize(), 0);
}

TEST_P(SealListTest, ExchangesParametersUnderItsNameFirst) {
  InstallCallback();
  {
    InSequence order;
    EXPECT_CALL(callback, GetExtendParam(CCA_String(GetParam().name), CCA_String("PIN;MODE"), _));
    EXPECT_CALL(*provider, SetExtendParam(session, "PIN;MODE", MockCallback::kDefaultValues));
    Expect({Answer({"A", "B"})});
  }
  StringPairArray list;
  EXPECT_TRUE(Run(list));
  ExpectList(list, {{"A", "B"}});
}

TEST_P(SealListTest, FailureLeavesTheListAlone) {
  Expect({Answer({"A", "B"}, 2)});
  StringPairArray list = ListOf({{"old", "kept"}});
  EXPECT_FALSE(Run(list));
  ExpectList(list, {{"old", "kept"}});
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), std::string("fake error 2 in ") + GetParam().name);
  EXPECT_EQ(context.OESErrorCode(), 2);
}

TEST_P(SealListTest, LoginRetryKeepsOnlyTheSecondAnswer) {
  InstallCallback();
  // The first answer leaves strings behind; they must not reach the host.
  Expect({Answer({"stale", "pair"}, 3000501), Answer({"A", "B"})});
  EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).WillOnce(Return(0));
  StringPairArray list;
  EXPECT_TRUE(Run(list));
  ExpectList(list, {{"A", "B"}});
  EXPECT_EQ(context.OESErrorCode(), 3000501);
  EXPECT_EQ(context.OESErrorMessage(), "fake error 3000501 in ");
}

TEST_P(SealListTest, MissingContextOrHandleCallsNothing) {
  Expect({});
  StringPairArray list;
  EXPECT_FALSE(GetParam().run(*device, nullptr, Handle(), session, list));
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(GetParam().run(*device, &context, nullptr, session, list));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, std::string("OESPlugin_OES::") + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Lists, SealListTest, ::testing::ValuesIn(kListOps),
                         [](const ::testing::TestParamInfo<ListOp>& info) { return std::string(info.param.name); });

// --- GetSeal ---

using SealTest = DeviceTest;

TEST_F(SealTest, SealDataAndIdentifierCrossWhole) {
  const std::string id("id\0x", 4);
  EXPECT_CALL(*provider, GetSeal(session, id, _));
  CCA_String data;
  EXPECT_TRUE(device->GetSeal(&context, Handle(), session, CCA_String(id), data));
  EXPECT_EQ(data.Bytes(), FakeProvider::SealData(id));
  EXPECT_EQ(data.GetLength(), static_cast<int>(FakeProvider::SealData(id).size()));
}

TEST_F(SealTest, ExchangeThenLoginRetry) {
  InstallCallback();
  {
    InSequence order;
    EXPECT_CALL(callback, GetExtendParam(CCA_String("GetSeal"), _, _));
    EXPECT_CALL(*provider, GetSeal(session, "s1", _)).WillOnce(Return(1));
    EXPECT_CALL(callback, CallbackLogin(&context, Handle(), session)).WillOnce(Return(0));
    EXPECT_CALL(*provider, GetSeal(session, "s1", _))
        .WillOnce(DoAll(SetArgReferee<2>(std::string("D\0D", 3)), Return(0)));
  }
  CCA_String data;
  EXPECT_TRUE(device->GetSeal(&context, Handle(), session, "s1", data));
  EXPECT_EQ(data.Bytes(), std::string("D\0D", 3));
}

TEST_F(SealTest, FailureKeepsTheOutAndReportsUnderGetSeal) {
  EXPECT_CALL(*provider, GetSeal(session, _, _)).WillOnce(Return(10));
  CCA_String data("kept");
  EXPECT_FALSE(device->GetSeal(&context, Handle(), session, "s1", data));
  EXPECT_EQ(data, "kept");
  EXPECT_EQ(context.ErrorCode(), 0x2000028);
  EXPECT_EQ(context.ErrorText(), "fake error 10 in GetSeal");
}

// --- GetSealInfo ---

constexpr int kInfoCount = 13;

class SealInfoTest : public DeviceTest {
 protected:
  SealInfoTest() {
    for (CCA_String& s : info) s = "untouched";
  }
  bool Run(const CCA_String& selector, const CCA_String& data, const CCA_String& id) {
    return device->GetSealInfo(&context, Handle(), session, selector, data, id, info);
  }
  void ExpectUntouched() {
    for (const CCA_String& s : info) EXPECT_EQ(s, "untouched");
  }
  void ExpectNoInfoCalls() {
    EXPECT_CALL(*provider, GetSeal).Times(0);
    EXPECT_CALL(*provider, GetSealInfoBySealData).Times(0);
    EXPECT_CALL(*provider, GetSealInfoByID).Times(0);
    EXPECT_CALL(*provider, GetSealInfoByValue).Times(0);
  }

  CCA_String info[kInfoCount + 1];  // one more: nothing is written past thirteen
};

TEST_F(SealInfoTest, FirstNonEmptyInputChoosesTheCall) {
  const std::string data("D\0d", 3), id("I\0i", 3), selector("S\0s", 3);
  const struct {
    const char* what;
    std::string selector, data, id;
    bool saveSealData;
    int bySealData, byID, byValue, getSeal;
    std::string sealDataSeen;
  } rows[] = {
      {"all three", selector, data, id, true, 1, 0, 0, 0, data},
      {"identifier", selector, "", id, false, 0, 1, 0, 0, ""},
      {"identifier, kept seal data", selector, "", id, true, 1, 0, 0, 1, FakeProvider::SealData(id)},
      {"selector", selector, "", "", true, 0, 0, 1, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    provider->fake().SetSaveSealData(row.saveSealData);
    ExpectNoInfoCalls();  // any call not expected below fails
    EXPECT_CALL(*provider, GetSeal(session, id, _)).Times(row.getSeal);
    EXPECT_CALL(*provider, GetSealInfoBySealData(session, row.sealDataSeen, _)).Times(row.bySealData);
    EXPECT_CALL(*provider, GetSealInfoByID(session, id, _)).Times(row.byID);
    EXPECT_CALL(*provider, GetSealInfoByValue(session, selector, _)).Times(row.byValue);
    EXPECT_TRUE(Run(CCA_String(row.selector), CCA_String(row.data), CCA_String(row.id)));
    EXPECT_EQ(info[0], "info1");
    ::testing::Mock::VerifyAndClearExpectations(provider.get());
  }
  EXPECT_FALSE(context.HasError());
}

TEST_F(SealInfoTest, ReturnsThirteenStringsByPosition) {
  EXPECT_CALL(*provider, GetSealInfoByValue(session, "sel", _)).WillOnce([](auto, auto&, ProviderSealInfoRecord& r) {
    for (int n = 1; n <= 19; ++n) r.String(n) = "s" + std::to_string(n) + std::string("\0z", 2);
    return 0;
  });
  EXPECT_TRUE(Run("sel", "", ""));
  const int returned[kInfoCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15};
  for (int i = 0; i < kInfoCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info[i].Bytes(), "s" + std::to_string(returned[i]) + std::string("\0z", 2));
  }
  EXPECT_EQ(info[kInfoCount], "untouched");
}

TEST_F(SealInfoTest, RefusesBeforeAnyInfoCall) {
  ExpectNoInfoCalls();

  EXPECT_FALSE(Run("", "", ""));
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");

  context.Clear();
  provider->fake().SetOESType(0);
  EXPECT_FALSE(Run("sel", "data", "id"));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OES Type is OESVERSION_NULL");
  ExpectUntouched();

  context.Clear();
  EXPECT_CALL(*provider, GetOESType).Times(0);
  EXPECT_FALSE(device->GetSealInfo(&context, Handle(), session, "sel", "data", "id", nullptr));
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
}

TEST_F(SealInfoTest, FetchFailureReportsUnderGetSeal) {
  provider->fake().SetSaveSealData(true);
  EXPECT_CALL(*provider, GetSeal(session, "id", _)).WillOnce(Return(7));
  EXPECT_CALL(*provider, GetSealInfoBySealData).Times(0);
  EXPECT_FALSE(Run("", "", "id"));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "fake error 7 in GetSeal");
  EXPECT_EQ(context.OESErrorCode(), 7);
  ExpectUntouched();
}

TEST_F(SealInfoTest, NoExchangeNoLoginRetry) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList).Times(0);
  EXPECT_CALL(callback, CallbackLogin).Times(0);
  EXPECT_CALL(*provider, GetSealInfoByID(session, "id", _)).WillOnce(Return(1));
  EXPECT_FALSE(Run("", "", "id"));
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(context.ErrorText(), "fake error 1 in GetSealInfo");
  ExpectUntouched();
}

TEST_F(SealInfoTest, MissingContextOrHandle) {
  EXPECT_CALL(*provider, GetOESType).Times(0);
  ExpectNoInfoCalls();
  EXPECT_FALSE(device->GetSealInfo(nullptr, Handle(), session, "sel", "", "", info));
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(device->GetSealInfo(&context, nullptr, session, "sel", "", "", info));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::GetSealInfo"));
}

}  // namespace
}  // namespace oestest
