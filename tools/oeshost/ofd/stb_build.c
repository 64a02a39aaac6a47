/* The resampler and the PNG writer, compiled from their headers. */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBIR_STATIC
#include <stb_image_resize.h>
#include <stb_image_write.h>

/* Wrappers, since the implementations above are static to this file. */
unsigned char* oeshost_write_png(const unsigned char* pixels, int width, int height, int* length) {
  return stbi_write_png_to_mem(pixels, width * 4, width, height, 4, length);
}

void oeshost_free_png(unsigned char* png) { STBIW_FREE(png); }

int oeshost_resize_rgba(const unsigned char* in, int inWidth, int inHeight, unsigned char* out, int outWidth,
                        int outHeight) {
  return stbir_resize_uint8_srgb(in, inWidth, inHeight, 0, out, outWidth, outHeight, 0, 4, 3, 0);
}
