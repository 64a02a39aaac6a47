// Seal and signature images, image lists and drawing information.
//
// Out buffers of the buffer forms: each is exactly as long as the provider's
// output and is filled by the one copy of that output (every byte is written,
// so it is not zeroed first); the provider reads its inputs from, and writes
// its outputs into, strings the device keeps from call to call (BufferSlot).
// GetSealImage2 and GetSignImage
// allocate with new[] (the host releases with delete[]); the buffer form of
// GetESLSealImage allocates with malloc (the host releases with free). An
// output of length 0 gives a buffer of length 0: new unsigned char[0] or
// malloc(0), which the host releases the same way as any other.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "device/buffer_slot.h"
#include "device/oes_device.h"
#include "device/operation_table.h"
#include "log/host_log.h"
#include "session/call_frame.h"
#include "session/string_convert.h"

using oesplugin::CallFrame;
using oesplugin::Forward;
using oesplugin::Log;
namespace op = oesplugin::op;

namespace {

// Results of the int forms.
constexpr int kImageOk = 0;
constexpr int kImageProviderFailed = -1;
constexpr int kImageBadCall = -2;  // no context, no handle, or unusable arguments

constexpr const char* kTextNoESLInput = "Seal data is null. Signed value is null";

// The provider's image calls that take a session, one input and the render
// flag: GetSealImageFromSealData and GetSealImageFromSignValue.
using ImageCall = int (CRF_OESPlugin::*)(OESSESSION_HANDLE, const std::string&, int, std::string&, std::string&, int&,
                                         int&);

void FillImage(SealImage& image, ProviderSealImageRecord&& picture) {
  image.secondOutput = oesplugin::FromBytes(std::move(picture.secondOutput));
  image.imageData = oesplugin::FromBytes(std::move(picture.imageData));
  image.width = picture.width;
  image.height = picture.height;
}

// The int forms: the picture into the host's SealImage record.
int ImageToRecord(CallFrame& frame, ImageCall call, const char* name, const CCA_String& input, int renderFlag,
                  SealImage* image) {
  if (!frame.CheckOut(image)) return kImageBadCall;
  ProviderSealImageRecord picture;
  const int result = (frame.provider().*call)(frame.session(), oesplugin::ToBytes(input), renderFlag, picture.imageData,
                                              picture.secondOutput, picture.width, picture.height);
  if (result != 0) {
    frame.Report(result);
    return kImageProviderFailed;
  }
  FillImage(*image, std::move(picture));
  Log().LogInfo("%s param iRenderFlag=%d", name, renderFlag);
  return kImageOk;
}

// Allocation for the buffer forms (see the top of the file).
struct NewArrayBuffer {
  static unsigned char* Allocate(size_t size) { return new unsigned char[size]; }
  void operator()(unsigned char* buffer) const { delete[] buffer; }
};
struct MallocBuffer {
  static unsigned char* Allocate(size_t size) {
    void* buffer = std::malloc(size);
    if (buffer == nullptr && size > 0) throw std::bad_alloc();
    return static_cast<unsigned char*>(buffer);
  }
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};

template <typename Kind>
std::unique_ptr<unsigned char, Kind> CopyOut(const std::string& bytes) {
  if (bytes.size() > static_cast<size_t>(INT_MAX)) throw std::length_error("image output too long");
  std::unique_ptr<unsigned char, Kind> buffer(Kind::Allocate(bytes.size()));
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return buffer;
}

// The out arguments of a buffer form; every pointer must be given.
struct BufferOut {
  unsigned char** imageData;
  int* imageDataLength;
  unsigned char** secondOutput;
  int* secondOutputLength;
  int* width;
  int* height;

  bool Check(CallFrame& frame) const {
    return frame.CheckOut(imageData) && frame.CheckOut(imageDataLength) && frame.CheckOut(secondOutput) &&
           frame.CheckOut(secondOutputLength) && frame.CheckOut(width) && frame.CheckOut(height);
  }
  // Both buffers are made before either is handed over, so a failed
  // allocation leaves the out arguments as they were.
  template <typename Kind>
  void Store(const std::string& image, const std::string& second) const {
    std::unique_ptr<unsigned char, Kind> imageBuffer = CopyOut<Kind>(image);
    std::unique_ptr<unsigned char, Kind> secondBuffer = CopyOut<Kind>(second);
    *imageData = imageBuffer.release();
    *imageDataLength = static_cast<int>(image.size());
    *secondOutput = secondBuffer.release();
    *secondOutputLength = static_cast<int>(second.size());
  }
};

// GetSealImage2 and GetSignImage: the int forms' provider calls on a byte
// block, with the host's width and height written by the provider itself.
// The block counts only with a pointer and a positive length; otherwise the
// provider draws from an empty input.
bool ImageToBuffers(CallFrame& frame, oesplugin::BufferSlot& slot, ImageCall call, const char* name,
                    const unsigned char* input, int inputLength, int renderFlag, const BufferOut& out) {
  if (!out.Check(frame)) return false;
  oesplugin::BufferLease buffers(slot);
  oesplugin::AssignBlock(buffers->input, input, inputLength);
  const int result = (frame.provider().*call)(frame.session(), buffers->input, renderFlag, buffers->image,
                                              buffers->second, *out.width, *out.height);
  if (result != 0) return frame.Report(result);
  out.Store<NewArrayBuffer>(buffers->image, buffers->second);
  Log().LogInfo("%s param iRenderFlag=%d", name, renderFlag);
  return true;
}

}  // namespace

bool OESPlugin_OES::GetSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                 const CCA_String& sealId, int renderFlag, SealImage* image) {
  return Forward(*this, op::kGetSealImage, context, provider, session, false, [&](CallFrame& frame) {
    if (!frame.CheckOut(image)) return false;
    CRF_OESPlugin& oes = frame.provider();
    if (oes.GetOESType() == 0) {
      frame.context().SetError(oesplugin::kHostFailure, oesplugin::kTextOESTypeNull);
      return false;
    }
    const std::string& id = oesplugin::ToBytes(sealId);
    ProviderSealImageRecord picture;
    if (oes.IsSaveSealData()) {
      // The provider keeps seal data: fetch it, then draw from it.
      std::string data;
      const int fetched = oes.GetSeal(session, id, data);
      if (fetched != 0) return frame.ReportAs(fetched, op::kGetSeal.entry);
      const int drawn = oes.GetSealImageFromSealData(session, data, renderFlag, picture.imageData, picture.secondOutput,
                                                     picture.width, picture.height);
      if (drawn != 0) return frame.ReportAs(drawn, op::kGetSealImageFromSealData.entry);
    } else {
      std::optional<int> result = frame.Call([&] { return oes.GetSealImageByID(session, id, renderFlag, picture); });
      if (!result) return false;
      if (*result != 0) return frame.Report(*result);
    }
    if (picture.imageData.empty()) {
      frame.context().SetErrorFormat(oesplugin::kHostFailure, "OES getsealimage err, ImageData Is Empty. sealID=%s",
                                     sealId.c_str());
      return false;
    }
    FillImage(*image, std::move(picture));
    return true;
  });
}

int OESPlugin_OES::GetSealImageFromSealData(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                            OESSESSION_HANDLE session, const CCA_String& sealData, int renderFlag,
                                            SealImage* image) {
  return Forward(*this, op::kGetSealImageFromSealData, context, provider, session, kImageBadCall,
                 [&](CallFrame& frame) {
                   return ImageToRecord(frame, &CRF_OESPlugin::GetSealImageFromSealData, "GetSealImageFromSealData",
                                        sealData, renderFlag, image);
                 });
}

int OESPlugin_OES::GetSealImageFromSignValue(IZMApiContext* context, OESPLUGIN_HANDLE provider,
                                             OESSESSION_HANDLE session, const CCA_String& signedValue, int renderFlag,
                                             SealImage* image) {
  return Forward(*this, op::kGetSealImageFromSignValue, context, provider, session, kImageBadCall,
                 [&](CallFrame& frame) {
                   return ImageToRecord(frame, &CRF_OESPlugin::GetSealImageFromSignValue, "GetSealImageFromSignValue",
                                        signedValue, renderFlag, image);
                 });
}

bool OESPlugin_OES::GetSealImage2(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                  const unsigned char* sealData, int sealDataLength, int /*reserved1*/,
                                  int /*reserved2*/, int renderFlag, unsigned char** imageData, int* imageDataLength,
                                  unsigned char** secondOutput, int* secondOutputLength, int* width, int* height) {
  return Forward(*this, op::kGetSealImage2, context, provider, session, false, [&](CallFrame& frame) {
    return ImageToBuffers(frame, m_imageBuffers, &CRF_OESPlugin::GetSealImageFromSealData, "GetSealImage2", sealData,
                          sealDataLength, renderFlag,
                          BufferOut{imageData, imageDataLength, secondOutput, secondOutputLength, width, height});
  });
}

bool OESPlugin_OES::GetSignImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                 const unsigned char* signedValue, int signedValueLength, int /*reserved1*/,
                                 int /*reserved2*/, int renderFlag, unsigned char** imageData, int* imageDataLength,
                                 unsigned char** secondOutput, int* secondOutputLength, int* width, int* height) {
  return Forward(*this, op::kGetSignImage, context, provider, session, false, [&](CallFrame& frame) {
    return ImageToBuffers(frame, m_imageBuffers, &CRF_OESPlugin::GetSealImageFromSignValue, "GetSignImage", signedValue,
                          signedValueLength, renderFlag,
                          BufferOut{imageData, imageDataLength, secondOutput, secondOutputLength, width, height});
  });
}

// The provider's GetESLSealImage takes no session; failures are reported with
// session 0.
int OESPlugin_OES::GetESLSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, const CCA_String& sealData,
                                   const CCA_String& signedValue, SealImage* image) {
  return Forward(*this, op::kGetESLSealImage, context, provider, nullptr, kImageBadCall, [&](CallFrame& frame) {
    if (sealData.IsEmpty() && signedValue.IsEmpty()) {
      frame.context().SetError(oesplugin::kHostFailure, kTextNoESLInput);
      return kImageBadCall;
    }
    if (!frame.CheckOut(image)) return kImageBadCall;
    ProviderSealImageRecord picture;
    const int result =
        frame.provider().GetESLSealImage(oesplugin::ToBytes(sealData), oesplugin::ToBytes(signedValue),
                                         picture.imageData, picture.secondOutput, picture.width, picture.height);
    if (result != 0) {
      frame.Report(result);
      return kImageProviderFailed;
    }
    FillImage(*image, std::move(picture));
    return kImageOk;
  });
}

// The buffer form hands the provider the signed value first, then the seal
// data, as the providers of this form expect.
bool OESPlugin_OES::GetESLSealImage(IZMApiContext* context, OESPLUGIN_HANDLE provider, const unsigned char* sealData,
                                    int sealDataLength, const unsigned char* signedValue, int signedValueLength,
                                    unsigned char** imageData, int* imageDataLength, unsigned char** secondOutput,
                                    int* secondOutputLength, int* width, int* height) {
  return Forward(*this, op::kGetESLSealImage, context, provider, nullptr, false, [&](CallFrame& frame) {
    // Nothing to draw from: no pointer at all, whatever lengths come with
    // them, or two empty blocks.
    if ((sealData == nullptr && signedValue == nullptr) || (sealDataLength == 0 && signedValueLength == 0)) {
      frame.context().SetError(oesplugin::kHostFailure, kTextNoESLInput);
      return false;
    }
    if (!frame.CheckBlock(sealData, sealDataLength) || !frame.CheckBlock(signedValue, signedValueLength)) return false;
    const BufferOut out{imageData, imageDataLength, secondOutput, secondOutputLength, width, height};
    if (!out.Check(frame)) return false;
    oesplugin::BufferLease buffers(m_imageBuffers);
    oesplugin::AssignBlock(buffers->input, sealData, sealDataLength);
    oesplugin::AssignBlock(buffers->secondInput, signedValue, signedValueLength);
    const int result = frame.provider().GetESLSealImage(buffers->secondInput, buffers->input, buffers->image,
                                                        buffers->second, *width, *height);
    if (result != 0) return frame.Report(result);
    out.Store<MallocBuffer>(buffers->image, buffers->second);
    return true;
  });
}

int OESPlugin_OES::GetImageListByID(IZMApiContext* context, OESPLUGIN_HANDLE provider, OESSESSION_HANDLE session,
                                    const CCA_String& id, ImageListArray& images) {
  return Forward(*this, op::kGetImageListByID, context, provider, session, -1, [&](CallFrame& frame) {
    std::vector<ProviderImageListEntry> entries;
    const int result = frame.provider().GetImageListByID(session, oesplugin::ToText(id), entries);
    if (result != 0) return frame.ReturnCode(result);
    std::vector<ImageListEntry> elements;
    for (ProviderImageListEntry& entry : entries) {
      elements.push_back(ImageListEntry{oesplugin::FromText(std::move(entry.text)),
                                        oesplugin::FromBytes(std::move(entry.data)), entry.value1, entry.value2});
    }
    oesplugin::AppendWhole(images, std::move(elements));
    return 0;
  });
}

// Drawing information is accepted and dropped: no provider takes it.
bool OESPlugin_OES::AddDrawImageInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider, DrawImageInfo /*info*/) {
  return Forward(*this, op::kAddDrawImageInfo, context, provider, nullptr, false, [](CallFrame&) { return true; });
}

bool OESPlugin_OES::ClearDrawImageInfo(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(*this, op::kClearDrawImageInfo, context, provider, nullptr, false, [](CallFrame&) { return true; });
}

bool OESPlugin_OES::IsSaveSealData(IZMApiContext* context, OESPLUGIN_HANDLE provider) {
  return Forward(*this, op::kIsSaveSealData, context, provider, nullptr, false,
                 [](CallFrame& frame) { return frame.provider().IsSaveSealData(); });
}
