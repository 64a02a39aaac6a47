// Seal pictures are decoded once by the base library's bitmap decoder before
// they go into a seal, so that a seal never carries something no reader can
// show.
#include "admin.h"
#include "base/ca_image.h"

namespace softoes {
namespace admin {

namespace {

bool StartsWith(const Bytes& data, const char* magic, std::size_t length) {
  return data.size() >= length && std::equal(magic, magic + length, data.begin(),
                                             [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

}  // namespace

Status CheckPicture(const Bytes& picture, std::string* type) {
  int format = CA_IMAGE_ANY;
  if (StartsWith(picture, "\x89PNG\r\n\x1a\n", 8)) {
    format = CA_IMAGE_PNG;
    *type = "PNG";
  } else if (StartsWith(picture, "\xFF\xD8\xFF", 3)) {
    format = CA_IMAGE_JPEG;
    *type = "JPG";
  } else if (StartsWith(picture, "BM", 2)) {
    format = CA_IMAGE_BMP;
    *type = "BMP";
  } else {
    return Failure(SOFTOES_ERR_PICTURE, "neither PNG, JPEG nor BMP");
  }
  ICA_StreamReader* reader = ICA_StreamReader::CreateMemoryStreamReader(picture.data(), picture.size(), 0);
  if (reader == nullptr) return Failure(SOFTOES_ERR_INTERNAL);
  CCA_Bitmap* bitmap = CA_LoadBitmapFromStream(reader, format, nullptr, nullptr, nullptr);
  reader->Release();
  if (bitmap == nullptr) return Failure(SOFTOES_ERR_PICTURE, CA_PictureRefusal(picture.data(), picture.size(), *type));
  bitmap->Release();
  return Status();
}

}  // namespace admin
}  // namespace softoes
