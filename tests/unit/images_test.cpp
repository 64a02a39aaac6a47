// Seal and signature images, image lists and drawing information.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_fixture.h"

namespace oestest {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::InSequence;
using ::testing::IsEmpty;
using ::testing::Return;

// What a provider image call writes and answers.
struct Picture {
  std::string image;
  std::string second;
  int width = 0;
  int height = 0;
  int code = 0;
};

// The action of a provider image call that takes a session, one input and
// the render flag.
auto Draws(const Picture& answer) {
  return [answer](OESSESSION_HANDLE, const std::string&, int, std::string& image, std::string& second, int& width,
                  int& height) {
    image = answer.image;
    second = answer.second;
    width = answer.width;
    height = answer.height;
    return answer.code;
  };
}
// One call of GetSealImageFromSealData / GetSealImageFromSignValue with
// exactly `input` and `flag`.
void ExpectFromSealData(MockProvider& p, OESSESSION_HANDLE s, const std::string& input, int flag,
                        const Picture& answer) {
  EXPECT_CALL(p, GetSealImageFromSealData(s, input, flag, _, _, _, _)).WillOnce(Draws(answer));
}
void ExpectFromSignValue(MockProvider& p, OESSESSION_HANDLE s, const std::string& input, int flag,
                         const Picture& answer) {
  EXPECT_CALL(p, GetSealImageFromSignValue(s, input, flag, _, _, _, _)).WillOnce(Draws(answer));
}
// The provider's GetESLSealImage, expecting its two inputs in this order.
void ExpectESL(MockProvider& p, const std::string& first, const std::string& second, const Picture& answer) {
  EXPECT_CALL(p, GetESLSealImage(first, second, _, _, _, _))
      .WillOnce([answer](const std::string&, const std::string&, std::string& image, std::string& other, int& width,
                         int& height) {
        image = answer.image;
        other = answer.second;
        width = answer.width;
        height = answer.height;
        return answer.code;
      });
}
void ExpectNoDrawing(MockProvider& p) {
  EXPECT_CALL(p, GetSealImageByID).Times(0);
  EXPECT_CALL(p, GetSealImageFromSealData).Times(0);
  EXPECT_CALL(p, GetSealImageFromSignValue).Times(0);
  EXPECT_CALL(p, GetESLSealImage).Times(0);
}

// The lines of `lines` that mention the render flag.
std::vector<std::string> RenderFlagLines(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (line.find("iRenderFlag") != std::string::npos) found.push_back(line);
  }
  return found;
}

void ExpectImage(const SealImage& image, const Picture& picture) {
  EXPECT_EQ(image.imageData.Bytes(), picture.image);
  EXPECT_EQ(image.secondOutput.Bytes(), picture.second);
  EXPECT_EQ(image.width, picture.width);
  EXPECT_EQ(image.height, picture.height);
}

SealImage Untouched() {
  SealImage image;
  image.imageData = "old image";
  image.secondOutput = "old second";
  image.width = -1;
  image.height = -1;
  return image;
}

const Picture kPicture{std::string("P\0NG", 4), std::string("2\0nd", 4), 48, 24, 0};

// --- GetSealImageFromSealData and GetSealImageFromSignValue ---

struct RecordOp {
  const char* name;
  int (*run)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, const CCA_String&, int, SealImage*);
  void (*expect)(MockProvider&, OESSESSION_HANDLE, const std::string&, int, const Picture&);
};

const RecordOp kRecordOps[] = {
    {"GetSealImageFromSealData",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String& in, int flag,
        SealImage* out) { return d.GetSealImageFromSealData(c, h, s, in, flag, out); },
     ExpectFromSealData},
    {"GetSealImageFromSignValue",
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, const CCA_String& in, int flag,
        SealImage* out) { return d.GetSealImageFromSignValue(c, h, s, in, flag, out); },
     ExpectFromSignValue},
};

class ImageRecordTest : public DeviceTest, public ::testing::WithParamInterface<RecordOp> {
 protected:
  int Run(const CCA_String& input, int flag, SealImage* out) {
    return GetParam().run(*device, &context, Handle(), session, input, flag, out);
  }
  SealImage image = Untouched();
};

TEST_P(ImageRecordTest, FillsTheRecordAndLogsTheFlag) {
  const std::string input("in\0put", 6);
  GetParam().expect(*provider, session, input, -3, kPicture);
  EXPECT_EQ(Run(CCA_String(input), -3, &image), 0);
  ExpectImage(image, kPicture);
  EXPECT_THAT(RenderFlagLines(LinesAt(ZMLOG_INFO)),
              ElementsAre(std::string(GetParam().name) + " param iRenderFlag=-3"));
  EXPECT_FALSE(context.HasError());
}

TEST_P(ImageRecordTest, EmptyInputIsPassedOn) {
  GetParam().expect(*provider, session, "", 0, kPicture);
  EXPECT_EQ(Run("", 0, &image), 0);
  ExpectImage(image, kPicture);
}

TEST_P(ImageRecordTest, ProviderFailureIsMinusOne) {
  Picture failing = kPicture;
  failing.code = 3;
  GetParam().expect(*provider, session, "in", 1, failing);
  EXPECT_EQ(Run("in", 1, &image), -1);
  ExpectImage(image, {"old image", "old second", -1, -1, 0});
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), std::string("fake error 3 in ") + GetParam().name);
  EXPECT_THAT(RenderFlagLines(LinesAt(ZMLOG_INFO)), IsEmpty());
}

TEST_P(ImageRecordTest, BadCallsAreMinusTwo) {
  ExpectNoDrawing(*provider);
  EXPECT_EQ(GetParam().run(*device, nullptr, Handle(), session, "in", 1, &image), -2);
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_EQ(GetParam().run(*device, &context, nullptr, session, "in", 1, &image), -2);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_EQ(Run("in", 1, nullptr), -2);
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, std::string("OESPlugin_OES::") + GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Forms, ImageRecordTest, ::testing::ValuesIn(kRecordOps),
                         [](const ::testing::TestParamInfo<RecordOp>& info) { return std::string(info.param.name); });

// --- GetSealImage ---

class SealImageTest : public DeviceTest {
 protected:
  bool Run(const CCA_String& id, SealImage* out) {
    return device->GetSealImage(&context, Handle(), session, id, 9, out);
  }
  const std::string id{"ab\0cd", 5};
  SealImage image = Untouched();
};

TEST_F(SealImageTest, ByIdentifierAfterTheExchange) {
  InstallCallback();
  EXPECT_CALL(*provider, GetSeal).Times(0);
  EXPECT_CALL(*provider, GetSealImageFromSealData).Times(0);
  {
    InSequence order;
    EXPECT_CALL(callback, GetExtendParam(CCA_String("GetSealImage"), _, _));
    EXPECT_CALL(*provider, SetExtendParam(session, _, _));
    EXPECT_CALL(*provider, GetSealImageByID(session, id, 9, _));
  }
  EXPECT_TRUE(Run(CCA_String(id), &image));
  ExpectImage(image, {"IMG" + id, "SECOND", 64, 32, 0});
  EXPECT_THAT(RenderFlagLines(LinesAt(ZMLOG_INFO)), IsEmpty());
}

TEST_F(SealImageTest, KeptSealDataIsFetchedAndDrawn) {
  InstallCallback();
  provider->fake().SetSaveSealData(true);
  EXPECT_CALL(*provider, GetParamNameList).Times(0);
  EXPECT_CALL(*provider, GetSealImageByID).Times(0);
  {
    InSequence order;
    EXPECT_CALL(*provider, GetSeal(session, id, _));
    ExpectFromSealData(*provider, session, FakeProvider::SealData(id), 9, kPicture);
  }
  EXPECT_TRUE(Run(CCA_String(id), &image));
  ExpectImage(image, kPicture);
  EXPECT_THAT(RenderFlagLines(LinesAt(ZMLOG_INFO)), IsEmpty());
}

TEST_F(SealImageTest, FailuresReportUnderTheStepsEntry) {
  InstallCallback();
  const struct {
    bool saveSealData;
    const char* failing;
    int code;
    int hostCode;
    const char* text;
  } rows[] = {
      {true, "GetSeal", 5, 0x2000016, "fake error 5 in GetSeal"},
      {true, "GetSealImageFromSealData", 10, 0x2000028, "fake error 10 in GetSealImageFromSealData"},
      {false, "GetSealImageByID", 1, 0x2000026, "fake error 1 in GetSealImage"},  // no login retry
  };
  EXPECT_CALL(callback, CallbackLogin).Times(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failing);
    context.Clear();
    provider->fake().SetSaveSealData(row.saveSealData);
    provider->fake().FailNext(row.failing, row.code);
    EXPECT_FALSE(Run("s1", &image));
    EXPECT_EQ(context.ErrorCode(), row.hostCode);
    EXPECT_EQ(context.ErrorText(), row.text);
    EXPECT_EQ(context.OESErrorCode(), row.code);
    ExpectImage(image, {"old image", "old second", -1, -1, 0});
  }
}

TEST_F(SealImageTest, EmptyImageDataIsAnError) {
  for (bool saveSealData : {false, true}) {
    SCOPED_TRACE(saveSealData);
    context.Clear();
    provider->fake().SetSaveSealData(saveSealData);
    ON_CALL(*provider, GetSealImageByID).WillByDefault([](auto, auto&, int, ProviderSealImageRecord& r) {
      r.secondOutput = "only second";
      return 0;
    });
    ON_CALL(*provider, GetSealImageFromSealData).WillByDefault(Return(0));
    EXPECT_FALSE(Run(CCA_String(id), &image));
    const std::vector<ZMContextRecord> records = context.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, ZMContextRecord::kErrorFormat);
    EXPECT_EQ(records[0].code, 0x2000016);
    // The identifier is printed as text: up to its zero byte.
    EXPECT_EQ(records[0].text, "OES getsealimage err, ImageData Is Empty. sealID=ab");
    ExpectImage(image, {"old image", "old second", -1, -1, 0});
  }
}

TEST_F(SealImageTest, RefusedBeforeAnyImageCall) {
  ExpectNoDrawing(*provider);
  EXPECT_CALL(*provider, GetSeal).Times(0);

  provider->fake().SetOESType(0);
  EXPECT_FALSE(Run("s1", &image));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "OES Type is OESVERSION_NULL");

  EXPECT_CALL(*provider, GetOESType).Times(0);
  EXPECT_FALSE(Run("s1", nullptr));
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(context.ErrorText(), "Parameter error");
  EXPECT_FALSE(device->GetSealImage(nullptr, Handle(), session, "s1", 0, &image));
  EXPECT_FALSE(device->GetSealImage(&context, nullptr, session, "s1", 0, &image));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

// --- GetESLSealImage, record form ---

using ESLImageTest = DeviceTest;

TEST_F(ESLImageTest, OnlySignedValueGivesEmptySealData) {
  const std::string signedValue("sv\0x", 4);
  ExpectESL(*provider, "", signedValue, kPicture);
  SealImage image = Untouched();
  EXPECT_EQ(device->GetESLSealImage(&context, Handle(), "", CCA_String(signedValue), &image), 0);
  ExpectImage(image, kPicture);
  EXPECT_THAT(RenderFlagLines(LinesAt(ZMLOG_INFO)), IsEmpty());
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::GetESLSealImage"));
}

TEST_F(ESLImageTest, FailuresAndRefusals) {
  SealImage image = Untouched();
  Picture failing = kPicture;
  failing.code = 4;
  ExpectESL(*provider, "sd", "sv", failing);
  EXPECT_CALL(*provider, GetErrMessage(nullptr, 4, "GetESLSealImage"));  // no session
  EXPECT_EQ(device->GetESLSealImage(&context, Handle(), "sd", "sv", &image), -1);
  EXPECT_EQ(context.ErrorText(), "fake error 4 in GetESLSealImage");
  ExpectImage(image, {"old image", "old second", -1, -1, 0});
  ::testing::Mock::VerifyAndClearExpectations(provider.get());

  ExpectNoDrawing(*provider);
  EXPECT_EQ(device->GetESLSealImage(&context, Handle(), "", "", &image), -2);
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "Seal data is null. Signed value is null");
  EXPECT_EQ(device->GetESLSealImage(&context, Handle(), "sd", "sv", nullptr), -2);
  EXPECT_EQ(context.ErrorCode(), 0x2000002);
  EXPECT_EQ(device->GetESLSealImage(nullptr, Handle(), "sd", "sv", &image), -2);
  EXPECT_EQ(device->GetESLSealImage(&context, nullptr, "sd", "sv", &image), -2);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
}

// --- Buffer forms: GetSealImage2, GetSignImage, GetESLSealImage ---

struct Block {
  const unsigned char* data;
  int length;
};
Block BlockOf(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size())};
}

struct BufferOuts {
  unsigned char** image;
  int* imageLength;
  unsigned char** second;
  int* secondLength;
  int* width;
  int* height;
};

struct BufferOp {
  const char* name;
  bool usesSeal;    // reads the seal-data block
  bool usesSigned;  // reads the signed-value block
  bool sessionless;
  bool logsFlag;
  bool refusesBadBlocks;  // a null block with a length, or a negative length; the others draw from ""
  bool (*run)(OESPlugin_OES&, IZMApiContext*, OESPLUGIN_HANDLE, OESSESSION_HANDLE, Block seal, Block signedValue,
              int flag, const BufferOuts&);
  // The provider call the operation makes for these inputs.
  void (*expect)(MockProvider&, OESSESSION_HANDLE, const std::string& seal, const std::string& signedValue, int flag,
                 const Picture&);
  void (*release)(unsigned char*);  // as the host releases the buffers
};

const BufferOp kBufferOps[] = {
    {"GetSealImage2", true, false, false, true, false,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, Block seal, Block, int flag,
        const BufferOuts& o) {
       return d.GetSealImage2(c, h, s, seal.data, seal.length, 11, 12, flag, o.image, o.imageLength, o.second,
                              o.secondLength, o.width, o.height);
     },
     [](MockProvider& p, OESSESSION_HANDLE s, const std::string& seal, const std::string&, int flag, const Picture& a) {
       ExpectFromSealData(p, s, seal, flag, a);
     },
     [](unsigned char* b) { delete[] b; }},
    {"GetSignImage", false, true, false, true, false,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE s, Block, Block signedValue, int flag,
        const BufferOuts& o) {
       return d.GetSignImage(c, h, s, signedValue.data, signedValue.length, 11, 12, flag, o.image, o.imageLength,
                             o.second, o.secondLength, o.width, o.height);
     },
     [](MockProvider& p, OESSESSION_HANDLE s, const std::string&, const std::string& signedValue, int flag,
        const Picture& a) { ExpectFromSignValue(p, s, signedValue, flag, a); },
     [](unsigned char* b) { delete[] b; }},
    {"GetESLSealImage", true, true, true, false, true,
     [](OESPlugin_OES& d, IZMApiContext* c, OESPLUGIN_HANDLE h, OESSESSION_HANDLE, Block seal, Block signedValue, int,
        const BufferOuts& o) {
       return d.GetESLSealImage(c, h, seal.data, seal.length, signedValue.data, signedValue.length, o.image,
                                o.imageLength, o.second, o.secondLength, o.width, o.height);
     },
     // The signed value goes first.
     [](MockProvider& p, OESSESSION_HANDLE, const std::string& seal, const std::string& signedValue, int,
        const Picture& a) { ExpectESL(p, signedValue, seal, a); },
     [](unsigned char* b) { std::free(b); }},
};

class ImageBufferTest : public DeviceTest, public ::testing::WithParamInterface<BufferOp> {
 protected:
  static unsigned char* Sentinel() {
    static unsigned char marker;
    return &marker;
  }
  bool Run(Block seal, Block signedValue, int flag = 7) {
    return GetParam().run(*device, &context, Handle(), session, seal, signedValue, flag, outs);
  }
  bool Run() { return Run(BlockOf(seal), BlockOf(signedValue)); }
  void Expect(const Picture& answer, const std::string& sealSeen, const std::string& signedSeen) {
    GetParam().expect(*provider, session, sealSeen, signedSeen, 7, answer);
  }
  void ExpectOutsUntouched() {
    EXPECT_EQ(image, Sentinel());
    EXPECT_EQ(second, Sentinel());
    EXPECT_EQ(imageLength, -7);
    EXPECT_EQ(secondLength, -7);
  }
  // Checks a buffer against the output it copies, then frees it as the host would.
  void ExpectBuffer(unsigned char* buffer, int length, const std::string& expected) {
    ASSERT_NE(buffer, Sentinel());
    ASSERT_EQ(length, static_cast<int>(expected.size()));
    if (length > 0) {
      EXPECT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0);
    }
    GetParam().release(buffer);
  }
  std::string EntryName() const { return GetParam().name; }

  const std::string seal{"S\0d", 3};
  const std::string signedValue{"V\0v", 3};
  unsigned char* image = Sentinel();
  unsigned char* second = Sentinel();
  int imageLength = -7;
  int secondLength = -7;
  int width = -7;
  int height = -7;
  BufferOuts outs{&image, &imageLength, &second, &secondLength, &width, &height};
};

TEST_P(ImageBufferTest, CopiesBothOutputsExactly) {
  Expect(kPicture, GetParam().usesSeal ? seal : "", GetParam().usesSigned ? signedValue : "");
  EXPECT_TRUE(Run());
  ExpectBuffer(image, imageLength, kPicture.image);
  ExpectBuffer(second, secondLength, kPicture.second);
  EXPECT_EQ(width, kPicture.width);  // written by the provider itself
  EXPECT_EQ(height, kPicture.height);
  const std::vector<std::string> expectedLines =
      GetParam().logsFlag ? std::vector<std::string>{EntryName() + " param iRenderFlag=7"} : std::vector<std::string>{};
  EXPECT_EQ(RenderFlagLines(LinesAt(ZMLOG_INFO)), expectedLines);
  EXPECT_FALSE(context.HasError());
}

// The device keeps its output strings from one call to the next: each call
// must still hand the provider empty ones, or a provider that appends would
// pass on what an earlier call drew.
TEST_P(ImageBufferTest, EveryCallStartsFromEmptyOutputs) {
  auto append = [](std::string& imageOut, std::string& secondOut, int& w, int& h) {
    imageOut += std::string("IMG\0", 4);
    secondOut += "2ND";
    w = 3;
    h = 4;
    return 0;
  };
  const std::string op = GetParam().name;
  if (op == "GetSealImage2") {
    EXPECT_CALL(*provider, GetSealImageFromSealData(_, _, _, _, _, _, _))
        .WillRepeatedly([&](OESSESSION_HANDLE, const std::string&, int, std::string& i, std::string& s, int& w,
                            int& h) { return append(i, s, w, h); });
  } else if (op == "GetSignImage") {
    EXPECT_CALL(*provider, GetSealImageFromSignValue(_, _, _, _, _, _, _))
        .WillRepeatedly([&](OESSESSION_HANDLE, const std::string&, int, std::string& i, std::string& s, int& w,
                            int& h) { return append(i, s, w, h); });
  } else {
    EXPECT_CALL(*provider, GetESLSealImage(_, _, _, _, _, _))
        .WillRepeatedly([&](const std::string&, const std::string&, std::string& i, std::string& s, int& w, int& h) {
          return append(i, s, w, h);
        });
  }
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    ASSERT_TRUE(Run());
    ExpectBuffer(image, imageLength, std::string("IMG\0", 4));
    ExpectBuffer(second, secondLength, "2ND");
  }
}

// The device keeps its copies of the inputs as well: each call's provider
// sees exactly that call's bytes, however long the earlier ones were, and
// what a failed call wrote reaches no later call.
TEST_P(ImageBufferTest, NothingOfOneCallReachesTheNext) {
  std::vector<std::string> seen;
  auto draw = [&](const std::string& first, const std::string& other, std::string& imageOut, std::string& secondOut,
                  int& w, int& h) {
    seen.push_back(first + "|" + other);
    imageOut += "I" + std::to_string(seen.size());
    secondOut += "S";
    w = h = 1;
    return seen.size() == 1 ? 3 : 0;  // the first call fails after writing
  };
  const std::string op = GetParam().name;
  if (op == "GetSealImage2") {
    EXPECT_CALL(*provider, GetSealImageFromSealData(_, _, _, _, _, _, _))
        .WillRepeatedly([&](OESSESSION_HANDLE, const std::string& in, int, std::string& i, std::string& s, int& w,
                            int& h) { return draw(in, "", i, s, w, h); });
  } else if (op == "GetSignImage") {
    EXPECT_CALL(*provider, GetSealImageFromSignValue(_, _, _, _, _, _, _))
        .WillRepeatedly([&](OESSESSION_HANDLE, const std::string& in, int, std::string& i, std::string& s, int& w,
                            int& h) { return draw(in, "", i, s, w, h); });
  } else {
    EXPECT_CALL(*provider, GetESLSealImage(_, _, _, _, _, _))
        .WillRepeatedly([&](const std::string& signature, const std::string& sealData, std::string& i, std::string& s,
                            int& w, int& h) { return draw(signature, sealData, i, s, w, h); });
  }
  const std::string longSeal(300, 'L');
  const std::string longSigned(200, 'M');
  EXPECT_FALSE(Run(BlockOf(longSeal), BlockOf(longSigned)));
  ASSERT_TRUE(Run(BlockOf(seal), BlockOf(signedValue)));
  ExpectBuffer(image, imageLength, "I2");
  ExpectBuffer(second, secondLength, "S");
  ASSERT_TRUE(Run(BlockOf(seal), Block{nullptr, 0}));
  ExpectBuffer(image, imageLength, "I3");
  ExpectBuffer(second, secondLength, "S");

  const bool sealFirst = op == "GetSealImage2";
  const bool esl = op == "GetESLSealImage";
  auto expected = [&](const std::string& sealIn, const std::string& signedIn) {
    if (esl) return signedIn + "|" + sealIn;  // the signed value goes first
    return (sealFirst ? sealIn : signedIn) + "|";
  };
  EXPECT_THAT(seen, ElementsAre(expected(longSeal, longSigned), expected(seal, signedValue), expected(seal, "")));
}

TEST_P(ImageBufferTest, ZeroLengthOutputsGiveZeroLengthBuffers) {
  Expect({"", "", 1, 2, 0}, GetParam().usesSeal ? seal : "", GetParam().usesSigned ? signedValue : "");
  EXPECT_TRUE(Run());
  ExpectBuffer(image, imageLength, "");
  ExpectBuffer(second, secondLength, "");
}

TEST_P(ImageBufferTest, ProviderFailureLeavesTheBuffersAlone) {
  Picture failing = kPicture;
  failing.code = 3;
  Expect(failing, GetParam().usesSeal ? seal : "", GetParam().usesSigned ? signedValue : "");
  EXPECT_CALL(*provider, GetErrMessage(GetParam().sessionless ? nullptr : session, 3, EntryName()));
  EXPECT_FALSE(Run());
  ExpectOutsUntouched();
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "fake error 3 in " + EntryName());
  EXPECT_THAT(RenderFlagLines(LinesAt(ZMLOG_INFO)), IsEmpty());
}

TEST_P(ImageBufferTest, RefusesBadBlocksAndMissingOuts) {
  ExpectNoDrawing(*provider);
  const std::string byte("x");
  const std::vector<Block> bad =
      GetParam().refusesBadBlocks ? std::vector<Block>{{nullptr, 1}, {BlockOf(byte).data, -1}} : std::vector<Block>{};
  for (const Block& block : bad) {
    SCOPED_TRACE(block.length);
    if (GetParam().usesSeal) {
      context.Clear();
      EXPECT_FALSE(Run(block, BlockOf(signedValue)));
      EXPECT_EQ(context.ErrorCode(), 0x2000002);
      EXPECT_EQ(context.ErrorText(), "Parameter error");
    }
    if (GetParam().usesSigned) {
      context.Clear();
      EXPECT_FALSE(Run(BlockOf(seal), block));
      EXPECT_EQ(context.ErrorCode(), 0x2000002);
    }
  }
  for (int missing = 0; missing < 6; ++missing) {
    SCOPED_TRACE(missing);
    context.Clear();
    BufferOuts partial = outs;
    switch (missing) {
      case 0:
        partial.image = nullptr;
        break;
      case 1:
        partial.imageLength = nullptr;
        break;
      case 2:
        partial.second = nullptr;
        break;
      case 3:
        partial.secondLength = nullptr;
        break;
      case 4:
        partial.width = nullptr;
        break;
      default:
        partial.height = nullptr;
        break;
    }
    EXPECT_FALSE(GetParam().run(*device, &context, Handle(), session, BlockOf(seal), BlockOf(signedValue), 7, partial));
    EXPECT_EQ(context.ErrorCode(), 0x2000002);
    EXPECT_EQ(context.ErrorText(), "Parameter error");
  }
  ExpectOutsUntouched();
}

TEST_P(ImageBufferTest, MissingContextOrHandle) {
  ExpectNoDrawing(*provider);
  EXPECT_FALSE(GetParam().run(*device, nullptr, Handle(), session, BlockOf(seal), BlockOf(signedValue), 7, outs));
  EXPECT_TRUE(Logged(ZMLOG_ERROR, "IZMApiContext is NULL"));
  EXPECT_FALSE(GetParam().run(*device, &context, nullptr, session, BlockOf(seal), BlockOf(signedValue), 7, outs));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::" + EntryName()));
  ExpectOutsUntouched();
}

INSTANTIATE_TEST_SUITE_P(Forms, ImageBufferTest, ::testing::ValuesIn(kBufferOps),
                         [](const ::testing::TestParamInfo<BufferOp>& info) { return std::string(info.param.name); });

// What each buffer form does with an empty input block.
using ImageBufferInputTest = DeviceTest;

TEST_F(ImageBufferInputTest, EmptyBlocks) {
  unsigned char* image = nullptr;
  unsigned char* second = nullptr;
  int imageLength = 0, secondLength = 0, width = 0, height = 0;

  // GetSealImage2 and GetSignImage pass an absent block on as empty.
  ExpectFromSealData(*provider, session, "", 2, kPicture);
  EXPECT_TRUE(device->GetSealImage2(&context, Handle(), session, nullptr, 0, 0, 0, 2, &image, &imageLength, &second,
                                    &secondLength, &width, &height));
  delete[] image;
  delete[] second;
  const std::string bytes("abc");
  ExpectFromSignValue(*provider, session, "", 2, kPicture);
  EXPECT_TRUE(device->GetSignImage(&context, Handle(), session, reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                                   0, 0, 2, &image, &imageLength, &second, &secondLength, &width, &height));
  delete[] image;
  delete[] second;

  // GetESLSealImage needs one of its two; with one, the other is empty.
  ExpectESL(*provider, "", "sd", kPicture);
  EXPECT_TRUE(device->GetESLSealImage(&context, Handle(), reinterpret_cast<const unsigned char*>("sd"), 2, nullptr, 0,
                                      &image, &imageLength, &second, &secondLength, &width, &height));
  std::free(image);
  std::free(second);
  EXPECT_FALSE(context.HasError());

  image = second = nullptr;
  EXPECT_CALL(*provider, GetESLSealImage).Times(0);
  EXPECT_FALSE(device->GetESLSealImage(&context, Handle(), nullptr, 0, nullptr, 0, &image, &imageLength, &second,
                                       &secondLength, &width, &height));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
  EXPECT_EQ(context.ErrorText(), "Seal data is null. Signed value is null");
  context.Clear();
  EXPECT_FALSE(device->GetESLSealImage(&context, Handle(), reinterpret_cast<const unsigned char*>(bytes.data()), 0,
                                       reinterpret_cast<const unsigned char*>(bytes.data()), 0, &image, &imageLength,
                                       &second, &secondLength, &width, &height));
  EXPECT_EQ(context.ErrorText(), "Seal data is null. Signed value is null");
  EXPECT_EQ(image, nullptr);
}

// --- GetImageListByID ---

using ImageListTest = DeviceTest;

TEST_F(ImageListTest, AppendsEntriesForTheTextIdentifier) {
  EXPECT_CALL(*provider, GetImageListByID(session, "ab", _))
      .WillOnce([](OESSESSION_HANDLE, const std::string&, std::vector<ProviderImageListEntry>& entries) {
        entries = {{std::string("t\0x", 3), std::string("d\0y", 3), 1, 2}, {"u", "e", 3, 4}};
        return 0;
      });
  ImageListArray images;
  images.Add(ImageListEntry{"old", "kept", 5, 6});
  EXPECT_EQ(device->GetImageListByID(&context, Handle(), session, CCA_String("ab\0cd", 5), images), 0);
  ASSERT_EQ(images.GetSize(), 3);
  EXPECT_EQ(images[0].text, "old");
  EXPECT_EQ(images[1].text.Bytes(), "t");  // text, up to its zero byte
  EXPECT_EQ(images[1].data.Bytes(), std::string("d\0y", 3));
  EXPECT_EQ(images[1].value1, 1);
  EXPECT_EQ(images[1].value2, 2);
  EXPECT_EQ(images[2].text, "u");
  EXPECT_EQ(images[2].data, "e");
  EXPECT_EQ(images[2].value1, 3);
  EXPECT_EQ(images[2].value2, 4);
  EXPECT_FALSE(context.HasError());
}

TEST_F(ImageListTest, FailureReturnsTheProviderCodeUnderSetExtendParam) {
  InstallCallback();
  EXPECT_CALL(*provider, GetParamNameList).Times(0);
  EXPECT_CALL(callback, CallbackLogin).Times(0);
  EXPECT_CALL(*provider, GetImageListByID(session, "id", _)).WillOnce(Return(1));
  EXPECT_CALL(*provider, GetErrMessage(session, 1, "SetExtendParam"));
  ImageListArray images;
  EXPECT_EQ(device->GetImageListByID(&context, Handle(), session, "id", images), 1);
  EXPECT_EQ(images.GetSize(), 0);
  EXPECT_EQ(context.ErrorCode(), 0x2000026);
  EXPECT_EQ(context.ErrorText(), "fake error 1 in SetExtendParam");
  EXPECT_EQ(context.OESErrorCode(), 1);
}

TEST_F(ImageListTest, MissingContextOrHandleIsMinusOne) {
  EXPECT_CALL(*provider, GetImageListByID).Times(0);
  ImageListArray images;
  EXPECT_EQ(device->GetImageListByID(nullptr, Handle(), session, "id", images), -1);
  EXPECT_EQ(device->GetImageListByID(&context, nullptr, session, "id", images), -1);
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::GetImageListByID"));
}

// --- Drawing information and IsSaveSealData ---

using DrawInfoTest = DeviceTest;

TEST_F(DrawInfoTest, AcceptedAndDropped) {
  DrawImageInfo info;
  info.text1 = "a";
  EXPECT_TRUE(device->AddDrawImageInfo(&context, Handle(), info));
  EXPECT_TRUE(device->ClearDrawImageInfo(&context, Handle()));
  EXPECT_TRUE(device->ClearDrawImageInfo(&context, Handle()));
  EXPECT_FALSE(context.HasError());
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::AddDrawImageInfo"));
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::ClearDrawImageInfo"));

  EXPECT_FALSE(device->AddDrawImageInfo(nullptr, Handle(), info));
  EXPECT_FALSE(device->ClearDrawImageInfo(nullptr, Handle()));
  EXPECT_FALSE(context.HasError());
  EXPECT_FALSE(device->AddDrawImageInfo(&context, nullptr, info));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  context.Clear();
  EXPECT_FALSE(device->ClearDrawImageInfo(&context, nullptr));
  EXPECT_EQ(context.ErrorCode(), 0x2000016);
}

TEST_F(DrawInfoTest, IsSaveSealDataIsTheProvidersAnswer) {
  EXPECT_FALSE(device->IsSaveSealData(&context, Handle()));
  provider->fake().SetSaveSealData(true);
  EXPECT_TRUE(device->IsSaveSealData(&context, Handle()));
  EXPECT_FALSE(context.HasError());
  EXPECT_CALL(*provider, IsSaveSealData).Times(0);
  EXPECT_FALSE(device->IsSaveSealData(nullptr, Handle()));
  EXPECT_FALSE(device->IsSaveSealData(&context, nullptr));
  EXPECT_EQ(context.ErrorText(), "OESPLUGIN_HANDLE Pointer is NULL");
  EXPECT_TRUE(Logged(ZMLOG_DEBUG, "OESPlugin_OES::IsSaveSealData"));
}

}  // namespace
}  // namespace oestest
